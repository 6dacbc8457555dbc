// kexcore/dialogs/description_reader.cpp - reads a "PLWDLGED,6.1" dialog description from the
// script's variables and checks every control definition against what its type takes.
#include <windows.h>

#include <commctrl.h>

#include <cstdio>
#include <cstring>

#include "core/error_detail.h"
#include "description.h"
#include "themed.h"

namespace kex::dialogs {

namespace {

// Attributes (fields 5 to 12) that a control type takes.
enum Attribute : uint32_t {
    // Each bit allows one of the optional fields. kTakesVariable gates fields[5], kTakesValue
    // gates fields[7], kTakesFont gates fields[10], kTakesTextColour gates fields[11], and
    // kTakesBackground or kTakesBitmap gate fields[12]. Those fields are indexed from zero.
    kTakesVariable = 1,
    kTakesValue = 2,
    kTakesFont = 4,
    kTakesTextColour = 8,
    kTakesBackground = 16,
    kTakesBitmap = 32, // field 12 names a bitmap file instead of a colour
};

// One row for each type name accepted in fields[4]. `styles` is the mask of style bits the type
// keeps; any other bits given in fields[9] are dropped without an error.
struct TypeRow {
    const char* name;
    int type;
    uint32_t attributes;
    uint32_t styles;
};

// These are the font and colour attributes that most types share. maxFields treats either colour
// bit as allowing the full 13 fields.
constexpr uint32_t kColours = kTakesFont | kTakesTextColour | kTakesBackground;
constexpr uint32_t kListStyles = kStyleInvisible | kStyleDisabled | kStyleNoIntegral;
constexpr uint32_t kButtonStyles =
    kStyleInvisible | kStyleDisabled | kStyleDefault | kStyleFlat | kStyleButtonExtra;
constexpr uint32_t kTextStyles = kStyleInvisible | kStyleDisabled | kStyleCentre | kStyleRight;
constexpr uint32_t kBasicStyles = kStyleInvisible | kStyleDisabled;

// typeNamed searches this table in order, ignoring case. Both calendar spellings map to kCalendar
// with the same attributes. COMCONTROL keeps only the invisible style bit.
const TypeRow kTypes[] = {
    {"STATICTEXT", kStaticText, kColours, kTextStyles},
    {"EDITBOX", kEditBox, kTakesVariable | kColours,
     kBasicStyles | kStyleReadOnly | kStylePassword | kStyleDigits | kStyleEditA | kStyleEditB},
    {"RADIOBUTTON", kRadioButton, kTakesVariable | kTakesValue | kColours, kBasicStyles},
    {"CHECKBOX", kCheckBox, kTakesVariable | kTakesValue | kColours, kBasicStyles},
    {"VARYTEXT", kVaryText, kTakesVariable | kColours, kTextStyles},
    {"FILELISTBOX", kFileListBox, kTakesVariable | kColours, kListStyles},
    {"PUSHBUTTON", kPushButton, kTakesValue | kColours, kButtonStyles},
    {"ITEMBOX", kItemBox, kTakesVariable | kColours, kListStyles},
    {"PICTUREBUTTON", kPictureButton, kTakesValue | kTakesBitmap, kButtonStyles},
    {"PICTURE", kPicture, kTakesBitmap, kBasicStyles},
    {"DROPLISTBOX", kDropListBox, kTakesVariable | kColours, kBasicStyles | kStyleDropList},
    {"MULTILINEBOX", kMultilineBox, kTakesVariable | kColours,
     kBasicStyles | kStyleReadOnly | kStyleDigits | kStyleEditA | kStyleEditB},
    {"GROUPBOX", kGroupBox, kColours, kBasicStyles},
    {"CALENDAR", kCalendar, kTakesVariable | kTakesFont, kBasicStyles},
    {"CALENDER", kCalendar, kTakesVariable | kTakesFont, kBasicStyles},
    {"SPINNER", kSpinner, kTakesVariable | kColours, kBasicStyles | kStyleReadOnly},
    {"COMCONTROL", kComControl, kTakesVariable | kColours, kStyleInvisible},
};

// Returns a pointer into the static table, so the row outlives every ControlSpec. Null means an
// unknown type, which readControl reports as kErrControlType.
const TypeRow* typeNamed(const std::string& name) {
    for (const TypeRow& row : kTypes)
        if (lstrcmpiA(row.name, name.c_str()) == 0)
            return &row;
    return nullptr;
}

// The number of fields that a type can take: up to its last attribute.
std::size_t maxFields(const TypeRow& row) {
    // Every row except the two calendar rows has one of these bits. So only calendars stop at 11
    // fields, and a 12th field in a CALENDAR definition is rejected as too many.
    if (row.attributes & (kTakesBackground | kTakesBitmap | kTakesTextColour))
        return 13;
    return 11; // CALENDAR ends with its font
}

// Raises `code` with "name=value" as its detail line; returns false.
bool raiseFor(BDS* bds, uint16_t code, const std::string& variable, const std::string& value) {
    // The value is converted from UTF-8 back into the script's code page, so the detail shows the
    // text as the script wrote it. Returning false lets each caller end with `return
    // raiseFor(...)`.
    core::raiseWithDetail(bds, code, "%s=%s", variable.c_str(), scriptFromUtf8(bds, value).c_str());
    return false;
}

// An empty field and DEFAULT both count as not given. In either case the optional member keeps its
// ControlSpec default.
bool isGiven(const std::string& field) {
    return !field.empty() && !isDefault(field);
}

// The date classes must be registered before a calendar window can exist. Checking here makes the
// failure surface while the description is read.
bool calendarAvailable() {
    return initCommonControls(ICC_DATE_CLASSES);
}

// Reads control definition `number` (variable `variable` holding `value`).
bool readControl(BDS* bds, DialogSpec* def, int number, const std::string& variable,
                 const std::string& value) {
    std::vector<std::string> fields;
    std::size_t pos = 0;
    std::string field;
    const TypeRow* row = nullptr;
    // Up to 14 fields are read, one more than the most any type allows (13). This way an extra
    // field is caught and reported as kErrTooManyFields instead of being ignored.
    while (fields.size() < 14) {
        // When six fields are already stored, the next one is fields[6], the control text, and it
        // is read as a text field. Only for ITEMBOX is the last flag true, which needs the type
        // row, and that row is set as soon as fields[4] arrives.
        const bool textField = fields.size() == 6;
        if (!nextField(value, &pos, &field, textField, textField && row && row->type == kItemBox))
            break;
        fields.push_back(field);
        // The type is resolved the moment fields[4] is read, so an unknown type stops the loop
        // before any later field is parsed.
        if (fields.size() == 5) {
            row = typeNamed(fields[4]);
            if (!row)
                return raiseFor(bds, kErrControlType, variable, value);
        }
    }
    // Fewer than five fields means no type was read. With five or more, `row` is non-null, because
    // an unknown type returned early, so the checks below can dereference it.
    if (fields.size() < 5)
        return raiseFor(bds, kErrTooFewFields, variable, value);
    if (fields.size() > maxFields(*row))
        return raiseFor(bds, kErrTooManyFields, variable, value);
    const bool takesVariable = row->attributes & kTakesVariable;
    const bool takesValue = row->attributes & kTakesValue;
    // Example: a CHECKBOX takes a variable and a value, so it needs at least 8 fields (through
    // fields[7]). A VARYTEXT needs only 6.
    if ((takesVariable && fields.size() < 6) || (takesValue && fields.size() < 8))
        return raiseFor(bds, kErrTooFewFields, variable, value);
    // Padding with DEFAULT lets every later step index fields[0] to fields[12] directly. Padded
    // optional fields count as not given.
    fields.resize(13, "DEFAULT");

    ControlSpec control;
    control.type = row->type;
    control.number = number;
    // fields[0] to fields[3] become x, y, width and height. DEFAULT takes the matching kDefaults
    // entry; for example, DEFAULT in fields[2] gives a width of 44. Unlike the other fields, an
    // empty place field is an error.
    int* place[4] = {&control.x, &control.y, &control.width, &control.height};
    static const int kDefaults[4] = {8, 16, 44, 32};
    for (int i = 0; i < 4; ++i) {
        int32_t n = 0;
        if (fields[i].empty())
            return raiseFor(bds, kErrBadPlace, variable, value);
        if (isDefault(fields[i]))
            n = kDefaults[i];
        else if (!parseNumber(fields[i], &n))
            return raiseFor(bds, kErrBadPlace, variable, value);
        *place[i] = n;
    }

    // The variable name must be given and be at most 30 characters, the same limit readVariable
    // puts on names. Types without a variable must leave fields[5] empty or DEFAULT.
    if (takesVariable) {
        if (!isGiven(fields[5]) || fields[5].size() > 30)
            return raiseFor(bds, kErrBadVariable, variable, value);
        control.variable = fields[5];
    } else if (isGiven(fields[5])) {
        return raiseFor(bds, kErrNoVariable, variable, value);
    }
    control.text = fields[6];

    // The value must parse. Zero is allowed only for push and picture buttons, where pushDefault
    // closes the dialog with it. Radio buttons and check boxes need a non-zero value.
    if (takesValue) {
        if (!parseNumber(fields[7], &control.value))
            return raiseFor(bds, kErrBadValue, variable, value);
        if (control.value == 0 && row->type != kPushButton && row->type != kPictureButton)
            return raiseFor(bds, kErrValueZero, variable, value);
    } else if (isGiven(fields[7])) {
        return raiseFor(bds, kErrNoValue, variable, value);
    }

    // By default a control's tab order is its own number. insertInTabOrder uses this order to
    // place the control among the others.
    control.tabOrder = number;
    if (!isDefault(fields[8]) && !parseNumber(fields[8], &control.tabOrder))
        return raiseFor(bds, kErrBadTabOrder, variable, value);
    int32_t style = 0;
    if (!isDefault(fields[9]) && !parseNumber(fields[9], &style))
        return raiseFor(bds, kErrBadStyle, variable, value);
    // A negative number is reinterpreted as unsigned before masking. Example: the kStyleDefault
    // bit given to an EDITBOX is masked away, because that row's styles lack it.
    control.style = static_cast<uint32_t>(style) & row->styles;

    // Font, text colour and background follow the same pattern. If the field is given but the type
    // does not take it, a kErrNo... code is raised; if it is given but cannot be parsed, a
    // kErrBad... code is raised.
    if (isGiven(fields[10])) {
        if (!(row->attributes & kTakesFont))
            return raiseFor(bds, kErrNoFont, variable, value);
        if (!parseFont(fields[10], &control.font))
            return raiseFor(bds, kErrBadFont, variable, value);
    }
    if (isGiven(fields[11])) {
        if (!(row->attributes & kTakesTextColour))
            return raiseFor(bds, kErrNoTextColour, variable, value);
        if (!parseColour(fields[11], &control.textColour))
            return raiseFor(bds, kErrBadTextColour, variable, value);
    }
    // For the picture types, fields[12] is a bitmap file, loaded right away so that a missing file
    // fails here. For other types it is a background colour.
    if (isGiven(fields[12])) {
        if (row->attributes & kTakesBitmap) {
            control.bitmap.file = fields[12];
            control.bitmap.handle = loadBitmapFile(fields[12]);
            if (!control.bitmap.handle)
                return raiseFor(bds, kErrControlImage, variable, value);
        } else if (!(row->attributes & kTakesBackground)) {
            return raiseFor(bds, kErrNoBackground, variable, value);
        } else if (!parseColour(fields[12], &control.background)) {
            return raiseFor(bds, kErrBadBackground, variable, value);
        }
    }

    // Only one FILELISTBOX is allowed per dialog, checked against the controls inserted so far.
    // The control being discarded gives up any bitmap it loaded before the error.
    if (row->type == kFileListBox)
        for (const ControlSpec& other : def->controls)
            if (other.type == kFileListBox) {
                if (control.bitmap.handle)
                    DeleteObject(control.bitmap.handle);
                return raiseFor(bds, kErrSecondFileList, variable, value);
            }
    if (row->type == kCalendar && !calendarAvailable()) {
        if (control.bitmap.handle)
            DeleteObject(control.bitmap.handle);
        return raiseFor(bds, kErrCalendarLibrary, variable, value);
    }
    // The control, together with any bitmap handle it holds, is moved into def at its tab-order
    // position.
    insertInTabOrder(def, std::move(control));
    return true;
}

// x and y: missing is -1; -1 takes the remembered place; others become pixels.
bool readPosition(BDS* bds, DialogSpec* def) {
    // The variables are <name>x and <name>y. A value that does not parse raises kErrDialogSize,
    // with only the suffix as the detail's variable name.
    const char* suffixes[2] = {"x", "y"};
    int* targets[2] = {&def->x, &def->y};
    for (int i = 0; i < 2; ++i) {
        std::string text;
        // Starting at -1 makes an absent variable behave like an explicit -1.
        int32_t n = -1;
        if (readVariable(bds, def->name + suffixes[i], &text) && !parseNumber(text, &n))
            return raiseFor(bds, kErrDialogSize, suffixes[i], text);
        // -1 takes the last position that closeDialog stored, in dialog units. If no position was
        // ever stored, -1 is kept as the pixel value.
        if (n == -1) {
            const RunSettings& s = bds->settings;
            *targets[i] = s.dialogPlaced ? (i == 0 ? unitsToPixelsX(s.dialogLeft)
                                                   : unitsToPixelsY(s.dialogTop))
                                         : -1;
        } else {
            *targets[i] = i == 0 ? unitsToPixelsX(n) : unitsToPixelsY(n);
        }
    }
    return true;
}

// Width and height are required and must not be negative. The detail reads "Width=<text>", or
// "<NOT FOUND>" when the variable is absent. Valid values are converted from dialog units to
// pixels.
bool readSize(BDS* bds, DialogSpec* def) {
    const char* suffixes[2] = {"width", "height"};
    const char* labels[2] = {"Width=", "Height="};
    int* targets[2] = {&def->width, &def->height};
    for (int i = 0; i < 2; ++i) {
        std::string text;
        int32_t n = -1;
        const bool present = readVariable(bds, def->name + suffixes[i], &text);
        if (!present || !parseNumber(text, &n) || n < 0) {
            core::raiseWithDetail(bds, kErrDialogSize, "%s%s", labels[i],
                                  present ? text.c_str() : "<NOT FOUND>");
            return false;
        }
        *targets[i] = i == 0 ? unitsToPixelsX(n) : unitsToPixelsY(n);
    }
    return true;
}

// Background: up to two items, one colour and one bitmap file, or DEFAULT.
bool readBackground(BDS* bds, DialogSpec* def) {
    // <name>Background is optional; when it is absent, the dialog keeps no colour and no image.
    const std::string variable = def->name + "Background";
    std::string value;
    if (!readVariable(bds, variable, &value))
        return true;
    def->backgroundText = value;
    std::size_t pos = 0;
    std::string item;
    int items = 0;
    // At most two items are read. Any item containing '|' is parsed as a colour, and any other
    // item is a bitmap file name. A third item, a second colour or a second image raises
    // kErrBackgroundItems.
    while (nextField(value, &pos, &item, false, false)) {
        if (++items > 2)
            return raiseFor(bds, kErrBackgroundItems, variable, value);
        // Empty and DEFAULT items are skipped but still count towards the limit of two.
        if (item.empty() || isDefault(item))
            continue;
        if (item.find('|') != std::string::npos) {
            if (def->background.given)
                return raiseFor(bds, kErrBackgroundItems, variable, value);
            if (!parseColour(item, &def->background))
                return raiseFor(bds, kErrBackgroundColour, variable, value);
        } else {
            if (def->backgroundImage.handle)
                return raiseFor(bds, kErrBackgroundItems, variable, value);
            def->backgroundImage.file = item;
            def->backgroundImage.handle = loadBitmapFile(item);
            if (!def->backgroundImage.handle)
                return raiseFor(bds, kErrDialogImage, variable, value);
        }
    }
    return true;
}

bool readDialogVariables(BDS* bds, DialogSpec* def) {
    // Position is read before size; a failed position means size is never read.
    if (!readPosition(bds, def) || !readSize(bds, def))
        return false;
    return true;
}

} // namespace

// Fills def from the variables whose names start with `name`. On any error the error is raised and
// false returned, leaving def partly filled.
bool readDescription(BDS* bds, const char* name, DialogSpec* def) {
    // A null name becomes empty, and every variable name below is this name plus a suffix.
    def->name = name ? name : "";
    if (def->name.size() > kMaxNameLength) {
        core::raiseWithDetail(bds, kErrNameLong, "%s", def->name.c_str());
        return false;
    }
    std::string format;
    if (!readVariable(bds, def->name + "Format", &format)) {
        core::raiseWithDetail(bds, kErrFormatMissing, "%sFormat=<NOT FOUND>", def->name.c_str());
        return false;
    }
    // Formats 4.0 and 5.0 are handed entirely to readLegacyDescription; nothing below is read for
    // them.
    if (lstrcmpiA(format.c_str(), "PLWDLGED,4.0") == 0 ||
        lstrcmpiA(format.c_str(), "PLWDLGED,5.0") == 0) {
        def->legacy = true;
        return readLegacyDescription(bds, def);
    }
    if (lstrcmpiA(format.c_str(), "PLWDLGED,6.1") != 0)
        return raiseFor(bds, kErrFormatVersion, def->name + "Format", format);

    if (!readDialogVariables(bds, def))
        return false;

    std::string text;
    int32_t count = 0;
    if (!readVariable(bds, def->name + "NumControls", &text))
        return raiseFor(bds, kErrCountMissing, "NumControls", "<NOT FOUND>");
    // A count above kMaxControls is clamped, so higher-numbered control variables are never read.
    // A count of zero or less reads no controls.
    if (!parseNumber(text, &count))
        return raiseFor(bds, kErrCountMissing, "NumControls", text);
    if (count > kMaxControls)
        count = kMaxControls;

    // The caption is clipped to 254 characters, not bytes, so no UTF-8 sequence is split.
    if (readVariable(bds, def->name + "Caption", &def->caption))
        def->caption = clipCharacters(def->caption, 254);
    // A procedure that is DEFAULT or longer than 30 characters is cleared without an error,
    // leaving the dialog with no procedure.
    if (readVariable(bds, def->name + "Procedure", &def->procedure) &&
        (isDefault(def->procedure) || def->procedure.size() > 30))
        def->procedure.clear();
    // Font and TextColor are optional. Absent or DEFAULT keeps the default; a value that is given
    // but does not parse is an error.
    if (readVariable(bds, def->name + "Font", &text) && !isDefault(text) &&
        !parseFont(text, &def->font))
        return raiseFor(bds, kErrDialogFont, def->name + "Font", text);
    if (readVariable(bds, def->name + "TextColor", &text) && !isDefault(text) &&
        !parseColour(text, &def->textColour))
        return raiseFor(bds, kErrDialogTextColour, def->name + "TextColor", text);
    if (!readBackground(bds, def))
        return false;

    // Control variables are the name plus a three-digit number; for example, "Dlg" and 7 give
    // "Dlg007". Every number from 1 to count must exist.
    for (int number = 1; number <= count; ++number) {
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%03d", number);
        const std::string variable = def->name + suffix;
        if (!readVariable(bds, variable, &text))
            return raiseFor(bds, kErrControlMissing, variable, "<NOT FOUND>");
        if (!readControl(bds, def, number, variable, text))
            return false;
    }
    // Group boxes are indexed after all controls are inserted in tab order, so the indices match
    // the final order of def->controls.
    for (std::size_t i = 0; i < def->controls.size(); ++i)
        if (def->controls[i].type == kGroupBox)
            def->groupBoxes.push_back(static_cast<int>(i));
    return true;
}

} // namespace kex::dialogs
