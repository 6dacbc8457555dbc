// kexcore/dialogs/themed.h - activates the library's manifest (resource 2 of type 24) while a
// dialog of the engine is created, so that it gets the system's themed controls. Private to
// kexcore/dialogs.
#pragma once

#include <windows.h>

namespace kex::dialogs {

// Registers the common-control classes `classes` (ICC_... bits) of the themed common-controls
// library, loaded on first use; false when the system cannot provide them.
bool initCommonControls(DWORD classes);

class ThemedScope {
  public:
    ThemedScope();
    ~ThemedScope();
    ThemedScope(const ThemedScope&) = delete;
    ThemedScope& operator=(const ThemedScope&) = delete;

  private:
    ULONG_PTR cookie_ = 0;
    bool active_ = false;
};

} // namespace kex::dialogs
