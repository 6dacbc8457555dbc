// kexcore/dialogs/description.h - a dialog as the script's variables describe it: the dialog
// and its controls after reading and validation, before any window exists. Private to
// kexcore/dialogs.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/instance.h"
#include "dialog_text.h"

namespace kex::dialogs {

// Control type codes, in the order of the type names.
enum ControlType : int {
    kStaticText = 1,
    kEditBox,
    kRadioButton,
    kCheckBox,
    kVaryText,
    kFileListBox,
    kPushButton,
    kItemBox,
    kPictureButton,
    kPicture,
    kDropListBox,
    kMultilineBox,
    kGroupBox,
    kCalendar,
    kSpinner,
    kComControl,
};

// Style bits of a control definition.
enum StyleBit : uint32_t {
    kStyleInvisible = 1,
    kStyleDisabled = 2,
    kStyleDropList = 4,
    kStyleReadOnly = 8,
    kStylePassword = 16,
    kStyleDefault = 32,
    kStyleDigits = 64,
    kStyleFlat = 128,
    kStyleNoIntegral = 0x100,
    kStyleCentre = 0x200,
    kStyleRight = 0x400,
    kStyleEditA = 0x800,
    kStyleEditB = 0x1000,
    kStyleButtonExtra = 0x2000,
};

// Error numbers of descriptions.
constexpr uint16_t kErrNameLong = 3218;
constexpr uint16_t kErrFormatMissing = 3219;
constexpr uint16_t kErrFormatVersion = 3220;
constexpr uint16_t kErrDialogSize = 3221;
constexpr uint16_t kErrControlMissing = 3222;
constexpr uint16_t kErrControlType = 3223;
constexpr uint16_t kErrValueZero = 3224;
constexpr uint16_t kErrTooManyFields = 3225;
constexpr uint16_t kErrDialogFont = 3941;
constexpr uint16_t kErrDialogTextColour = 3943;
constexpr uint16_t kErrDialogImage = 3945;
constexpr uint16_t kErrNoVariable = 3946;
constexpr uint16_t kErrNoValue = 3947;
constexpr uint16_t kErrNoFont = 3948;
constexpr uint16_t kErrNoTextColour = 3949;
constexpr uint16_t kErrNoBackground = 3950;
constexpr uint16_t kErrTooFewFields = 3951;
constexpr uint16_t kErrControlImage = 3952;
constexpr uint16_t kErrNoText = 3953;
constexpr uint16_t kErrBadFont = 3954;
constexpr uint16_t kErrBadTextColour = 3955;
constexpr uint16_t kErrBadBackground = 3956;
constexpr uint16_t kErrBadVariable = 3957;
constexpr uint16_t kErrBadValue = 3958;
constexpr uint16_t kErrBadPlace = 3959;
constexpr uint16_t kErrCalendarLibrary = 3960;
constexpr uint16_t kErrSecondFileList = 3967;
constexpr uint16_t kErrCountMissing = 3968;
constexpr uint16_t kErrBackgroundItems = 3969;
constexpr uint16_t kErrBackgroundColour = 3970;
constexpr uint16_t kErrBadTabOrder = 3971;
constexpr uint16_t kErrBadStyle = 3972;
constexpr uint16_t kErrOutOfVariables = 3097;

constexpr int kMaxNameLength = 19;
constexpr int kMaxControls = 200;
constexpr int kMaxLegacyControls = 101;

// A colour that is either given or left to the system.
struct Colour {
    bool given = false;
    COLORREF rgb = 0;
};

// A font description; `given` false stands for the dialog's (or the system's) font.
struct FontSpec {
    bool given = false;
    std::string face;
    int32_t size = 0;
    int32_t weight = 0;
    bool italic = false, underline = false, strikeOut = false;
    uint8_t pitchAndFamily = 0, charSet = 0;
};

// A bitmap loaded from a file; the description owns it until the dialog takes it.
struct Bitmap {
    HBITMAP handle = nullptr;
    std::string file;
};

struct ControlSpec {
    int type = 0;
    int number = 0;                             // definition number, from 1
    int x = 8, y = 16, width = 44, height = 32; // dialog units
    std::string variable;                       // the programmatic identifier for COMCONTROL
    std::string text;
    int32_t value = 0;
    int32_t tabOrder = 0;
    uint32_t style = 0;
    FontSpec font;
    Colour textColour, background;
    Bitmap bitmap;
};

struct DialogSpec {
    std::string name;
    bool legacy = false;       // format 4.0 or 5.0
    int x = -1, y = -1;        // pixels; -1 leaves the place to the engine
    int width = 0, height = 0; // pixels
    std::string caption;
    std::string procedure;
    FontSpec font;
    Colour textColour, background;
    Bitmap backgroundImage;
    std::string backgroundText;        // the Background variable as given
    std::vector<ControlSpec> controls; // in tab order
    std::vector<int> groupBoxes;       // indexes into controls, in tab order

    DialogSpec() = default;
    DialogSpec(const DialogSpec&) = delete;
    DialogSpec& operator=(const DialogSpec&) = delete;
    ~DialogSpec();
};

// Reads and validates the description named `name`; its texts are held as UTF-8. False with the
// error (and its detail line) set on the first fault; nothing of a window exists yet.
bool readDescription(BDS* bds, const char* name, DialogSpec* out);

// ---- Pieces shared by the readers and the running dialog ------------------------------------

// Reads one field of a 6.1 value from `*pos` on; false at the end of the value. `itemText`
// keeps tabs inside quotes (the items of an ITEMBOX text field); `textField` turns two double
// quotes inside quotes into one.
bool nextField(const std::string& value, std::size_t* pos, std::string* field, bool textField,
               bool itemText);
// A decimal integer with optional blanks and sign; false for anything else.
bool parseNumber(const std::string& text, int32_t* out);
bool isDefault(const std::string& field);
// "r|g|b", each 0..255, nothing after the third.
bool parseColour(const std::string& text, Colour* out);
// "face|size|style|pitch-and-family".
bool parseFont(const std::string& text, FontSpec* out);
// A font for a description, sized with the system's dialog base units; nullptr when not given.
HFONT createFont(const FontSpec& def);
// Loads a bitmap file found by the system's path search; nullptr when it cannot be loaded.
HBITMAP loadBitmapFile(const std::string& file);
// Dialog units to pixels with the system's dialog base units, and back.
int unitsToPixelsX(int units);
int unitsToPixelsY(int units);
int pixelsToUnitsX(int pixels);
int pixelsToUnitsY(int pixels);
// Colour text in the form DialogControlGet gives: "rrr|ggg|bbb".
std::string colourText(COLORREF rgb);

// The older reader (formats 4.0 and 5.0), called by readDescription after the format check.
bool readLegacyDescription(BDS* bds, DialogSpec* out);

// Inserts a control into the tab-ordered list (after earlier controls of the same order).
void insertInTabOrder(DialogSpec* def, ControlSpec&& control);

} // namespace kex::dialogs
