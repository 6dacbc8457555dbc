// kexcore/builtins/conversions.cpp - characters and their codes, code pages and hexadecimal
// forms of text: Char2Num, Num2Char, ParseData, ChrGetCodePage, ChrSetCodePage, ChrHexToString,
// ChrHexToUnicode, ChrStringToHex, ChrStringToUnicode, ChrUnicodeToHex, ChrUnicodeToString.
#include <cstdio>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/os.h"
#include "core/variables.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using text::Chars;
using text::Str;
using text::View;

constexpr uint16_t kErrCharCode = 1882; // Num2Char: Invalid character code
constexpr uint16_t kErrHexText = 1883;  // Chr functions: Invalid hexadecimal string
constexpr uint16_t kErrCodePage = 1884; // ChrSetCodePage: Invalid code page

// ---- Char2Num, Num2Char ---------------------------------------------------------------------

// The code of the first character in the run's code page: the byte of a single-byte
// character, lead byte * 256 + trail byte of a double-byte one, the code point under UTF-8.
// 0 for the empty string.
bool char2Num(Call& call) {
    const View<char> s = text::arg<char>(call, 1);
    if (s.n == 0) return call.returnInt(0);
    const Chars<char> chars(call.bds);
    const int step = chars.step(s.s, 0, s.n);
    const auto byte = [&](int k) { return static_cast<int32_t>(static_cast<uint8_t>(s[k])); };
    if (step == 1) return call.returnInt(byte(0));
    if (!chars.rules().utf8) return call.returnInt(byte(0) * 256 + byte(1));
    static const int32_t kLeadMask[5] = {0, 0, 0x1F, 0x0F, 0x07};
    int32_t code = byte(0) & kLeadMask[step];
    for (int k = 1; k < step; ++k) code = code << 6 | (byte(k) & 0x3F);
    return call.returnInt(code);
}

// The inverse of Char2Num: 1..255 a single-byte character; a double-byte code of the run's
// code page (or any code point under UTF-8) its narrow character; any other Unicode code
// point a wide string. 0 gives the empty string.
bool num2Char(Call& call) {
    const int32_t code = call.integer(1);
    if (code < 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return call.fail(kErrCharCode);
    if (code == 0) return call.returnText("", 0);
    if (code < 256 && !(text::rulesOf(call.bds).utf8 && code >= 0x80)) {
        const char c = static_cast<char>(code);
        return call.returnText(&c, 1);
    }
    const text::CodePageRules& rules = text::rulesOf(call.bds);
    if (rules.multiByte && !rules.utf8 && code <= 0xFFFF && rules.lead[code >> 8] &&
        (code & 0xFF) != 0) {
        const char pair[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)};
        return call.returnText(pair, 2);
    }
    char16_t units[2];
    int count = 1;
    if (code > 0xFFFF) {
        units[0] = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
        units[1] = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        count = 2;
    } else {
        units[0] = static_cast<char16_t>(code);
    }
    if (rules.utf8) return text::put(call, text::narrow(call.bds, View<char16_t>{units, count}));
    return call.returnWide(units, count);
}

// ---- ParseData ------------------------------------------------------------------------------

// Splits the text into words at blanks and tabs (double quotes keep blanks inside one word and
// are dropped) and stores them in param1, param2, ... of the running script or function, the
// count in param0. Returns the count.
template <typename Ch> bool parseDataT(Call& call) {
    const View<Ch> s = text::arg<Ch>(call, 1);
    auto blank = [](Ch c) { return c == Ch(' ') || c == Ch('\t'); };
    int32_t count = 0;
    for (int i = 0; i < s.n;) {
        while (i < s.n && blank(s[i])) ++i;
        if (i >= s.n) break;
        Str<Ch> word;
        bool quoted = false;
        for (; i < s.n && (quoted || !blank(s[i])); ++i) {
            if (s[i] == Ch('"')) quoted = !quoted;
            else word += s[i];
        }
        ++count;
        char name[16];
        std::snprintf(name, sizeof name, "param%d", static_cast<int>(count));
        const uint16_t slot = core::varCreate(call.bds, name);
        if (slot == core::kNoSlot) return false;
        core::Value v;
        bool made;
        if constexpr (sizeof(Ch) == 1)
            made = core::valueInitString(call.bds, &v, word.c_str(), static_cast<int>(word.size()));
        else
            made = core::valueInitWide(call.bds, &v, word.c_str(), static_cast<int>(word.size()));
        if (!made) return false;
        const bool stored = core::varAssignTake(call.bds, slot, &v);
        core::valueRelease(call.bds, &v);
        if (!stored) return false;
    }
    if (!core::varSetInt(call.bds, "param0", count)) return false;
    return call.returnInt(count);
}

bool parseData(Call& call) {
    return text::guarded(call, call.wide ? parseDataT<char16_t> : parseDataT<char>);
}

// ---- Code pages -----------------------------------------------------------------------------

// ChrGetCodePage(request): 0 the run's code page, 1 the system's ANSI code page, 2 its OEM one.
bool chrGetCodePage(Call& call) {
    switch (call.integer(1)) {
    case 0: return call.returnInt(static_cast<int32_t>(text::resolvedCodePage(call.bds->codePage)));
    case 1: return call.returnInt(static_cast<int32_t>(os::ansiCodePage()));
    case 2: return call.returnInt(static_cast<int32_t>(os::oemCodePage()));
    default: return call.fail(text::kErrRequest);
    }
}

// ChrSetCodePage(codePage): the code page of narrow text in this run (conversions to and from
// wide text, double-byte characters); 0 the system's ANSI one, 1 its OEM one. Returns the
// previous code page. UTF-16 and UTF-32 are no narrow code pages.
bool chrSetCodePage(Call& call) {
    const int32_t wanted = call.integer(1);
    const bool special = wanted == static_cast<int32_t>(os::kAnsiCodePage) ||
                         wanted == static_cast<int32_t>(os::kOemCodePage);
    const bool wideOnly = wanted == 1200 || wanted == 1201 || wanted == 12000 || wanted == 12001;
    if (!special && (wanted < 0 || wideOnly || !os::isValidCodePage(static_cast<uint32_t>(wanted))))
        return call.fail(kErrCodePage);
    const uint32_t previous = text::resolvedCodePage(call.bds->codePage);
    call.bds->codePage = static_cast<uint32_t>(wanted);
    return call.returnInt(static_cast<int32_t>(previous));
}

// ---- Hexadecimal forms ----------------------------------------------------------------------

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Reads `digits` hexadecimal digits per unit; false for a length that does not divide, a
// character that is no digit, or a unit of 0 (which no string can hold).
bool readHex(View<char> hex, int digits, std::vector<uint32_t>* units) {
    if (hex.n % digits) return false;
    units->reserve(static_cast<std::size_t>(hex.n / digits));
    for (int i = 0; i < hex.n; i += digits) {
        uint32_t unit = 0;
        for (int k = 0; k < digits; ++k) {
            const int d = hexDigit(hex[i + k]);
            if (d < 0) return false;
            unit = unit << 4 | static_cast<uint32_t>(d);
        }
        if (unit == 0) return false;
        units->push_back(unit);
    }
    return true;
}

bool chrHexToStringWork(Call& call) {
    std::vector<uint32_t> units;
    if (!readHex(text::arg<char>(call, 1), 2, &units)) return call.fail(kErrHexText);
    Str<char> out;
    for (uint32_t u : units) out += static_cast<char>(u);
    return text::put(call, out);
}

bool chrHexToUnicodeWork(Call& call) {
    std::vector<uint32_t> units;
    if (!readHex(text::arg<char>(call, 1), 4, &units)) return call.fail(kErrHexText);
    Str<char16_t> out;
    for (uint32_t u : units) out += static_cast<char16_t>(u);
    return text::put(call, out);
}

template <typename Ch> bool toHex(Call& call, View<Ch> s) {
    constexpr int digits = sizeof(Ch) * 2;
    if (!text::fitsResult(call, static_cast<uint64_t>(s.n) * digits)) return false;
    static const char kDigits[] = "0123456789ABCDEF";
    Str<char> out;
    out.reserve(static_cast<uint64_t>(s.n) * digits);
    for (int i = 0; i < s.n; ++i) {
        const auto unit = static_cast<uint32_t>(static_cast<std::make_unsigned_t<Ch>>(s[i]));
        for (int k = digits - 1; k >= 0; --k) out += kDigits[(unit >> (4 * k)) & 0xF];
    }
    return text::put(call, out);
}

bool chrStringToHexWork(Call& call) { return toHex(call, text::arg<char>(call, 1)); }
bool chrUnicodeToHexWork(Call& call) { return toHex(call, text::arg<char16_t>(call, 1)); }

// The dispatcher already converted the argument with the run's code page.
bool chrStringToUnicode(Call& call) { return text::put(call, text::arg<char16_t>(call, 1)); }
bool chrUnicodeToStringWork(Call& call) {
    return text::put(call, text::narrow(call.bds, text::arg<char16_t>(call, 1)));
}

template <bool (*Work)(Call&)> bool guardedCall(Call& call) { return text::guarded(call, Work); }

} // namespace

const Entry conversionsBuiltins[] = {
    {core::kwChar2Num, char2Num},
    {core::kwNum2Char, num2Char},
    {core::kwParseData, parseData},
    {core::kwChrGetCodePage, chrGetCodePage},
    {core::kwChrSetCodePage, chrSetCodePage},
    {core::kwChrHexToString, guardedCall<chrHexToStringWork>},
    {core::kwChrHexToUnicode, guardedCall<chrHexToUnicodeWork>},
    {core::kwChrStringToHex, guardedCall<chrStringToHexWork>},
    {core::kwChrStringToUnicode, chrStringToUnicode},
    {core::kwChrUnicodeToHex, guardedCall<chrUnicodeToHexWork>},
    {core::kwChrUnicodeToString, guardedCall<chrUnicodeToStringWork>},
};
const std::size_t conversionsBuiltinCount =
    sizeof conversionsBuiltins / sizeof conversionsBuiltins[0];

} // namespace kex::builtins
