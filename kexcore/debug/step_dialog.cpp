// kexcore/debug/step_dialog.cpp - the stepping dialog "DEBUG": shows the statement that runs
// next and the outcome of the previous one, lets the user step, run on, cancel or look at a
// variable, and remembers where it stood between stops.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/instance.h"
#include "frame/labels.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "resources/dialog_ids.h"

namespace kex::debug {

namespace {

constexpr unsigned kMsgUnknownVariable = 806; // "= ??? Unknown Variable"
constexpr unsigned kMsgInitialized = 807;     // "*** Debug Initialized ***"
constexpr unsigned kMsgCancel = 121;
constexpr unsigned kMsgNext = 126;
constexpr unsigned kMsgRun = 127;
constexpr unsigned kMsgShowVar = 128;
constexpr unsigned kMsgNextStatement = 133;
constexpr uint32_t kStepMagic = 0x44424731; // "DBG1"

// Passed by address through DialogBoxParamA and kept in the dialog's DWLP_USER slot. It lives on
// stepDialog's stack, so it is valid only while the modal dialog runs.
struct StepState {
    uint32_t magic;
    BDS* bds;
    const char* statement;
};

void setItem(HWND dialog, int item, const std::string& text) {
    SetDlgItemTextA(dialog, item, text.c_str());
}

// The variable name typed in the field: up to the first blank or '=' outside brackets.
std::string typedName(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    std::string name;
    int brackets = 0;
    // Blanks and '=' inside brackets stay in the name, so `arr[1 + 2] = 5` yields `arr[1 + 2]`. A
    // ']' with no open bracket is copied as an ordinary character.
    for (const char* p = text; *p; ++p) {
        if (*p == '[')
            ++brackets;
        else if (*p == ']' && brackets > 0)
            --brackets;
        else if (brackets == 0 && (*p == ' ' || *p == '\t' || *p == '='))
            break;
        name += *p;
    }
    return name;
}

void showVariable(HWND dialog, BDS* bds) {
    char typed[kLineSize];
    GetDlgItemTextA(dialog, IDC_DBG_VARNAME, typed, sizeof typed);
    const std::string name = typedName(typed);
    if (name.empty()) {
        setItem(dialog, IDC_DBG_VARVALUE, "");
        return;
    }
    char value[kLineSize];
    // A found variable is shown as name = "value". Otherwise the name is followed by the
    // unknown-variable message.
    if (core::varValueText(bds, name.c_str(), value, sizeof value))
        setItem(dialog, IDC_DBG_VARVALUE, name + " = \"" + value + "\"");
    else
        setItem(dialog, IDC_DBG_VARVALUE,
                name + " " + frame::messageText(bds, kMsgUnknownVariable));
}

void fillDialog(HWND dialog, const StepState& state) {
    BDS* bds = state.bds;
    DebugState& d = bds->debug;
    setItem(dialog, IDC_DBG_NEXT_LABEL, frame::messageText(bds, kMsgNextStatement));
    // The statement is copied into d.nextStatement, so showJumpWords changes only that copy and
    // never the caller's text.
    std::snprintf(d.nextStatement, sizeof d.nextStatement, "%s", state.statement);
    frame::showJumpWords(d.nextStatement);
    setItem(dialog, IDC_DBG_STATEMENT, d.nextStatement);
    // The first stop after stepping starts shows the initialized message and sets stepStarted.
    // Later stops show the outcome of the previous statement.
    if (!d.stepStarted) {
        setItem(dialog, IDC_DBG_OUTCOME, frame::messageText(bds, kMsgInitialized));
        d.stepStarted = 1;
    } else {
        setItem(dialog, IDC_DBG_OUTCOME, d.outcome);
    }
    setItem(dialog, IDOK, frame::messageText(bds, kMsgNext));
    setItem(dialog, IDCANCEL, frame::messageText(bds, kMsgCancel));
    setItem(dialog, IDC_DBG_RUN, frame::messageText(bds, kMsgRun));
    setItem(dialog, IDC_DBG_SHOWVAR, frame::messageText(bds, kMsgShowVar));
    // Once a place is remembered, each new dialog is moved there; its size and Z order stay as
    // they are.
    if (d.dialogPlaced)
        SetWindowPos(dialog, nullptr, d.dialogX, d.dialogY, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Called before each EndDialog, so the next stop reopens where the user left the dialog.
void rememberPlace(HWND dialog, BDS* bds) {
    RECT r;
    if (!GetWindowRect(dialog, &r))
        return;
    bds->debug.dialogX = r.left;
    bds->debug.dialogY = r.top;
    bds->debug.dialogPlaced = 1;
}

INT_PTR stepMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // Before WM_INITDIALOG binds a StepState, or after it rejected one, `state` is null and the
    // handlers skip their state work.
    auto* state = reinterpret_cast<StepState*>(GetWindowLongPtrA(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        auto* given = reinterpret_cast<StepState*>(lParam);
        // A missing or wrong StepState leaves the dialog unfilled and unbound, yet the message
        // still returns TRUE.
        if (!given || given->magic != kStepMagic || !given->bds)
            return TRUE;
        SetWindowLongPtrA(dialog, DWLP_USER, lParam);
        fillDialog(dialog, *given);
        SetForegroundWindow(dialog);
        return TRUE;
    }
    case WM_COMMAND: {
        const int item = LOWORD(wParam);
        switch (item) {
        case IDOK:
        case IDCANCEL:
        case IDC_DBG_RUN:
            if (state)
                rememberPlace(dialog, state->bds);
            // The control id becomes the value DialogBoxParamA returns to stepDialog.
            EndDialog(dialog, item);
            return TRUE;
        case IDC_DBG_SHOWVAR:
            if (state)
                showVariable(dialog, state->bds);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case WM_CLOSE:
        if (state)
            rememberPlace(dialog, state->bds);
        // Closing the window counts as Cancel.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

INT_PTR CALLBACK debugDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    // No exception crosses the callback into the dialog manager. A throw during init or a command
    // ends the dialog as Cancel.
    try {
        return stepMessage(dialog, message, wParam, lParam);
    } catch (...) {
        if (message == WM_INITDIALOG || message == WM_COMMAND)
            EndDialog(dialog, IDCANCEL);
        return FALSE;
    }
}

int stepDialog(BDS* bds, const char* statement) {
    const auto& entries = frame::systemEntries();
    // When the input-blocking entry is available, it is called with FALSE so the user can work the
    // dialog.
    if (entries.blockInput)
        reinterpret_cast<BOOL(WINAPI*)(BOOL)>(reinterpret_cast<void*>(entries.blockInput))(FALSE);
    StepState state{kStepMagic, bds, statement};
    HWND owner = static_cast<HWND>(bds->mainWindow);
    // A main window handle that no longer names a window is dropped, and the dialog gets no owner.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    const INT_PTR result = DialogBoxParamA(frame::libraryModule(), "DEBUG", owner, debugDialogProc,
                                           reinterpret_cast<LPARAM>(&state));
    // A dialog that cannot be shown stops nothing: stepping ends and the run goes on.
    if (result <= 0)
        return IDC_DBG_RUN;
    return static_cast<int>(result);
}

} // namespace kex::debug
