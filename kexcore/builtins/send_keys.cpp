// kexcore/builtins/send_keys.cpp - SendKey, SendKeysTo and SendKeysChild: type key strings into
// the window that has the keyboard focus by synthesising key events in the input stream.
#include <windows.h>

#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "families.h"
#include "frame/pump.h"
#include "key_strings.h"
#include "keyboard_input.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrActivateNotFound = 1045;
constexpr uint16_t kErrChildNotFound = 1180;
constexpr int kTitleCompareChars = 80;   // titles compared when the foreground changes
constexpr DWORD kIdleWaitLimitMs = 2000; // longest wait for the target to take input
constexpr DWORD kIdleSliceMs = 50;

// The state of one key string being sent.
struct Sender {
    BDS* bds = nullptr;
    HWND lastForeground = nullptr;
    std::u16string lastTitle;
    bool noPumping = false;
    bool idleWaiting = false;

    void pumpTwice() {
        if (noPumping)
            return;
        frame::pumpMessages(bds);
        frame::pumpMessages(bds);
    }

    void event(uint8_t virtualKey, bool down, bool extended) {
        input::keyEvent(bds, virtualKey, down, extended);
        pumpTwice();
    }

    // Notices a new foreground window: console windows get their keys without pumping; other
    // programs are waited for until they take input before each key.
    void followForeground() {
        const RunSettings& s = bds->settings;
        if (!s.idleBeforeKeys && !s.consoleKeysDirect)
            return;
        HWND foreground = GetForegroundWindow();
        std::u16string title = windowTitle(foreground);
        if (title.size() > kTitleCompareChars)
            title.resize(kTitleCompareChars);
        if (foreground == lastForeground && title == lastTitle)
            return;
        lastForeground = foreground;
        lastTitle = title;
        if (input::isConsoleWindow(foreground) && s.consoleKeysDirect) {
            noPumping = true;
            return;
        }
        noPumping = false;
        if (s.idleBeforeKeys)
            idleWaiting = true;
    }

    // Waits (bounded, pumping) until the foreground window's process waits for input.
    void waitForIdleTarget() {
        if (!idleWaiting || !lastForeground)
            return;
        DWORD processId = 0;
        GetWindowThreadProcessId(lastForeground, &processId);
        if (!processId || processId == GetCurrentProcessId())
            return;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, processId);
        if (!process)
            return;
        const DWORD start = GetTickCount();
        while (!bds->terminate && WaitForInputIdle(process, kIdleSliceMs) == WAIT_TIMEOUT &&
               GetTickCount() - start < kIdleWaitLimitMs)
            frame::pumpMessages(bds);
        CloseHandle(process);
    }

    void sendItem(const keys::KeyItem& item) {
        uint8_t virtualKey = item.virtualKey;
        uint32_t modifiers = item.modifiers;
        if (item.isCharacter) {
            const SHORT translated = VkKeyScanW(static_cast<WCHAR>(item.character));
            if (translated == -1) {
                // No key of the layout types it: the character goes in as itself.
                for (int32_t k = 0; k < item.repeat; ++k)
                    input::characterEvent(item.character);
                pumpTwice();
                return;
            }
            virtualKey = LOBYTE(translated);
            const BYTE shiftState = HIBYTE(translated);
            if (shiftState & 1)
                modifiers |= keys::kShift;
            if (shiftState & 2)
                modifiers |= keys::kCtrl;
            if (shiftState & 4)
                modifiers |= keys::kAlt;
        }
        // Alt combinations reach the system only while the user's input is not blocked.
        const bool alt = modifiers & (keys::kAlt | keys::kLeftAlt | keys::kRightAlt);
        const bool unblock = alt && bds->inputBlocked && input::ntVersionAtLeast(5);
        if (unblock)
            BlockInput(FALSE);
        for (int32_t k = 0; k < item.repeat && !bds->terminate; ++k)
            for (const keys::KeyEvent& e : keys::keyEvents(virtualKey, modifiers))
                event(e.virtualKey, e.down,
                      (e.virtualKey == virtualKey && item.forceExtended) ||
                          keys::isExtendedKey(e.virtualKey));
        if (unblock)
            BlockInput(TRUE);
    }
};

} // namespace

namespace input {

int32_t sendKeyString(BDS* bds, const std::u16string& text) {
    const keys::ParsedKeys parsed = keys::parseKeyString(text, os::isNtFamily());
    const bool releaseForString = !os::isNtFamily() && bds->inputBlocked;
    if (releaseForString)
        BlockInput(FALSE);

    // Typed text keeps the case it is written in: the lock keys are off while it is sent.
    const bool numLockOff = isConsoleWindow(GetForegroundWindow()) && toggleState(VK_NUMLOCK);
    const bool capsLockOff = toggleState(VK_CAPITAL);
    if (numLockOff)
        toggleKey(bds, VK_NUMLOCK);
    if (capsLockOff)
        toggleKey(bds, VK_CAPITAL);

    Sender sender;
    sender.bds = bds;
    for (const keys::KeyItem& item : parsed.items) {
        if (bds->terminate)
            break;
        sender.followForeground();
        sender.waitForIdleTarget();
        sender.pumpTwice();
        sender.sendItem(item);
        if (sender.noPumping)
            continue;
        sender.pumpTwice();
        frame::timedWait(bds, static_cast<uint32_t>(bds->settings.keyDelay));
    }

    if (numLockOff)
        toggleKey(bds, VK_NUMLOCK);
    if (capsLockOff)
        toggleKey(bds, VK_CAPITAL);
    if (releaseForString)
        BlockInput(TRUE);
    return parsed.syntaxError ? -1 : 0;
}

} // namespace input

namespace {

std::u16string keysArg(const Call& c, int n) {
    return toWide(c.bds, c.text(n));
}

// SendKey(keys): 0 when the whole string was sent, -1 at a syntax error (the keys before it
// were sent).
bool sendKey(Call& c) {
    return c.returnInt(input::sendKeyString(c.bds, keysArg(c, 1)));
}

// SendKeysTo(window, keys): activates the window as WinActivate does, then types.
bool sendKeysTo(Call& c) {
    HWND window = findOrFail(c, 1, kErrActivateNotFound);
    if (!window)
        return false;
    activateWindow(c.bds, window);
    return c.returnInt(input::sendKeyString(c.bds, keysArg(c, 2)));
}

// SendKeysChild(parent, child, keys): activates the parent, gives the child (one of its
// direct children, named by its text or identifier) the focus, then types.
bool sendKeysChild(Call& c) {
    HWND parent = findOrFail(c, 1, kErrActivateNotFound);
    if (!parent)
        return false;
    HWND child = findChild(c.bds, parent, nameArg(c, 2).c_str());
    if (!child)
        return c.fail(kErrChildNotFound);
    activateWindow(c.bds, parent);
    focusChild(child);
    return c.returnInt(input::sendKeyString(c.bds, keysArg(c, 3)));
}

} // namespace

const Entry sendKeysBuiltins[] = {
    {core::kwSendKey, guarded<sendKey>},
    {core::kwSendKeysChild, guarded<sendKeysChild>},
    {core::kwSendKeysTo, guarded<sendKeysTo>},
};
const std::size_t sendKeysBuiltinCount = sizeof sendKeysBuiltins / sizeof sendKeysBuiltins[0];

} // namespace kex::builtins
