// kexcore/builtins/keyboard.cpp - the keyboard's state: IsKeyDown, KeyToggleGet, KeyToggleSet,
// WaitForKey, WaitForKeyEx and IgnoreInput.
#include <windows.h>

#include <cmath>
#include <string>
#include <vector>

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

using windows::guarded;

constexpr uint16_t kErrWaitKeys = 3123;
constexpr uint16_t kErrKeyDownCode = 3291;
constexpr uint16_t kErrToggleKey = 3292;
constexpr uint16_t kErrToggleState = 3293;
constexpr uint16_t kErrIgnoreMode = 3294;
constexpr int32_t kCtrlKey = 1, kShiftKey = 2; // @CTRL, @SHIFT
constexpr std::size_t kMaxWaitKeys = 100;
constexpr uint32_t kKeyPollMs = 25;
constexpr double kMaxWaitSeconds = 86400.0;

bool keyDown(int virtualKey) {
    return (GetAsyncKeyState(virtualKey) & 0x8000) != 0;
}

// IsKeyDown(keys): 1 when every key asked for (@CTRL, @SHIFT, or both) is held down.
bool isKeyDown(Call& c) {
    const int32_t keys = c.integer(1);
    if (keys <= 0 || (keys & ~(kCtrlKey | kShiftKey)))
        return c.fail(kErrKeyDownCode);
    bool down = true;
    if (keys & kCtrlKey)
        down = down && keyDown(VK_CONTROL);
    if (keys & kShiftKey)
        down = down && keyDown(VK_SHIFT);
    return c.returnInt(down ? 1 : 0);
}

bool toggleKeyArg(Call& c, uint8_t* key) {
    const int32_t code = c.integer(1);
    if (code != VK_CAPITAL && code != VK_NUMLOCK && code != VK_SCROLL)
        return c.fail(kErrToggleKey);
    *key = static_cast<uint8_t>(code);
    return true;
}

// KeyToggleGet(key): 1 when @CAPSLOCK, @NUMLOCK or @SCROLLLOCK is on, else 0.
bool keyToggleGet(Call& c) {
    uint8_t key = 0;
    if (!toggleKeyArg(c, &key))
        return false;
    return c.returnInt(input::toggleState(key) ? 1 : 0);
}

// KeyToggleSet(key, state): switches the lock key on (1) or off (0) by pressing it when it is
// not so already; the result is its previous state.
bool keyToggleSet(Call& c) {
    uint8_t key = 0;
    if (!toggleKeyArg(c, &key))
        return false;
    const int32_t wanted = c.integer(2);
    if (wanted != 0 && wanted != 1)
        return c.fail(kErrToggleState);
    const bool was = input::toggleState(key);
    if (was != (wanted == 1))
        input::toggleKey(c.bds, key);
    return c.returnInt(was ? 1 : 0);
}

// The virtual key of a key string of exactly one key ("a", "{F1}", "~"); 0 when it is not one.
uint8_t singleKey(const std::u16string& keys) {
    const keys::ParsedKeys parsed = keys::parseKeyString(keys, os::isNtFamily());
    if (parsed.syntaxError || parsed.items.size() != 1)
        return 0;
    const keys::KeyItem& item = parsed.items.front();
    if (!item.isCharacter)
        return item.virtualKey;
    const SHORT translated = VkKeyScanW(static_cast<WCHAR>(item.character));
    return translated == -1 ? 0 : LOBYTE(translated);
}

// Polls the keys until one of them goes down (a key held when the wait began counts once it
// was released), the timeout passes (milliseconds, negative = none) or the terminate request
// is set. A press shorter than one poll is seen too, by the system's pressed-since-last-asked
// mark. Returns the 1-based position of the key, 0 when none.
int32_t waitForAnyKey(BDS* bds, const std::vector<uint8_t>& keys, int64_t timeoutMs) {
    std::vector<bool> wasDown(keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k)
        wasDown[k] = keys[k] && (GetAsyncKeyState(keys[k]) & 0x8000) != 0;
    const DWORD start = GetTickCount();
    for (;;) {
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (!keys[k])
                continue;
            const SHORT state = GetAsyncKeyState(keys[k]);
            const bool down = (state & 0x8000) != 0;
            if ((down && !wasDown[k]) || (!down && (state & 1)))
                return static_cast<int32_t>(k + 1);
            wasDown[k] = down;
        }
        if (bds->terminate)
            return 0;
        if (timeoutMs >= 0 && GetTickCount() - start >= timeoutMs)
            return 0;
        frame::timedWait(bds, kKeyPollMs);
    }
}

// WaitForKey(key1, ..., key5): waits until one of up to five keys (key strings of one key;
// "" for none) is pressed; the result is its position.
bool waitForKey(Call& c) {
    std::vector<uint8_t> keys;
    bool any = false;
    for (int n = 1; n <= 5; ++n) {
        const std::u16string text = windows::toWide(c.bds, c.text(n));
        uint8_t key = 0;
        if (!text.empty() && !(key = singleKey(text)))
            return c.fail(kErrWaitKeys);
        any = any || key;
        keys.push_back(key);
    }
    if (!any)
        return c.fail(kErrWaitKeys);
    return c.returnInt(waitForAnyKey(c.bds, keys, -1));
}

// WaitForKeyEx(keys, timeout): waits for one of a tab-delimited list of up to 100 keys for
// at most timeout seconds (-1 without limit); the position of the key pressed, 0 on timeout.
bool waitForKeyEx(Call& c) {
    const std::u16string list = windows::toWide(c.bds, c.text(1));
    std::vector<uint8_t> keys;
    for (std::size_t at = 0;;) {
        const std::size_t tab = list.find(u'\t', at);
        const std::u16string item = list.substr(at, tab == std::u16string::npos ? tab : tab - at);
        const uint8_t key = singleKey(item);
        if (!key || keys.size() == kMaxWaitKeys)
            return c.fail(kErrWaitKeys);
        keys.push_back(key);
        if (tab == std::u16string::npos)
            break;
        at = tab + 1;
    }
    double seconds = c.real(2);
    if (std::isnan(seconds))
        seconds = 0;
    if (seconds > kMaxWaitSeconds)
        seconds = kMaxWaitSeconds;
    const int64_t timeoutMs = seconds < 0 ? -1 : static_cast<int64_t>(seconds * 1000.0);
    return c.returnInt(waitForAnyKey(c.bds, keys, timeoutMs));
}

// IgnoreInput(mode): 1 blocks the user's keyboard and mouse input, 0 lets it through again,
// -1 only asks. The result is the state before the call (1 blocked); a block that the system
// refuses leaves the state as it was.
bool ignoreInput(Call& c) {
    const int32_t mode = c.integer(1);
    if (mode < -1 || mode > 1)
        return c.fail(kErrIgnoreMode);
    BDS* bds = c.bds;
    const int32_t was = bds->inputBlocked ? 1 : 0;
    if (mode >= 0 && mode != was && BlockInput(mode == 1 ? TRUE : FALSE))
        bds->inputBlocked = mode;
    return c.returnInt(was);
}

} // namespace

const Entry keyboardBuiltins[] = {
    {core::kwIgnoreInput, guarded<ignoreInput>},   {core::kwIsKeyDown, guarded<isKeyDown>},
    {core::kwKeyToggleGet, guarded<keyToggleGet>}, {core::kwKeyToggleSet, guarded<keyToggleSet>},
    {core::kwWaitForKey, guarded<waitForKey>},     {core::kwWaitForKeyEx, guarded<waitForKeyEx>},
};
const std::size_t keyboardBuiltinCount = sizeof keyboardBuiltins / sizeof keyboardBuiltins[0];

} // namespace kex::builtins
