// kexcore/core/number_text.cpp - text forms of numbers: integers in any radix from 2 to 36,
// decimal literals, and floats printed under the run's decimals setting.
#include "number_text.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kex::core {

namespace {

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// Writes the digits of `value` in `radix`, most significant first. The magnitude is taken as
// an unsigned number so that -2147483648 needs no special case in any radix.
template <typename Char> int intToTextT(int32_t value, int radix, Char* out) {
    // A radix outside 2..36 writes an empty text and gives length 0.
    if (radix < 2 || radix > 36) {
        out[0] = 0;
        return 0;
    }
    // 34 bytes hold the 32 binary digits of the largest magnitude, with room to spare.
    char reversed[34];
    int count = 0;
    // Negating in unsigned arithmetic turns -2147483648 into 2147483648u without signed overflow.
    uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The loop runs at least once, so a value of 0 yields "0".
    do {
        reversed[count++] = kDigits[magnitude % static_cast<uint32_t>(radix)];
        magnitude /= static_cast<uint32_t>(radix);
    } while (magnitude != 0);
    int length = 0;
    if (value < 0) out[length++] = static_cast<Char>('-');
    while (count > 0) out[length++] = static_cast<Char>(reversed[--count]);
    out[length] = 0;
    return length;
}

// Digits accumulate in unsigned arithmetic, so overflow wraps modulo 2^32. With no digits the
// result is 0, and "12a" gives 12.
template <typename Char> int32_t textToIntT(const Char* text) {
    while (*text == static_cast<Char>(' ')) ++text;
    bool negative = false;
    if (*text == static_cast<Char>('-') || *text == static_cast<Char>('+')) {
        negative = *text == static_cast<Char>('-');
        ++text;
    }
    uint32_t accumulated = 0;
    while (*text >= static_cast<Char>('0') && *text <= static_cast<Char>('9')) {
        accumulated = accumulated * 10u + static_cast<uint32_t>(*text - static_cast<Char>('0'));
        ++text;
    }
    if (negative) accumulated = 0u - accumulated;
    return static_cast<int32_t>(accumulated);
}

int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    // 99 is at least any radix, so every caller rejects the character as a digit.
    return 99;
}

// Copies `text` into `out` cut to `capacity` bytes including the NUL.
void copyOut(const char* text, char* out, std::size_t capacity) {
    // With no room at all, nothing is written, not even the terminator.
    if (capacity == 0) return;
    std::size_t length = std::strlen(text);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, text, length);
    out[length] = 0;
}

} // namespace

int intToText(int32_t value, int radix, char* out) { return intToTextT(value, radix, out); }
int intToTextW(int32_t value, int radix, char16_t* out) { return intToTextT(value, radix, out); }

int32_t textToInt(const char* text) { return textToIntT(text); }
int32_t textToIntW(const char16_t* text) { return textToIntT(text); }

int32_t textToIntRadix(const char* text, int radix) {
    if (radix < 2 || radix > 36) return -1;
    uint32_t accumulated = 0;
    // Spaces and signs are not accepted here: '-' maps to 99 and returns -2. An empty text gives
    // 0.
    for (; *text; ++text) {
        int digit = digitValue(*text);
        if (digit >= radix) return -2;
        accumulated = accumulated * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
    }
    return static_cast<int32_t>(accumulated);
}

bool textToUintRadix(const char* text, int length, int radix, uint32_t* out) {
    if (radix < 2 || radix > 36 || length <= 0) return false;
    uint32_t accumulated = 0;
    for (int i = 0; i < length; ++i) {
        int digit = digitValue(text[i]);
        if (digit >= radix) return false;
        accumulated = accumulated * static_cast<uint32_t>(radix) + static_cast<uint32_t>(digit);
    }
    *out = accumulated;
    return true;
}

bool floatToText(double value, int32_t decimals, char* out, std::size_t capacity) {
    // Nothing can be written, but the result still tells whether the value is a NaN.
    if (capacity == 0) return !std::isnan(value);
    out[0] = 0;
    if (std::isnan(value)) return false;
    // Settings above 8 become 8, and anything below -3 becomes -1 (automatic), so -5 behaves like
    // -1.
    if (decimals > 8) decimals = 8;
    if (decimals < -3) decimals = -1;

    char text[400];
    double magnitude = std::fabs(value);
    if (std::isinf(value)) {
        copyOut(value < 0 ? "-inf" : "inf", out, capacity);
        return true;
    }
    // In automatic mode, zero is given directly as "0.0" and never reaches the exponent test
    // below.
    if (decimals == -1 && value == 0.0) {
        copyOut("0.0", out, capacity);
        return true;
    }
    // Rounds half away from zero before truncating: 2.5 becomes 3.0 and prints "3", and -2.5
    // prints "-3".
    if (decimals == 0 && magnitude <= 2147483647.0) {
        double rounded = value >= 0.0 ? value + 0.5 : value - 0.5;
        std::snprintf(text, sizeof text, "%ld", static_cast<long>(rounded));
        copyOut(text, out, capacity);
        return true;
    }
    // -2 selects %g and -3 selects %e. The '0' written in front is kept only when the printed form
    // begins with '.'.
    if (decimals == -2 || decimals == -3) {
        text[0] = '0';
        std::snprintf(text + 1, sizeof text - 1, decimals == -2 ? "%g" : "%e", value);
        copyOut(text[1] == '.' ? text : text + 1, out, capacity);
        return true;
    }

    const int digits = decimals >= 0 ? decimals : 8;
    // Negative settings print 8 digits. Exponent form is used above 999999999, or, in automatic
    // mode, below 0.0001.
    const bool exponent = magnitude > 999999999.0 || (magnitude < 0.0001 && decimals == -1);
    // The '#' flag keeps the point even with zero digits. The 16 bytes held back leave room for
    // the appended ".0" and the padding.
    std::snprintf(text, sizeof text - 16, exponent ? "%#1.*e" : "%#1.*f", digits, value);

    bool appended = false;
    if (!std::strchr(text, '.')) {
        std::strcat(text, ".0");
        appended = true;
    }
    char* point = std::strchr(text, '.');
    // In automatic mode, trailing fraction zeros are cut, but never the point itself. For example,
    // 3.0 prints "3.00000000" and is cut to "3.", then padded below to "3.0".
    if ((decimals < 0 || appended) && !exponent) {
        std::size_t length = std::strlen(text);
        while (length > 0 && text[length - 1] == '0' && &text[length - 1] > point) --length;
        text[length] = 0;
    }
    // Pad the fraction: up to the exponent letter in exponent form, else to the end.
    const int wanted = decimals >= 0 ? decimals : 1;
    char* fractionEnd = point + 1;
    while (*fractionEnd >= '0' && *fractionEnd <= '9') ++fractionEnd;
    // Counts the fraction digits only; in exponent form counting stops at the 'e', so the padding
    // zeros go before it.
    int have = static_cast<int>(fractionEnd - (point + 1));
    if (have < wanted) {
        int pad = wanted - have;
        std::memmove(fractionEnd + pad, fractionEnd, std::strlen(fractionEnd) + 1);
        std::memset(fractionEnd, '0', static_cast<std::size_t>(pad));
    }
    copyOut(text, out, capacity);
    return true;
}

} // namespace kex::core
