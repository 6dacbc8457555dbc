// kexcore/dialogs/dialog_window.cpp - the window of a described dialog: created with the
// library's dialog class "kx0wcdl3", placed, run modally in its own message loop, and its
// procedure, which turns control notifications into callback events.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstring>

#include "core/error_detail.h"
#include "core/os.h"
#include "dialogs.h"
#include "frame/instance.h"
#include "frame/module.h"
#include "runtime.h"
#include "themed.h"

namespace kex::dialogs {

namespace {

// The dialogs running on this thread, innermost last (a callback may open another one).
thread_local std::vector<DialogRecord*> tRunning;

// An in-memory template of an empty dialog of the library's class, with the caption and the
// standard dialog font; the controls are created afterwards.
std::vector<WORD> dialogTemplate(const DialogRecord& d) {
    // The vector starts at the size of the header, in WORDs, so the arrays that follow stay
    // WORD-aligned. cdit is 0 because createControls adds the controls after the window exists.
    std::vector<WORD> t(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* head = reinterpret_cast<DLGTEMPLATE*>(t.data());
    head->style = WS_POPUP | WS_CAPTION | DS_SETFONT | DS_MODALFRAME | WS_CLIPCHILDREN | DS_3DLOOK |
                  WS_SYSMENU;
    head->cdit = 0;
    t.push_back(0); // no menu
    // Each byte of the class name is widened to one WORD.
    for (const char* c = frame::kDialogClass3; *c; ++c)
        t.push_back(static_cast<WORD>(*c));
    t.push_back(0);
    for (wchar_t c : wideText(d.caption))
        t.push_back(c);
    t.push_back(0);
    // The point size and face name are present only because the style includes DS_SETFONT.
    t.push_back(8); // point size
    for (const wchar_t* c = L"MS Shell Dlg"; *c; ++c)
        t.push_back(*c);
    t.push_back(0);
    return t;
}

// Places the window: the given position, or centred when it is not wholly on the screen.
void placeWindow(DialogRecord* d) {
    // The description gives the client size, so the frames and caption are added to get the outer
    // window size.
    const int width = d->width + 2 * GetSystemMetrics(SM_CXFIXEDFRAME);
    const int height =
        d->height + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME);
    int x = d->x, y = d->y;
    const int left = GetSystemMetrics(SM_XVIRTUALSCREEN), top = GetSystemMetrics(SM_YVIRTUALSCREEN);
    const int right = left + GetSystemMetrics(SM_CXVIRTUALSCREEN);
    const int bottom = top + GetSystemMetrics(SM_CYVIRTUALSCREEN);
    // If any edge falls outside the virtual screen, the window is centred on the primary screen.
    // Negative values are clamped to 0, and the trip through dialog units rounds the position to
    // the unit grid.
    if (x < left || y < top || x + width > right || y + height > bottom) {
        x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        x = unitsToPixelsX(pixelsToUnitsX(std::max(x, 0)));
        y = unitsToPixelsY(pixelsToUnitsY(std::max(y, 0)));
    }
    SetWindowPos(d->window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Hidden and disabled controls never take the focus, and neither do text, picture and group-box
// controls. A radio button takes it only when bit 0 of its state is set.
bool focusable(const ControlRecord& c) {
    if (c.def.style & (kStyleInvisible | kStyleDisabled))
        return false;
    switch (c.def.type) {
    case kStaticText:
    case kVaryText:
    case kPicture:
    case kGroupBox:
        return false;
    case kRadioButton:
        return c.state & 1; // the selected button of its group takes the focus
    default:
        return true;
    }
}

// The first focusable control in tab order gets the focus. Its whole text is selected: the buddy
// edit for a spinner, and the edit part for a drop list.
void setInitialFocus(DialogRecord* d) {
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        ControlRecord& c = d->controls[i];
        if (!focusable(c))
            continue;
        SetFocus(c.window);
        if (c.def.type == kEditBox || c.def.type == kMultilineBox || c.def.type == kSpinner)
            SendMessageW(c.def.type == kSpinner ? c.buddy : c.window, EM_SETSEL, 0, -1);
        if (c.def.type == kDropListBox)
            SendMessageW(c.window, CB_SETEDITSEL, 0, MAKELPARAM(0, -1));
        d->lastFocus = static_cast<int>(i);
        return;
    }
}

// With the system's snap-to-default setting on, the mouse goes to the default button.
void snapToDefault(DialogRecord* d) {
    // Nothing happens when the setting cannot be read, is off, or when the dialog has no default
    // button (index below 0).
    BOOL snap = FALSE;
    if (!SystemParametersInfoW(SPI_GETSNAPTODEFBUTTON, 0, &snap, 0) || !snap)
        return;
    if (d->defaultButton < 0)
        return;
    RECT r;
    GetWindowRect(d->controls[static_cast<std::size_t>(d->defaultButton)].window, &r);
    SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// Enter and Escape press their buttons only when the window exists and is both visible and
// enabled.
bool usable(const ControlRecord& c) {
    return c.window && IsWindowVisible(c.window) && IsWindowEnabled(c.window);
}

// The default treatment of a push button: its value closes the dialog (0 cancels).
void pushDefault(DialogRecord* d, int index) {
    // The dialog closes with the button's value; a value of 0 makes runDialog report a cancel.
    closeDialog(d, d->controls[static_cast<std::size_t>(index)].def.value);
}

void closeBoxDefault(DialogRecord* d, int) {
    closeDialog(d, d->bds->settings.dialogCloseResult);
}

void pressButton(DialogRecord* d, int index) {
    // The event is delivered first, and pushDefault is handed to answerEvent as the default
    // action.
    answerEvent(d, deliverEvent(d, kEventButton, index), pushDefault, index);
}

// Double-click in the file list: a folder or drive is opened, a file only reported.
void openFileListEntry(DialogRecord* d, int index) {
    // DlgDirSelectExW returns non-zero only for a folder or drive. In that case the current
    // directory changes and the list is refilled; a file returns zero and is left alone.
    ControlRecord& list = d->controls[static_cast<std::size_t>(index)];
    wchar_t name[MAX_PATH] = {};
    if (!DlgDirSelectExW(d->window, name, MAX_PATH, kFirstControlId + list.def.number))
        return;
    SetCurrentDirectoryW(name);
    fillFileList(d, &list);
}

void fileSelectionChanged(DialogRecord* d, int index) {
    ControlRecord& list = d->controls[static_cast<std::size_t>(index)];
    wchar_t name[MAX_PATH] = {};
    // This is the reverse of the double-click case: only a plain file name is copied, into every
    // file-name field whose companion is this list.
    if (DlgDirSelectExW(d->window, name, MAX_PATH, kFirstControlId + list.def.number))
        return;
    for (ControlRecord& c : d->controls)
        if (c.fileNameField && c.companion == index)
            SetWindowTextW(c.window, name);
}

void onCommand(DialogRecord* d, int id, int code) {
    // IsDialogMessageW turns Enter and Escape into IDOK and IDCANCEL commands.
    if (id == IDOK) { // Enter: the default push button
        if (d->defaultButton >= 0 &&
            usable(d->controls[static_cast<std::size_t>(d->defaultButton)]))
            pressButton(d, d->defaultButton);
        return;
    }
    if (id == IDCANCEL) { // Escape: the cancel button
        if (d->cancelButton >= 0 && usable(d->controls[static_cast<std::size_t>(d->cancelButton)]))
            pressButton(d, d->cancelButton);
        return;
    }
    ControlRecord* c = controlById(d, id);
    if (!c || !c->window)
        return;
    // The control's index is its position in d->controls, found by pointer difference.
    const int index = static_cast<int>(c - d->controls.data());
    switch (c->def.type) {
    case kPushButton:
    case kPictureButton:
        if (code == BN_CLICKED)
            pressButton(d, index);
        break;
    case kRadioButton:
        if (code == BN_CLICKED) {
            // The selection is updated before the event, so the callback sees the new state.
            selectRadio(d, c);
            answerEvent(d, deliverEvent(d, kEventRadio, index), nullptr, index);
        }
        break;
    case kCheckBox:
        if (code == BN_CLICKED) {
            // The cached check state is refreshed from the window before the event is delivered.
            c->state = SendMessageW(c->window, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
            answerEvent(d, deliverEvent(d, kEventCheck, index), nullptr, index);
        }
        break;
    case kEditBox:
    case kMultilineBox:
        if (code == EN_CHANGE)
            answerEvent(d, deliverEvent(d, kEventEditChange, index), nullptr, index);
        break;
    case kSpinner:
        if (code == EN_CHANGE)
            answerEvent(d, deliverEvent(d, kEventSpinner, index), nullptr, index);
        break;
    case kFileListBox:
        if (code == LBN_SELCHANGE) {
            fileSelectionChanged(d, index);
            answerEvent(d, deliverEvent(d, kEventFileSelect, index), nullptr, index);
        } else if (code == LBN_DBLCLK) {
            answerEvent(d, deliverEvent(d, kEventFileDouble, index), openFileListEntry, index);
        }
        break;
    case kItemBox:
        if (code == LBN_SELCHANGE)
            answerEvent(d, deliverEvent(d, kEventItemSelect, index), nullptr, index);
        else if (code == LBN_DBLCLK)
            answerEvent(d, deliverEvent(d, kEventItemDouble, index), nullptr, index);
        break;
    case kDropListBox:
        // A selection change and typing in the edit part raise the same event.
        if (code == CBN_SELCHANGE || code == CBN_EDITCHANGE)
            answerEvent(d, deliverEvent(d, kEventDropList, index), nullptr, index);
        break;
    default:
        break;
    }
}

// Colours of a control: its own, else the dialog's.
HBRUSH controlColours(DialogRecord* d, HDC dc, HWND window) {
    ControlRecord* c = controlById(d, GetDlgCtrlID(window));
    // The control's own text colour wins over the dialog's. When neither is given, the text colour
    // is left untouched.
    const Colour& text = c && c->def.textColour.given ? c->def.textColour : d->textColour;
    if (text.given)
        SetTextColor(dc, text.rgb);
    if (c && c->brush) {
        SetBkColor(dc, c->def.background.rgb);
        return c->brush;
    }
    // The dialog brush covers all controls except the input types (edits, item and file lists,
    // spinners, drop lists), which keep the system background. Null falls back to default
    // colouring.
    if (d->backgroundBrush && (!c || (c->def.type != kEditBox && c->def.type != kMultilineBox &&
                                      c->def.type != kItemBox && c->def.type != kFileListBox &&
                                      c->def.type != kSpinner && c->def.type != kDropListBox))) {
        SetBkColor(dc, d->background.rgb);
        return d->backgroundBrush;
    }
    return nullptr;
}

// A background image takes precedence over a colour and is stretched over the whole client area.
// False leaves erasing to the default processing.
bool paintBackground(DialogRecord* d, HDC dc) {
    RECT client;
    GetClientRect(d->window, &client);
    if (d->backgroundImage) {
        BITMAP info{};
        GetObjectW(d->backgroundImage, sizeof info, &info);
        HDC memory = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(memory, d->backgroundImage);
        // COLORONCOLOR drops rows and columns when the image is shrunk instead of blending them.
        SetStretchBltMode(dc, COLORONCOLOR);
        StretchBlt(dc, 0, 0, client.right, client.bottom, memory, 0, 0, info.bmWidth, info.bmHeight,
                   SRCCOPY);
        SelectObject(memory, old);
        DeleteDC(memory);
        return true;
    }
    if (d->backgroundBrush) {
        FillRect(dc, &client, d->backgroundBrush);
        return true;
    }
    return false;
}

INT_PTR CALLBACK describedDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // The record arrives as WM_INITDIALOG's lParam and is kept in DWLP_USER. Messages before that
    // point, or for another window, are ignored.
    if (message == WM_INITDIALOG) {
        auto* d = reinterpret_cast<DialogRecord*>(lParam);
        SetWindowLongPtrW(window, DWLP_USER, lParam);
        d->window = window;
        // FALSE leaves the focus alone; setInitialFocus sets it once the controls exist.
        return FALSE;
    }
    auto* d = reinterpret_cast<DialogRecord*>(GetWindowLongPtrW(window, DWLP_USER));
    if (!d || d->window != window)
        return FALSE;
    try {
        switch (message) {
        case WM_COMMAND:
            // After closeDialog the window stays alive but hidden, so commands are dropped.
            if (!d->closed)
                onCommand(d, LOWORD(wParam), HIWORD(wParam));
            return TRUE;
        case WM_NOTIFY: {
            const auto* header = reinterpret_cast<const NMHDR*>(lParam);
            ControlRecord* c = controlById(d, static_cast<int>(header->idFrom));
            if (!d->closed && c && c->def.type == kCalendar && header->code == MCN_SELCHANGE)
                answerEvent(
                    d, deliverEvent(d, kEventCalendar, static_cast<int>(c - d->controls.data())),
                    nullptr, -1);
            return FALSE;
        }
        case WM_TIMER:
            // Timer events are delivered only while the event count for kEventTimer is above zero.
            if (wParam == kTimerId && !d->closed && d->events[kEventTimer] > 0)
                answerEvent(d, deliverEvent(d, kEventTimer, -1), nullptr, -1);
            return TRUE;
        case WM_CLOSE:
            // The close box raises its event with closeBoxDefault as the default, which closes
            // with the run's dialogCloseResult.
            if (!d->closed)
                answerEvent(d, deliverEvent(d, kEventCloseBox, -1), closeBoxDefault, -1);
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            return reinterpret_cast<INT_PTR>(
                controlColours(d, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
        case WM_CTLCOLORDLG:
            return reinterpret_cast<INT_PTR>(d->backgroundBrush);
        case WM_ERASEBKGND:
            if (paintBackground(d, reinterpret_cast<HDC>(wParam))) {
                // A result of 1 tells the system the background is already erased.
                SetWindowLongPtrW(window, DWLP_MSGRESULT, 1);
                return TRUE;
            }
            return FALSE;
        case WM_SETCURSOR:
            // When disabled is 2, the run's wait cursor is shown over the whole dialog.
            if (d->disabled == 2) {
                SetCursor(static_cast<HCURSOR>(d->bds->waitCursor));
                SetWindowLongPtrW(window, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
        }
    } catch (...) {
        // Nothing may unwind through the window system: the dialog ends cancelled.
        if (!d->bds->err.code)
            d->bds->err.code = kErrOutOfVariables;
        // The dialog ends as cancelled, and it keeps any error already set.
        d->closed = true;
        d->result = 0;
        return TRUE;
    }
}

// Runs the message loop until the dialog is closed or the run is asked to stop.
void runLoop(DialogRecord* d) {
    // The loop polls instead of blocking. When the queue is empty it checks the terminate flag,
    // then waits at most 200 ms, so a stop request is seen within about that time.
    while (!d->closed) {
        // A window destroyed from elsewhere ends the dialog as cancelled, since its controls can
        // no longer be read.
        if (!IsWindow(d->window)) { // destroyed from outside: nothing can be stored any more
            d->closed = true;
            d->result = 0;
            break;
        }
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (d->bds->terminate) {
                d->closed = true;
                d->result = 0;
                break;
            }
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 200, QS_ALLINPUT);
            continue;
        }
        // WM_QUIT is posted again so that an outer message loop also receives it, and the dialog
        // closes as cancelled.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            closeDialog(d, 0);
            break;
        }
        // IsDialogMessageW handles keyboard navigation. Only messages it does not take are
        // translated and dispatched.
        if (!IsDialogMessageW(d->window, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

} // namespace

// Frees the GDI objects held by each control and by the dialog itself; runDialog moved the
// background image handle into this record.
DialogRecord::~DialogRecord() {
    for (ControlRecord& c : controls) {
        if (c.font)
            DeleteObject(c.font);
        if (c.brush)
            DeleteObject(c.brush);
        if (c.bitmap)
            DeleteObject(c.bitmap);
    }
    if (font)
        DeleteObject(font);
    if (backgroundBrush)
        DeleteObject(backgroundBrush);
    if (backgroundImage)
        DeleteObject(backgroundImage);
}

// Only dialogs on the calling thread that are still open are found.
DialogRecord* dialogOf(HWND window) {
    for (DialogRecord* d : tRunning)
        if (d->window == window && !d->closed)
            return d;
    return nullptr;
}

// A second call does nothing. A non-zero result first stores the control values, and a failed
// store turns the result into 0. The window position is saved in dialog units for readPosition to
// reuse.
void closeDialog(DialogRecord* d, int32_t result) {
    if (d->closed)
        return;
    if (result != 0) {
        if (!storeValues(d))
            result = 0; // the error stays set and ends the dialog
        RECT r;
        if (d->window && GetWindowRect(d->window, &r)) {
            d->bds->settings.dialogPlaced = 1;
            d->bds->settings.dialogLeft = pixelsToUnitsX(r.left);
            d->bds->settings.dialogTop = pixelsToUnitsY(r.top);
        }
    }
    d->closed = true;
    d->result = result;
    if (d->window) {
        KillTimer(d->window, kTimerId);
        // The window is only hidden here; Unregister in runDialog destroys it.
        ShowWindow(d->window, SW_HIDE);
    }
}

// The new description is parsed before anything is replaced, so on an error the old background
// stays as it was. An empty or DEFAULT description clears both the colour and the image.
bool setBackground(DialogRecord* d, const std::string& description, uint16_t colourError,
                   uint16_t imageError) {
    Colour colour;
    HBITMAP image = nullptr;
    if (!description.empty() && !isDefault(description)) {
        if (description.find('|') != std::string::npos) {
            if (!parseColour(description, &colour)) {
                core::raiseWithDetail(d->bds, colourError, "%s",
                                      scriptFromUtf8(d->bds, description).c_str());
                return false;
            }
        } else if (!(image = loadBitmapFile(description))) {
            core::raiseWithDetail(d->bds, imageError, "%s",
                                  scriptFromUtf8(d->bds, description).c_str());
            return false;
        }
    }
    if (d->backgroundBrush)
        DeleteObject(d->backgroundBrush);
    if (d->backgroundImage)
        DeleteObject(d->backgroundImage);
    d->background = colour;
    d->backgroundBrush = colour.given ? CreateSolidBrush(colour.rgb) : nullptr;
    d->backgroundImage = image;
    d->backgroundText = description;
    if (d->window)
        InvalidateRect(d->window, nullptr, TRUE);
    return true;
}

void applySystemMenu(DialogRecord* d) {
    LONG_PTR style = GetWindowLongPtrW(d->window, GWL_STYLE);
    LONG_PTR ex = GetWindowLongPtrW(d->window, GWL_EXSTYLE);
    style &= ~static_cast<LONG_PTR>(WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX);
    ex &= ~static_cast<LONG_PTR>(WS_EX_APPWINDOW);
    // The levels add up: 1 adds the system menu, 2 adds the minimize box and a task-bar button, 3
    // adds the maximize box. runDialog sets either 1 or 4.
    const int32_t level = d->systemMenu;
    if (level >= 1)
        style |= WS_SYSMENU;
    if (level >= 2) {
        style |= WS_MINIMIZEBOX;
        ex |= WS_EX_APPWINDOW;
    }
    if (level >= 3)
        style |= WS_MAXIMIZEBOX;
    SetWindowLongPtrW(d->window, GWL_STYLE, style);
    SetWindowLongPtrW(d->window, GWL_EXSTYLE, ex);
    // SWP_FRAMECHANGED makes the changed styles take effect on a window that already exists.
    SetWindowPos(d->window, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// The steps run in this order: read the description, fill the record, create the hidden window,
// register it, set menu and place, create controls, deliver the init event, then show and loop.
// Returns false with the error set, including kCancelCode for a result of 0.
bool runDialog(BDS* bds, const char* name, int32_t* result) {
    DialogRecord d;
    d.bds = bds;
    {
        // def is scoped so that it is destroyed before the window exists. Its background image
        // handle is nulled once the record owns it.
        DialogSpec def;
        if (!readDescription(bds, name, &def))
            return false;
        d.legacy = def.legacy;
        d.caption = def.caption;
        // Legacy descriptions never get a procedure.
        d.procedure = def.legacy ? std::string() : def.procedure;
        d.x = def.x;
        d.y = def.y;
        d.width = def.width;
        d.height = def.height;
        d.font = createFont(def.font);
        d.textColour = def.textColour;
        d.background = def.background;
        if (def.background.given)
            d.backgroundBrush = CreateSolidBrush(def.background.rgb);
        d.backgroundImage = def.backgroundImage.handle;
        def.backgroundImage.handle = nullptr;
        d.backgroundText = def.backgroundText;
        d.groupBoxes = def.groupBoxes;
        if (!prepareControls(bds, &def, &d))
            return false;
    }
    d.systemMenu = bds->settings.dialogSystemMenu ? 4 : 1;
    d.owner = static_cast<HWND>(bds->ownerWindow);
    // An owner handle that no longer names a window is dropped.
    if (d.owner && !IsWindow(d.owner))
        d.owner = nullptr;

    ThemedScope themed;
    std::vector<WORD> tmpl = dialogTemplate(d);
    HWND window = CreateDialogIndirectParamW(
        frame::libraryModule(), reinterpret_cast<LPCDLGTEMPLATEW>(tmpl.data()), d.owner,
        describedDialogProc, reinterpret_cast<LPARAM>(&d));
    if (!window) {
        core::raiseWithDetail(bds, kErrWindow, "%s", scriptFromUtf8(bds, d.caption).c_str());
        return false;
    }
    d.window = window;
    // tRunning lets dialogOf find this dialog, including one nested inside a callback. Unregister
    // undoes the registration on every return path, destroys the window and re-enables the owner.
    tRunning.push_back(&d);
    struct Unregister {
        DialogRecord* d;
        ~Unregister() {
            tRunning.erase(std::remove(tRunning.begin(), tRunning.end(), d), tRunning.end());
            releaseHostedControls(d);
            if (d->window)
                DestroyWindow(d->window);
            d->window = nullptr;
            if (d->owner) {
                EnableWindow(d->owner, TRUE);
                SetForegroundWindow(d->owner);
            }
        }
    } unregister{&d};

    applySystemMenu(&d);
    if (bds->settings.dialogSystemMenu) {
        // The host program's own icon in the caption and on the task-bar button.
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), L"MYICON");
        if (icon)
            SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    }
    placeWindow(&d);
    if (!createControls(&d))
        return false;
    if (bds->sounds)
        os::playSoundAlias("SystemQuestion");
    setInitialFocus(&d);

    // The init event runs before the window is shown. If its callback closes the dialog, the
    // window is never shown, and closedInInit records that.
    answerEvent(&d, deliverEvent(&d, kEventInit, -1), nullptr, -1);
    if (d.closed) {
        d.closedInInit = true;
    } else {
        if (d.owner)
            EnableWindow(d.owner, FALSE);
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        snapToDefault(&d);
        runLoop(&d);
    }
    // An error set during the dialog takes precedence over its result.
    if (failed(bds))
        return false;
    if (d.result == 0) {
        setError(bds, kCancelCode);
        return false;
    }
    *result = d.result;
    return true;
}

} // namespace kex::dialogs
