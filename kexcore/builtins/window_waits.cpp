// kexcore/builtins/window_waits.cpp - built-ins that wait for windows or reach into them:
// WinWaitExist, WinWaitClose, WinWaitReady, WinWaitChild, WinExistChild and WinActivChild.
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrParentNotFound = 1334;
constexpr UINT kReadyAnswerMs = 250; // a window that answers within this is ready for input

// WinWaitExist(name, timeout): 1 when the window appeared within timeout seconds (-1 no
// limit), else 0.
bool winWaitExist(Call& c) {
    const std::u16string name = nameArg(c, 1);
    return c.returnInt(waitForWindow(c.bds, name.c_str(), c.integer(2)) ? 1 : 0);
}

// WinWaitClose(name [, timeout]): waits until no window has the name. 0 at once when none
// has it at the start, 1 when it closed, -1 when the timeout (default: none) passed first.
bool winWaitClose(Call& c) {
    const std::u16string name = nameArg(c, 1);
    BDS* bds = c.bds;
    if (!findWindow(bds, name.c_str(), Retries::Off)) return c.returnInt(0);
    const int32_t timeout = c.given(2) ? c.integer(2) : -1;
    const bool closed = pollUntil(bds, timeout, [&] {
        return findWindow(bds, name.c_str(), Retries::Off) == nullptr;
    });
    return c.returnInt(closed ? 1 : -1);
}

// True when the window's thread takes messages: it answered a message at once and its
// process is idle waiting for input.
bool readyForInput(HWND window) {
    DWORD_PTR ignored = 0;
    if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kReadyAnswerMs,
                             &ignored))
        return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == GetCurrentProcessId()) return true;
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
    if (!process) return true;
    const DWORD idle = WaitForInputIdle(process, 0);
    CloseHandle(process);
    return idle != WAIT_TIMEOUT;
}

// WinWaitReady(name, timeout): 1 when the window exists and is ready for input within the
// timeout, else 0.
bool winWaitReady(Call& c) {
    const std::u16string name = nameArg(c, 1);
    BDS* bds = c.bds;
    const bool ready = pollUntil(bds, c.integer(2), [&] {
        HWND window = findWindow(bds, name.c_str(), Retries::Off);
        return window && readyForInput(window);
    });
    if (ready && bds->settings.foundDelay > 0)
        frame::timedWait(bds, static_cast<uint32_t>(bds->settings.foundDelay));
    return c.returnInt(ready ? 1 : 0);
}

// WinWaitChild(parent, child, timeout): 1 when the parent has the child within the timeout,
// else 0; 1334 when the parent is not found.
bool winWaitChild(Call& c) {
    HWND parent = findOrFail(c, 1, kErrParentNotFound);
    if (!parent) return false;
    const std::u16string name = nameArg(c, 2);
    BDS* bds = c.bds;
    const bool found = pollUntil(bds, c.integer(3), [&] {
        return IsWindow(parent) && findChild(bds, parent, name.c_str()) != nullptr;
    });
    return c.returnInt(found ? 1 : 0);
}

// WinExistChild(parent, child): 1 when both exist, else 0; no retries and no error.
bool winExistChild(Call& c) {
    const std::u16string parentName = nameArg(c, 1), childName = nameArg(c, 2);
    HWND parent = findWindow(c.bds, parentName.c_str(), Retries::Off);
    return c.returnInt(parent && findChild(c.bds, parent, childName.c_str()) ? 1 : 0);
}

// WinActivChild(parent, child): activates the parent and gives the child the keyboard focus.
// 1 when done, 0 when the parent has no such child; 1334 when the parent is not found.
bool winActivChild(Call& c) {
    HWND parent = findOrFail(c, 1, kErrParentNotFound);
    if (!parent) return false;
    const std::u16string name = nameArg(c, 2);
    HWND child = findChild(c.bds, parent, name.c_str());
    if (!child) return c.returnInt(0);
    activateWindow(c.bds, parent);
    focusChild(child);
    return c.returnInt(1);
}

} // namespace

const Entry windowWaitsBuiltins[] = {
    {core::kwWinActivChild, guarded<winActivChild>},
    {core::kwWinActiveChild, guarded<winActivChild>},
    {core::kwWinExistChild, guarded<winExistChild>},
    {core::kwWinWaitChild, guarded<winWaitChild>},
    {core::kwWinWaitClose, guarded<winWaitClose>},
    {core::kwWinWaitExist, guarded<winWaitExist>},
    {core::kwWinWaitReady, guarded<winWaitReady>},
};
const std::size_t windowWaitsBuiltinCount = sizeof windowWaitsBuiltins / sizeof windowWaitsBuiltins[0];

} // namespace kex::builtins
