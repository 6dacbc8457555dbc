// kexcore/core/evaluator.cpp - evaluates expressions: precedence levels 1 (logical) to 10
// (operands), assignments, element references, unary operators and the function-call
// protocol. Temporaries live in the C++ frames; only string values touch the heap.
#include "evaluator.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "arrays.h"
#include "builtins/dispatcher.h"
#include "error_detail.h"
#include "keyword_ids.h"
#include "keywords.h"
#include "number_text.h"
#include "os.h"
#include "short_text.h"
#include "string_heap.h"
#include "text_length.h"
#include "tokenizer.h"
#include "udf_record.h"
#include "variables.h"
#include "variant_bridge.h"

namespace kex::core {

namespace {

constexpr unsigned kDetailMoreParameters = 9500;
constexpr unsigned kDetailNoParenthesis = 9502;
constexpr unsigned kDetailMissingParenthesis = 9504;
constexpr unsigned kDetailPastEnd = 9505;
constexpr unsigned kDetailUseEquals = 9506;
constexpr uint16_t kErrNeedsSubscripts = 1632;
constexpr uint16_t kErrEmbeddedArray = 3647;
constexpr int kMaxArgs = 16;

bool level1(BDS* b, Value* out);
bool level5(BDS* b, Value* out);
bool level9(BDS* b, Value* out);
bool operand(BDS* b, Value* out);
int binaryLevelOf(const BDS* b);

// ---- Token helpers ---------------------------------------------------------------------

inline bool next(BDS* b) {
    get_token(b);
    return !failed(b);
}
inline bool isKeyword(const BDS* b, int32_t id) {
    return b->tok.tokenClass == kTokKeyword && b->tok.delim_type == id;
}
inline bool atEnd(const BDS* b) { return b->tok.tokenClass == kTokEnd; }

// The first character of the line after the current token, without reading a token: the
// shortcuts that look ahead skip only blanks and TABs, as the tokenizer does before a token.
inline char charAfterToken(const BDS* b) {
    const char* p = b->tok.prog;
    while (*p == ' ' || *p == '\t') ++p;
    return *p;
}

inline void clearValue(Value* v) { *v = emptyValue(); }

// Releases a value and leaves it empty (flags 0), ready to receive another.
inline void drop(BDS* b, Value* v) {
    valueRelease(b, v);
    clearValue(v);
}

// ---- Numbers ----------------------------------------------------------------------------

// Makes `v` a number for arithmetic: integer when it is one or converts leniently, else a
// float. 3057 otherwise. The strings are released and the origin forgotten.
bool toNumber(BDS* b, Value* v, bool* isFloat) {
    if (v->flags & KEX_VF_INT) {
        *isFloat = false;
    } else if (v->flags & KEX_VF_FLOAT) {
        *isFloat = true;
    } else if ((v->flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT)) &&
               toInteger(b, v, true)) {
        *isFloat = false;
    } else if (!failed(b) && (v->flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT)) &&
               toFloat(b, v)) {
        *isFloat = true;
    } else {
        if (!failed(b)) setError(b, kErrNotNumber);
        return false;
    }
    // Keep only the numeric representation.
    int32_t i = v->ival;
    double d = v->fval;
    bool wasFloat = *isFloat;
    valueRelease(b, v);
    if (wasFloat) valueInitFloat(v, d);
    else valueInitInt(v, i);
    return true;
}

double asDouble(const Value* v) { return (v->flags & KEX_VF_FLOAT) ? v->fval : v->ival; }

// Stores a float result, applying the range rules of the arithmetic.
bool floatResult(BDS* b, Value* out, double d) {
    if (std::isnan(d)) {
        setError(b, 1341); // domain error of the math library
        return false;
    }
    if (std::fabs(d) > 1e300) {
        setError(b, kErrFpTooLarge);
        return false;
    }
    if (std::fabs(d) < 1e-300) d = 0.0;
    valueInitFloat(out, d);
    return true;
}

// Integer power with 32-bit wrap-around (squaring keeps huge exponents fast).
int32_t intPower(int32_t base, int32_t exponent) {
    uint32_t result = 1, factor = static_cast<uint32_t>(base);
    uint32_t e = static_cast<uint32_t>(exponent);
    while (e) {
        if (e & 1) result *= factor;
        factor *= factor;
        e >>= 1;
    }
    return static_cast<int32_t>(result);
}

} // namespace

uint16_t integerOperation(int32_t op, int32_t x, int32_t y, int32_t* out) {
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    switch (op) {
    case kwPlus: *out = static_cast<int32_t>(ux + uy); return 0;
    case kwMinus: *out = static_cast<int32_t>(ux - uy); return 0;
    case kwStar: *out = static_cast<int32_t>(ux * uy); return 0;
    case kwSlash:
    case kwMod:
        if (y == 0) return kErrDivideByZero;
        if (y == -1) *out = op == kwSlash ? static_cast<int32_t>(0u - ux) : 0; // no INT_MIN trap
        else *out = op == kwSlash ? x / y : x % y;
        return 0;
    case kwPower:
        if (y < 0) return kErrNegativePower;
        *out = intPower(x, y);
        return 0;
    case kwAmpersand: *out = x & y; return 0;
    case kwBar: *out = x | y; return 0;
    case kwCaret: *out = x ^ y; return 0;
    case kwShiftLeft: *out = static_cast<int32_t>(ux << (uy & 31)); return 0;
    case kwShiftRight: *out = x >> (uy & 31); return 0;
    case kwLogicalAnd: *out = x != 0 && y != 0; return 0;
    case kwLogicalOr: *out = x != 0 || y != 0; return 0;
    default: return kErrIllegalSyntax;
    }
}

namespace {

// Combines left (op) right into left for the arithmetic, bitwise, shift and logical operators.
bool arithmetic(BDS* b, Value* left, Value* right, int32_t op) {
    bool lf, rf;
    if (!toNumber(b, left, &lf) || !toNumber(b, right, &rf)) return false;
    if (lf || rf) {
        const double x = asDouble(left), y = asDouble(right);
        switch (op) {
        case kwPlus: return floatResult(b, left, x + y);
        case kwMinus: return floatResult(b, left, x - y);
        case kwStar: return floatResult(b, left, x * y);
        case kwSlash:
            if (y == 0.0) return setError(b, kErrDivideByZero), false;
            return floatResult(b, left, x / y);
        case kwMod:
            if (y == 0.0) return setError(b, kErrDivideByZero), false;
            return floatResult(b, left, x - y * std::trunc(x / y));
        case kwPower: return floatResult(b, left, std::pow(x, y));
        case kwLogicalAnd: valueInitInt(left, x != 0.0 && y != 0.0); return true;
        case kwLogicalOr: valueInitInt(left, x != 0.0 || y != 0.0); return true;
        default: setError(b, kErrBinaryOp); return false;
        }
    }
    int32_t r = 0;
    if (const uint16_t error = integerOperation(op, left->ival, right->ival, &r))
        return setError(b, error), false;
    valueInitInt(left, r);
    return true;
}

// ---- Concatenation ----------------------------------------------------------------------

// A new heap string: the `ll` bytes of the string at `left`, then the string at `right` (`rl`
// bytes and its NUL), with `spare` bytes of room after it when the heap can give them. 0 with
// error 3096 when the heap has no room even without the spare.
uint32_t joinText(BDS* b, uint32_t left, std::size_t ll, uint32_t right, std::size_t rl,
                  std::size_t spare) {
    uint32_t offset = 0;
    if (spare && ll + rl + 1 + spare < 0x7FFFFF00u)
        offset = heapAlloc(b, static_cast<uint32_t>(ll + rl + 1 + spare));
    if (!offset && ll + rl + 1 < 0x7FFFFF00u)
        offset = heapAlloc(b, static_cast<uint32_t>(ll + rl + 1));
    if (!offset) {
        setError(b, kErrOutOfStrings);
        return 0;
    }
    // Offsets stay valid when the heap grows; the addresses are taken after the allocation.
    char* dst = heapText(b, offset);
    std::memcpy(dst, heapText(b, left), ll);
    std::memcpy(dst + ll, heapText(b, right), rl + 1);
    return offset;
}

// `out` becomes the heap string at `offset`, which it now owns.
void takeString(Value* out, uint32_t offset) {
    *out = emptyValue();
    out->flags = KEX_VF_STRING;
    out->str = offset;
}

bool concatenate(BDS* b, Value* left, Value* right) {
    const bool wide = (left->flags | right->flags) & (KEX_VF_WIDE | KEX_VF_VARIANT);
    if (wide) {
        if (!toWide(b, left) || !toWide(b, right)) {
            if (!failed(b)) setError(b, kErrNotString);
            return false;
        }
        const char16_t* l = heapWide(b, left->wstr);
        const char16_t* r = heapWide(b, right->wstr);
        std::size_t ll = 0, rl = 0;
        while (l[ll]) ++ll;
        while (r[rl]) ++rl;
        uint32_t offset = heapAlloc(b, static_cast<uint32_t>((ll + rl + 1) * 2));
        if (!offset) return setError(b, kErrOutOfStrings), false;
        char16_t* dst = heapWide(b, offset);
        l = heapWide(b, left->wstr); // the heap may have grown; offsets stay valid
        r = heapWide(b, right->wstr);
        std::memcpy(dst, l, ll * 2);
        std::memcpy(dst + ll, r, rl * 2);
        dst[ll + rl] = 0;
        valueRelease(b, left);
        clearValue(left);
        left->flags = KEX_VF_WIDE;
        left->wstr = offset;
        return true;
    }
    if (!toText(b, left) || !toText(b, right)) {
        if (!failed(b)) setError(b, kErrNotString);
        return false;
    }
    const std::size_t ll = textLength(heapText(b, left->str));
    const std::size_t rl = textLength(heapText(b, right->str));
    const uint32_t offset = joinText(b, left->str, ll, right->str, rl, 0);
    if (!offset) return false;
    valueRelease(b, left);
    takeString(left, offset);
    return true;
}

// ---- Element references -----------------------------------------------------------------

// Reads one subscript: the current token is `[` or `,`; leaves the token after the expression
// and reports its first character.
bool readSubscript(BDS* b, void*, Value* out, char* terminator) {
    if (!next(b)) return false;
    // A lone variable or integer (a[i], a[3, j]) is its own value: no operator level would
    // act on it, so the operand is read without the climb through them.
    const uint8_t cls = b->tok.tokenClass;
    bool alone = false;
    if (cls == kTokVariable || cls == kTokInteger) {
        const char after = charAfterToken(b);
        alone = after == ']' || after == ',';
    }
    if (!(alone ? operand(b, out) : level1(b, out))) return false;
    *terminator = isKeyword(b, kwComma) ? ',' : isKeyword(b, kwBracketClose) ? ']' : '?';
    return true;
}

// The current token is `[` after an array value: the addressed element, the current token
// then being the one after `]`.
ArrayElement* elementReference(BDS* b, const Value* array) {
    ArrayElement* e = arrayElementRef(b, array, readSubscript, nullptr);
    if (!e || !next(b)) return nullptr;
    return e;
}

// The same for an array that `pin` keeps alive until the caller is done with the element.
ArrayElement* pinnedElementReference(BDS* b, const ArrayPin* pin) {
    ArrayElement* e = arrayElementRefPinned(b, pin, readSubscript, nullptr);
    if (!e || !next(b)) return nullptr;
    return e;
}

// Copies of an array variable made only to reach an element take no reference: the access
// pins the array instead (no lock taken and given back per element).
constexpr uint32_t kCopyArrayView = kCopyAll & ~kCopyArray;

// The array of a variable as a value without a reference of its own.
Value arrayView(const KexVariable& var) {
    Value view = emptyValue();
    view.flags = KEX_VF_ARRAY;
    view.str = var.str;
    return view;
}

// The current token is the `[` after `view`, an array value that holds no reference of its
// own: reads the addressed element into `out`, the array pinned for the whole access.
bool elementOperand(BDS* b, const Value* view, Value* out) {
    ArrayElement* e = nullptr;
    if (arrayChecked(b, view)) {
        ArrayPin pin;
        arrayPin(b, &pin, view);
        e = pinnedElementReference(b, &pin);
        if (e) return arrayElementRead(b, e, out); // the pin ends after the read
    }
    clearValue(out);
    return false;
}

// `out` holds an array read without a reference of its own (kCopyArrayView) and the current
// token follows the name: with `[` the addressed element replaces it, else it takes its
// reference and stays the operand.
bool arrayOperand(BDS* b, Value* out) {
    if (!isKeyword(b, kwBracketOpen)) {
        arrayAddRef(b, out);
        return true;
    }
    const Value view = *out;
    return elementOperand(b, &view, out);
}

// ---- Variables --------------------------------------------------------------------------

// Slot of the variable named by the current token: the one the tokenizer found it in when
// that slot still holds the name, else a lookup (kNoSlot when absent).
uint16_t tokenSlot(BDS* b) {
    const uint16_t slot = b->tok.varSlot;
    if (slot != 0 && slot < b->varCount && slot < b->varCapacity &&
        sameShortText(b->vars[slot].name, b->tok.token, sizeof b->vars[slot].name))
        return slot;
    return varLookup(b, b->tok.token);
}

bool defaultMemberAhead(BDS* b);
bool objectReference(BDS* b, Value* out, bool assignmentAllowed);

// Reads the variable named by the current token into `out`, or the element it addresses; a
// variable holding an object with an argument list after it calls the default member. With
// `borrowLevel` (the variable starts the right operand of an operator of level borrowLevel - 1)
// a plain string variable that turns out to be the whole operand is read without copying its
// text: the operator consumes the value before anything else runs.
bool variableOperand(BDS* b, Value* out, uint16_t borrowLevel) {
    uint16_t slot = tokenSlot(b);
    if (slot == kNoSlot || !(b->vars[slot].flags & kValueFlags))
        slot = findVar(b, b->tok.token, true); // raises 3051 or 3052 as it should
    if (slot == kNoSlot) return false;
    const KexVariable& var = b->vars[slot];
    if ((var.flags & KEX_VF_ARRAY) && charAfterToken(b) == '[') {
        const Value view = arrayView(var);
        return next(b) && elementOperand(b, &view, out);
    }
    if (defaultMemberAhead(b)) return objectReference(b, out, false);
    constexpr uint32_t kNotPlain = KEX_VF_WIDE | KEX_VF_ARRAY | KEX_VF_VARIANT | KEX_VF_OBJECT;
    const bool borrow = borrowLevel != 0 && (var.flags & KEX_VF_STRING) &&
                        !(var.flags & kNotPlain) && var.str != 0;
    if (!varRead(b, slot, out, borrow ? 0u : uint32_t{kCopyAll})) return false;
    if (!borrow) return next(b);
    out->flags |= kStringView;
    // An operator binding tighter follows: the variable is only part of the operand, and
    // what comes next may change it before the operand is consumed. It gets its own copy.
    if (next(b) && binaryLevelOf(b) < borrowLevel) return true;
    const uint32_t copy = failed(b) ? 0 : heapNewString(b, heapText(b, out->str));
    out->flags &= ~kStringView;
    out->str = copy;
    if (copy == 0) out->flags &= ~KEX_VF_STRING;
    return copy != 0;
}

// Follows the pointer text of `pointer` and reads the variable (or, with `[` next, the
// element of the array) it leads to.
bool dereference(BDS* b, Value* pointer, Value* out) {
    if (!(pointer->flags & KEX_VF_STRING) && !toText(b, pointer)) {
        if (!failed(b)) setError(b, kErrNotPointer);
        return false;
    }
    const uint16_t home = b->activeFrame;
    uint16_t frame, slot;
    if (!followPointer(b, heapText(b, pointer->str), &frame, &slot)) return false;
    const bool array = b->vars && slot < b->varCapacity && (b->vars[slot].flags & KEX_VF_ARRAY);
    bool ok = varRead(b, slot, out, array ? kCopyArrayView : kCopyAll);
    if (!switchFrameBack(b, home)) {
        if (ok && array) clearValue(out); // a view: no reference to give back
        ok = false;
    }
    if (!ok) return false;
    return array ? arrayOperand(b, out) : true;
}

// ---- Function calls ---------------------------------------------------------------------

struct Signature {
    int required;
    int optional;
    bool ownList;
};

bool signatureOf(BDS* b, int32_t id, Signature* sig) {
    if (id >= KEX_UDFSTART && id < KEX_UDFSTART + 999) {
        const int index = id - KEX_UDFSTART;
        if (index >= b->udfCount || !b->udfs[index]) return setError(b, 3046), false;
        sig->required = static_cast<const UdfRecord*>(b->udfs[index])->paramCount;
        sig->optional = 0;
        sig->ownList = false;
        return true;
    }
    const KexKeywordRow* row = rowForId(b, id);
    if (!row) return setError(b, 3046), false;
    if (row->cls & KEX_KW_DISABLED) return setError(b, kErrNotAvailable), false;
    sig->required = static_cast<int>(row->signature & 0xFF);
    sig->optional = static_cast<int>((row->signature >> 8) & 0xFF);
    sig->ownList = sig->required == 255;
    if (!sig->ownList && sig->required + sig->optional > kMaxArgs)
        return setError(b, kErrTooManyDefined), false;
    return true;
}

void releaseSlots(BDS* b, Value* slots, int filled, bool locked) {
    for (int n = 1; n <= filled; ++n) {
        if (locked && (slots[n].flags & KEX_VF_ARRAY)) {
            Value extra = slots[n];
            arrayRelease(b, &extra); // the call's extra lock
        }
        valueRelease(b, &slots[n]);
    }
}

// The current token names a function; on success the current token follows the call.
bool functionCall(BDS* b, Value* out) {
    const int32_t id = b->tok.delim_type;
    char name[40];
    copyShortText(name, b->tok.token, sizeof name);

    Signature sig;
    if (!signatureOf(b, id, &sig)) return false;
    if (!next(b)) return false;
    if (!isKeyword(b, kwParenOpen)) {
        if (id == kwOleObject) { // a property read without an argument list
            putback(b);
            Value none[kMaxArgs + 1];
            for (Value& v : none) clearValue(&v);
            return builtins::callFunction(b, id, 0, out, none) && next(b);
        }
        raiseWithDetailMessage(b, kErrOpenParenthesis, kDetailNoParenthesis, name);
        return false;
    }

    // Built-in and user-defined functions look at no slot past their own argument count;
    // hosts and extenders get every slot cleared. (Clearing all 17 records on every call
    // was a noticeable part of a call's time.)
    const int most = sig.ownList ? 0 : sig.required + sig.optional;
    const bool userDefined = id >= KEX_UDFSTART && id < KEX_ADDONSTART;
    const bool external =
        sig.ownList || id == kwOleObject || (id >= KEX_PARENTSTART && !userDefined);
    Value slots[kMaxArgs + 1];
    for (int n = 0; n <= (external ? kMaxArgs : most); ++n) clearValue(&slots[n]);
    if (sig.ownList) // the implementation reads its own list, from just after the `(`
        return builtins::callFunction(b, id, 0, out, slots) && next(b);

    int filled = 0;
    if (!next(b)) return false;
    for (int n = 1; n <= most; ++n) {
        if (isKeyword(b, kwParenClose) && n > sig.required) break;
        if (n > 1 && !next(b)) break; // past the separator
        if (!level1(b, &slots[n])) break;
        filled = n;
        if (n < sig.required && !isKeyword(b, kwComma)) {
            raiseWithDetailMessage(b, kErrArgDelimiter, kDetailMoreParameters);
            break;
        }
    }
    if (!failed(b) && !isKeyword(b, kwParenClose))
        raiseWithDetailMessage(b, kErrArgumentCount, kDetailMissingParenthesis);
    if (failed(b)) {
        releaseSlots(b, slots, filled < most ? filled + 1 : most, false);
        return false;
    }
    for (int n = 1; n <= filled; ++n)
        if (slots[n].flags & KEX_VF_ARRAY) arrayAddRef(b, &slots[n]);
    const bool ok = builtins::callFunction(b, id, filled, out, slots);
    releaseSlots(b, slots, filled, true);
    return ok && next(b);
}

// ---- Functions that take variable names -------------------------------------------------

// Requires `)` as the current token and moves past it.
bool closeNameList(BDS* b) {
    if (!isKeyword(b, kwParenClose)) {
        raiseWithDetailMessage(b, kErrArgumentCount, kDetailMissingParenthesis);
        return false;
    }
    return next(b);
}

// The text of the variable named by the current token (for `*pointer` arguments), or empty.
void pointerTextOf(BDS* b, char* out, std::size_t size) {
    out[0] = '\0';
    uint16_t slot = varLookup(b, b->tok.token);
    if (slot == kNoSlot) return;
    const KexVariable& v = b->vars[slot];
    if (v.flags & KEX_VF_STRING) {
        std::strncpy(out, heapText(b, v.str), size - 1);
        out[size - 1] = '\0';
    }
}

bool dropList(BDS* b, Value* out) {
    if (!next(b)) return false;
    while (!isKeyword(b, kwParenClose)) {
        if (isKeyword(b, kwStar)) {
            if (!next(b)) return false;
            if (b->tok.tokenClass != kTokVariable) return setError(b, kErrDropNotVar), false;
            char pointer[kLineSize];
            pointerTextOf(b, pointer, sizeof pointer);
            varDropByPointer(b, pointer);
        } else if (b->tok.tokenClass == kTokVariable) {
            varDrop(b, b->tok.token);
        } else {
            return setError(b, kErrDropNotVar), false;
        }
        if (!next(b)) return false;
        if (isKeyword(b, kwComma) && !next(b)) return false;
        if (atEnd(b)) break;
    }
    if (!closeNameList(b)) return false;
    valueInitInt(out, 1);
    return true;
}

// VarType / IsDefined / ObjectTypeGet: the argument is a name, `*pointer`, an element, or
// any other expression (which gives -1).
bool typeQuery(BDS* b, int32_t id, Value* out) {
    if (!next(b)) return false;
    int32_t type;
    // ObjectTypeGet: the flags and variant of the variable's value (a borrowed look, never
    // released).
    Value probe = emptyValue();
    if (isKeyword(b, kwStar)) {
        if (!next(b)) return false;
        char pointer[kLineSize];
        if (b->tok.tokenClass == kTokVariable) pointerTextOf(b, pointer, sizeof pointer);
        else pointer[0] = '\0';
        type = varTypeByPointer(b, pointer);
        if (!next(b)) return false;
    } else if (b->tok.tokenClass == kTokVariable) {
        uint16_t slot = varLookup(b, b->tok.token);
        type = varType(b, b->tok.token);
        if (!next(b)) return false;
        if (slot != kNoSlot && (b->vars[slot].flags & KEX_VF_ARRAY) &&
            isKeyword(b, kwBracketOpen)) {
            Value array;
            clearValue(&array);
            if (!varRead(b, slot, &array, kCopyArray)) return false;
            ArrayElement* e = elementReference(b, &array);
            type = e ? static_cast<int32_t>(e->flags & 0xFFFF) : 0;
            if (e && id == kwObjectTypeGet) {
                probe.flags = e->flags;
                std::memcpy(probe.variant, e->variant, sizeof probe.variant);
            }
            valueRelease(b, &array);
            if (failed(b)) return false;
        } else if (slot != kNoSlot && id == kwObjectTypeGet) {
            probe.flags = b->vars[slot].flags;
            std::memcpy(probe.variant, b->vars[slot].variant, sizeof probe.variant);
        }
    } else {
        Value ignored;
        clearValue(&ignored);
        bool ok = level1(b, &ignored);
        valueRelease(b, &ignored);
        if (!ok) return false;
        type = -1;
    }
    if (!closeNameList(b)) return false;
    if (id == kwObjectTypeGet) {
        // The variant type of an automation value; the empty string for anything else.
        if (!(probe.flags & kValueFlags)) return valueInitString(b, out, "");
        return memberHooks().typeName(b, &probe, out);
    }
    valueInitInt(out, id == kwIsDefined ? isDefinedOf(type) : type);
    return true;
}

// PtrGlobalDefine, PtrGlobal, PtrGlobalTest, PtrPersistent and ?makepointer.
bool pointerFunction(BDS* b, int32_t id, Value* out) {
    if (id == kwPtrPersistent) b->tok.persistentName = 1;
    get_token(b);
    b->tok.persistentName = 0;
    if (failed(b)) return false;
    if (b->tok.tokenClass != kTokVariable) {
        if (id == kwMakePointer) setError(b, kErrMakePointerName);
        else raisePointerError(b, kDetailNotVarName);
        return false;
    }
    char name[kLineSize];
    std::strcpy(name, b->tok.token);
    if (!next(b)) return false;

    char pointer[kPointerSize];
    bool ok;
    switch (id) {
    case kwPtrGlobalDefine: ok = ptrGlobalDefine(b, name, pointer, sizeof pointer); break;
    case kwPtrGlobal: ok = ptrGlobal(b, name, pointer, sizeof pointer); break;
    case kwPtrGlobalTest:
        if (!closeNameList(b)) return false;
        valueInitInt(out, ptrGlobalTest(b, name));
        return true;
    case kwPtrPersistent: {
        if (!isKeyword(b, kwComma)) {
            raiseWithDetailMessage(b, kErrArgDelimiter, kDetailMoreParameters);
            return false;
        }
        if (!next(b)) return false;
        Value initial;
        clearValue(&initial);
        ok = level1(b, &initial) && ptrPersistent(b, name, &initial, pointer, sizeof pointer);
        valueRelease(b, &initial);
        break;
    }
    default: { // ?makepointer
        uint16_t slot = varLookup(b, name);
        if (slot == kNoSlot) slot = varCreate(b, name, KEX_VF_INT);
        ok = slot != kNoSlot && makePointer(b, slot, pointer, sizeof pointer);
        break;
    }
    }
    if (!ok || !closeNameList(b)) return false;
    return valueInitString(b, out, pointer);
}

bool nameFunction(BDS* b, Value* out) {
    const int32_t id = b->tok.delim_type;
    if (rowForId(b, id)->cls & KEX_KW_DISABLED) return setError(b, kErrNotAvailable), false;
    char name[40];
    copyShortText(name, b->tok.token, sizeof name);
    if (!next(b)) return false;
    if (!isKeyword(b, kwParenOpen)) {
        raiseWithDetailMessage(b, kErrOpenParenthesis, kDetailNoParenthesis, name);
        return false;
    }
    switch (id) {
    case kwDrop: return dropList(b, out);
    case kwIsDefined:
    case kwVarType:
    case kwObjectTypeGet: return typeQuery(b, id, out);
    default: return pointerFunction(b, id, out);
    }
}

// ---- Automation objects: obj.member(args).member... -----------------------------------------

constexpr uint16_t kErrNotObject = 3131;       // OleExecute: Not a valid OLE object...
constexpr uint16_t kErrMemberTooLong = 3244;   // Ole Object: Property name too long
constexpr uint16_t kErrTooManyMemberArgs = 3247;
constexpr uint16_t kErrPositionalAfterNamed = 3300;
constexpr std::size_t kMemberNameSize = 256;

inline bool isMemberChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Takes the next name of a dotted path (the part up to the next '.') into `name`; `*path` then
// points at the '.' before the following name, or at the end.
bool takeMember(BDS* b, const char** path, char* name) {
    const char* p = *path;
    if (*p == '.') ++p;
    std::size_t n = 0;
    while (*p && *p != '.') {
        if (n + 1 >= kMemberNameSize) return setError(b, kErrMemberTooLong), false;
        name[n++] = *p++;
    }
    name[n] = '\0';
    *path = p;
    if (n == 0) return setError(b, kErrIllegalSyntax), false;
    return true;
}

struct MemberArgs {
    Value slots[kMaxArgs];
    const char* named[kMaxArgs]; // per argument its name, or null for a positional one
    char nameText[kLineSize];    // the names, one after the other (they come from one line)
    std::size_t nameUsed = 0;
    int count = 0;
    bool anyNamed = false;
    MemberArgs() {
        for (Value& v : slots) v = emptyValue();
    }
    void release(BDS* b) {
        for (Value& v : slots) drop(b, &v);
        count = 0;
        anyNamed = false;
        nameUsed = 0;
    }
};

// `name:=` at `p` (after blanks): the argument there is named. Copies the name into `args`,
// sets it as argument `i`'s and returns the length up to the value; 0 when the argument is
// positional.
std::size_t namedArgumentAt(const char* p, MemberArgs* args, int i) {
    const char* s = p;
    while (*s == ' ' || *s == '\t') ++s;
    std::size_t n = 0;
    while (isMemberChar(s[n])) ++n;
    if (n == 0 || n >= kMemberNameSize || (s[0] >= '0' && s[0] <= '9')) return 0;
    const char* q = s + n;
    while (*q == ' ' || *q == '\t') ++q;
    if (q[0] != ':' || q[1] != '=' || args->nameUsed + n + 1 > sizeof args->nameText) return 0;
    char* name = args->nameText + args->nameUsed;
    std::memcpy(name, s, n);
    name[n] = '\0';
    args->nameUsed += n + 1;
    args->named[i] = name;
    return static_cast<std::size_t>(q + 2 - p);
}

// The member list of a call: the current token is `(`; on success it is the closing `)`.
// An argument written `name:=value` is passed by name; named ones come after the positional.
bool memberArguments(BDS* b, MemberArgs* args) {
    args->count = 0;
    args->anyNamed = false;
    args->nameUsed = 0;
    if (charAfterToken(b) == ')') return next(b);
    for (;;) {
        const int i = args->count;
        if (i == kMaxArgs) return setError(b, kErrTooManyMemberArgs), false;
        const std::size_t skip = namedArgumentAt(b->tok.prog, args, i);
        if (skip) {
            b->tok.prog += skip;
            args->anyNamed = true;
        } else if (args->anyNamed) {
            return setError(b, kErrPositionalAfterNamed), false;
        } else {
            args->named[i] = nullptr;
        }
        if (!next(b) || !level1(b, &args->slots[i])) return false;
        ++args->count;
        if (isKeyword(b, kwParenClose)) return true;
        if (!isKeyword(b, kwComma)) {
            raiseWithDetailMessage(b, kErrArgumentCount, kDetailMissingParenthesis);
            return false;
        }
    }
}

// After the `)` of a member call: the names of a chain that goes on (".next.more") right
// after it are moved into `path` and skipped in the line. False when no chain follows.
bool chainAfterCall(BDS* b, char* path, std::size_t size) {
    const char* p = b->tok.prog;
    if (p[0] != '.' || !isMemberChar(p[1]) || (p[1] >= '0' && p[1] <= '9')) return false;
    std::size_t n = 0;
    while (*p == '.' && isMemberChar(p[1]) && n + 2 < size) {
        path[n++] = *p++;
        while (isMemberChar(*p) && n + 1 < size) path[n++] = *p++;
    }
    path[n] = '\0';
    b->tok.prog = const_cast<char*>(p);
    return true;
}

// Calls member `name` (empty: the default member) of `object` with `args`.
bool callMember(BDS* b, const Value& object, const char* name, const MemberArgs& args,
                const Value* assigned, Value* result) {
    const MemberCall call{name, args.count, args.slots, args.anyNamed ? args.named : nullptr,
                          assigned};
    return memberHooks().call(b, &object, call, result);
}

// The element of `view` (an array held by a variable) that the subscripts after the name
// address, read into `out`; the current token is then the `]`.
bool objectElement(BDS* b, const Value& view, Value* out) {
    if (!next(b) || !arrayChecked(b, &view)) return false;
    ArrayPin pin;
    arrayPin(b, &pin, &view);
    ArrayElement* e = arrayElementRefPinned(b, &pin, readSubscript, nullptr);
    const bool ok = e && arrayElementRead(b, e, out);
    arrayUnpin(&pin);
    return ok;
}

// True when the current token is a variable holding an object with an argument list after
// it: `obj(args)` calls the object's default member.
bool defaultMemberAhead(BDS* b) {
    if (b->tok.tokenClass != kTokVariable || charAfterToken(b) != '(') return false;
    const uint16_t slot = tokenSlot(b);
    return slot != kNoSlot && (b->vars[slot].flags & KEX_VF_OBJECT);
}

// An object reference (the current token: the dotted path as written, or a variable holding
// an object with `(` after it). Reads the object from its variable and calls each member in
// turn, each on the object the one before gave; an argument list right after another
// (`obj.Item(1)(2)`, `obj(1)`) calls the default member of what came before. The last
// member's value is the operand, or, when `assignmentAllowed` and `=` follows, the property
// that receives the right side. On success the current token follows the reference.
bool objectReference(BDS* b, Value* out, bool assignmentAllowed) {
    char path[kLineSize];
    std::strncpy(path, b->tok.token, sizeof path - 1);
    path[sizeof path - 1] = '\0';
    const char* p = path;

    // The variable that holds the object.
    char name[kMemberNameSize];
    std::size_t n = 0;
    while (*p && *p != '.' && n + 1 < sizeof name) name[n++] = os::toLowerChar(*p++);
    name[n] = '\0';
    const uint16_t slot = n <= kVarNameSize ? varLookup(b, name) : kNoSlot;
    const uint32_t flags = slot == kNoSlot ? 0 : b->vars[slot].flags;
    Value current = emptyValue();
    bool defaultNext = false; // the next argument list calls the default member
    if ((flags & KEX_VF_VARIANT) && *p == '.') {
        if (!varRead(b, slot, &current)) return false;
    } else if ((flags & KEX_VF_OBJECT) && !*p && charAfterToken(b) == '(') {
        if (!varRead(b, slot, &current)) return false;
        defaultNext = true;
    } else if ((flags & KEX_VF_ARRAY) && !*p && charAfterToken(b) == '[') {
        // list[i].member: the element holds the object; the names follow the `]`, or an
        // argument list for its default member (list[i](args)).
        if (!objectElement(b, arrayView(b->vars[slot]), &current)) return false;
        if (b->tok.prog[0] == '(') {
            defaultNext = true;
        } else if (!chainAfterCall(b, path, sizeof path)) {
            drop(b, &current);
            raiseWithDetail(b, kErrNotObject, "Variable: %s", name);
            return false;
        }
        p = path;
    } else {
        raiseWithDetail(b, kErrNotObject, "Variable: %s", name);
        return false;
    }

    MemberArgs args;
    bool ok = true;
    while (ok) {
        if (defaultNext) {
            name[0] = '\0';
            defaultNext = false;
        } else {
            ok = takeMember(b, &p, name);
            if (!ok) break;
            if (*p) { // a member in the middle of the path: read without arguments
                Value next_ = emptyValue();
                ok = callMember(b, current, name, args, nullptr, &next_);
                drop(b, &current);
                current = next_;
                continue;
            }
        }
        ok = next(b);
        if (ok && isKeyword(b, kwParenOpen)) {
            ok = memberArguments(b, &args);
            const bool chain = ok && chainAfterCall(b, path, sizeof path);
            if (chain || (ok && b->tok.prog[0] == '(')) {
                Value next_ = emptyValue();
                ok = callMember(b, current, name, args, nullptr, &next_);
                args.release(b);
                drop(b, &current);
                current = next_;
                if (chain) p = path;
                else defaultNext = true;
                continue;
            }
            ok = ok && next(b);
        }
        if (!ok) break;
        if (assignmentAllowed && isKeyword(b, kwAssign)) {
            Value assigned = emptyValue();
            ok = next(b) && level1(b, &assigned);
            if (ok && !atEnd(b)) {
                raiseWithDetailMessage(b, kErrPastEnd, kDetailPastEnd);
                ok = false;
            }
            ok = ok && callMember(b, current, name, args, &assigned, nullptr);
            if (ok) *out = assigned;
            else valueRelease(b, &assigned);
        } else {
            ok = callMember(b, current, name, args, nullptr, out);
        }
        break;
    }
    args.release(b);
    drop(b, &current);
    return ok && !failed(b);
}

// ---- Level 10: operands -----------------------------------------------------------------

bool operand(BDS* b, Value* out) {
    // Only the first operand read for a right operand may be borrowed.
    const uint16_t borrowLevel = b->borrowLevel;
    b->borrowLevel = 0;
    switch (b->tok.tokenClass) {
    case kTokInteger:
        valueInitInt(out, textToInt(b->tok.token));
        return next(b);
    case kTokFloat: {
        // A literal beyond the range of a double fails at its own line with 1342, as the
        // same text does when it is converted to a number ("1e400" + 0).
        const double d = std::strtod(b->tok.token, nullptr);
        if (std::isinf(d)) return setError(b, kErrFpTooLarge), false;
        valueInitFloat(out, d);
        return next(b);
    }
    case kTokString:
        return valueInitString(b, out, b->tok.token) && next(b);
    case kTokVariable:
        return variableOperand(b, out, borrowLevel);
    case kTokKeyword:
        break;
    default:
        setError(b, kErrIllegalSyntax);
        return false;
    }

    const int32_t id = b->tok.delim_type;
    if (id == kwOleObject) return objectReference(b, out, false);
    if (id == kwParenOpen) {
        if (!next(b) || !level1(b, out)) return false;
        if (!isKeyword(b, kwParenClose)) return setError(b, kErrParenthesis), false;
        return next(b);
    }
    if (id >= KEX_PARENTSTART) return functionCall(b, out); // host, user-defined, extender
    const KexKeywordRow* row = rowForId(b, id);
    if (!row) return setError(b, kErrIllegalSyntax), false;
    switch (row->cls & KEX_KW_CLASS_MASK) {
    case KEX_KW_CONSTANT:
        return materializeConstant(b, row, out) && next(b);
    case KEX_KW_FUNCTION:
        if (row->cls & KEX_KW_DISABLED) return setError(b, kErrNotAvailable), false;
        return functionCall(b, out);
    case KEX_KW_NAME_FUNC:
        return nameFunction(b, out);
    default:
        setError(b, kErrIllegalSyntax);
        return false;
    }
}

// ---- Level 9: unary operators -----------------------------------------------------------

bool level9(BDS* b, Value* out) {
    if (b->tok.tokenClass != kTokKeyword) return operand(b, out);
    const int32_t op = b->tok.delim_type;
    if (op != kwNot && op != kwTilde && op != kwMinus && op != kwPlus && op != kwAmpersand &&
        op != kwStar)
        return operand(b, out);
    if (!next(b)) return false;

    if (op == kwStar && b->tok.tokenClass == kTokKeyword && b->tok.delim_type == kwOleObject)
        return operand(b, out); // a dereferenced object reference: the bridge's business

    Value inner;
    clearValue(&inner);
    if (!level9(b, &inner)) {
        valueRelease(b, &inner);
        return false;
    }
    bool ok = true;
    if (op == kwAmpersand) {
        if (inner.varIndex >= KEX_FROM_ELEMENT) {
            setError(b, kErrAddressOf);
            ok = false;
        } else {
            char pointer[kPointerSize];
            const uint16_t slot = inner.varIndex;
            valueRelease(b, &inner);
            clearValue(&inner);
            ok = makePointer(b, slot, pointer, sizeof pointer) && valueInitString(b, out, pointer);
        }
        valueRelease(b, &inner);
        return ok;
    }
    if (op == kwStar && (inner.flags & (KEX_VF_STRING | KEX_VF_WIDE)) &&
        !(inner.flags & (KEX_VF_INT | KEX_VF_FLOAT))) {
        ok = dereference(b, &inner, out);
        valueRelease(b, &inner);
        return ok;
    }
    bool isFloat;
    if (!toNumber(b, &inner, &isFloat)) {
        valueRelease(b, &inner);
        return false;
    }
    switch (op) {
    case kwNot: valueInitInt(out, isFloat ? inner.fval == 0.0 : inner.ival == 0); break;
    case kwMinus:
        if (isFloat) valueInitFloat(out, -inner.fval);
        else valueInitInt(out, static_cast<int32_t>(0u - static_cast<uint32_t>(inner.ival)));
        break;
    case kwPlus: *out = inner; break;
    case kwTilde:
        if (isFloat) ok = (setError(b, kErrUnaryOp), false);
        else valueInitInt(out, ~inner.ival);
        break;
    default: // `*` on a number
        setError(b, kErrUnaryOp);
        ok = false;
    }
    return ok;
}

// ---- Binary operators -------------------------------------------------------------------

// The level of the binary operator that is the current token (1 binds least, 8 most), 0 when
// the token is no binary operator. Every level is left-associative.
int binaryLevelOf(const BDS* b) {
    if (b->tok.tokenClass != kTokKeyword) return 0;
    switch (b->tok.delim_type) {
    case kwLogicalAnd: case kwLogicalOr: return 1;
    case kwAmpersand: case kwBar: case kwCaret: return 2;
    case kwEqual: case kwNotEqual: case kwLessGreater: case kwLess: case kwLessEqual:
    case kwGreater: case kwGreaterEqual: return 3;
    case kwColon: return 4;
    case kwShiftLeft: case kwShiftRight: return 5;
    case kwPlus: case kwMinus: return 6;
    case kwStar: case kwSlash: case kwMod: return 7;
    case kwPower: return 8;
    default: return 0;
    }
}

bool combineCompare(BDS* b, Value* left, Value* right, int32_t op) {
    CompareOp cmp;
    switch (op) {
    case kwEqual: cmp = CompareOp::Equal; break;
    case kwNotEqual:
    case kwLessGreater: cmp = CompareOp::NotEqual; break;
    case kwLess: cmp = CompareOp::Less; break;
    case kwLessEqual: cmp = CompareOp::LessEqual; break;
    case kwGreater: cmp = CompareOp::Greater; break;
    default: cmp = CompareOp::GreaterEqual; break;
    }
    return compareValues(b, left, right, cmp);
}

bool combineAt(BDS* b, int level, Value* left, Value* right, int32_t op) {
    if (level == 3) return combineCompare(b, left, right, op);
    if (level == 4) return concatenate(b, left, right);
    return arithmetic(b, left, right, op);
}

// ---- Concatenation onto a variable's own string ---------------------------------------------

// `name : ...` where the variable holds a plain string: its text is read where it lies
// instead of being copied first (the copy of a long string on every `s = s : x` was most of
// the time of building a string piece by piece). The block stays pinned while the right
// operand runs, so nothing the operand does (assigning or dropping the variable) can free it
// under the reader. When the statement is `name = name : operand` and its variable takes the
// result, the operand is appended in the block itself if it has room; the copy made when it
// has none gets room to spare for the next append. Returns -1, having consumed nothing,
// when the shape does not apply.
int concatOntoVariable(BDS* b, Value* out, uint16_t assignedSlot) {
    const uint16_t slot = tokenSlot(b);
    if (slot == kNoSlot) return -1;
    const KexVariable& var = b->vars[slot];
    constexpr uint32_t kNotPlain = KEX_VF_WIDE | KEX_VF_ARRAY | KEX_VF_VARIANT | KEX_VF_OBJECT;
    if (!(var.flags & KEX_VF_STRING) || (var.flags & kNotPlain) || var.str == 0) return -1;
    if (charAfterToken(b) != ':') return -1;
    const uint32_t block = var.str;
    if (!heapPin(b, block)) return -1;

    const bool appendToSelf = assignedSlot == slot && b->appendFrame == b->activeFrame;
    Value right;
    clearValue(&right);
    bool ok = next(b) && next(b) && level5(b, &right);
    if (ok && (right.flags & (KEX_VF_WIDE | KEX_VF_VARIANT))) {
        // A wide operand makes the whole result wide: the general path does that.
        ok = valueInitString(b, out, heapText(b, block)) && concatenate(b, out, &right);
    } else if (ok && !toText(b, &right)) {
        if (!failed(b)) setError(b, kErrNotString);
        ok = false;
    } else if (ok) {
        const char* rightText = heapText(b, right.str);
        // The variable's string keeps its length from its last append: no scan of it.
        const std::size_t ll = heapTextLength(b, block);
        const std::size_t rl = textLength(rightText);
        const KexVariable& now = b->vars[slot];
        const bool inPlace = appendToSelf && atEnd(b) && !b->heap.pinnedFreed &&
                             (now.flags & KEX_VF_STRING) && !(now.flags & kNotPlain) &&
                             now.str == block && ll + rl + 1 <= heapCapacity(b, block);
        if (inPlace) {
            // Nothing is evaluated after this operand: the variable may change now.
            std::memcpy(heapText(b, block) + ll, rightText, rl + 1);
            heapKeepLength(b, block, ll + rl);
            takeString(out, block); // the variable's own string; varAssignTake keeps it
        } else {
            // A copy that the variable takes gets room to spare for its next append.
            const std::size_t spare = appendToSelf ? (ll + rl) / 2 + 32 : 0;
            const uint32_t offset = joinText(b, block, ll, right.str, rl, spare);
            ok = offset != 0;
            if (ok && spare) heapKeepLength(b, offset, ll + rl);
            if (ok) takeString(out, offset);
        }
    }
    valueRelease(b, &right);
    heapUnpin(b);
    if (!ok) return 0;
    // Further `:` operands join the result as usual.
    while (isKeyword(b, kwColon)) {
        if (!next(b)) return 0;
        clearValue(&right);
        ok = level5(b, &right) && concatenate(b, out, &right);
        valueRelease(b, &right);
        if (!ok) return 0;
    }
    return 1;
}

// An expression whose binary operators are all of level `lowest` or above, by precedence
// climbing: an operand, then while the current token is an operator of level `lowest` or
// above, its right side of the next level up combined into the result. This gives the same
// grouping as one function per level, without passing every operand through all of them.
bool expression(BDS* b, Value* out, int lowest) {
    bool started = false;
    if (lowest <= 4) {
        // Only the first concatenation of an assignment's right side may append in place:
        // the slot is taken here, so that no expression inside the operands sees it.
        const uint16_t assignedSlot = b->appendSlot;
        b->appendSlot = kNoSlot;
        if (b->tok.tokenClass == kTokVariable) {
            const int done = concatOntoVariable(b, out, assignedSlot);
            if (done == 0) return false;
            started = done > 0;
        }
    }
    if (!started && !level9(b, out)) return false;
    for (;;) {
        const int level = binaryLevelOf(b);
        if (level == 0 || level < lowest) break;
        const int32_t op = b->tok.delim_type;
        if (!next(b)) return false;
        Value right;
        clearValue(&right);
        b->borrowLevel = static_cast<uint16_t>(level + 1);
        const bool ok = expression(b, &right, level + 1) && combineAt(b, level, out, &right, op);
        b->borrowLevel = 0;
        valueRelease(b, &right);
        if (!ok) return false;
    }
    // A single `=` where a comparison could stand: the script meant `==`.
    if (lowest <= 3 && isKeyword(b, kwAssign)) {
        raiseWithDetailMessage(b, kErrAssignment, kDetailUseEquals);
        return false;
    }
    return true;
}

bool level1(BDS* b, Value* out) { return expression(b, out, 1); }
bool level5(BDS* b, Value* out) { return expression(b, out, 5); }

// ---- Assignment -------------------------------------------------------------------------

// The character after the group that opens at `p` (`open` ... `close`, nested groups and
// quoted text skipped), or nullptr when the line ends before the group closes.
const char* afterBracketedGroup(const char* p, char open, char close) {
    int depth = 0;
    char quote = 0;
    for (; *p; ++p) {
        const char c = *p;
        if (quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (c == '"' || c == '\'' || c == '`') quote = c;
        else if (c == open) ++depth;
        else if (c == close && --depth == 0) return p + 1;
    }
    return nullptr;
}

// True when the rest of the line, from `p` (just after the variable name), is a bracketed
// subscript list followed by a single `=`.
bool elementAssignmentAhead(const char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    if (*p != '[') return false;
    p = afterBracketedGroup(p, '[', ']');
    if (!p) return false;
    while (*p == ' ' || *p == '\t') ++p;
    return p[0] == '=' && p[1] != '=';
}

// True when the rest of the line, from `p` (just after an object reference), is made of
// subscripts, argument lists and further member names (list[1].a(2).b) and then a single `=`.
bool memberAssignmentAhead(const char* p) {
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (*p == '.' && isMemberChar(p[1])) {
            ++p;
            while (isMemberChar(*p)) ++p;
            continue;
        }
        if (*p != '(' && *p != '[') break;
        p = afterBracketedGroup(p, *p, *p == '(' ? ')' : ']');
        if (!p) return false;
    }
    return p[0] == '=' && p[1] != '=';
}

// Reads the right-hand side after `=`, evaluates it and stores the result.
bool storeRightSide(BDS* b, Value* result, uint16_t slot, ArrayElement* element,
                    bool takeResult, const ArrayPin* pin) {
    if (!next(b)) return false;
    // The variable takes a statement's result: `name = name : x` may append in place.
    if (takeResult && !element) {
        b->appendSlot = slot;
        b->appendFrame = b->activeFrame;
    }
    const bool evaluated = level1(b, result);
    b->appendSlot = kNoSlot;
    if (!evaluated) return false;
    if (!atEnd(b)) {
        raiseWithDetailMessage(b, kErrPastEnd, kDetailPastEnd);
        return false;
    }
    if (element) {
        if (result->flags & KEX_VF_ARRAY) return setError(b, kErrEmbeddedArray), false;
        return pin ? arrayElementStorePinned(b, pin, element, result)
                   : arrayElementStore(b, element, result);
    }
    // A statement's own value is read by no one: the variable takes its strings over.
    return takeResult ? varAssignTake(b, slot, result) : varAssign(b, slot, result);
}

// Evaluates the right-hand side after `=` and stores it in slot `slot` of the active frame
// (or in element `element` when given). While the right side runs, the target is the
// assignment in progress, which Drop leaves alone; once stored it is an ordinary variable
// again (the enclosing assignment, if any, is in progress once more).
bool assignRightSide(BDS* b, Value* result, uint16_t slot, ArrayElement* element,
                     bool takeResult, const ArrayPin* pin = nullptr) {
    const uint16_t previousSlot = b->assignSlot, previousFrame = b->assignFrame;
    b->assignSlot = slot;
    b->assignFrame = b->activeFrame;
    const bool ok = storeRightSide(b, result, slot, element, takeResult, pin);
    b->assignSlot = previousSlot;
    b->assignFrame = previousFrame;
    return ok;
}

// `*pointer = ...` and `*pointer[i] = ...`: the current token is the pointer variable's name
// (captured by the tokenizer). The pointer is followed first, so that a pointer that is not one
// (3813) or whose frame has gone (3814) stops the statement before anything is evaluated or
// stored. Everything the statement itself names - subscripts and the right side - belongs to
// the frame that runs it and is evaluated there; only the store happens in the pointer's frame.
// While the right side runs, the target (its slot in the pointer's frame) is the assignment in
// progress, so that Drop through another pointer leaves it alone.
int32_t pointerAssignment(BDS* b, Value* result, bool assignmentAllowed, bool takeResult) {
    char pointer[kLineSize];
    pointer[0] = '\0';
    // `*list[i] = ...` where `list` is an array of the running frame: its element holds the
    // pointer, and the subscripts are read here; the current token is then the one after `]`.
    bool subscripted = false;
    const uint16_t pointerSlot = tokenSlot(b);
    if (pointerSlot != kNoSlot && (b->vars[pointerSlot].flags & KEX_VF_ARRAY) &&
        charAfterToken(b) == '[') {
        const Value view = arrayView(b->vars[pointerSlot]);
        Value element;
        clearValue(&element);
        bool ok = next(b) && elementOperand(b, &view, &element);
        if (ok && (element.flags & KEX_VF_STRING)) {
            std::strncpy(pointer, heapText(b, element.str), sizeof pointer - 1);
            pointer[sizeof pointer - 1] = '\0';
        }
        valueRelease(b, &element);
        if (!ok) return false;
        subscripted = true;
    } else {
        pointerTextOf(b, pointer, sizeof pointer);
    }
    const uint16_t home = b->activeFrame;
    uint16_t frame, slot;
    if (!followPointer(b, pointer, &frame, &slot, true)) {
        if (!failed(b)) setError(b, kErrNotPointer);
        return false;
    }
    const KexVariable& target = b->vars[slot];
    const bool elementTarget = !subscripted && (target.flags & KEX_VF_ARRAY) &&
                               elementAssignmentAhead(b->tok.prog);
    const Value array = elementTarget ? arrayView(target) : emptyValue();
    if (!switchFrameBack(b, home)) return false;

    const uint16_t previousSlot = b->assignSlot, previousFrame = b->assignFrame;
    b->assignSlot = slot;
    b->assignFrame = frame;
    bool ok;
    if (elementTarget) {
        // The array stays pinned from the `[` to the store, whatever the subscripts and the
        // right side do to the variable that holds it.
        ok = next(b) && arrayChecked(b, &array);
        ArrayPin pin;
        if (ok) arrayPin(b, &pin, &array);
        ArrayElement* element = ok ? pinnedElementReference(b, &pin) : nullptr;
        ok = element != nullptr;
        if (ok && !isKeyword(b, kwAssign)) ok = (setError(b, kErrIllegalSyntax), false);
        if (ok && !assignmentAllowed) {
            raiseWithDetailMessage(b, kErrAssignment, kDetailUseEquals);
            ok = false;
        }
        if (ok) ok = storeRightSide(b, result, slot, element, false, &pin);
        arrayUnpin(&pin); // may free the array when the right side dropped its variable
    } else {
        char name[kVarNameSize + 2];
        copyShortText(name, b->tok.token, sizeof name);
        const uint16_t nameSlot = b->tok.varSlot;
        ok = subscripted || next(b);
        if (ok && subscripted && !isKeyword(b, kwAssign)) {
            setError(b, kErrIllegalSyntax);
            ok = false;
        } else if (ok && !isKeyword(b, kwAssign)) {
            // Not an assignment: the name is read again as the start of an expression.
            b->assignSlot = previousSlot;
            b->assignFrame = previousFrame;
            putback(b);
            b->tok.tokenClass = kTokVariable;
            b->tok.varSlot = nameSlot;
            std::strcpy(b->tok.token, name);
            return level1(b, result);
        }
        if (ok && !assignmentAllowed) {
            raiseWithDetailMessage(b, kErrAssignment, kDetailUseEquals);
            ok = false;
        }
        // The right side, in the running frame; the result is then stored in the pointer's.
        ok = ok && next(b) && level1(b, result);
        if (ok && !atEnd(b)) {
            raiseWithDetailMessage(b, kErrPastEnd, kDetailPastEnd);
            ok = false;
        }
        if (ok && switchFrame(b, frame)) {
            ok = takeResult ? varAssignTake(b, slot, result) : varAssign(b, slot, result);
            if (!switchFrameBack(b, home)) ok = false;
        } else {
            ok = false;
        }
    }
    b->assignSlot = previousSlot;
    b->assignFrame = previousFrame;
    return ok;
}

int32_t topLevel(BDS* b, Value* result, bool assignmentAllowed, bool throughPointer,
                 bool takeResult) {
    if (b->tok.tokenClass == kTokKeyword && b->tok.delim_type == kwOleObject &&
        assignmentAllowed && !throughPointer && memberAssignmentAhead(b->tok.prog))
        return objectReference(b, result, true); // `obj.member = value` assigns a property
    if (b->tok.tokenClass != kTokVariable) return level1(b, result);
    if (throughPointer) return pointerAssignment(b, result, assignmentAllowed, takeResult);
    if (assignmentAllowed && defaultMemberAhead(b) && memberAssignmentAhead(b->tok.prog))
        return objectReference(b, result, true); // `obj(args) = value`: the default property

    const uint16_t slot = tokenSlot(b);
    if (slot == kNoSlot) return setError(b, kErrUndefinedVar), false;

    const KexVariable& var = b->vars[slot];
    if ((var.flags & KEX_VF_ARRAY) && elementAssignmentAhead(b->tok.prog)) {
        // The variable's array is pinned from the `[` to the store, whatever the subscripts
        // and the right side do to the variable.
        const Value array = arrayView(var);
        bool ok = next(b);
        if (ok && !isKeyword(b, kwBracketOpen)) {
            setError(b, kErrNeedsSubscripts);
            ok = false;
        }
        ArrayPin pin;
        if (ok && !arrayChecked(b, &array)) ok = false;
        if (ok) arrayPin(b, &pin, &array);
        ArrayElement* element = ok ? pinnedElementReference(b, &pin) : nullptr;
        ok = element != nullptr;
        if (ok && !isKeyword(b, kwAssign)) ok = (setError(b, kErrIllegalSyntax), false);
        if (ok && !assignmentAllowed) {
            raiseWithDetailMessage(b, kErrAssignment, kDetailUseEquals);
            ok = false;
        }
        if (ok) ok = assignRightSide(b, result, slot, element, false, &pin);
        arrayUnpin(&pin); // may free the array when the right side dropped its variable
        return ok;
    }

    // Remember the name token so that it can be read again as an operand.
    char name[kVarNameSize + 2];
    copyShortText(name, b->tok.token, sizeof name);
    const uint16_t nameSlot = b->tok.varSlot;
    if (!next(b)) return false;
    if (isKeyword(b, kwAssign)) {
        if (!assignmentAllowed) {
            raiseWithDetailMessage(b, kErrAssignment, kDetailUseEquals);
            return false;
        }
        return assignRightSide(b, result, slot, nullptr, takeResult);
    }
    putback(b);
    b->tok.tokenClass = kTokVariable;
    b->tok.varSlot = nameSlot;
    std::strcpy(b->tok.token, name);
    return level1(b, result);
}

} // namespace

int32_t ProcessSubExpression(BDS* bds, Value* result, int32_t assignmentAllowed,
                             int32_t throughPointer, Handle runningBuffer) {
    (void)runningBuffer; // the error machinery finds the failing line through the instance
    topLevel(bds, result, assignmentAllowed != 0, throughPointer != 0, false);
    return failed(bds) ? 0 : 1;
}

int32_t evaluateStatement(BDS* bds, Value* result, int32_t throughPointer, Handle runningBuffer) {
    (void)runningBuffer;
    topLevel(bds, result, true, throughPointer != 0, true);
    return failed(bds) ? 0 : 1;
}

bool evaluateExpression(BDS* bds, Value* result) { return level1(bds, result) && !failed(bds); }

} // namespace kex::core
