// commands/block_log.h - the block log (apps.log): one DtaFile<n> entry in section Data
// for every registered block description.
#pragma once

#include <string>

namespace kex::commands {

// Adds an entry for the file name unless one exists, and saves the log.
// False when the log had to be written and could not be.
bool registerDescription(const std::string& logPath, const std::string& fileName);

} // namespace kex::commands
