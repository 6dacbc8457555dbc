// kexcore/frame/module.h - the module handle of the library itself (kexcore.dll, or the program
// that links the static library), for its resources and its own directory, and the activation
// of its own manifest around its dialogs.
#pragma once

#include "os/win_types.h"

namespace kex::frame {

// Called by DllMain on process attach with the library's instance handle.
void setLibraryModule(HMODULE module);

// The library's module: the handle DllMain recorded, else the module that holds this code.
HMODULE libraryModule();

// While it lives, the library's own manifest (resource 2: themed common controls) is the active
// one on this thread, so that the library's dialogs and boxes look the same whatever manifest
// the host has. Does nothing where the module carries no manifest (a program linking the static
// library) or the system cannot activate it.
class ThemedControlsScope {
public:
    ThemedControlsScope();
    ~ThemedControlsScope();
    ThemedControlsScope(const ThemedControlsScope&) = delete;
    ThemedControlsScope& operator=(const ThemedControlsScope&) = delete;

private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

} // namespace kex::frame
