// kexcore/core/number_text.h - text forms of numbers: integers in radix 2..36, decimal
// literals, and floats with the decimals setting. Pure functions, no instance state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kex::core {

// Integer to text in `radix` (2..36); returns the length written (buffer >= 34 bytes).
int intToText(int32_t value, int radix, char* out);
int intToTextW(int32_t value, int radix, char16_t* out);

// Decimal literal: leading spaces, one sign, digits until the first non-digit, 32-bit wrap.
int32_t textToInt(const char* text);
int32_t textToIntW(const char16_t* text);

// Text in `radix`: -1 for a radix outside 2..36, -2 for a character that is not a digit.
int32_t textToIntRadix(const char* text, int radix);
// Exactly `length` digits in `radix` into an unsigned 32-bit number (wrapping); false for an
// empty text, a radix outside 2..36 or a character that is not a digit.
bool textToUintRadix(const char* text, int length, int radix, uint32_t* out);

// Float to text with decimals setting P (-3..8), cut to `capacity` bytes (64 always suffice).
// False for a NaN (the caller raises 1599).
bool floatToText(double value, int32_t decimals, char* out, std::size_t capacity);

} // namespace kex::core
