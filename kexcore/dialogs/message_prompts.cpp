// kexcore/dialogs/message_prompts.cpp - the prompts made of system message boxes: AskYesNo,
// Message, Pause and the self-closing Display; MsgTextGet reads such a box's text, and
// ButtonNames names the buttons of the next prompt.
#include <windows.h>

#include <cstring>

#include "builtins/window_names.h"
#include "core/os.h"
#include "dialogs.h"
#include "frame/message_box.h"
#include "runtime.h"

namespace kex::dialogs {

namespace {

using builtins::windows::toNarrow;
using builtins::windows::toWide;

HWND ownerOf(BDS* bds) {
    HWND owner = static_cast<HWND>(bds->ownerWindow);
    return owner && IsWindow(owner) ? owner : nullptr;
}

int messageBox(BDS* bds, const std::string& title, const std::string& text, UINT style) {
    if (bds->sounds && (style & MB_ICONQUESTION))
        os::playSoundAlias("SystemQuestion");
    return frame::interpreterMessageBox(bds, ownerOf(bds), text.c_str(), title.c_str(),
                                        style | MB_SETFOREGROUND);
}

// The message box of this thread titled `title` that a Display is showing.
struct DisplayTarget {
    std::u16string title;
    HWND found;
};

BOOL CALLBACK findBox(HWND window, LPARAM data) {
    auto* target = reinterpret_cast<DisplayTarget*>(data);
    wchar_t cls[16] = {};
    GetClassNameW(window, cls, 16);
    if (std::wcscmp(cls, L"#32770") != 0)
        return TRUE;
    if (builtins::windows::windowTitle(window) != target->title)
        return TRUE;
    target->found = window;
    return FALSE;
}

thread_local DisplayTarget* tDisplay = nullptr;

// The timer of a Display: the time is up, the box closes as if OK was pressed.
void CALLBACK displayTimeUp(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    if (!tDisplay)
        return;
    tDisplay->found = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), findBox, reinterpret_cast<LPARAM>(tDisplay));
    if (tDisplay->found)
        PostMessageW(tDisplay->found, WM_COMMAND, IDOK, 0);
}

// The text of a message box: its static text control (identifier 0xFFFF), or the longest text
// of its static controls.
BOOL CALLBACK collectText(HWND child, LPARAM data) {
    auto* text = reinterpret_cast<std::u16string*>(data);
    wchar_t cls[16] = {};
    GetClassNameW(child, cls, 16);
    if (_wcsicmp(cls, L"Static") != 0)
        return TRUE;
    const std::u16string t = builtins::windows::childText(child);
    if (GetDlgCtrlID(child) == 0xFFFF || t.size() > text->size())
        *text = t;
    return TRUE;
}

} // namespace

bool askYesNo(BDS* bds, const std::string& title, const std::string& question, int32_t* out) {
    const int answer = messageBox(bds, title, question, MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES || answer == IDOK) { // background mode answers with the first button
        *out = 1;
        return true;
    }
    if (answer == IDNO) {
        *out = 0;
        return true;
    }
    setError(bds, answer == IDCANCEL ? kCancelCode : kErrWindow);
    return false;
}

bool showMessage(BDS* bds, const std::string& title, const std::string& text) {
    if (messageBox(bds, title, text, MB_OK) == 0) {
        setError(bds, kErrWindow);
        return false;
    }
    return true;
}

bool showPause(BDS* bds, const std::string& title, const std::string& text) {
    const int answer = messageBox(bds, title, text, MB_OKCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDOK)
        return true;
    setError(bds, answer == IDCANCEL ? kCancelCode : kErrWindow);
    return false;
}

bool showDisplay(BDS* bds, int32_t seconds, const std::string& title, const std::string& text) {
    if (seconds <= 0)
        return true;
    if (seconds > 86400)
        seconds = 86400;
    DisplayTarget target{toWide(bds, title.c_str()), nullptr};
    DisplayTarget* outer = tDisplay;
    tDisplay = &target;
    const UINT_PTR timer = SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000u, displayTimeUp);
    const int answer = messageBox(bds, title, text, MB_OK);
    if (timer)
        KillTimer(nullptr, timer);
    tDisplay = outer;
    if (answer == 0) {
        setError(bds, kErrWindow);
        return false;
    }
    return true;
}

std::string messageTextOf(BDS* bds, const std::string& title) {
    const std::u16string wanted = toWide(bds, title.c_str());
    for (HWND window : builtins::windows::topLevelWindows(true)) {
        wchar_t cls[16] = {};
        GetClassNameW(window, cls, 16);
        if (std::wcscmp(cls, L"#32770") != 0)
            continue;
        if (builtins::windows::windowTitle(window) != wanted)
            continue;
        std::u16string text;
        EnumChildWindows(window, collectText, reinterpret_cast<LPARAM>(&text));
        return toNarrow(bds, text);
    }
    return std::string();
}

void setButtonNames(BDS* bds, const std::string& first, const std::string& second) {
    const std::string* names[2] = {&first, &second};
    for (int i = 0; i < 2; ++i) {
        char* target = bds->settings.promptButtons[i];
        lstrcpynA(target, names[i]->c_str(), sizeof bds->settings.promptButtons[i]);
    }
}

} // namespace kex::dialogs
