// kexcore/builtins/window_state.cpp - built-ins that change or read the state of one top-level
// window found by name: activate, close, hide, show, iconize, zoom, title, on-top, existence
// and state, and WinCloseNot. Other programs' windows get the system command that a click on
// their title bar would send; the interpreter's own main window is changed directly.
#include <cstring>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/string_heap.h"
#include "families.h"
#include "text_util.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrCloseNotFound = 1039;
constexpr uint16_t kErrHideNotFound = 1040;
constexpr uint16_t kErrIconizeNotFound = 1041;
constexpr uint16_t kErrZoomNotFound = 1042;
constexpr uint16_t kErrShowNotFound = 1043;
constexpr uint16_t kErrActivateNotFound = 1045;
constexpr uint16_t kErrTitleNotFound = 1121;
constexpr uint16_t kErrOnTopNotFound = 1720;
constexpr uint16_t kErrCloseNotSyntax = 2038;
constexpr std::size_t kCloseNotMaxNames = 1024;
constexpr int kCloseNotTitleUnits = 127; // titles are compared as read into 128 characters
constexpr UINT kSetTextTimeoutMs = 5000;

bool isOwn(const Call& c, HWND window) { return window == ownMainWindow(c.bds); }

bool winActivate(Call& c) {
    HWND window = findOrFail(c, 1, kErrActivateNotFound);
    if (!window) return false;
    activateWindow(c.bds, window);
    return c.returnInt(1);
}

bool winClose(Call& c) {
    HWND window = findOrFail(c, 1, kErrCloseNotFound);
    if (!window) return false;
    // The script's own window is never closed this way: the host decides when it goes.
    if (!isOwn(c, window)) postSystemCommand(c.bds, window, SC_CLOSE);
    return c.returnInt(1);
}

bool winHide(Call& c) {
    HWND window = findOrFail(c, 1, kErrHideNotFound);
    if (!window) return false;
    showWindow(window, SW_HIDE);
    return c.returnInt(1);
}

bool winIconize(Call& c) {
    HWND window = findOrFail(c, 1, kErrIconizeNotFound);
    if (!window) return false;
    if (!IsIconic(window)) {
        if (isOwn(c, window))
            ShowWindow(window, SW_SHOWMINNOACTIVE);
        else
            postSystemCommand(c.bds, window, SC_MINIMIZE);
    }
    return c.returnInt(1);
}

bool winZoom(Call& c) {
    HWND window = findOrFail(c, 1, kErrZoomNotFound);
    if (!window) return false;
    if (!IsZoomed(window)) {
        if (isOwn(c, window))
            ShowWindow(window, SW_SHOWMAXIMIZED);
        else
            postSystemCommand(c.bds, window, SC_MAXIMIZE);
    }
    return c.returnInt(1);
}

bool winShow(Call& c) {
    HWND window = findOrFail(c, 1, kErrShowNotFound);
    if (!window) return false;
    if (isOwn(c, window))
        ShowWindow(window, SW_SHOWNOACTIVATE);
    else if (!IsWindowVisible(window))
        showWindow(window, SW_SHOW);
    else
        postSystemCommand(c.bds, window, SC_RESTORE);
    return c.returnInt(1);
}

bool winTitle(Call& c) {
    HWND window = findOrFail(c, 1, kErrTitleNotFound);
    if (!window) return false;
    const std::u16string title = nameArg(c, 2);
    const auto* text = reinterpret_cast<const wchar_t*>(title.c_str());
    if (ofOtherThread(window)) {
        DWORD_PTR ignored = 0;
        SendMessageTimeoutW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG | SMTO_BLOCK, kSetTextTimeoutMs, &ignored);
    } else {
        SetWindowTextW(window, text);
    }
    return c.returnInt(1);
}

bool winExist(Call& c) {
    const std::u16string name = nameArg(c, 1);
    return c.returnInt(findWindow(c.bds, name.c_str(), Retries::Off) ? 1 : 0);
}

// -1 hidden (even when also iconic), 1 iconic, 2 normal, 3 zoomed, 0 not found.
bool winState(Call& c) {
    const std::u16string name = nameArg(c, 1);
    HWND window = findWindow(c.bds, name.c_str());
    int32_t state = 0;
    if (window)
        state = !IsWindowVisible(window) ? -1 : IsIconic(window) ? 1 : IsZoomed(window) ? 3 : 2;
    return c.returnInt(state);
}

// WindowOnTop(name, mode): 1 keeps the window above all others, 0 ends that, -1 only asks.
// The result is 1 when the window was topmost before the call, else 0.
bool windowOnTop(Call& c) {
    HWND window = findOrFail(c, 1, kErrOnTopNotFound);
    if (!window) return false;
    const bool wasTopmost = (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    const int32_t mode = c.integer(2);
    if (mode >= 0) {
        UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        if (ofOtherThread(window)) flags |= SWP_ASYNCWINDOWPOS;
        SetWindowPos(window, mode ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, flags);
        settle(window);
    }
    return c.returnInt(wasTopmost ? 1 : 0);
}

// The title of the foreground window, "" when there is none.
bool winGetActive(Call& c) {
    HWND window = GetForegroundWindow();
    return returnText(c, window ? windowTitle(window) : std::u16string());
}

// The title of the interpreter's own main window ("" when the host has none).
bool winName(Call& c) {
    HWND own = ownMainWindow(c.bds);
    return returnText(c, own ? windowTitle(own) : std::u16string());
}

// ---- WinCloseNot ----------------------------------------------------------------------------

// Evaluates the name list of the call (the current token is its "("), as wide texts.
bool readNames(BDS* bds, std::vector<std::u16string>* names) {
    text::OwnArguments args(bds);
    if (!args.read(kErrCloseNotSyntax, kCloseNotMaxNames)) return false;
    names->clear();
    for (std::size_t k = 0; k < args.size(); ++k) {
        core::Value& v = args[k];
        if (!core::toWide(bds, &v)) {
            if (!failed(bds))
                core::raiseWithDetail(bds, core::kErrNotUnicode,
                                      "Argument number %d could not be converted",
                                      static_cast<int>(k + 1));
            return false;
        }
        names->push_back(v.wstr ? std::u16string(core::heapWide(bds, v.wstr)) : std::u16string());
    }
    return true;
}

bool keptByName(BDS* bds, HWND window, const std::u16string& title,
                const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) {
        if (name.empty()) {
            if (window == ownMainWindow(bds)) return true;
            continue;
        }
        HWND byId = nullptr;
        if (decodeWindowId(name.c_str(), &byId)) {
            if (byId == window) return true;
            continue;
        }
        if (titleMatches(name, title)) return true;
    }
    return false;
}

// Closes every visible, titled top-level window but the own main window whose title matches
// none of the names. The list is evaluated anew for each window considered; an empty list is
// refused, since it would close every window on the desktop.
bool winCloseNot(Call& c) {
    BDS* bds = c.bds;
    const TokenState listStart = bds->tok;
    std::vector<std::u16string> names;
    if (!readNames(bds, &names)) return false;
    if (names.empty()) return c.fail(kErrCloseNotSyntax);
    const TokenState listEnd = bds->tok;
    bool firstConsidered = true;
    HWND own = ownMainWindow(bds);
    for (HWND window : topLevelWindows(true)) {
        if (window == own || !IsWindow(window) || !IsWindowVisible(window)) continue;
        std::u16string title = windowTitle(window);
        if (title.empty()) continue;
        if (title.size() > kCloseNotTitleUnits) title.resize(kCloseNotTitleUnits);
        if (!firstConsidered) {
            bds->tok = listStart;
            if (!readNames(bds, &names)) return false;
        }
        firstConsidered = false;
        if (!keptByName(bds, window, title, names)) postSystemCommand(bds, window, SC_CLOSE);
    }
    bds->tok = listEnd;
    return c.returnInt(1);
}

} // namespace

const Entry windowStateBuiltins[] = {
    {core::kwWinActivate, guarded<winActivate>},
    {core::kwWinClose, guarded<winClose>},
    {core::kwWinCloseNot, guarded<winCloseNot>},
    {core::kwWindowOnTop, guarded<windowOnTop>},
    {core::kwWinExist, guarded<winExist>},
    {core::kwWinGetActive, guarded<winGetActive>},
    {core::kwWinHide, guarded<winHide>},
    {core::kwWinIconize, guarded<winIconize>},
    {core::kwWinName, guarded<winName>},
    {core::kwWinShow, guarded<winShow>},
    {core::kwWinState, guarded<winState>},
    {core::kwWinTitle, guarded<winTitle>},
    {core::kwWinZoom, guarded<winZoom>},
};
const std::size_t windowStateBuiltinCount = sizeof windowStateBuiltins / sizeof windowStateBuiltins[0];

} // namespace kex::builtins
