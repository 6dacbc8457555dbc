// commands/block_search.h - finds the preinstallation drive and the block description
// that carries a given article code.
#pragma once

#include <string>

namespace kex::commands {

// "d:" or "e:" when that drive holds \minint\system32\restore.log; empty otherwise.
std::string findPreinstallationDrive();

// Full path of the first description whose Article_Code (section App, then Drv) equals the
// code without regard to case; empty when none does. Prints the match.
std::string searchBlock(const std::string& articleCode, const std::string& drive);

} // namespace kex::commands
