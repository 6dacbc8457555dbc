// kexcore/builtins/keyboard_input.h - synthetic keyboard input shared by the keystroke, key and
// mouse families: single key events, lock-key toggles, console windows, and typing a key
// string. Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "core/instance.h"

namespace kex::builtins::input {

// One key event with the key's scan code, through input injection when IntControl 88 asked
// for it, else through the older keyboard-event service.
void keyEvent(BDS* bds, uint8_t virtualKey, bool down, bool extended);

// Types one character that no key of the layout produces (a press and a release).
void characterEvent(char16_t character);

// True when the toggle key (VK_CAPITAL, VK_NUMLOCK, VK_SCROLL) is on.
bool toggleState(uint8_t virtualKey);
// Presses and releases a toggle key, then waits (briefly, pumping) until this thread's key
// state shows the change.
void toggleKey(BDS* bds, uint8_t virtualKey);

// True for the windows of console programs.
bool isConsoleWindow(HWND window);

// True on an NT-family system of at least that major version.
bool ntVersionAtLeast(int major);

// Types a key string into whatever has the focus: 0 when all was sent, -1 at a syntax error
// (the keys before it were sent). Stops early when the terminate request is set.
int32_t sendKeyString(BDS* bds, const std::u16string& keys);

} // namespace kex::builtins::input
