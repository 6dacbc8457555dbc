// commands/block_deletion.h - the deletion mode: removes one installation block, found by
// its article code, with its source folder, description, block-log entry and installed copies.
#pragma once

#include "run_context.h"

#include <string>

namespace kex::commands {

void deleteBlock(const RunContext& run, const std::string& articleCode);

// The folder that a description's SourceDir names under <drive>\i386, or empty when
// SourceDir would lead outside that tree (absolute, with a drive, or with "..") or name
// the tree itself.
std::string blockSourceFolder(const std::string& drive, const std::string& sourceDir);

} // namespace kex::commands
