// kexcore/dialogs/control_requests.cpp - what a callback asks of its running dialog:
// DialogProcOptions (events, timer, disabling, background, system menu, caption) and
// DialogControlState, DialogControlGet and DialogControlSet on single controls.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>

#include "builtins/datetime_string.h"
#include "core/error_detail.h"
#include "dialogs.h"
#include "runtime.h"

namespace kex::dialogs {

namespace {

// Turns the script's integer handle back into a window and finds its dialog record; when no dialog
// owns that window it raises kErrControlNumber with the handle as detail and returns null, so
// every caller tests the result and stops.
DialogRecord* dialogOrFail(BDS* bds, int32_t handle) {
    DialogRecord* d = dialogOf(reinterpret_cast<HWND>(static_cast<intptr_t>(handle)));
    if (!d)
        core::raiseWithDetail(bds, kErrControlNumber, "Dialog handle %d", handle);
    return d;
}

// A control counts only if its number is found and its window exists; otherwise kErrControlNumber
// is raised with the number and null is returned.
ControlRecord* controlOrFail(DialogRecord* d, int32_t number) {
    ControlRecord* c = controlByNumber(d, number);
    if (!c || !c->window)
        core::raiseWithDetail(d->bds, kErrControlNumber, "--> %d", number);
    return c;
}

// Always returns false, so a caller can end with `return badRequest(...)` and pass the failure
// straight on.
bool badRequest(BDS* bds, int32_t request) {
    core::raiseWithDetail(bds, kErrRequest, "--> %d", request);
    return false;
}

// Used when the request number is known but the control's type cannot answer it; like badRequest,
// it always returns false.
bool notForType(BDS* bds, int32_t request) {
    core::raiseWithDetail(bds, kErrRequestType, "--> %d", request);
    return false;
}

// A text argument is reported through kErrNotNumeric with the text converted back to the script's
// encoding.
bool needNumber(BDS* bds, const Argument& value) {
    if (value.isNumber)
        return true;
    core::raiseWithDetail(bds, kErrNotNumeric, "%s", scriptFromUtf8(bds, value.text).c_str());
    return false;
}

bool isOneOf(int type, std::initializer_list<int> types) {
    for (int t : types)
        if (t == type)
            return true;
    return false;
}

// Types whose window text is their caption, which request 4 reads and sets.
bool hasTitle(int type) {
    return isOneOf(type, {kStaticText, kRadioButton, kCheckBox, kVaryText, kPushButton,
                          kPictureButton, kPicture, kGroupBox});
}

// Every type except pictures, picture buttons and calendars takes the colour requests 11 and 13.
bool hasTextColour(const ControlRecord& c) {
    return !isOneOf(c.def.type, {kPicture, kPictureButton, kCalendar});
}

// Scrolls a list or a multiline box so that item or line `top` (from 1) is the first shown.
void scrollTo(const ControlRecord& c, int32_t top) {
    // Any `top` of 1 or less maps to index 0; for example, top 5 gives index 4.
    const WPARAM index = static_cast<WPARAM>(top > 1 ? top - 1 : 0);
    if (c.def.type == kMultilineBox) {
        const LRESULT first = SendMessageW(c.window, EM_GETFIRSTVISIBLELINE, 0, 0);
        SendMessageW(c.window, EM_LINESCROLL, 0, static_cast<LPARAM>(index) - first);
    } else {
        // A list box takes the wanted top index directly.
        SendMessageW(c.window, LB_SETTOPINDEX, index, 0);
    }
}

// The inverse of scrollTo: both messages give a 0-based index, and 1 is added so the script sees 1
// for the top item or line.
int32_t firstVisible(const ControlRecord& c) {
    const LRESULT n = SendMessageW(
        c.window, c.def.type == kMultilineBox ? EM_GETFIRSTVISIBLELINE : LB_GETTOPINDEX, 0, 0);
    return static_cast<int32_t>(n) + 1;
}

// The selected button's value in the radio group of `c`.
int32_t groupValue(DialogRecord* d, const ControlRecord& c) {
    // Scans every radio button that shares the group and returns the value of the first checked
    // one; 0 when none is checked.
    for (const ControlRecord& other : d->controls)
        if (other.def.type == kRadioButton && other.group == c.group &&
            SendMessageW(other.window, BM_GETCHECK, 0, 0) == BST_CHECKED)
            return other.def.value;
    return 0;
}

// Erases and repaints at once, so a changed colour or bitmap shows without waiting for the next
// paint.
void redraw(HWND window) {
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
}

} // namespace

// Options from 0 below kEventCount switch the dialog's events; 1000 to 1003 set disabling,
// background, system menu and caption. The answer always carries the value in force before the
// call, and a numeric -1 only asks for it.
bool procOptions(BDS* bds, int32_t handle, int32_t option, const Argument& value, Answer* out) {
    DialogRecord* d = dialogOrFail(bds, handle);
    if (!d)
        return false;
    // Only the number -1 is a query; the text "-1" is not.
    const bool query = value.isNumber && value.number == -1;
    if (option >= 0 && option < kEventCount) {
        if (!needNumber(bds, value))
            return false;
        // The old value is written before any change, so the answer reports the previous setting.
        out->number = d->events[option];
        if (query)
            return true;
        // A timer value of 1 or more starts or restarts the dialog's single timer with that
        // interval in milliseconds. Any other value except -1 (for example 0) stops it, and the
        // stored value becomes 0.
        if (option == kEventTimer) {
            if (value.number >= 1) {
                // A failed SetTimer raises kErrTimer and leaves the stored event value unchanged.
                if (!SetTimer(d->window, kTimerId, static_cast<UINT>(value.number), nullptr)) {
                    core::raiseWithDetail(bds, kErrTimer, "%d", value.number);
                    return false;
                }
            } else {
                KillTimer(d->window, kTimerId);
            }
            d->events[option] = value.number > 0 ? value.number : 0;
        } else {
            d->events[option] = value.number;
        }
        return true;
    }
    switch (option) {
    case 1000:
        if (!needNumber(bds, value))
            return false;
        out->number = d->disabled;
        if (query)
            return true;
        // Only 1 and 2 are kept; any other value, such as 3, becomes 0 and enables the dialog
        // again.
        d->disabled = value.number == 1 || value.number == 2 ? value.number : 0;
        // Both 1 and 2 disable the whole dialog window; 2 also shows the runtime's wait cursor.
        EnableWindow(d->window, d->disabled ? FALSE : TRUE);
        if (d->disabled == 2)
            SetCursor(static_cast<HCURSOR>(bds->waitCursor));
        return true;
    case 1001:
        // The answer is the background text last stored. A new one is handed to setBackground,
        // which reports a bad colour or bitmap with the two error codes given.
        out->isText = true;
        out->text = d->backgroundText;
        if (query)
            return true;
        return setBackground(d, value.text, kErrColour, kErrBitmap);
    case 1002:
        if (!needNumber(bds, value))
            return false;
        out->number = d->systemMenu;
        if (query)
            return true;
        // Clamped to 0 through 4; for example, 7 becomes 4 and -3 becomes 0.
        d->systemMenu = value.number < 0 ? 0 : value.number > 4 ? 4 : value.number;
        applySystemMenu(d);
        return true;
    case 1003:
        out->isText = true;
        // The answer is the caption the window actually shows, not the stored copy.
        out->text = windowText(d->window);
        if (query)
            return true;
        setWindowText(d->window, value.text);
        // The stored caption is kept in step with the window.
        d->caption = value.text;
        return true;
    default:
        return badRequest(bds, option);
    }
}

// Requests 1 to 6 act on one control, except 5, which needs no control number. Requests 3 and 4
// answer with the style before the change.
bool controlState(BDS* bds, int32_t handle, int32_t number, int32_t request, const Argument& value,
                  Answer* out) {
    DialogRecord* d = dialogOrFail(bds, handle);
    if (!d)
        return false;
    // There is no break, so the last control in the list that matches wins. A control matches
    // through its window, its buddy (a spinner's edit) or any descendant window; the answer is 0
    // when the focus is elsewhere or nowhere.
    if (request == 5) { // the control that has the focus
        HWND focus = GetFocus();
        out->number = 0;
        for (const ControlRecord& c : d->controls)
            if (focus && (focus == c.window || focus == c.buddy || IsChild(c.window, focus)))
                out->number = c.def.number;
        return true;
    }
    if (request < 1 || request > 6)
        return badRequest(bds, request);
    ControlRecord* c = controlOrFail(d, number);
    if (!c)
        return false;
    // A spinner's record window is the arrow control and its buddy is the edit, so focus and the
    // mouse are sent to the edit the user types into.
    HWND target = c->def.type == kSpinner ? c->buddy : c->window;
    switch (request) {
    case 1:
        SetFocus(target);
        // Reports 1 only if the focus really landed on the target or inside it, since SetFocus can
        // fail on a hidden or disabled window.
        out->number = GetFocus() == target || IsChild(target, GetFocus()) ? 1 : 0;
        return true;
    case 2:
        // Reports the style bits as the script defined them, not the window's own style.
        out->number = static_cast<int32_t>(c->def.style);
        return true;
    case 3:
    // Request 3 adds the given bits and 4 removes them; for example, style 0x5 with request 4 and
    // 0x1 becomes 0x4, and the answer is 0x5.
    case 4: {
        if (!needNumber(bds, value))
            return false;
        out->number = static_cast<int32_t>(c->def.style);
        const uint32_t bits = static_cast<uint32_t>(value.number);
        applyStyle(d, c, request == 3 ? c->def.style | bits : c->def.style & ~bits);
        return true;
    }
    // Only 6 reaches here: 5 returned earlier, and the range check excluded everything else.
    default: { // 6: the mouse to the control's centre
        RECT r;
        if (!GetWindowRect(target, &r))
            return notForType(bds, request);
        // Aims at the middle of the window's screen rectangle and answers 1 if the cursor moved.
        out->number = SetCursorPos((r.left + r.right) / 2, (r.top + r.bottom) / 2) ? 1 : 0;
        return true;
    }
    }
}

// Answers are text unless a request switches to a number, as 8, 10 and 16 do.
bool controlGet(BDS* bds, int32_t handle, int32_t number, int32_t request, Answer* out) {
    DialogRecord* d = dialogOrFail(bds, handle);
    if (!d)
        return false;
    ControlRecord* c = controlOrFail(d, number);
    if (!c)
        return false;
    const int type = c->def.type;
    out->isText = true;
    switch (request) {
    case 1:
    case 2:
        // Request 1 is only for check boxes and 2 only for radio buttons; the answer is "1" when
        // checked and "0" otherwise.
        if (type != (request == 1 ? kCheckBox : kRadioButton))
            return notForType(bds, request);
        out->text = SendMessageW(c->window, BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
        return true;
    case 3:
        if (!isOneOf(type, {kEditBox, kMultilineBox}))
            return notForType(bds, request);
        out->text = windowText(c->window);
        return true;
    case 4:
        if (!hasTitle(type))
            return notForType(bds, request);
        out->text = windowText(c->window);
        return true;
    case 5:
    case 6:
    case 9:
    case 15:
        // These list requests are handled by listGet; when it declines, the control's type is
        // reported as wrong.
        if (!listGet(d, c, request, out))
            return notForType(bds, request);
        return true;
    case 7:
        if (type != kCalendar)
            return notForType(bds, request);
        out->text = calendarText(bds, c->window);
        return true;
    case 8:
        if (type != kSpinner)
            return notForType(bds, request);
        out->isText = false;
        out->number = static_cast<int32_t>(SendMessageW(c->window, UDM_GETPOS32, 0, 0));
        return true;
    case 10:
        if (!isOneOf(type, {kFileListBox, kItemBox, kMultilineBox}))
            return notForType(bds, request);
        out->isText = false;
        // The first line or item shown, counted from 1.
        out->number = firstVisible(*c);
        return true;
    case 11:
        if (!hasTextColour(*c))
            return notForType(bds, request);
        // The control's own colour wins, then the dialog's, then the system window-text colour.
        out->text = colourText(c->def.textColour.given ? c->def.textColour.rgb
                               : d->textColour.given    ? d->textColour.rgb
                                                        : GetSysColor(COLOR_WINDOWTEXT));
        return true;
    case 13:
        if (!hasTextColour(*c))
            return notForType(bds, request);
        // Falls back in the same order, ending with the system button-face colour.
        out->text = colourText(c->def.background.given ? c->def.background.rgb
                               : d->background.given    ? d->background.rgb
                                                        : GetSysColor(COLOR_BTNFACE));
        return true;
    case 16:
        if (type != kRadioButton)
            return notForType(bds, request);
        out->isText = false;
        // Any button of a radio group answers for the whole group.
        out->number = groupValue(d, *c);
        return true;
    case 12:
        if (type != kPicture && type != kPictureButton)
            return notForType(bds, request);
        // Answers with the bitmap's file name as last set, not the image itself.
        out->text = c->def.bitmap.file;
        return true;
    case 14:
        // Recognised but answered by no control type here.
        return notForType(bds, request);
    default:
        return badRequest(bds, request);
    }
}

// Requests 1 to 15 change one control; the answer is 1 unless a branch fails, and each failure
// raises an error first.
bool controlSet(BDS* bds, int32_t handle, int32_t number, int32_t request, const Argument& value,
                Answer* out) {
    DialogRecord* d = dialogOrFail(bds, handle);
    if (!d)
        return false;
    if (request < 1 || request > 15)
        return badRequest(bds, request);
    ControlRecord* c = controlOrFail(d, number);
    if (!c)
        return false;
    const int type = c->def.type;
    // Requests 1, 2, 8 and 10 need a number, and it is checked before anything is changed.
    if ((request == 1 || request == 2 || request == 8 || request == 10) && !needNumber(bds, value))
        return false;
    bool listRequest = false;
    out->number = 1;
    // Changes made here are the script's own: they raise no events of their own.
    ++d->callbackDepth;
    // The guard's destructor lowers callbackDepth again on every return path, including the early
    // ones below.
    struct Restore {
        DialogRecord* d;
        ~Restore() { --d->callbackDepth; }
    } restore{d};
    // listSet gets the first look at the request; if it claims it through listRequest, its result
    // is final and the switch below is skipped.
    const bool listDone = listSet(d, c, request, value, &listRequest);
    if (listRequest)
        return listDone;
    switch (request) {
    case 1:
        if (type != kCheckBox)
            return notForType(bds, request);
        // The stored state is kept in step with the check mark.
        c->state = value.number ? 1 : 0;
        SendMessageW(c->window, BM_SETCHECK, value.number ? BST_CHECKED : BST_UNCHECKED, 0);
        return true;
    case 2:
        if (type != kRadioButton)
            return notForType(bds, request);
        // Only 1 selects this button and clears the others in its group; any other number leaves
        // the group as it is.
        if (value.number == 1)
            selectRadio(d, c);
        return true;
    case 3:
        if (!isOneOf(type, {kEditBox, kMultilineBox}))
            return notForType(bds, request);
        setWindowText(c->window, value.text);
        return true;
    case 4:
        if (!hasTitle(type))
            return notForType(bds, request);
        setWindowText(c->window, value.text);
        return true;
    case 7: {
        if (type != kCalendar)
            return notForType(bds, request);
        // The date is parsed at date-and-time level, but only the year, month and day reach the
        // calendar; years before 1753 are refused.
        builtins::DateTime when{};
        if (!builtins::parseDateTime(value.text.c_str(), builtins::DateLevel::DateTime, true,
                                     &when) ||
            when.year < 1753) {
            core::raiseWithDetail(bds, kErrDateValue, "%s",
                                  scriptFromUtf8(bds, value.text).c_str());
            return false;
        }
        SYSTEMTIME st{};
        st.wYear = static_cast<WORD>(when.year);
        st.wMonth = static_cast<WORD>(when.month);
        st.wDay = static_cast<WORD>(when.day);
        // The calendar can refuse a date it cannot show, and that raises the same date error.
        if (!SendMessageW(c->window, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&st))) {
            core::raiseWithDetail(bds, kErrDateValue, "%s",
                                  scriptFromUtf8(bds, value.text).c_str());
            return false;
        }
        return true;
    }
    case 8:
        if (type != kSpinner)
            return notForType(bds, request);
        SendMessageW(c->window, UDM_SETPOS32, 0, value.number);
        return true;
    case 10:
        if (!isOneOf(type, {kFileListBox, kItemBox, kMultilineBox}))
            return notForType(bds, request);
        // The number is taken from 1 for the first line or item, as scrollTo expects.
        scrollTo(*c, value.number);
        return true;
    case 11:
    case 13: {
        if (!hasTextColour(*c))
            return notForType(bds, request);
        Colour colour;
        // Text colour and background share the same parsing and error.
        if (!parseColour(value.text, &colour)) {
            core::raiseWithDetail(bds, kErrColour, "%s", scriptFromUtf8(bds, value.text).c_str());
            return false;
        }
        if (request == 11) {
            // Only the stored colour changes here; the redraw below shows it.
            c->def.textColour = colour;
        } else {
            // The old brush is deleted before its replacement is made, so each control holds at
            // most one brush.
            c->def.background = colour;
            if (c->brush)
                DeleteObject(c->brush);
            c->brush = CreateSolidBrush(colour.rgb);
        }
        redraw(c->window);
        return true;
    }
    case 12: {
        if (type != kPicture && type != kPictureButton)
            return notForType(bds, request);
        // A file that does not load raises kErrBitmap and leaves the control unchanged.
        HBITMAP bitmap = loadBitmapFile(value.text);
        if (!bitmap) {
            core::raiseWithDetail(bds, kErrBitmap, "%s", scriptFromUtf8(bds, value.text).c_str());
            return false;
        }
        const bool button = type == kPictureButton;
        LONG_PTR style = GetWindowLongPtrW(c->window, GWL_STYLE);
        // The bitmap style bit must be set or the control would not show the image; BS_ for a
        // button and SS_ for a static.
        style |= button ? BS_BITMAP : SS_BITMAP;
        SetWindowLongPtrW(c->window, GWL_STYLE, style);
        SendMessageW(c->window, button ? BM_SETIMAGE : STM_SETIMAGE, IMAGE_BITMAP,
                     reinterpret_cast<LPARAM>(bitmap));
        // The old bitmap is freed only after the control has been given the new one.
        if (c->bitmap)
            DeleteObject(c->bitmap);
        c->bitmap = bitmap;
        c->def.bitmap.file = value.text;
        redraw(c->window);
        return true;
    }
    // 5, 6, 9, 14 and 15 here belong to list controls, and listSet has already declined them.
    default: // 5, 6, 9, 14 and 15 of other controls
        return notForType(bds, request);
    }
}

} // namespace kex::dialogs
