// kexcore/builtins/window_calls.cpp - call-level helpers of the window built-ins: arguments and
// results of either width, look-up with the function's own error, system commands, moves and
// the thousandths of the screen.
#include "window_calls.h"

#include "text_util.h"

namespace kex::builtins::windows {

namespace {
// Bound for settle(): a window that has not handled the probe within two seconds no longer holds
// the script.
constexpr UINT kSettleTimeoutMs = 2000;
}

std::u16string nameArg(const Call& call, int n) {
    if (!call.given(n)) return std::u16string();
    const core::Value& v = call.arg[n];
    // A wide argument is taken as it is and a narrow one is converted with toWide; a number or a
    // string without text gives "".
    if ((v.flags & KEX_VF_WIDE) && v.wstr) return std::u16string(call.wideText(n));
    if ((v.flags & KEX_VF_STRING) && v.str) return toWide(call.bds, call.text(n));
    return std::u16string();
}

bool returnText(Call& call, const std::u16string& text) {
    if (text::wideFor(call, 7)) return call.returnWide(text.c_str(), static_cast<int>(text.size()));
    const std::string narrow = toNarrow(call.bds, text);
    return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
}

HWND findOrFail(Call& call, int n, uint16_t notFound) {
    const std::u16string name = nameArg(call, n);
    HWND window = findWindow(call.bds, name.c_str());
    // Returns null after failing the call, so callers return false at once when they see null.
    if (!window) call.fail(notFound);
    return window;
}

bool ofOtherThread(HWND window) {
    return GetWindowThreadProcessId(window, nullptr) != GetCurrentThreadId();
}

// Windows of the script's own thread need no wait, because their changes were made by direct
// calls.
void settle(HWND window) {
    if (!ofOtherThread(window)) return;
    DWORD_PTR ignored = 0;
    // WM_NULL does nothing, so its reply means that the messages queued before it have been
    // handled.
    SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, kSettleTimeoutMs,
                        &ignored);
}

bool postSystemCommand(BDS* bds, HWND window, WPARAM command) {
    if (!PostMessageW(window, WM_SYSCOMMAND, command, 0)) return false;
    waitRestoreDelay(bds);
    return true;
}

void showWindow(HWND window, int showCommand) {
    if (!ofOtherThread(window)) {
        ShowWindow(window, showCommand);
        return;
    }
    ShowWindowAsync(window, showCommand);
    settle(window);
}

void focusChild(HWND child) {
    const DWORD own = GetCurrentThreadId();
    const DWORD other = GetWindowThreadProcessId(child, nullptr);
    // SetFocus reaches only windows whose thread shares this thread's input state, so another
    // thread's input is attached for the call and then released only when the attach worked.
    const bool attached = other != own && AttachThreadInput(own, other, TRUE);
    SetFocus(child);
    if (attached) AttachThreadInput(own, other, FALSE);
}

void moveWindow(HWND window, const RECT& r) {
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // An asynchronous move keeps a hung window's thread from blocking the script, and settle()
    // then waits for the move, within its bound.
    if (ofOtherThread(window)) flags |= SWP_ASYNCWINDOWPOS;
    SetWindowPos(window, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, flags);
    settle(window);
}

Extent screenExtent() {
    Extent e{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // Extents are at least 1, so toThousandths never divides by zero.
    if (e.width <= 0) e.width = 1;
    if (e.height <= 0) e.height = 1;
    return e;
}

Extent clientExtent(HWND parent) {
    RECT r{};
    GetClientRect(parent, &r);
    Extent e{r.right - r.left, r.bottom - r.top};
    if (e.width <= 0) e.width = 1;
    if (e.height <= 0) e.height = 1;
    return e;
}

// MulDiv rounds: toPixels(500, 1920) is 960, and toThousandths(960, 1920) is 500.
int toPixels(int thousandths, int extent) { return MulDiv(thousandths, extent, 1000); }
int toThousandths(int pixels, int extent) { return MulDiv(pixels, 1000, extent); }

bool returnList(Call& call, const std::vector<std::u16string>& items, char16_t delimiter) {
    // Two passes: the length first, then one string of that length.
    std::size_t total = 0;
    // One unit per item for its delimiter, so for "a" and "bc" the total is 5 while the list
    // "a\tbc" is 4.
    for (const std::u16string& item : items) total += item.size() + 1;
    if (!text::fitsResult(call, total)) return false;
    std::u16string list;
    list.reserve(total);
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k) list += delimiter;
        list += items[k];
    }
    return returnText(call, list);
}

} // namespace kex::builtins::windows
