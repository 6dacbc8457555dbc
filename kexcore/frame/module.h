// kexcore/frame/module.h - the module handle of the library itself (kexcore.dll, or the program
// that links the static library), for its resources and its own directory.
#pragma once

#include <windows.h>

namespace kex::frame {

// Called by DllMain on process attach with the library's instance handle.
void setLibraryModule(HMODULE module);

// The library's module: the handle DllMain recorded, else the module that holds this code.
HMODULE libraryModule();

} // namespace kex::frame
