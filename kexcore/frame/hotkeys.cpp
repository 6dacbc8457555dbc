// kexcore/frame/hotkeys.cpp - HotKeyCheck: turns a key-down or character message of a host's
// menu window into a hot-key code and posts the command of the first matching table entry.
#include <windows.h>

#include <cstring>

#include "frame/instance.h"
#include "frame/pump.h"
#include "frame/services.h"

namespace kex::frame {

namespace {

constexpr uint32_t kShiftBit = 0x8000;
constexpr uint32_t kCtrlBit = 0x4000;
constexpr uint32_t kAltBit = 0x2000;
constexpr uint32_t kVirtualKeyBit = 0x1000;

// A key counts as down by the thread's key state or by the asynchronous state.
bool keyDown(int vk) {
    return (GetKeyState(vk) & 0x8000) || (GetAsyncKeyState(vk) & 0x8000);
}

bool isModifierKey(WPARAM key) {
    switch (key) {
    case VK_SHIFT: case VK_CONTROL: case VK_MENU:
    case VK_LSHIFT: case VK_RSHIFT: case VK_LCONTROL: case VK_RCONTROL: case VK_LMENU:
    case VK_RMENU:
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t hotKeyCode(UINT message, WPARAM key) {
    uint32_t code;
    if (message == WM_KEYDOWN) {
        if (isModifierKey(key)) return 0;
        code = (static_cast<uint32_t>(key) | kVirtualKeyBit) & 0xFFFF;
    } else if (key >= 1 && key <= 26 && keyDown(VK_CONTROL)) {
        code = static_cast<uint32_t>(key) | 64; // Ctrl+A arrives as character 1
    } else {
        const WCHAR c = static_cast<WCHAR>(key);
        code = reinterpret_cast<uintptr_t>(CharUpperW(reinterpret_cast<LPWSTR>(
                   static_cast<uintptr_t>(c)))) & 0xFFFF;
    }
    if (keyDown(VK_SHIFT)) code |= kShiftBit;
    if (keyDown(VK_CONTROL)) code |= kCtrlBit;
    if (keyDown(VK_MENU)) code |= kAltBit;
    return code;
}

long hotKeyCheck(HGLOBAL instance, HWND window, UINT message, WPARAM key, const void* table) {
    InstanceLock bds(instance);
    if (!bds || !table) return 0;
    const uint32_t code = hotKeyCode(message, key);
    if (code == 0) return 0;

    // The table: a 32-bit entry count, then pairs of 16-bit values (code, command).
    const auto* bytes = static_cast<const unsigned char*>(table);
    int32_t count;
    std::memcpy(&count, bytes, sizeof count);
    for (int32_t i = 0; i < count; ++i) {
        uint16_t pair[2];
        std::memcpy(pair, bytes + 4 + 4 * i, sizeof pair);
        if (pair[0] != static_cast<uint16_t>(code)) continue;
        if (window && IsWindowEnabled(window)) {
            PostMessageW(window, WM_COMMAND, pair[1], 0);
            const int32_t delay = bds->hotKeyDelay > 0 ? bds->hotKeyDelay : 0;
            timedWait(bds.get(), static_cast<uint32_t>(delay));
        }
        return 1;
    }
    return 0;
}

} // namespace kex::frame
