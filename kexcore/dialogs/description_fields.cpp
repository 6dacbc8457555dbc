// kexcore/dialogs/description_fields.cpp - the small grammars of dialog descriptions: fields of
// a definition, numbers, colours and fonts; dialog units, bitmap files and variable reads.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "description.h"

namespace kex::dialogs {

// Deletes every bitmap handle still held, the background's and each control's, and skips null
// handles; copying is deleted so that no handle can be deleted twice.
DialogSpec::~DialogSpec() {
    if (backgroundImage.handle)
        DeleteObject(backgroundImage.handle);
    for (ControlSpec& control : controls)
        if (control.bitmap.handle)
            DeleteObject(control.bitmap.handle);
}

// Reads from `*pos` up to the next comma outside quotes. For the value `  "a,b" , 7` the first
// call gives "a,b" and the second gives "7"; a third call returns false. A trailing comma yields
// no extra empty field, and an empty value returns false at once.
bool nextField(const std::string& value, std::size_t* pos, std::string* field, bool textField,
               bool itemText) {
    std::size_t i = *pos;
    if (i >= value.size())
        return false;
    while (i < value.size() && (value[i] == ' ' || value[i] == '\t'))
        ++i;
    field->clear();
    bool quoted = false;
    for (; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '"') {
            // Without `textField`, a doubled quote closes the quoting and opens it again, so
            // `"a""b"` reads as ab.
            if (quoted && textField && i + 1 < value.size() && value[i + 1] == '"') {
                field->push_back('"');
                ++i;
                continue;
            }
            quoted = !quoted;
            continue;
        }
        if (c == ',' && !quoted)
            break;
        // Tabs are dropped unless they are inside quotes and `itemText` is set.
        if (c == '\t' && !(quoted && itemText))
            continue;
        field->push_back(c);
    }
    while (!field->empty() && field->back() == ' ')
        field->pop_back();
    *pos = i < value.size() ? i + 1 : value.size();
    return true;
}

// strtoll accepts the sign; only blanks may follow the digits, and values outside int32 fail. For
// example " -12 " gives -12, while "12x" and "3000000000" both fail.
bool parseNumber(const std::string& text, int32_t* out) {
    const char* s = text.c_str();
    while (*s == ' ' || *s == '\t')
        ++s;
    if (!*s)
        return false;
    char* end = nullptr;
    const long long n = std::strtoll(s, &end, 10);
    if (end == s)
        return false;
    while (*end == ' ' || *end == '\t')
        ++end;
    if (*end || n < INT32_MIN || n > INT32_MAX)
        return false;
    *out = static_cast<int32_t>(n);
    return true;
}

// Matches "DEFAULT" regardless of case.
bool isDefault(const std::string& field) {
    return lstrcmpiA(field.c_str(), "DEFAULT") == 0;
}

namespace {

// Splits at "|" into exactly the parts there are.
std::vector<std::string> splitBars(const std::string& text) {
    // Empty parts are kept: "a||b" gives three parts, a trailing bar adds an empty last part, and
    // "" gives one empty part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t bar = text.find('|', start);
        parts.push_back(
            text.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    return parts;
}

} // namespace

// Needs exactly three parts, so "1|2|3|" fails; "255|0| 7" gives RGB(255,0,7). `out` is only
// written on success.
bool parseColour(const std::string& text, Colour* out) {
    const std::vector<std::string> parts = splitBars(text);
    if (parts.size() != 3)
        return false;
    int32_t rgb[3];
    for (int i = 0; i < 3; ++i)
        if (!parseNumber(parts[i], &rgb[i]) || rgb[i] < 0 || rgb[i] > 255)
            return false;
    out->given = true;
    out->rgb = RGB(rgb[0], rgb[1], rgb[2]);
    return true;
}

// Parts after the fourth are ignored. Leading blanks are trimmed from the face name, and a face
// longer than 31 characters is rejected. The style packs strikeout (+10000), underline (+1000) and
// italic (+100) over weight/10, so 11170 gives strikeout, underline, italic and weight 700. The
// low byte of pitch is pitch-and-family and the next byte is the char set, so 290 (0x122) gives
// 0x22 and 1.
bool parseFont(const std::string& text, FontSpec* out) {
    const std::vector<std::string> parts = splitBars(text);
    if (parts.size() < 4)
        return false;
    FontSpec font;
    font.face = parts[0];
    while (!font.face.empty() && font.face.front() == ' ')
        font.face.erase(0, 1);
    int32_t size, style, pitch;
    if (font.face.size() > 31 || !parseNumber(parts[1], &size) || !parseNumber(parts[2], &style) ||
        !parseNumber(parts[3], &pitch))
        return false;
    if (style < 0 || style > 10000) {
        font.strikeOut = true;
        style -= 10000;
    }
    if (style > 1000) {
        font.underline = true;
        style -= 1000;
    }
    if (style <= 100) {
        font.weight = style * 10;
    } else {
        font.italic = true;
        font.weight = (style - 100) * 10;
    }
    // The weight is clamped to 0..1000.
    if (font.weight < 0)
        font.weight = 0;
    if (font.weight > 1000)
        font.weight = 1000;
    font.size = size;
    font.pitchAndFamily = static_cast<uint8_t>(pitch & 0xFF);
    font.charSet = static_cast<uint8_t>((pitch >> 8) & 0xFF);
    font.given = true;
    *out = font;
    return true;
}

// Height is |size| × base height / 8 / 1024, made negative to request character height; with a
// size of 10240 and a base height of 16 the result is 20480 / 1024 = 20, so lfHeight is -20. The
// caller owns the returned font.
HFONT createFont(const FontSpec& def) {
    if (!def.given)
        return nullptr;
    LOGFONTW lf{};
    const int baseHeight = HIWORD(GetDialogBaseUnits());
    const long long size = def.size < 0 ? -static_cast<long long>(def.size) : def.size;
    lf.lfHeight = static_cast<LONG>(-(size * baseHeight / 8) / 1024);
    lf.lfWeight = def.weight;
    lf.lfItalic = def.italic;
    lf.lfUnderline = def.underline;
    lf.lfStrikeOut = def.strikeOut;
    lf.lfCharSet = def.charSet;
    lf.lfPitchAndFamily = def.pitchAndFamily;
    lstrcpynW(lf.lfFaceName, wideText(def.face).c_str(), LF_FACESIZE);
    return CreateFontIndirectW(&lf);
}

// SearchPathW with a null path uses the system search order; the file is loaded as a DIB section,
// and the caller owns the handle.
HBITMAP loadBitmapFile(const std::string& file) {
    if (file.empty())
        return nullptr;
    wchar_t path[MAX_PATH];
    wchar_t* namePart = nullptr;
    if (!SearchPathW(nullptr, wideText(file).c_str(), nullptr, MAX_PATH, path, &namePart))
        return nullptr;
    return static_cast<HBITMAP>(
        LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
}

// X uses the base width over 4 and Y the base height over 8; with base units of 8×16, 44 units
// become 88 px and 32 units become 64 px. MulDiv rounds the result.
int unitsToPixelsX(int units) {
    return MulDiv(units, LOWORD(GetDialogBaseUnits()), 4);
}
int unitsToPixelsY(int units) {
    return MulDiv(units, HIWORD(GetDialogBaseUnits()), 8);
}
int pixelsToUnitsX(int pixels) {
    return MulDiv(pixels, 4, LOWORD(GetDialogBaseUnits()));
}
int pixelsToUnitsY(int pixels) {
    return MulDiv(pixels, 8, HIWORD(GetDialogBaseUnits()));
}

// Each channel is zero-padded to three digits, so RGB(5,128,255) gives "005|128|255".
std::string colourText(COLORREF rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "%03u|%03u|%03u", GetRValue(rgb), GetGValue(rgb),
                  GetBValue(rgb));
    return text;
}

// Steps back past controls with a larger tab order only. Inserting order 3 into [1,3,3,5] puts it
// at index 3, after the existing 3s and before 5.
void insertInTabOrder(DialogSpec* def, ControlSpec&& control) {
    auto& list = def->controls;
    std::size_t at = list.size();
    while (at > 0 && list[at - 1].tabOrder > control.tabOrder)
        --at;
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(control));
}

} // namespace kex::dialogs
