// kexcore/dialogs/runtime.h - a running described dialog: its record and its controls' records,
// the window that shows them, event delivery and the values written back on closing. Private
// to kexcore/dialogs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "description.h"

namespace kex::dialogs {

// Error numbers of the running dialog.
constexpr uint16_t kErrWindow = 3104;
constexpr uint16_t kErrCalendarValue = 3961;
constexpr uint16_t kErrSpinnerValues = 3962;
constexpr uint16_t kErrSpinnerStart = 3963;
constexpr uint16_t kErrSpinnerRange = 3964;
constexpr uint16_t kErrSecondOk = 3965;
constexpr uint16_t kErrSecondCancel = 3966;
constexpr uint16_t kErrControlNumber = 3973;
constexpr uint16_t kErrRequest = 3974;
constexpr uint16_t kErrRequestType = 3975;
constexpr uint16_t kErrControlInfo = 3976;
constexpr uint16_t kErrDateValue = 3977;
constexpr uint16_t kErrNotNumeric = 3978;
constexpr uint16_t kErrTimer = 3979;
constexpr uint16_t kErrColour = 3980;
constexpr uint16_t kErrBitmap = 3981;
constexpr uint16_t kErrListPosition = 3422;
constexpr uint16_t kErrFileMask = 3423;
constexpr uint16_t kErrControlCreate = 3424;
constexpr uint16_t kErrControlHost = 3425;
constexpr uint16_t kErrEventArgument = 3426;
constexpr uint16_t kCancelCode = 9999;

// Event codes delivered to the callback.
enum Event : int {
    kEventInit = 0,
    kEventTimer = 1,
    kEventButton = 2,
    kEventRadio = 3,
    kEventCheck = 4,
    kEventEditChange = 5,
    kEventFileSelect = 6,
    kEventItemSelect = 7,
    kEventDropList = 8,
    kEventCalendar = 9,
    kEventSpinner = 10,
    kEventCloseBox = 11,
    kEventFileDouble = 12,
    kEventItemDouble = 13,
    kEventAutomation = 14,
    kEventCount = 15,
};

// Callback answers with a meaning of their own.
constexpr int32_t kAnswerDefault = -1;
constexpr int32_t kAnswerStay = -2;

constexpr int kFirstControlId = 100; // control number n has the window identifier 100 + n
constexpr UINT_PTR kTimerId = 1;

struct HostedControl;

struct ControlRecord {
    ControlSpec def;
    HWND window = nullptr;
    HWND buddy = nullptr; // the edit field of a spinner
    HFONT font = nullptr;
    HBRUSH brush = nullptr;     // background colour brush
    HBITMAP bitmap = nullptr;   // owned
    int group = -1;             // radio group (index of its first radio button)
    int companion = -1;         // control index of the file list's name field or folder text
    uint32_t state = 0;         // radio selected / check ticked; 4 = default push button
    bool fileNameField = false; // an EDITBOX that names the file list's file
    int32_t spinLow = 0, spinHigh = 0, spinStep = 1, spinStart = 0;
    std::vector<std::string> items; // ITEMBOX and DROPLISTBOX contents
    SYSTEMTIME date{};
    std::string initialText;
    HostedControl* hosted = nullptr; // COMCONTROL: the automation control shown in the window
};

struct DialogRecord {
    BDS* bds = nullptr;
    bool legacy = false;
    std::string caption;
    std::string procedure;
    int x = -1, y = -1, width = 0, height = 0;
    HFONT font = nullptr;
    Colour textColour, background;
    HBRUSH backgroundBrush = nullptr;
    HBITMAP backgroundImage = nullptr;
    std::string backgroundText;
    std::vector<ControlRecord> controls; // tab order
    std::vector<int> groupBoxes;
    int32_t events[kEventCount] = {};
    int32_t disabled = 0;
    int32_t systemMenu = 0;
    int defaultButton = -1;
    int cancelButton = -1;
    int lastFocus = -1;
    int callbackDepth = 0;
    bool closedInInit = false;
    bool closed = false;
    int32_t result = 0;
    HWND window = nullptr;
    HWND owner = nullptr;

    DialogRecord() = default;
    DialogRecord(const DialogRecord&) = delete;
    DialogRecord& operator=(const DialogRecord&) = delete;
    ~DialogRecord();
};

// ---- controls.cpp -------------------------------------------------------------------------

// Moves the described controls into the record and reads their starting contents from the
// script's variables, with the checks that need those variables (spinner ranges,
// calendar dates, push-button values). False with the error set; no window exists yet.
bool prepareControls(BDS* bds, DialogSpec* def, DialogRecord* dialog);
// Creates the window of every control in tab order. False with 3104 and the control's text.
bool createControls(DialogRecord* dialog);
// Writes the controls' values into their variables (checks first set to 0, then tab order).
bool storeValues(DialogRecord* dialog);
// The control record for control number `number`, or nullptr.
ControlRecord* controlByNumber(DialogRecord* dialog, int number);
ControlRecord* controlById(DialogRecord* dialog, int id);
// The selection of a list control as the tab-separated items (ITEMBOX) or the full path of
// the selected file (FILELISTBOX, "NOFILESELECTED" when none).
std::string listSelection(DialogRecord* dialog, const ControlRecord& control);
// A calendar's date in the stored form.
std::string calendarText(BDS* bds, HWND calendar);
// Selects radio button `control` and clears the others of its group.
void selectRadio(DialogRecord* dialog, ControlRecord* control);
// Fills the file list box with the matches of its mask in the current folder (a mask with a
// folder changes the current folder). False when the system refuses the mask or its folder.
bool fillFileList(DialogRecord* dialog, ControlRecord* list);
// Style bits that can change on a running control; applies visibility and enabling.
void applyStyle(DialogRecord* dialog, ControlRecord* control, uint32_t style);

// ---- list_requests.cpp ------------------------------------------------------------------

// DialogControlGet on a list control: 5 its items, 6 its selection, 9 its item count, 15 the
// positions of the selected items. False when the request is not one of a list.
bool listGet(DialogRecord* dialog, ControlRecord* control, int32_t request, Answer* out);
// DialogControlSet on a list control: 5 new items, 6 selection by text, 9 items added (for the
// file list box a new mask), 14 items removed, 15 selection by position. `handled` false when
// the request is not one of this list; else the result, false with the error set.
bool listSet(DialogRecord* dialog, ControlRecord* control, int32_t request, const Argument& value,
             bool* handled);

// ---- dialog_window.cpp ------------------------------------------------------------------

// The running dialog whose window is `window` (scripts hold the window handle), or nullptr.
DialogRecord* dialogOf(HWND window);
// Closes the dialog with `result`: a non-zero result stores the values and remembers the
// place first; 0 cancels.
void closeDialog(DialogRecord* dialog, int32_t result);
// Replaces the background (a colour, a bitmap file or DEFAULT); false with the error set.
bool setBackground(DialogRecord* dialog, const std::string& description, uint16_t colourError,
                   uint16_t imageError);
// Applies system-menu style 0..4 to the window.
void applySystemMenu(DialogRecord* dialog);

// ---- com_controls.cpp -------------------------------------------------------------------

// Registers the window class of automation controls (KexComWin); false when it cannot be.
bool registerHostClass();
// Creates the automation control that COMCONTROL `control` names and shows it in place in the
// control's window. False with 3424 (no such control) or 3425 (it cannot be shown) set.
bool hostComControl(DialogRecord* dialog, ControlRecord* control);
// Ends the dialog's automation controls and their event connections (before its windows go).
void releaseHostedControls(DialogRecord* dialog);

// ---- callbacks.cpp ----------------------------------------------------------------------

// Delivers `event` for control index `control` (-1: none). Returns the callback's answer, or
// kAnswerDefault when it was not called (no callback, event off, a call already running).
// When the callback failed, the dialog is closed as cancelled and the error stays set.
// `detail` and `detailNumber` (when not negative) fill the callback's fourth and fifth
// parameters, which are otherwise empty.
int32_t deliverEvent(DialogRecord* dialog, int event, int control,
                     const std::string& detail = std::string(), int32_t detailNumber = -1);
// Acts on an answer: -1 runs `defaultAction`, -2 and other events stay, 0 cancels, any other
// number closes with it.
void answerEvent(DialogRecord* dialog, int32_t answer, void (*defaultAction)(DialogRecord*, int),
                 int control);

} // namespace kex::dialogs
