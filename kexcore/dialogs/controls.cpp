// kexcore/dialogs/controls.cpp - the controls of a described dialog: starting contents read from
// the script's variables, one window per control, and the values written back on closing.
#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "builtins/datetime_string.h"
#include "core/error_detail.h"
#include "core/variables.h"
#include "runtime.h"
#include "themed.h"

namespace kex::dialogs {

namespace {

// Reads a UTF-16 string as the wide strings the W calls take; this relies on wchar_t being 16
// bits, as on Windows.
const wchar_t* wide(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

// Empty text gives no items; otherwise n tabs give n+1 items, empty ones included, so "a\t\tb"
// gives "a", "" and "b".
std::vector<std::string> splitTabs(const std::string& text) {
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = text.find('\t', start);
        items.push_back(
            text.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return items;
}

// A missing variable gives 0, as does text with no leading digits; "12abc" gives 12.
int32_t variableInteger(BDS* bds, const std::string& name) {
    std::string text;
    if (!readVariable(bds, name, &text))
        return 0;
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

// Names are compared without case; an empty name never matches, so controls without a variable are
// never paired.
bool sameVariable(const std::string& a, const std::string& b) {
    return !a.empty() && lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

// The detail reads "variable=value", with the value in the script's encoding; the function always
// returns false.
bool raiseFor(BDS* bds, uint16_t code, const ControlRecord& control, const std::string& value) {
    core::raiseWithDetail(bds, code, "%s=%s", control.def.variable.c_str(),
                          scriptFromUtf8(bds, value).c_str());
    return false;
}

// Defaults are -16383 to 16383 in steps of 1. A variable such as "0|10" replaces the leading parts
// only, giving 0 to 10 with step 1; four or more parts, or any part that is not a number, raise
// kErrSpinnerValues.
bool prepareSpinner(BDS* bds, ControlRecord* c) {
    std::string range;
    c->spinLow = -16383;
    c->spinHigh = 16383;
    c->spinStep = 1;
    if (readVariable(bds, c->def.variable, &range) && !range.empty()) {
        std::vector<std::string> parts;
        std::size_t start = 0;
        for (;;) {
            const std::size_t bar = range.find('|', start);
            parts.push_back(range.substr(start, bar == std::string::npos ? bar : bar - start));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        int32_t* targets[3] = {&c->spinLow, &c->spinHigh, &c->spinStep};
        if (parts.size() > 3)
            return raiseFor(bds, kErrSpinnerValues, *c, range);
        for (std::size_t i = 0; i < parts.size(); ++i)
            if (!parseNumber(parts[i], targets[i]))
                return raiseFor(bds, kErrSpinnerValues, *c, range);
    }
    // Computed in 64 bits so the difference cannot overflow; its size must stay within 32767. For
    // example, "-20000|20000" gives 40000 and is refused.
    const long long width = static_cast<long long>(c->spinHigh) - c->spinLow;
    if (width > 32767 || width < -32767)
        return raiseFor(bds, kErrSpinnerRange, *c, range);
    // The spinner starts at the smaller bound unless the definition text gives another number;
    // empty or default text keeps that bound.
    c->spinStart = std::min(c->spinLow, c->spinHigh);
    if (!c->def.text.empty() && !isDefault(c->def.text) &&
        !parseNumber(c->def.text, &c->spinStart))
        return raiseFor(bds, kErrSpinnerStart, *c, c->def.text);
    return true;
}

// Starts at today's date with the time of day zeroed; a set variable replaces only the date, and a
// year outside 1753 to 9999 raises kErrCalendarValue.
bool prepareCalendar(BDS* bds, ControlRecord* c) {
    std::string text;
    GetLocalTime(&c->date);
    c->date.wHour = c->date.wMinute = c->date.wSecond = c->date.wMilliseconds = 0;
    if (!readVariable(bds, c->def.variable, &text) || text.empty())
        return true;
    builtins::DateTime when{};
    if (!builtins::parseDateTime(text.c_str(), builtins::DateLevel::DateTime, true, &when) ||
        when.year < 1753 || when.year > 9999)
        return raiseFor(bds, kErrCalendarValue, *c, text);
    c->date.wYear = static_cast<WORD>(when.year);
    c->date.wMonth = static_cast<WORD>(when.month);
    c->date.wDay = static_cast<WORD>(when.day);
    return true;
}

// Items of a list variable; a missing one shows a note that says so.
void prepareItems(BDS* bds, ControlRecord* c) {
    std::string list;
    if (readVariable(bds, c->def.variable, &list))
        c->items = splitTabs(list);
    else
        c->items = {"Error:", c->def.variable, "not defined."};
}

// The class, styles and extended styles of a control's window.
struct WindowKind {
    const wchar_t* cls;
    DWORD style;
    DWORD exStyle;
};

WindowKind kindOf(const ControlRecord& c) {
    const uint32_t s = c.def.style;
    // The alignment flags matter only for the static text types.
    DWORD align = (s & kStyleCentre) ? SS_CENTER : (s & kStyleRight) ? SS_RIGHT : SS_LEFT;
    switch (c.def.type) {
    case kStaticText:
    case kVaryText:
        return {L"Static", align | SS_NOPREFIX, 0};
    case kEditBox: {
        DWORD style = WS_TABSTOP | ES_AUTOHSCROLL;
        // An edit box masks its input when the style asks for it, or when the variable name starts
        // with "pw_" in any case.
        if ((s & kStylePassword) || _strnicmp(c.def.variable.c_str(), "pw_", 3) == 0)
            style |= ES_PASSWORD;
        if (s & kStyleReadOnly)
            style |= ES_READONLY;
        if (s & kStyleDigits)
            style |= ES_NUMBER;
        return {L"Edit", style, WS_EX_CLIENTEDGE};
    }
    case kMultilineBox: {
        DWORD style = WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | WS_VSCROLL;
        if (s & kStyleReadOnly)
            style |= ES_READONLY;
        if (s & kStyleDigits)
            style |= ES_NUMBER;
        return {L"Edit", style, WS_EX_CLIENTEDGE};
    }
    case kRadioButton:
        return {L"Button", WS_TABSTOP | BS_RADIOBUTTON, 0};
    case kCheckBox:
        return {L"Button", WS_TABSTOP | BS_AUTOCHECKBOX, 0};
    case kPushButton:
    case kPictureButton: {
        DWORD style = WS_TABSTOP | ((s & kStyleDefault) ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        if (s & kStyleFlat)
            style |= BS_FLAT;
        // The bitmap is set before this is called, by prepareControls taking it over from the
        // definition.
        if (c.bitmap)
            style |= BS_BITMAP;
        return {L"Button", style, 0};
    }
    case kPicture:
        // A picture without a bitmap is created as a plain left-aligned static.
        return {L"Static", c.bitmap ? static_cast<DWORD>(SS_BITMAP | SS_CENTERIMAGE) : SS_LEFT, 0};
    case kGroupBox:
        return {L"Button", BS_GROUPBOX, 0};
    case kFileListBox:
    case kItemBox: {
        DWORD style = WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS;
        // Item boxes sort their items and allow many selected; file lists keep single selection.
        if (c.def.type == kItemBox)
            style |= LBS_SORT | LBS_EXTENDEDSEL;
        if (s & kStyleNoIntegral)
            style |= LBS_NOINTEGRALHEIGHT;
        return {L"ListBox", style, WS_EX_CLIENTEDGE};
    }
    case kDropListBox:
        return {L"ComboBox",
                static_cast<DWORD>(WS_TABSTOP | WS_VSCROLL | CBS_AUTOHSCROLL |
                                   ((s & kStyleDropList) ? CBS_DROPDOWNLIST : CBS_DROPDOWN)),
                0};
    case kCalendar:
        return {MONTHCAL_CLASSW, WS_TABSTOP, 0};
    case kSpinner:
        // A spinner's own window is the edit; createSpinner adds the arrows afterwards.
        return {L"Edit", WS_TABSTOP | ES_AUTOHSCROLL | ((s & kStyleReadOnly) ? ES_READONLY : 0u),
                WS_EX_CLIENTEDGE};
    default:
        // Any other type, such as a hosted COM control, gets the runtime's host window class.
        return {L"KexComWin", WS_TABSTOP | WS_CLIPCHILDREN, 0};
    }
}

void fillItems(ControlRecord* c) {
    const bool combo = c->def.type == kDropListBox;
    for (const std::string& item : c->items) {
        const std::u16string w = utf16(item);
        SendMessageW(c->window, combo ? CB_ADDSTRING : LB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(wide(w)));
    }
    if (c->def.type == kItemBox) {
        // The definition text lists the items selected at start, separated by tabs.
        for (const std::string& pick : splitTabs(c->def.text)) {
            const std::u16string w = utf16(pick);
            const LRESULT at = SendMessageW(c->window, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                            reinterpret_cast<LPARAM>(wide(w)));
            if (at != LB_ERR)
                SendMessageW(c->window, LB_SETSEL, TRUE, at);
        }
    } else if (combo && !c->def.text.empty() && !isDefault(c->def.text)) {
        const std::u16string w = utf16(c->def.text);
        LRESULT at = SendMessageW(c->window, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                  reinterpret_cast<LPARAM>(wide(w)));
        if (at == CB_ERR)
            at = SendMessageW(c->window, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(w)));
        SendMessageW(c->window, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

// The edit becomes the buddy. The arrows get the control id plus 1000, which controlById maps back
// to the same control. They are created with zero size because UDS_ALIGNRIGHT places them against
// the edit, and they are shown only if the edit is.
bool createSpinner(DialogRecord* d, ControlRecord* c, HWND edit) {
    c->buddy = edit;
    c->window = CreateWindowExW(
        0, UPDOWN_CLASSW, L"",
        WS_CHILD | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | UDS_NOTHOUSANDS |
            (IsWindowVisible(edit) ? WS_VISIBLE : 0u),
        0, 0, 0, 0, d->window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + c->def.number + 1000)),
        GetModuleHandleW(nullptr), nullptr);
    if (!c->window)
        return false;
    SendMessageW(c->window, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
    SendMessageW(c->window, UDM_SETRANGE32, static_cast<WPARAM>(c->spinLow), c->spinHigh);
    // The step is used as a positive increment, so -5 and 5 both step by 5; a single entry with
    // delay 0 applies from the first press.
    UDACCEL accel{0, static_cast<UINT>(c->spinStep < 0 ? -c->spinStep : c->spinStep)};
    SendMessageW(c->window, UDM_SETACCEL, 1, reinterpret_cast<LPARAM>(&accel));
    // The position is set after the range so it is checked against the new bounds.
    SendMessageW(c->window, UDM_SETPOS32, 0, c->spinStart);
    return true;
}

} // namespace

// Linear search; the first control with that number wins.
ControlRecord* controlByNumber(DialogRecord* d, int number) {
    for (ControlRecord& c : d->controls)
        if (c.def.number == number)
            return &c;
    return nullptr;
}

// Window ids are kFirstControlId plus the control number, and a spinner's arrows add 1000 more;
// for example, number 3 is reached from both kFirstControlId+3 and kFirstControlId+1003.
ControlRecord* controlById(DialogRecord* d, int id) {
    ControlRecord* c = controlByNumber(d, id - kFirstControlId);
    if (c)
        return c;
    return controlByNumber(d, id - kFirstControlId - 1000); // a spinner's arrows
}

// Moves every definition into the dialog's records and empties the spec. Then, in order: it checks
// buttons and reads starting values, assigns radio groups and their starting choice, and links
// file lists to their companions.
bool prepareControls(BDS* bds, DialogSpec* def, DialogRecord* d) {
    int okButtons = 0, cancelButtons = 0;
    for (ControlSpec& s : def->controls) {
        ControlRecord c;
        c.bitmap = s.bitmap.handle;
        // The bitmap handle moves to the record and is cleared in the spec, so it has a single
        // owner.
        s.bitmap.handle = nullptr;
        c.def = std::move(s);
        d->controls.push_back(std::move(c));
    }
    def->controls.clear();
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        ControlRecord& c = d->controls[i];
        const int type = c.def.type;
        if (type == kPushButton || type == kPictureButton) {
            // At most one button may have value 1 (OK) and one value 0 (Cancel); a second of
            // either raises an error. The first cancel button and the first default button are
            // remembered.
            if (c.def.value == 1 && ++okButtons > 1)
                return raiseFor(bds, kErrSecondOk, c, "1");
            if (c.def.value == 0 && ++cancelButtons > 1)
                return raiseFor(bds, kErrSecondCancel, c, "0");
            if (c.def.value == 0 && d->cancelButton < 0)
                d->cancelButton = static_cast<int>(i);
            if ((c.def.style & kStyleDefault) && d->defaultButton < 0) {
                d->defaultButton = static_cast<int>(i);
                // State bit 4 marks the default button, apart from the check bit 1.
                c.state |= 4;
            }
        }
        // A variable that does not exist yet is created empty, so the script can read it.
        std::string value;
        const bool exists = readVariable(bds, c.def.variable, &value);
        // List, spinner, calendar and COM controls are not given an empty variable here.
        if (!exists && !c.def.variable.empty() && type != kComControl && type != kFileListBox &&
            type != kItemBox && type != kDropListBox && type != kSpinner && type != kCalendar) {
            if (!core::varSetText(bds, c.def.variable.c_str(), ""))
                return false;
        }
        switch (type) {
        case kVaryText:
        case kEditBox:
        case kMultilineBox:
            // An existing variable's value wins over the definition text, even when it is empty.
            c.initialText = exists ? value : c.def.text;
            break;
        case kItemBox:
        case kDropListBox:
            prepareItems(bds, &c);
            break;
        case kFileListBox:
            // A missing or empty variable lists every file.
            c.initialText = exists && !value.empty() ? value : "*.*";
            break;
        case kSpinner:
            if (!prepareSpinner(bds, &c))
                return false;
            break;
        case kCalendar:
            if (!prepareCalendar(bds, &c))
                return false;
            break;
        case kCheckBox:
            // The variable holds bits, and the box is checked when its value's bit is set; for
            // example, variable 6 checks a box of value 2.
            if (variableInteger(bds, c.def.variable) & c.def.value)
                c.state = 1;
            break;
        case kRadioButton:
            // A radio button joins the group of the earliest earlier button with the same
            // variable, or else starts a group numbered by its own index; so a group's first
            // button is the one whose index equals its group.
            for (std::size_t j = 0; j < i; ++j)
                if (d->controls[j].def.type == kRadioButton &&
                    sameVariable(d->controls[j].def.variable, c.def.variable)) {
                    c.group = d->controls[j].group;
                    break;
                }
            if (c.group < 0)
                c.group = static_cast<int>(i);
            break;
        default:
            c.initialText = c.def.text;
            break;
        }
    }
    // Radio groups: the variable's value picks the button; 0 (or no match) the first one.
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        ControlRecord& c = d->controls[i];
        // Only each group's first button does the choosing.
        if (c.def.type != kRadioButton || c.group != static_cast<int>(i))
            continue;
        const int32_t wanted = variableInteger(bds, c.def.variable);
        // When no button has the wanted value, the group's first button is chosen.
        ControlRecord* pick = &c;
        for (ControlRecord& other : d->controls)
            if (other.def.type == kRadioButton && other.group == c.group &&
                other.def.value == wanted) {
                pick = &other;
                break;
            }
        pick->state = 1;
    }
    // The file list's companions: a VARYTEXT shows its folder, an EDITBOX names its file.
    for (std::size_t i = 0; i < d->controls.size(); ++i) {
        ControlRecord& list = d->controls[i];
        if (list.def.type != kFileListBox)
            continue;
        // If several VARYTEXT controls share the variable, the last one is the folder display;
        // every matching EDITBOX is marked so storeValues does not overwrite the variable with its
        // text.
        for (std::size_t j = 0; j < d->controls.size(); ++j) {
            ControlRecord& other = d->controls[j];
            if (!sameVariable(other.def.variable, list.def.variable))
                continue;
            if (other.def.type == kVaryText)
                list.companion = static_cast<int>(j);
            if (other.def.type == kEditBox) {
                other.fileNameField = true;
                other.companion = static_cast<int>(i);
            }
        }
    }
    return true;
}

bool fillFileList(DialogRecord* d, ControlRecord* list) {
    const std::u16string mask = utf16(list->initialText);
    // DlgDirListW writes back into its path buffer, so it gets a copy with room for at least
    // MAX_PATH characters.
    std::u16string buffer = mask;
    buffer.resize(std::max<std::size_t>(buffer.size() + 1, MAX_PATH));
    // An id of 0 tells DlgDirListW there is no control for the folder text.
    const int folderId =
        list->companion >= 0
            ? kFirstControlId + d->controls[static_cast<std::size_t>(list->companion)].def.number
            : 0;
    return DlgDirListW(d->window, reinterpret_cast<wchar_t*>(&buffer[0]),
                       kFirstControlId + list->def.number, folderId,
                       DDL_DIRECTORY | DDL_DRIVES | DDL_READWRITE) != 0;
}

bool createControls(DialogRecord* d) {
    // Needed window classes are readied before any window exists, so a failure leaves no
    // half-built dialog.
    for (const ControlRecord& c : d->controls)
        if ((c.def.type == kSpinner && !initCommonControls(ICC_UPDOWN_CLASS)) ||
            (c.def.type == kComControl && !registerHostClass())) {
            core::raiseWithDetail(d->bds, kErrWindow, "%s", c.def.variable.c_str());
            return false;
        }
    // A control without its own font uses the dialog's font, or the one the dialog window reports.
    HFONT dialogFont =
        d->font ? d->font : reinterpret_cast<HFONT>(SendMessageW(d->window, WM_GETFONT, 0, 0));
    for (ControlRecord& c : d->controls) {
        const WindowKind kind = kindOf(c);
        DWORD style = WS_CHILD | kind.style;
        if (!(c.def.style & kStyleInvisible))
            style |= WS_VISIBLE;
        if (c.def.style & kStyleDisabled)
            style |= WS_DISABLED;
        int height = unitsToPixelsY(c.def.height);
        // A combo box's height includes its dropped list, so it is at least 60 units.
        if (c.def.type == kDropListBox)
            height = std::max(height, unitsToPixelsY(60));
        // Caption types show their definition text; the others show the starting text worked out
        // in prepareControls.
        const std::u16string text = utf16(
            (c.def.type == kPushButton || c.def.type == kPictureButton ||
             c.def.type == kRadioButton || c.def.type == kCheckBox || c.def.type == kGroupBox ||
             c.def.type == kStaticText || c.def.type == kPicture)
                ? c.def.text.c_str()
                : c.initialText);
        HWND window = CreateWindowExW(
            kind.exStyle, kind.cls, c.def.type == kCalendar ? L"" : wide(text), style,
            unitsToPixelsX(c.def.x), unitsToPixelsY(c.def.y), unitsToPixelsX(c.def.width),
            height, d->window,
            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFirstControlId + c.def.number)),
            GetModuleHandleW(nullptr), nullptr);
        if (!window) {
            core::raiseWithDetail(d->bds, kErrWindow, "%s",
                                  scriptFromUtf8(d->bds, c.def.text).c_str());
            return false;
        }
        c.window = window;
        c.font = createFont(c.def.font);
        // A control with no font of its own gets the dialog's font.
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(c.font ? c.font : dialogFont),
                     FALSE);
        if (c.def.background.given)
            c.brush = CreateSolidBrush(c.def.background.rgb);
        switch (c.def.type) {
        case kPushButton:
        case kPictureButton:
            if (c.bitmap)
                SendMessageW(window, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(c.bitmap));
            break;
        case kPicture:
            if (c.bitmap)
                SendMessageW(window, STM_SETIMAGE, IMAGE_BITMAP,
                             reinterpret_cast<LPARAM>(c.bitmap));
            break;
        case kRadioButton:
        case kCheckBox:
            // Only state bit 1 sets the check; the default-button bit 4 is ignored here.
            SendMessageW(window, BM_SETCHECK, c.state & 1 ? BST_CHECKED : BST_UNCHECKED, 0);
            break;
        case kItemBox:
        case kDropListBox:
            fillItems(&c);
            break;
        case kFileListBox:
            break; // filled once every control exists (its folder text may come later)
        case kSpinner:
            if (!createSpinner(d, &c, window)) {
                core::raiseWithDetail(d->bds, kErrWindow, "%s",
                                      scriptFromUtf8(d->bds, c.def.text).c_str());
                return false;
            }
            break;
        case kCalendar:
            SendMessageW(window, MCM_SETCURSEL, 0, reinterpret_cast<LPARAM>(&c.date));
            break;
        case kComControl:
            if (!hostComControl(d, &c))
                return false;
            break;
        default:
            break;
        }
    }
    // Filled last, so a companion folder text control already exists for DlgDirListW to write
    // into.
    for (ControlRecord& c : d->controls)
        if (c.def.type == kFileListBox)
            fillFileList(d, &c);
    return true;
}

// The time fields are always zero. With two-digit years, for example, 5 March 1999 gives
// "99:03:05:00:00:00".
std::string calendarText(BDS* bds, HWND calendar) {
    SYSTEMTIME when{};
    SendMessageW(calendar, MCM_GETCURSEL, 0, reinterpret_cast<LPARAM>(&when));
    char text[40];
    if (bds->settings.fourDigitYear)
        std::snprintf(text, sizeof text, "%04d:%02d:%02d:%02d:%02d:%02d", when.wYear, when.wMonth,
                      when.wDay, 0, 0, 0);
    else
        std::snprintf(text, sizeof text, "%02d:%02d:%02d:%02d:%02d:%02d", when.wYear % 100,
                      when.wMonth, when.wDay, 0, 0, 0);
    return text;
}

std::string listSelection(DialogRecord* d, const ControlRecord& c) {
    // A file list answers with the full path of the selected file, or NOFILESELECTED when nothing
    // or a folder or drive is selected, or the path cannot be resolved.
    if (c.def.type == kFileListBox) {
        const LRESULT at = SendMessageW(c.window, LB_GETCURSEL, 0, 0);
        if (at == LB_ERR)
            return "NOFILESELECTED";
        wchar_t name[MAX_PATH] = {};
        // Folders and drives are shown in brackets; only a file counts as selected.
        if (DlgDirSelectExW(d->window, name, MAX_PATH, kFirstControlId + c.def.number))
            return "NOFILESELECTED";
        wchar_t full[MAX_PATH] = {};
        if (!GetFullPathNameW(name, MAX_PATH, full, nullptr))
            return "NOFILESELECTED";
        return utf8(full);
    }
    std::string joined;
    const LRESULT count = SendMessageW(c.window, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // A result of 0 means unselected, and LB_ERR is negative, so both are skipped.
        if (SendMessageW(c.window, LB_GETSEL, static_cast<WPARAM>(i), 0) <= 0)
            continue;
        const LRESULT length = SendMessageW(c.window, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        // One extra character for the terminator LB_GETTEXT writes, trimmed off again below.
        std::u16string item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
        SendMessageW(c.window, LB_GETTEXT, static_cast<WPARAM>(i),
                     reinterpret_cast<LPARAM>(&item[0]));
        item.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        if (!joined.empty())
            joined += '\t';
        joined += utf8(item);
    }
    return joined;
}

// Checks only the picked button and clears the rest of its group; a button without a window only
// has its state updated.
void selectRadio(DialogRecord* d, ControlRecord* picked) {
    for (ControlRecord& c : d->controls) {
        if (c.def.type != kRadioButton || c.group != picked->group)
            continue;
        c.state = &c == picked ? 1 : 0;
        if (c.window)
            SendMessageW(c.window, BM_SETCHECK, c.state ? BST_CHECKED : BST_UNCHECKED, 0);
    }
}

void applyStyle(DialogRecord*, ControlRecord* c, uint32_t style) {
    c->def.style = style;
    HWND windows[2] = {c->window, c->buddy};
    for (HWND w : windows) {
        if (!w)
            continue;
        // SW_SHOWNA shows the window without activating it.
        ShowWindow(w, (style & kStyleInvisible) ? SW_HIDE : SW_SHOWNA);
        EnableWindow(w, (style & kStyleDisabled) ? FALSE : TRUE);
        const bool edit = c->def.type == kEditBox || c->def.type == kMultilineBox ||
                          (c->def.type == kSpinner && w == c->buddy);
        if (edit)
            SendMessageW(w, EM_SETREADONLY, (style & kStyleReadOnly) ? TRUE : FALSE, 0);
        if (c->def.type == kEditBox)
            SendMessageW(w, EM_SETPASSWORDCHAR, (style & kStylePassword) ? u'*' : 0, 0);
        InvalidateRect(w, nullptr, TRUE);
    }
}

bool storeValues(DialogRecord* d) {
    BDS* bds = d->bds;
    // Check box variables are zeroed first so boxes sharing a variable add up their bits; boxes of
    // values 1 and 4, both checked, leave 5.
    for (ControlRecord& c : d->controls)
        if (c.def.type == kCheckBox && !core::varSetInt(bds, c.def.variable.c_str(), 0))
            return false;
    for (ControlRecord& c : d->controls) {
        const char* name = c.def.variable.c_str();
        bool ok = true;
        switch (c.def.type) {
        case kEditBox:
        case kMultilineBox:
            // An edit box that names a file list's file is skipped.
            if (!c.fileNameField)
                ok = storeText(bds, name, windowText(c.window));
            break;
        case kRadioButton:
            // Only the checked button writes, so an unchecked group leaves its variable as it was.
            if (SendMessageW(c.window, BM_GETCHECK, 0, 0) == BST_CHECKED)
                ok = core::varSetInt(bds, name, c.def.value);
            break;
        case kCheckBox:
            if (SendMessageW(c.window, BM_GETCHECK, 0, 0) == BST_CHECKED)
                ok = core::varSetInt(bds, name,
                                     variableInteger(bds, c.def.variable) | c.def.value);
            break;
        case kFileListBox:
        case kItemBox:
            ok = storeText(bds, name, listSelection(d, c));
            break;
        case kDropListBox:
            ok = storeText(bds, name, windowText(c.window));
            break;
        case kCalendar:
            ok = core::varSetText(bds, name, calendarText(bds, c.window).c_str());
            break;
        case kSpinner:
            ok = core::varSetInt(bds, name,
                                 static_cast<int32_t>(SendMessageW(c.window, UDM_GETPOS32, 0, 0)));
            break;
        default:
            break;
        }
        // Stops at the first variable that cannot be written; those already written stay written.
        if (!ok)
            return false;
    }
    return true;
}

} // namespace kex::dialogs
