// kexcore/core/value.h - the value record and its conversions: integer, float, single-byte
// and wide text; copying and releasing values; the comparison rules of the operators.
#pragma once

#include <cstdint>
#include <cstring>

#include "instance.h"

namespace kex::core {

using Value = KexValue;

// Error numbers of the conversions and of their callers.
constexpr uint16_t kErrFpTooLarge = 1342;    // FP Math: Result is too large to be represented
constexpr uint16_t kErrNan = 1599;           // FP Math: Function returned invalid ... (NAN)
constexpr uint16_t kErrNotString = 3056;     // Variable could not be converted to string
constexpr uint16_t kErrNotNumber = 3057;     // Variable could not be converted to a valid number
constexpr uint16_t kErrNotFloat = 3340;      // FP Math: Variable could not be converted to ...
constexpr uint16_t kErrNotUnicode = 3820;    // Variable could not be converted to Unicode
constexpr uint16_t kErrNotAvailable = 3472;  // Function not available in this product
constexpr uint16_t kErrVariantMemory = 1491; // Ole: Unable to allocate (or lock) memory

// Flags that carry a value (a variable with none of them is only a known name).
constexpr uint32_t kValueFlags = KEX_VF_INT | KEX_VF_STRING | KEX_VF_FLOAT | KEX_VF_WIDE |
                                 KEX_VF_ARRAY | KEX_VF_VARIANT;
// Above the 16 flag bits that scripts see: the variant is borrowed from a variable (copied
// without a reference of its own), so releasing the value leaves it alone.
constexpr uint32_t kVariantView = 0x00010000;
// The single-byte string is a variable's own, read without a copy for the operator that
// consumes it at once (the right operand of a binary operator): releasing the value leaves
// the string to its variable, and a copy of the value with its strings copies the text.
constexpr uint32_t kStringView = 0x00020000;

#pragma pack(push, 4)
// The 44-byte value part that value records, variable records and array elements share.
struct ValuePart {
    uint8_t variant[16];
    double fval;
    int32_t ival;
    uint32_t flags;
    uint32_t str;
    uint32_t wstr;
    uint32_t spare;
};
#pragma pack(pop)
static_assert(sizeof(ValuePart) == 44, "value part is 44 bytes");

inline ValuePart* partOf(Value* v) { return reinterpret_cast<ValuePart*>(v); }
inline const ValuePart* partOf(const Value* v) { return reinterpret_cast<const ValuePart*>(v); }
inline ValuePart* partOf(KexVariable* v) { return reinterpret_cast<ValuePart*>(v); }
inline const ValuePart* partOf(const KexVariable* v) {
    return reinterpret_cast<const ValuePart*>(v);
}

// What a copy duplicates or shares.
enum CopyOption : uint32_t {
    kCopyStrings = 1,  // new heap copies of the single-byte and wide strings
    kCopyArray = 2,    // one more reference on the array
    kCopyVariant = 4,  // the variant copied with a reference of its own
    kShareVariant = 8, // the variant borrowed (kVariantView), valid while its owner holds it
    kCopyAll = kCopyStrings | kCopyArray | kCopyVariant,
};

// Copies the 44-byte value part `src` over `dst` (dst is overwritten, not released). A string
// that is not duplicated keeps its offset, so exactly one of the two may own it afterwards.
// Without kCopyVariant or kShareVariant the variant is left out. On failure (3096 for the
// heap, 1491 for the variant) nothing was acquired and `dst` holds no value (flags 0).
bool copyPart(BDS* bds, ValuePart* dst, const ValuePart* src, uint32_t options);
// Frees the strings, drops the array reference and clears the variant (unless borrowed) of a
// value part; the integer and float stay.
void releasePart(BDS* bds, ValuePart* part);

// A record that holds no value (flags 0) and comes from no variable.
inline Value emptyValue() {
    Value v;
    std::memset(&v, 0, sizeof v);
    v.varIndex = KEX_NO_VARIABLE;
    v.frame = KEX_NO_VARIABLE;
    return v;
}

void valueInitInt(Value* v, int32_t n);
void valueInitFloat(Value* v, double d);
// A new heap copy of `text` (length -1 = up to the NUL); false with 3096 (and flags 0).
bool valueInitString(BDS* bds, Value* v, const char* text, int length = -1);
bool valueInitWide(BDS* bds, Value* v, const char16_t* text, int length = -1);

// Frees strings, drops the array reference and the variant (unless a view); clears the flags.
void valueRelease(BDS* bds, Value* v);

// Copies `src` into `dst` (dst is overwritten, not released): strings are duplicated,
// arrays gain a reference, variants are copied; the origin fields come along. Returns false
// with 3096 on heap exhaustion (dst then holds no value).
bool valueCopy(BDS* bds, Value* dst, const Value* src);

// Conversions in place; each adds its flag and keeps the other representations, except a
// float converted leniently to integer, which becomes an integer only. Only heap exhaustion
// (3096), NaN formatting (1599) and float overflow (1342) set the error code.
bool toInteger(BDS* bds, Value* v, bool lenient);
bool toFloat(BDS* bds, Value* v);
bool toText(BDS* bds, Value* v);
bool toWide(BDS* bds, Value* v);

// Comparison operators by keyword row; the left operand becomes the integer 0 or 1. False
// with 3057 when an operand is no number or text (its kind cannot be compared).
enum class CompareOp { Equal, NotEqual, Less, LessEqual, Greater, GreaterEqual };
bool compareValues(BDS* bds, Value* left, Value* right, CompareOp op);

// Sets the decimals setting with its clamping rules; returns the previous value.
int32_t setDecimals(BDS* bds, int32_t decimals);

} // namespace kex::core
