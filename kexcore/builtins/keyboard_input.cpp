// kexcore/builtins/keyboard_input.cpp - synthetic key events and lock-key toggles, shared by the
// keystroke, key and mouse families.
#include "keyboard_input.h"

#include "core/os.h"
#include "frame/pump.h"
#include "key_strings.h"

namespace kex::builtins::input {

namespace {
constexpr int kToggleSettleTries = 10;
constexpr uint32_t kToggleSettleMs = 25;
} // namespace

void keyEvent(BDS* bds, uint8_t virtualKey, bool down, bool extended) {
    const WORD scan = static_cast<WORD>(MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC));
    const DWORD flags = (extended ? KEYEVENTF_EXTENDEDKEY : 0) | (down ? 0 : KEYEVENTF_KEYUP);
    if (bds->settings.injectKeys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = virtualKey;
        in.ki.wScan = scan;
        in.ki.dwFlags = flags;
        SendInput(1, &in, sizeof in);
    } else {
        keybd_event(virtualKey, static_cast<BYTE>(scan), flags, 0);
    }
}

void characterEvent(char16_t character) {
    INPUT in[2] = {};
    for (INPUT& i : in) {
        i.type = INPUT_KEYBOARD;
        i.ki.wScan = character;
        i.ki.dwFlags = KEYEVENTF_UNICODE;
    }
    in[1].ki.dwFlags |= KEYEVENTF_KEYUP;
    SendInput(2, in, sizeof in[0]);
}

bool toggleState(uint8_t virtualKey) {
    return (GetKeyState(virtualKey) & 1) != 0;
}

void toggleKey(BDS* bds, uint8_t virtualKey) {
    const bool was = toggleState(virtualKey);
    const bool extended = keys::isExtendedKey(virtualKey);
    keyEvent(bds, virtualKey, true, extended);
    keyEvent(bds, virtualKey, false, extended);
    // The thread's key state follows once the events have passed through its input queue.
    for (int k = 0; k < kToggleSettleTries && toggleState(virtualKey) == was; ++k)
        frame::timedWait(bds, kToggleSettleMs);
}

bool isConsoleWindow(HWND window) {
    if (!window)
        return false;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return lstrcmpiW(name, L"ConsoleWindowClass") == 0 || lstrcmpiW(name, L"tty") == 0;
}

bool ntVersionAtLeast(int major) {
    return os::isNtFamily() && static_cast<int>(LOBYTE(LOWORD(GetVersion()))) >= major;
}

} // namespace kex::builtins::input
