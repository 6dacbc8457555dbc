// kexcore/builtins/dll_call.h - what the other built-in families need of the DLL-call family:
// the release of the libraries an instance keeps loaded. Private to kexcore/builtins.
#pragma once

#include "core/instance.h"

namespace kex::builtins::dll {

// Frees every library that DllLoad loaded for the instance.
void releaseLoaded(BDS* bds);

} // namespace kex::builtins::dll
