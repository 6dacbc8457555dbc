// kexcore/frame/error_box.cpp - the error boxes "ERRORMSG"/"ERRORMSGB": their texts from the
// instance's error state, the detail text box, the traceback button, custom button names and
// the support page.
#include "frame/error_box.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/error_detail.h"
#include "core/os.h"
#include "frame/message_box.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "frame/traceback.h"
#include "frame/version.h"
#include "resources/dialog_ids.h"

namespace kex::frame {

namespace {

// Numbers handed to messageText for the labels, captions and notes of the boxes.
constexpr unsigned kMsgOk = 120;          // "&Ok"
constexpr unsigned kMsgNearLine = 226;    // "Near line"
constexpr unsigned kMsgOf = 227;          // "of"
constexpr unsigned kMsgRoutine = 228;     // "Routine"
constexpr unsigned kMsgIn = 229;          // "In"
constexpr unsigned kMsgError = 230;       // "Error:"
constexpr unsigned kMsgOnLine = 231;      // "On line"
constexpr unsigned kMsgSupport = 232;     // "Tech Support &Web Page"
constexpr unsigned kMsgContinue = 233;    // "&Continue"
constexpr unsigned kMsgExit = 234;        // "&Exit"
constexpr unsigned kMsgMoreInfo = 245;    // "&More Error Info"
constexpr unsigned kMsgMoreCaption = 246; // "More Error Information"
constexpr unsigned kMsgTraceback = 247;   // "&Traceback"
constexpr unsigned kMsgVersion = 849;     // "KEX Version:"

// WM_INITDIALOG checks for this value, so a parameter that showErrorDialog did not build leaves
// the box empty instead of being read as a state.
constexpr uint32_t kBoxMagic = 0x45424F58; // "EBOX"

// What the box procedure needs; it lives in showErrorDialog's frame while the box is open.
struct ErrorBoxState {
    uint32_t magic;
    BDS* bds;
    // Points at the caller's ErrorPlace and stays valid only while DialogBoxParamA runs inside
    // showErrorDialog.
    const ErrorPlace* place;
    bool canContinue;
};

void setItem(HWND dialog, int item, const std::string& text) {
    SetDlgItemTextA(dialog, item, text.c_str());
}

// The file of the error: the place's own, else the script.
const char* errorFile(BDS* bds, const ErrorPlace& place) {
    // A null or empty file of the place falls back to the script path.
    return place.file && *place.file ? place.file : bds->scriptPath;
}

// Item 110: "Near line 12 of C:\dir\file.kex" (or "On line" inside a user-defined function),
// "In C:\dir\file.kex" without a line number. The path is shortened so that the whole text
// fits the control.
std::string whereText(BDS* bds, HWND dialog, const ErrorPlace& place) {
    const char* file = errorFile(bds, place);
    std::string prefix;
    if (place.line) {
        prefix = messageText(bds, place.routine ? kMsgOnLine : kMsgNearLine) + " " +
                 std::to_string(place.line);
        if (!*file) return prefix;
        prefix += " " + messageText(bds, kMsgOf) + " ";
    } else {
        if (!*file) return std::string();
        prefix = messageText(bds, kMsgIn) + " ";
    }
    char path[MAX_PATH];
    // The copy is cut at MAX_PATH characters; compactPath then shortens it in place.
    std::snprintf(path, sizeof path, "%s", file);
    HWND control = GetDlgItem(dialog, IDC_ERR_WHERE);
    RECT box;
    HDC dc = control ? GetDC(control) : nullptr;
    if (dc && GetClientRect(control, &box)) {
        // The control's own font is selected so that the measured width matches the drawn text.
        // The previous object is put back before the DC is released.
        HGDIOBJ font = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0)));
        SIZE used{};
        GetTextExtentPoint32A(dc, prefix.c_str(), static_cast<int>(prefix.size()), &used);
        // Room is the client width less the prefix's width. For example, a 300-pixel control and a
        // 90-pixel prefix leave 210 pixels for the path. A prefix as wide as the control leaves
        // the path unshortened.
        const int room = (box.right - box.left) - used.cx;
        if (room > 0) os::compactPath(dc, path, static_cast<unsigned>(room));
        SelectObject(dc, font);
    }
    // Released whenever it was obtained, even when GetClientRect failed.
    if (dc) ReleaseDC(control, dc);
    return prefix + path;
}

// Item 130: the host's product text, a line break, "KEX Version:" and the version.
std::string productText(BDS* bds) {
    std::string text;
    if (bds->hostText1[0]) {
        text = bds->hostText1;
        text += "\r\n";
    }
    text += messageText(bds, kMsgVersion) + " " + kLibraryVersion;
    return text;
}

// Both the flag and a non-empty address are needed. The same test shows the button and opens the
// page, so a hidden button never opens one.
bool supportShown(const BDS* bds) { return bds->supportButton && bds->supportAddress[0]; }

void fillBox(HWND dialog, const ErrorBoxState& state) {
    BDS* bds = state.bds;
    const ErrorState& err = bds->err;

    // The caption is the error label, then two spaces and the owner window's title when the owner
    // has one.
    std::string caption = messageText(bds, kMsgError);
    HWND owner = GetWindow(dialog, GW_OWNER);
    char ownerCaption[256];
    if (owner && GetWindowTextA(owner, ownerCaption, sizeof ownerCaption) > 0)
        caption += std::string("  ") + ownerCaption;
    SetWindowTextA(dialog, caption.c_str());

    // A continuable error shows the exclamation icon; one that ends the run shows the hand.
    HICON icon = LoadIconA(nullptr, state.canContinue ? IDI_EXCLAMATION : IDI_HAND);
    SendDlgItemMessageA(dialog, IDC_ERR_ICON, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);

    setItem(dialog, IDC_ERR_TITLE, messageText(bds, kMsgError));
    setItem(dialog, IDC_ERR_SCRIPT, bds->scriptPath);
    setItem(dialog, IDC_ERR_MESSAGE, err.secondLine);
    setItem(dialog, IDC_ERR_WHERE, whereText(bds, dialog, *state.place));
    if (state.place->routine)
        setItem(dialog, IDC_ERR_ROUTINE,
                messageText(bds, kMsgIn) + " " + messageText(bds, kMsgRoutine) + " \"" +
                    state.place->routine + "\"");
    setItem(dialog, IDC_ERR_LINE, err.firstLine);
    setItem(dialog, IDC_ERR_PRODUCT, productText(bds));

    setItem(dialog, IDC_ERR_MOREINFO, messageText(bds, kMsgMoreInfo));
    // More Error Info is greyed out when there is no detail text to show.
    EnableWindow(GetDlgItem(dialog, IDC_ERR_MOREINFO), err.detail[0] != 0);
    setItem(dialog, IDC_ERR_TRACEBACK, messageText(bds, kMsgTraceback));
    setItem(dialog, IDC_ERR_SUPPORT, messageText(bds, kMsgSupport));
    ShowWindow(GetDlgItem(dialog, IDC_ERR_SUPPORT), supportShown(bds) ? SW_SHOW : SW_HIDE);

    if (state.canContinue) {
        setItem(dialog, IDOK, messageText(bds, kMsgContinue));
        setItem(dialog, IDCANCEL, messageText(bds, kMsgExit));
    } else {
        // A custom first name set by setErrorButtonNames replaces the standard Ok label for this
        // box only.
        setItem(dialog, IDOK,
                err.buttonNames[0][0] ? std::string(err.buttonNames[0]) : messageText(bds, kMsgOk));
    }
}

INT_PTR boxMessage(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    // The pointer is zero until WM_INITDIALOG stores an accepted state. Without one, the More
    // Error Info and Traceback commands do nothing.
    auto* state = reinterpret_cast<ErrorBoxState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        auto* given = reinterpret_cast<ErrorBoxState*>(lParam);
        if (!given || given->magic != kBoxMagic || !given->bds || !given->place) return TRUE;
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        fillBox(dialog, *given);
        SetForegroundWindow(dialog);
        return TRUE; // focus to the default button
    }
    case WM_COMMAND: {
        const int item = LOWORD(wParam);
        switch (item) {
        // The line is an edit control whose notifications arrive as WM_COMMAND. Returning here
        // keeps them from reaching the default case and ending the box.
        case IDC_ERR_LINE: return FALSE; // notifications of the line's edit control
        case IDC_ERR_MOREINFO:
            if (state) showErrorDetail(state->bds, dialog);
            return TRUE;
        case IDC_ERR_TRACEBACK:
            if (state) showTraceback(state->bds, dialog);
            return TRUE;
        // Every other command ends the box with its item number as the dialog result, including
        // OK, Cancel and the support button.
        default: EndDialog(dialog, item); return TRUE;
        }
    }
    default: return FALSE;
    }
}

// Opens the support address with the shell; a failure shows nothing (the box has done its part).
void openSupportPage(HWND owner, const char* address) { os::shellOpen(owner, address); }

} // namespace

INT_PTR CALLBACK errorMsgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Exceptions must not cross the callback into Windows. One raised while initialising or
    // handling a command ends the box as Exit.
    try {
        return boxMessage(dialog, message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG || message == WM_COMMAND) EndDialog(dialog, kBoxExit);
        return FALSE;
    }
}

int showErrorDialog(BDS* bds, Handle owner, bool canContinue, const ErrorPlace& place) {
    ErrorBoxState state{kBoxMagic, bds, &place, canContinue};
    // A stale owner handle is dropped, so the box opens without an owner instead of failing.
    HWND window = static_cast<HWND>(owner ? owner : bds->ownerWindow);
    if (window && !IsWindow(window)) window = nullptr;
    INT_PTR result = 0;
    {
        const ThemedControlsScope themed;
        result = DialogBoxParamA(libraryModule(), canContinue ? "ERRORMSGB" : "ERRORMSG", window,
                                 errorMsgProc, reinterpret_cast<LPARAM>(&state));
    }
    // Custom names are used up whatever ended the box, so the next box starts with the standard
    // labels.
    bds->err.buttonNames[0][0] = 0;
    bds->err.buttonNames[1][0] = 0;
    // DialogBoxParamA returns -1 when the dialog cannot be created; that and 0 are both reported
    // as 0.
    if (result <= 0) return 0;
    // The page opens only after the box has closed, owned by the same window the box used.
    if (result == kBoxSupport && supportShown(bds)) openSupportPage(window, bds->supportAddress);
    return static_cast<int>(result);
}

bool showErrorDetail(BDS* bds, HWND owner) {
    if (!bds->err.detail[0]) return false;
    const std::string caption = messageText(bds, kMsgMoreCaption);
    interpreterMessageBox(bds, owner, bds->err.detail, caption.c_str(), MB_OK | MB_ICONINFORMATION);
    return true;
}

void setErrorButtonNames(BDS* bds, const char* first, const char* second) {
    const char* names[2] = {first, second};
    // A null name stores an empty string. A longer name is cut to the field's size less one by
    // snprintf.
    for (int i = 0; i < 2; ++i)
        std::snprintf(bds->err.buttonNames[i], sizeof bds->err.buttonNames[i], "%s",
                      names[i] ? names[i] : "");
}

bool appendErrorDetailWide(BDS* bds, const char16_t* text) {
    if (!text || !*text) return false;
    // With a null buffer and length -1, the call returns the bytes needed including the
    // terminator. A result of 1 or less means an empty conversion or a failure.
    const int needed = os::wideToMultiByte(bds->codePage, text, -1, nullptr, 0);
    if (needed <= 1) return false;
    std::vector<char> narrow(static_cast<std::size_t>(needed));
    // The second call converts into a buffer of exactly that size; a failure appends nothing.
    if (os::wideToMultiByte(bds->codePage, text, -1, narrow.data(), needed) <= 0)
        return false;
    core::appendErrorDetail(bds, narrow.data());
    return true;
}

} // namespace kex::frame
