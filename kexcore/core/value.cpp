// kexcore/core/value.cpp - value records: initialising, copying and releasing them, the
// conversions between their representations, and the comparison of two values.
#include "value.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "arrays.h"
#include "number_text.h"
#include "os.h"
#include "string_heap.h"
#include "variant_bridge.h"

namespace kex::core {

// ---- Variant hooks ------------------------------------------------------------------------

namespace {

// Default for the integer-conversion slot, whose hook also receives the lenient flag; like the
// other defaults it records kErrNotAvailable and fails. Callers that go through quietHook put the
// previous error code back.
bool unavailableInt(BDS* bds, KexValue*, bool) {
    setError(bds, kErrNotAvailable);
    return false;
}
bool unavailable(BDS* bds, KexValue*) {
    setError(bds, kErrNotAvailable);
    return false;
}

// Fills every hook slot with a failing stub, so calls through g_hooks never meet a null pointer.
const VariantHooks kNoBridge = {unavailableInt, unavailable, unavailable, unavailable,
                                unavailable};
VariantHooks g_hooks = kNoBridge;

} // namespace

// Resets to the stubs before copying, so a null table, or a null member in it, restores the stub
// for that slot instead of keeping a hook installed earlier.
void setVariantHooks(const VariantHooks* hooks) {
    g_hooks = kNoBridge;
    if (!hooks) return;
    if (hooks->toInteger) g_hooks.toInteger = hooks->toInteger;
    if (hooks->toFloat) g_hooks.toFloat = hooks->toFloat;
    if (hooks->toText) g_hooks.toText = hooks->toText;
    if (hooks->toWide) g_hooks.toWide = hooks->toWide;
    if (hooks->toPlain) g_hooks.toPlain = hooks->toPlain;
}

// A reference to the live table: a later setVariantHooks changes what callers holding it see.
const VariantHooks& variantHooks() { return g_hooks; }

namespace {
bool memberUnavailable(BDS* bds, const KexValue*, const MemberCall&, KexValue*) {
    setError(bds, kErrNotAvailable);
    return false;
}
bool typeNameUnavailable(BDS* bds, const KexValue*, KexValue*) {
    setError(bds, kErrNotAvailable);
    return false;
}
// Same scheme as the variant hooks: a failing default for each slot.
const MemberHooks kNoMembers = {memberUnavailable, typeNameUnavailable};
MemberHooks g_members = kNoMembers;
} // namespace

// As with setVariantHooks, absent entries fall back to the kErrNotAvailable stubs, not to earlier
// hooks.
void setMemberHooks(const MemberHooks* hooks) {
    g_members = kNoMembers;
    if (!hooks) return;
    if (hooks->call) g_members.call = hooks->call;
    if (hooks->typeName) g_members.typeName = hooks->typeName;
}

const MemberHooks& memberHooks() { return g_members; }

// The type word is the first two variant bytes, low byte first; for example bytes 0x05, 0x40 give
// 0x4005.
uint16_t variantType(const uint8_t* variant) {
    return static_cast<uint16_t>(variant[0] | variant[1] << 8);
}
// kVtByRef is masked off, so a by-reference text variant counts as text too.
bool variantHoldsText(const uint8_t* variant) {
    return (variantType(variant) & ~kVtByRef) == kVtBstr;
}
bool variantHoldsFloat(const uint8_t* variant) {
    const uint16_t base = variantType(variant) & ~kVtByRef;
    return base == kVtR4 || base == kVtR8;
}

// ---- Records ------------------------------------------------------------------------------

void valueInitInt(Value* v, int32_t n) {
    // Field by field: this runs for nearly every operand, and the variant needs only its type
    // word cleared to read as empty.
    std::memset(v->variant, 0, 8);
    v->fval = 0.0;
    v->str = 0;
    v->wstr = 0;
    v->spare = 0;
    v->element = 0;
    v->ival = n;
    v->flags = KEX_VF_INT;
    // KEX_NO_VARIABLE in both origin fields marks a value that comes from no variable, as
    // emptyValue does.
    v->varIndex = KEX_NO_VARIABLE;
    v->frame = KEX_NO_VARIABLE;
}

// Starting from the integer form clears every other field; replacing the flags then drops
// KEX_VF_INT, leaving ival at 0.
void valueInitFloat(Value* v, double d) {
    valueInitInt(v, 0);
    v->fval = d;
    v->flags = KEX_VF_FLOAT;
}

// The flags are cleared before the allocation, so a failed heapNewString leaves a value with flags
// 0. Any error code is left to heapNewString.
bool valueInitString(BDS* bds, Value* v, const char* text, int length) {
    valueInitInt(v, 0);
    v->flags = 0;
    v->str = heapNewString(bds, text, length);
    if (!v->str) return false;
    v->flags = KEX_VF_STRING;
    return true;
}

bool valueInitWide(BDS* bds, Value* v, const char16_t* text, int length) {
    valueInitInt(v, 0);
    v->flags = 0;
    v->wstr = heapNewWide(bds, text, length);
    if (!v->wstr) return false;
    v->flags = KEX_VF_WIDE;
    return true;
}

// An array part goes only to arrayRelease, and a kStringView string belongs to its variable, so in
// both cases str is not freed here. The integer and float fields survive the release.
void releasePart(BDS* bds, ValuePart* part) {
    if (part->flags & KEX_VF_ARRAY) {
        // The array code only looks at the first 44 bytes, which is all a part has.
        arrayRelease(bds, reinterpret_cast<Value*>(part));
    } else if ((part->flags & KEX_VF_STRING) && part->str && !(part->flags & kStringView)) {
        heapFree(bds, part->str);
    }
    // The wide string is freed whenever the flag is set; no view flag exempts it.
    if ((part->flags & KEX_VF_WIDE) && part->wstr) heapFree(bds, part->wstr);
    if ((part->flags & KEX_VF_VARIANT) && !(part->flags & kVariantView))
        os::variantClear(part->variant);
    // The variant bytes are zeroed even for a borrowed variant, so the part stops referring to its
    // owner's variant.
    if (part->flags & KEX_VF_VARIANT) std::memset(part->variant, 0, sizeof part->variant);
    // Only the ownership-bearing flags are cleared; KEX_VF_INT and KEX_VF_FLOAT remain.
    part->flags &= ~(KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_ARRAY | KEX_VF_VARIANT |
                     KEX_VF_OBJECT | kVariantView | kStringView);
    part->str = 0;
    part->wstr = 0;
}

// Only the 44-byte part is touched; the origin fields of the record stay.
void valueRelease(BDS* bds, Value* v) { releasePart(bds, partOf(v)); }

// All work is done on a local copy, and dst is written only at the end, so dst is not changed
// until every acquisition has succeeded.
bool copyPart(BDS* bds, ValuePart* dst, const ValuePart* src, uint32_t options) {
    ValuePart copy;
    std::memcpy(&copy, src, sizeof copy);
    // A copy never inherits the borrowed mark; only kShareVariant sets it again.
    copy.flags &= ~kVariantView;
    const bool isArray = (src->flags & KEX_VF_ARRAY) != 0;
    bool ok = true;

    if (!isArray && (src->flags & KEX_VF_STRING) && (options & kCopyStrings)) {
        // A null offset is copied as an empty string, so the copy always holds a real heap string
        // of its own.
        copy.str = heapNewString(bds, src->str ? heapText(bds, src->str) : "");
        copy.flags &= ~kStringView; // the copy owns its text
        ok = copy.str != 0;
    }
    if (ok && (src->flags & KEX_VF_WIDE) && (options & kCopyStrings)) {
        copy.wstr = heapNewWide(bds, src->wstr ? heapWide(bds, src->wstr) : u"");
        ok = copy.wstr != 0;
    }
    // The variant is handled last, so the rollback below only has to undo string copies.
    if (ok && (src->flags & KEX_VF_VARIANT)) {
        if (options & kCopyVariant) {
            ok = os::variantCopy(copy.variant, src->variant);
            if (!ok) setError(bds, kErrVariantMemory);
        } else if (options & kShareVariant) {
            copy.flags |= kVariantView;
        } else {
            // With neither variant option the copy carries no variant: the bytes are zeroed, and
            // the variant and object flags are dropped.
            std::memset(copy.variant, 0, sizeof copy.variant);
            copy.flags &= ~(KEX_VF_VARIANT | KEX_VF_OBJECT);
        }
    }
    // Frees only the strings this call allocated; the source offsets are never touched.
    if (!ok) {
        if ((options & kCopyStrings) && !isArray && (src->flags & KEX_VF_STRING) && copy.str)
            heapFree(bds, copy.str);
        if ((options & kCopyStrings) && (src->flags & KEX_VF_WIDE) && copy.wstr)
            heapFree(bds, copy.wstr);
        // On failure dst is zeroed entirely, which gives the flags 0 the header promises.
        std::memset(dst, 0, sizeof *dst);
        return false;
    }
    // The array reference is taken only after everything else has succeeded, so a failed copy
    // holds no reference. Without kCopyArray the copy shares the array without one.
    if (isArray && (options & kCopyArray)) arrayAddRef(bds, reinterpret_cast<Value*>(&copy));
    std::memcpy(dst, &copy, sizeof copy);
    return true;
}

// Copying a value onto itself would replace its owned offsets with fresh copies, leaving the
// originals unreferenced.
bool valueCopy(BDS* bds, Value* dst, const Value* src) {
    if (dst == src) return true;
    // The origin fields lie outside the 44-byte part that copyPart carries, so they are read first
    // and written only on success.
    const uint32_t element = src->element;
    const uint16_t varIndex = src->varIndex, frame = src->frame;
    if (!copyPart(bds, partOf(dst), partOf(src), kCopyAll)) {
        // After a failure dst is a record with flags 0 that comes from no variable.
        valueInitInt(dst, 0);
        dst->flags = 0;
        return false;
    }
    dst->element = element;
    dst->varIndex = varIndex;
    dst->frame = frame;
    return true;
}

// ---- Text parsing -------------------------------------------------------------------------

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Optional blanks (spaces only), at most one sign right before the digits, at least one digit
// and nothing after them. Wraps in 32 bits.
bool parseStrictInt(const char* s, int32_t* out) {
    while (*s == ' ') ++s;
    // Only one sign is allowed, and it must sit right before the digits. For example "  -42" gives
    // n = 42, then 0u - 42 wraps to -42.
    bool negative = false;
    if (*s == '+' || *s == '-') negative = *s++ == '-';
    if (!isDigit(*s)) return false;
    uint32_t n = 0;
    while (isDigit(*s)) n = n * 10u + static_cast<uint32_t>(*s++ - '0');
    // Anything after the digits, including a trailing blank, rejects the text. Overflow wraps, so
    // "4294967295" gives -1.
    if (*s) return false;
    *out = static_cast<int32_t>(negative ? 0u - n : n);
    return true;
}

enum class FloatParse { Ok, NotANumber, TooLarge };

// A decimal literal that uses up the whole text: white space, sign, digits, point, exponent.
// No 'd' exponent, no hexadecimal, no inf or nan words.
FloatParse parseFloatText(const char* s, double* out) {
    // A d or D anywhere rejects the text before any other check.
    if (std::strpbrk(s, "dD")) return FloatParse::NotANumber;
    const char* p = s;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    int digits = 0;
    while (isDigit(*q)) ++q, ++digits;
    if (*q == '.') {
        ++q;
        while (isDigit(*q)) ++q, ++digits;
    }
    // Digits are counted on both sides of the point, so ".5" and "5." pass while "." alone fails.
    if (digits == 0) return FloatParse::NotANumber;
    if (*q == 'e' || *q == 'E') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') ++r;
        // An exponent letter needs at least one digit after its optional sign: "1e" and "1e+"
        // fail.
        if (!isDigit(*r)) return FloatParse::NotANumber;
        while (isDigit(*r)) ++r;
        q = r;
    }
    if (*q) return FloatParse::NotANumber;
    char* end = nullptr;
    // strtod must stop exactly where the pre-scan ended. If the C locale's decimal point is not
    // '.', strtod stops early and the text reads as no number.
    const double d = std::strtod(p, &end);
    if (end != q) return FloatParse::NotANumber;
    // For example "1e400" yields infinity and so TooLarge, which toFloat reports as 1342, while
    // "1e-400" is accepted as 0.
    if (std::isinf(d)) return FloatParse::TooLarge; // underflow to zero is accepted
    *out = d;
    return FloatParse::Ok;
}

// Runs a variant hook whose failure must leave the error code as it was.
template <typename Hook, typename... Args> bool quietHook(BDS* bds, Hook hook, Args... args) {
    // The code is restored only on failure; an error code set by a successful hook stays.
    const uint16_t saved = bds->err.code;
    if (hook(bds, args...)) return true;
    bds->err.code = saved;
    return false;
}

// Makes sure a text variant also has its single-byte string.
bool textVariantToString(BDS* bds, Value* v) {
    // A text variant converted earlier already carries its string and needs no second hook call.
    if (v->flags & KEX_VF_STRING) return true;
    return quietHook(bds, g_hooks.toText, v);
}

// Converts a heap string between the two widths with the run's code page.
uint32_t wideToHeapText(BDS* bds, const char16_t* wide) {
    // The first call passes no buffer and asks for the size, terminator included (the input length
    // is -1). A failing second call frees the block and returns 0 without setting an error.
    const int needed = os::wideToMultiByte(bds->codePage, wide, -1, nullptr, 0);
    if (needed <= 0) return 0;
    const uint32_t offset = heapAlloc(bds, static_cast<uint32_t>(needed));
    if (!offset) {
        setError(bds, kErrOutOfStrings);
        return 0;
    }
    char* text = heapText(bds, offset);
    if (os::wideToMultiByte(bds->codePage, wide, -1, text, needed) <= 0) {
        heapFree(bds, offset);
        return 0;
    }
    text[needed - 1] = 0;
    return offset;
}

uint32_t textToHeapWide(BDS* bds, const char* text) {
    const int needed = os::multiByteToWide(bds->codePage, text, -1, nullptr, 0);
    if (needed <= 0) return 0;
    // needed counts UTF-16 units, hence the doubling: "abc" needs 4 units, or 8 bytes.
    const uint32_t offset = heapAlloc(bds, static_cast<uint32_t>(needed) * 2u);
    if (!offset) {
        setError(bds, kErrOutOfStrings);
        return 0;
    }
    char16_t* wide = heapWide(bds, offset);
    if (os::multiByteToWide(bds->codePage, text, -1, wide, needed) <= 0) {
        heapFree(bds, offset);
        return 0;
    }
    wide[needed - 1] = 0;
    return offset;
}

// The text form of a number that has no string yet, into `buffer` (64 bytes); false for a NaN
// (error 1599) or a value that is no number.
bool numberText(BDS* bds, const Value* v, char* buffer) {
    // An integer always formats. A float fails only when floatToText refuses it, reported as NaN.
    // A value with neither flag fails with no error code.
    if (v->flags & KEX_VF_INT) {
        intToText(v->ival, 10, buffer);
        return true;
    }
    if (v->flags & KEX_VF_FLOAT) {
        if (floatToText(v->fval, bds->decimals, buffer, 64)) return true;
        setError(bds, kErrNan);
    }
    return false;
}

} // namespace

// ---- Conversions --------------------------------------------------------------------------

bool toInteger(BDS* bds, Value* v, bool lenient) {
    // A non-lenient float is left untouched and refused. The range test is also false for NaN.
    // Rounding is half away from zero: 2.5 becomes 3, -2.5 becomes -3, and 2.49 becomes 2.
    if (v->flags & KEX_VF_INT) return true;
    if (v->flags & KEX_VF_FLOAT) {
        if (!lenient) return false;
        const double d = v->fval;
        if (!(d >= -2147483645.0 && d <= 2147483645.0)) return false;
        const double rounded = d >= 0.0 ? d + 0.5 : d - 0.5;
        // The value becomes an integer only; whatever else it held is released with it.
        releasePart(bds, partOf(v));
        v->ival = static_cast<int32_t>(rounded);
        v->fval = 0.0;
        v->flags = KEX_VF_INT;
        return true;
    }
    if (v->flags & KEX_VF_VARIANT) {
        // A text variant gains its string and then falls through to the string parse below.
        if (variantHoldsText(v->variant)) {
            if (!textVariantToString(bds, v)) return false;
        } else {
            // In strict mode a float variant is refused before the hook is asked.
            if (!lenient && variantHoldsFloat(v->variant)) return false;
            return quietHook(bds, g_hooks.toInteger, v, lenient);
        }
    }
    // A value with only a wide string is first given a single-byte string, which it keeps even if
    // the parse then fails.
    if (!(v->flags & KEX_VF_STRING) && (v->flags & KEX_VF_WIDE)) {
        if (!toText(bds, v)) return false;
    }
    // Arrays are never parsed. The strict parse refuses "1.5" and "12abc", leaving the flags as
    // they were; on success KEX_VF_INT is added and the string kept.
    if ((v->flags & KEX_VF_STRING) && !(v->flags & KEX_VF_ARRAY)) {
        int32_t n;
        if (!parseStrictInt(v->str ? heapText(bds, v->str) : "", &n)) return false;
        v->ival = n;
        v->flags |= KEX_VF_INT;
        return true;
    }
    return false;
}

bool toFloat(BDS* bds, Value* v) {
    if (v->flags & KEX_VF_FLOAT) return true;
    if (v->flags & KEX_VF_VARIANT) {
        if (variantHoldsText(v->variant)) {
            if (!textVariantToString(bds, v)) return false;
        } else {
            return quietHook(bds, g_hooks.toFloat, v);
        }
    }
    // Integer to float is exact and keeps both flags: 7 gains fval 7.0.
    if (v->flags & KEX_VF_INT) {
        v->fval = static_cast<double>(v->ival);
        v->flags |= KEX_VF_FLOAT;
        return true;
    }
    if (!(v->flags & KEX_VF_STRING) && (v->flags & KEX_VF_WIDE)) {
        if (!toText(bds, v)) return false;
    }
    if ((v->flags & KEX_VF_STRING) && !(v->flags & KEX_VF_ARRAY)) {
        double d = 0.0;
        switch (parseFloatText(v->str ? heapText(bds, v->str) : "", &d)) {
        case FloatParse::Ok:
            v->fval = d;
            v->flags |= KEX_VF_FLOAT;
            return true;
        case FloatParse::TooLarge:
            setError(bds, kErrFpTooLarge);
            return false;
        case FloatParse::NotANumber:
            return false;
        }
    }
    return false;
}

// Unlike toInteger and toFloat, a variant goes to its hook directly, so the hook's error code
// stays.
bool toText(BDS* bds, Value* v) {
    if (v->flags & KEX_VF_ARRAY) return false;
    if (v->flags & KEX_VF_STRING) return true;
    if (v->flags & KEX_VF_VARIANT) return g_hooks.toText(bds, v);
    uint32_t offset = 0;
    // The wide string is checked before the numbers; a value with none of these reaches numberText
    // and fails there.
    if (v->flags & KEX_VF_WIDE) {
        offset = wideToHeapText(bds, v->wstr ? heapWide(bds, v->wstr) : u"");
    } else {
        char buffer[64];
        if (!numberText(bds, v, buffer)) return false;
        offset = heapNewString(bds, buffer);
    }
    if (!offset) return false;
    v->str = offset;
    v->flags |= KEX_VF_STRING;
    return true;
}

bool toWide(BDS* bds, Value* v) {
    if (v->flags & KEX_VF_ARRAY) return false;
    if (v->flags & KEX_VF_WIDE) return true;
    if (v->flags & KEX_VF_VARIANT) return g_hooks.toWide(bds, v);
    uint32_t offset = 0;
    if (v->flags & KEX_VF_STRING) {
        offset = textToHeapWide(bds, v->str ? heapText(bds, v->str) : "");
    } else {
        char buffer[64];
        if (!numberText(bds, v, buffer)) return false;
        offset = textToHeapWide(bds, buffer);
    }
    if (!offset) return false;
    v->wstr = offset;
    v->flags |= KEX_VF_WIDE;
    return true;
}

// Values above 8 become 8, and values below -3 become -1. For example 12 stores 8, -5 stores -1,
// and -3 is kept.
int32_t setDecimals(BDS* bds, int32_t decimals) {
    const int32_t previous = bds->decimals;
    if (decimals > 8) decimals = 8;
    if (decimals < -3) decimals = -1;
    bds->decimals = decimals;
    return previous;
}

// ---- Comparison ---------------------------------------------------------------------------

namespace {

enum class Kind { None, Int, Float, Str, Wide };
enum class Mode { Int, Float, Str, Wide };

// The order of the tests sets priority. A text that already converted to an integer counts as Int,
// and an array is None even if a string flag is set.
Kind kindOf(const Value* v) {
    if (v->flags & KEX_VF_INT) return Kind::Int;
    if (v->flags & KEX_VF_FLOAT) return Kind::Float;
    if (v->flags & KEX_VF_ARRAY) return Kind::None;
    if (v->flags & KEX_VF_STRING) return Kind::Str;
    if (v->flags & KEX_VF_WIDE) return Kind::Wide;
    return Kind::None;
}

bool isNumber(Kind k) { return k == Kind::Int || k == Kind::Float; }

} // namespace

namespace {

// The locale's order of two texts. Texts alike character for character are equal in any
// locale: they are told so without asking the system, whose comparison builds sort keys.
template <typename Char> int compareText(const Char* a, const Char* b) {
    // Identical texts return 0 at once. Otherwise the locale comparison is given both texts from
    // their starts, not from where they first differ.
    const Char* p = a;
    const Char* q = b;
    while (*p == *q) {
        if (*p == 0) return 0;
        ++p;
        ++q;
    }
    if constexpr (sizeof(Char) == 1) return os::compareLocale(a, b);
    else return os::compareLocaleW(a, b);
}

} // namespace

bool compareValues(BDS* bds, Value* left, Value* right, CompareOp op) {
    // Variants are flattened first. If the hook fails, an error it recorded is kept; otherwise
    // 3057 is set.
    for (Value* v : {left, right}) {
        if ((v->flags & KEX_VF_VARIANT) && !g_hooks.toPlain(bds, v)) {
            if (!failed(bds)) setError(bds, kErrNotNumber);
            return false;
        }
    }
    const Kind kl = kindOf(left), kr = kindOf(right);
    // After flattening, an array or a record with no value cannot be compared.
    if (kl == Kind::None || kr == Kind::None) {
        setError(bds, kErrNotNumber);
        return false;
    }

    // Trial conversions decide the mode; whatever they report is not an error of the compare.
    const uint16_t saved = bds->err.code;
    // Each trial conversion restores the error code, so a failed trial, such as "1e999" raising
    // 1342, leaves no error behind. Added representations do stay on the operands.
    auto asInt = [&](Value* v, bool lenient) {
        const bool ok = toInteger(bds, v, lenient);
        bds->err.code = saved;
        return ok;
    };
    auto asFloat = [&](Value* v) {
        const bool ok = toFloat(bds, v);
        bds->err.code = saved;
        return ok;
    };
    // One wide operand makes any text comparison wide.
    const Mode textMode = (kl == Kind::Wide || kr == Kind::Wide) ? Mode::Wide : Mode::Str;

    Mode mode;
    if (kl == Kind::Int && kr == Kind::Int) {
        mode = Mode::Int;
    } else if (isNumber(kl) && isNumber(kr)) {
        mode = Mode::Float;
    } else if (isNumber(kl) || isNumber(kr)) {
        // One number, one text: the text decides by what it converts to.
        Value* number = isNumber(kl) ? left : right;
        Value* text = isNumber(kl) ? right : left;
        // For example 3 against "3" compares as integers, 3 against "3.0" as floats, 2.5 against
        // "2" as floats, and 3 against "abc" as texts.
        if (kindOf(number) == Kind::Int && asInt(text, true)) mode = Mode::Int;
        else if (asFloat(text)) mode = Mode::Float;
        else mode = textMode;
    } else if (asInt(left, false) && asInt(right, false)) {
        // Two texts that both parse strictly as integers compare numerically, so "10" is greater
        // than "9".
        mode = Mode::Int;
    } else if (asFloat(left) && asFloat(right)) {
        mode = Mode::Float;
    } else {
        mode = textMode;
    }

    int sign = 0;
    switch (mode) {
    case Mode::Int:
        // Explicit comparisons instead of a subtraction, so extreme integers cannot overflow.
        sign = left->ival < right->ival ? -1 : left->ival > right->ival ? 1 : 0;
        break;
    case Mode::Float: {
        // This widens whichever operand is still an integer; the mode choice already guarantees
        // that both conversions succeed.
        asFloat(left);
        asFloat(right);
        const double l = left->fval, r = right->fval;
        // Equality goes by the printed form, so values that differ only beyond the printed digits
        // are equal. Less and Greater use the exact difference, so they can still tell such values
        // apart.
        if (op == CompareOp::Equal || op == CompareOp::NotEqual) {
            // Two floats are equal when they print alike under the decimals setting.
            char lt[64], rt[64];
            if (!floatToText(l, bds->decimals, lt, sizeof lt) ||
                !floatToText(r, bds->decimals, rt, sizeof rt)) {
                setError(bds, kErrNan);
                return false;
            }
            sign = std::strcmp(lt, rt);
        } else {
            const double d = l - r;
            sign = d > 0.0 ? 1 : d < 0.0 ? -1 : 0;
        }
        break;
    }
    case Mode::Str:
        // A failure that recorded no error is reported as 3057's text counterpart, 3056.
        if (!toText(bds, left) || !toText(bds, right)) {
            if (!failed(bds)) setError(bds, kErrNotString);
            return false;
        }
        // Restores the code as it stood before the trial conversions.
        bds->err.code = saved;
        sign = compareText(heapText(bds, left->str), heapText(bds, right->str));
        break;
    case Mode::Wide:
        if (!toWide(bds, left) || !toWide(bds, right)) {
            if (!failed(bds)) setError(bds, kErrNotUnicode);
            return false;
        }
        bds->err.code = saved;
        sign = compareText(heapWide(bds, left->wstr), heapWide(bds, right->wstr));
        break;
    }

    bool result = false;
    switch (op) {
    case CompareOp::Equal: result = sign == 0; break;
    case CompareOp::NotEqual: result = sign != 0; break;
    case CompareOp::Less: result = sign < 0; break;
    case CompareOp::LessEqual: result = sign <= 0; break;
    case CompareOp::Greater: result = sign > 0; break;
    case CompareOp::GreaterEqual: result = sign >= 0; break;
    }
    // The result replaces the left operand, whose strings, including any added by the trials, are
    // released. The right operand keeps whatever representations the trials gave it.
    valueRelease(bds, left);
    valueInitInt(left, result ? 1 : 0);
    return true;
}

} // namespace kex::core
