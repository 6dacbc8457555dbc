// kexcore/builtins/intcontrol_system.cpp - the real system operations behind the IntControl
// requests that log off, restart, suspend, set the clock or flag a running screen saver.
#include "intcontrol_system.h"

namespace kex::builtins {

namespace {

// Enables one named privilege in this process's token; false when the token cannot be opened, the
// name is unknown or the adjustment fails.
bool enablePrivilege(const char* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool ok = LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid) &&
              AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
              GetLastError() == ERROR_SUCCESS; // not ERROR_NOT_ALL_ASSIGNED
    // Closed on both outcomes once the token has been opened.
    CloseHandle(token);
    return ok;
}

// Nonzero means the system accepted the request, not that the session has already ended.
bool exitWindows(UINT flags, DWORD reason) { return ExitWindowsEx(flags, reason) != 0; }

// The power library is loaded only for this request.
bool suspend(bool hibernate, bool force) {
    using SetSuspendStateFn = BOOLEAN(WINAPI*)(BOOLEAN, BOOLEAN, BOOLEAN);
    HMODULE power = LoadLibraryA("powrprof.dll");
    if (!power) return false;
    auto setSuspendState = reinterpret_cast<SetSuspendStateFn>(
        reinterpret_cast<void*>(GetProcAddress(power, "SetSuspendState")));
    // A missing export gives false without a call; the third argument FALSE leaves wake events
    // enabled.
    const bool ok = setSuspendState && setSuspendState(hibernate, force, FALSE);
    FreeLibrary(power);
    return ok;
}

bool setLocalTime(const SYSTEMTIME* when) { return SetLocalTime(when) != 0; }

bool setScreenSaverRunning(bool running) {
    BOOL previous = FALSE;
    return SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? 1 : 0, &previous, 0) != 0;
}

// The live table; systemOperations hands out a reference to it, so a replacement is seen by every
// later lookup.
SystemOperations gOperations = {enablePrivilege, exitWindows, suspend, setLocalTime,
                                 setScreenSaverRunning};

} // namespace

const SystemOperations& systemOperations() { return gOperations; }

// Copies the whole table in and out; passing the returned value back reinstalls what was there
// before.
SystemOperations replaceSystemOperations(const SystemOperations& replacement) {
    const SystemOperations previous = gOperations;
    gOperations = replacement;
    return previous;
}

} // namespace kex::builtins
