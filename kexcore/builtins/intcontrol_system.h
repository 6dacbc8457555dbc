// kexcore/builtins/intcontrol_system.h - the system operations that IntControl requests perform
// (log off, restart, suspend, set the clock, the screen-saver flag, privileges), behind one
// replaceable table so that tests can observe the requests without doing them.
#pragma once

#include <windows.h>

namespace kex::builtins {

struct SystemOperations {
    bool (*enablePrivilege)(const char* name);          // in the process token
    bool (*exitWindows)(UINT flags, DWORD reason);      // log off or restart
    bool (*suspend)(bool hibernate, bool force);
    bool (*setLocalTime)(const SYSTEMTIME* when);
    bool (*setScreenSaverRunning)(bool running);
};

const SystemOperations& systemOperations();

// Installs `replacement` and returns the operations it replaced (for tests).
SystemOperations replaceSystemOperations(const SystemOperations& replacement);

} // namespace kex::builtins
