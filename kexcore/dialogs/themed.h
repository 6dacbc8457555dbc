// kexcore/dialogs/themed.h - activates the library's manifest (resource 2 of type 24) while a
// dialog of the engine is created, so that it gets the system's themed controls. Private to
// kexcore/dialogs.
#pragma once

#include <windows.h>

namespace kex::dialogs {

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
