// kexcore/dialogs/description_legacy.cpp - reads the older dialog descriptions ("PLWDLGED,4.0"
// and "5.0"): eight fields per control, eight control types, controls in definition order.
#include <windows.h>

#include <cstdio>

#include "core/error_detail.h"
#include "description.h"

namespace kex::dialogs {

namespace {

// `name` is matched case-insensitively against the fifth field; `takesValue` means the eighth
// field must hold a number.
struct LegacyType {
    const char* name;
    int type;
    bool takesValue;
};

const LegacyType kLegacyTypes[] = {
    {"PUSHBUTTON", kPushButton, true},    {"RADIOBUTTON", kRadioButton, true},
    {"CHECKBOX", kCheckBox, true},        {"EDITBOX", kEditBox, false},
    {"STATICTEXT", kStaticText, false},   {"VARYTEXT", kVaryText, false},
    {"FILELISTBOX", kFileListBox, false}, {"ITEMBOX", kItemBox, false},
};

// Splits at commas outside double quotes; quotes are not copied, blanks outside quotes and
// all tabs are dropped.
std::vector<std::string> legacyFields(const std::string& value) {
    // Starts with one empty field, so an empty value yields one field. Empty fields are kept:
    // "1,,2" gives three fields, and `a, "b c",d` gives a, b c and d.
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : value) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c == '\t' || (c == ' ' && !quoted)) {
            continue;
        } else {
            fields.back().push_back(c);
        }
    }
    return fields;
}

// The detail line is "variable=value" in the script's code page; it always returns false so
// callers can return its result directly.
bool raise(BDS* bds, uint16_t code, const std::string& variable, const std::string& value) {
    core::raiseWithDetail(bds, code, "%s=%s", variable.c_str(), scriptFromUtf8(bds, value).c_str());
    return false;
}

// The fields are x, y, width, height, type, variable, text and value. More than eight fields is an
// error, and missing fields are padded with DEFAULT.
bool readLegacyControl(BDS* bds, DialogSpec* def, int number, const std::string& variable,
                       const std::string& value) {
    std::vector<std::string> fields = legacyFields(value);
    if (fields.size() > 8)
        return raise(bds, kErrTooManyFields, variable, value);
    fields.resize(8, "DEFAULT");
    const LegacyType* row = nullptr;
    for (const LegacyType& t : kLegacyTypes)
        if (lstrcmpiA(t.name, fields[4].c_str()) == 0)
            row = &t;
    if (!row)
        return raise(bds, kErrControlType, variable, value);

    ControlSpec control;
    control.type = row->type;
    control.number = number;
    // Using the definition number as the tab order keeps legacy controls in definition order.
    control.tabOrder = number;
    int* place[4] = {&control.x, &control.y, &control.width, &control.height};
    static const int kDefaults[4] = {8, 16, 44, 32};
    for (int i = 0; i < 4; ++i) {
        int32_t n = kDefaults[i];
        // An empty place field fails parseNumber and so raises an error.
        // "DEFAULT,DEFAULT,50,DEFAULT" gives 8, 16, 50, 32.
        if (!isDefault(fields[i]) && !parseNumber(fields[i], &n))
            return raise(bds, kErrBadPlace, variable, value);
        *place[i] = n;
    }
    // Every type except push button and static text needs a variable name of 1 to 29 characters
    // that is not DEFAULT.
    if (row->type != kPushButton && row->type != kStaticText) {
        if (fields[5].empty() || isDefault(fields[5]) || fields[5].size() > 29)
            return raise(bds, kErrBadVariable, variable, value);
        control.variable = fields[5];
    }
    control.text = isDefault(fields[6]) ? "" : fields[6];
    const bool valueGiven = !fields[7].empty() && !isDefault(fields[7]);
    // Push buttons, radio buttons and check boxes need a numeric value, and zero is allowed only
    // for a push button. For the other types, any value other than empty or DEFAULT is an error.
    if (row->takesValue) {
        if (!parseNumber(fields[7], &control.value) ||
            (control.value == 0 && row->type != kPushButton))
            return raise(bds, kErrValueZero, variable, value);
    } else if (valueGiven) {
        return raise(bds, kErrValueZero, variable, value);
    }
    // Only one file list box is allowed per dialog.
    if (row->type == kFileListBox)
        for (const ControlSpec& other : def->controls)
            if (other.type == kFileListBox)
                return raise(bds, kErrSecondFileList, variable, value);
    insertInTabOrder(def, std::move(control));
    return true;
}

} // namespace

// Reads name+"x", "y", "width" and "height" in dialog units. An x or y of -1 leaves the place to
// the engine, and a negative width or height is rejected; with base units of 8×16, a width of 200
// becomes 400 px.
bool readLegacyDescription(BDS* bds, DialogSpec* def) {
    const char* suffixes[4] = {"x", "y", "width", "height"};
    int32_t numbers[4] = {};
    for (int i = 0; i < 4; ++i) {
        std::string text;
        const std::string variable = def->name + suffixes[i];
        if (!readVariable(bds, variable, &text))
            return raise(bds, kErrDialogSize, variable, "<NOT FOUND>");
        if (!parseNumber(text, &numbers[i]) || (i >= 2 && numbers[i] < 0))
            return raise(bds, kErrDialogSize, variable, text);
    }
    def->x = numbers[0] == -1 ? -1 : unitsToPixelsX(numbers[0]);
    def->y = numbers[1] == -1 ? -1 : unitsToPixelsY(numbers[1]);
    def->width = unitsToPixelsX(numbers[2]);
    def->height = unitsToPixelsY(numbers[3]);

    std::string text;
    int32_t count = 0;
    if (!readVariable(bds, def->name + "NumControls", &text))
        return raise(bds, kErrCountMissing, "NumControls", "<NOT FOUND>");
    if (!parseNumber(text, &count))
        return raise(bds, kErrCountMissing, "NumControls", text);
    // Counts above 101 are cut to 101; zero or a negative count reads no controls. The caption is
    // optional and clipped to 254 characters.
    if (count > kMaxLegacyControls)
        count = kMaxLegacyControls;
    if (readVariable(bds, def->name + "Caption", &def->caption))
        def->caption = clipCharacters(def->caption, 254);

    for (int number = 1; number <= count; ++number) {
        char suffix[8];
        // %02d gives "01" to "99", then "100" and "101"; each of these control variables must
        // exist.
        std::snprintf(suffix, sizeof suffix, "%02d", number);
        const std::string variable = def->name + suffix;
        if (!readVariable(bds, variable, &text))
            return raise(bds, kErrControlMissing, variable, "<NOT FOUND>");
        if (!readLegacyControl(bds, def, number, variable, text))
            return false;
    }
    return true;
}

} // namespace kex::dialogs
