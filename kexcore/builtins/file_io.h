// kexcore/builtins/file_io.h - the open-file table of an instance as the rest of the library
// sees it. Private to kexcore/builtins.
#pragma once

#include "core/instance.h"

namespace kex::builtins::files {

// Closes every file that the script left open (end of the instance).
void closeAllFiles(BDS* bds);

} // namespace kex::builtins::files
