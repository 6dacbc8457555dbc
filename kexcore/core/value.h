// kexcore/core/value.h - the value record and its conversions: integer, float, single-byte
// and wide text; copying and releasing values; the comparison rules of the operators.
#pragma once

#include <cstdint>

#include "instance.h"

namespace kex::core {

using Value = KexValue;

void valueInitInt(Value* v, int32_t n);
void valueInitFloat(Value* v, double d);
// Takes ownership of the heap string at `offset` (0 = empty string, allocated here).
bool valueInitString(BDS* bds, Value* v, const char* text, int length = -1);
bool valueInitWide(BDS* bds, Value* v, const char16_t* text, int length = -1);

// Frees strings, drops the array reference and the variant (unless a view); clears the flags.
void valueRelease(BDS* bds, Value* v);

// Copies `src` into `dst` (dst is overwritten, not released): strings are duplicated,
// arrays gain a reference, variants are copied. Returns false with 3096 on heap exhaustion.
bool valueCopy(BDS* bds, Value* dst, const Value* src);

// Conversions in place; each adds its flag and keeps the other representations.
bool toInteger(BDS* bds, Value* v, bool lenient);
bool toFloat(BDS* bds, Value* v);
bool toText(BDS* bds, Value* v);
bool toWide(BDS* bds, Value* v);

// Comparison operators by keyword row; the left operand becomes the integer 0 or 1.
enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
bool compareValues(BDS* bds, Value* left, Value* right, CompareOp op);

// Sets the decimals setting with its clamping rules; returns the previous value.
int32_t setDecimals(BDS* bds, int32_t decimals);

} // namespace kex::core
