// kexcore/core/arrays.cpp - array blocks: creation, references and release, element
// addressing, element values and their display text.
#include "arrays.h"

#include <cstdlib>
#include <cstring>

#include "number_text.h"
#include "os.h"
#include "string_heap.h"

namespace kex::core {

namespace {

// Locks above this stay free so that the system's counter never saturates (a saturated
// counter no longer goes down, which would keep the block alive or break the count).
constexpr unsigned kLockCeiling = 200;
// Variant type bit that marks an automation array inside a VARIANT record.
constexpr uint16_t kVtArray = 0x2000;
constexpr uint32_t kElementKinds =
    KEX_VF_INT | KEX_VF_STRING | KEX_VF_FLOAT | KEX_VF_WIDE | KEX_VF_VARIANT | KEX_VF_OBJECT;
// Kinds that own something beyond the record's bytes: heap strings and variants.
constexpr uint32_t kOwningKinds = KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT;

void* blockHandle(const ArrayHeader* a) { return a ? os::globalHandle(a) : nullptr; }

// The thread's innermost pin sits in a thread-local slot; each pin links to the next one out.
// (The system's slots are far cheaper than the compiler's emulated thread-local variables.)
// The slot is taken when the library is loaded and given back when it is unloaded.
struct PinSlot {
    const uint32_t index = os::tlsAlloc();
    PinSlot() = default;
    PinSlot(const PinSlot&) = delete;
    PinSlot& operator=(const PinSlot&) = delete;
    ~PinSlot() { os::tlsFree(index); }
};
const PinSlot kPinSlot;

inline ArrayPin* innermostPin() {
    return static_cast<ArrayPin*>(os::tlsGet(kPinSlot.index));
}

void addBlockRef(ArrayHeader* a) {
    void* handle = blockHandle(a);
    if (!handle) return;
    if (a->extraRefs > 0 || os::globalLockCount(handle) >= kLockCeiling) {
        ++a->extraRefs;
        return;
    }
    os::globalLock(handle);
}

// A reference of `a` is about to be given back: every pin of `a` that holds none yet takes
// one now, so that the release decides as it would with the access's reference held.
void pinsTakeReferences(ArrayHeader* a) {
    for (ArrayPin* p = innermostPin(); p; p = p->outer) {
        if (p->array == a && !p->real) {
            addBlockRef(a);
            p->real = true;
        }
    }
}

void destroy(BDS* bds, ArrayHeader* a) {
    // Only a forced release reaches a pinned array (a pin holds a reference before any
    // release): the access in progress learns that its array is gone.
    for (ArrayPin* p = innermostPin(); p; p = p->outer) {
        if (p->array == a) {
            p->array = nullptr;
            p->real = false;
        }
    }
    void* handle = blockHandle(a);
    if (a->elements != 0 && a->count != 0) {
        // Only elements that own strings or a variant need work; the block goes anyway.
        ArrayElement* e = arrayElements(a);
        for (uint32_t i = 0; i < a->count; ++i)
            if (e[i].flags & kOwningKinds) arrayElementClear(bds, e + i);
    }
    // Variables of the active table that still name this block lose the reference, so that
    // they report 1637 instead of reaching freed memory.
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
    if (bds && bds->vars) {
        for (uint16_t slot = 0; slot < bds->varCount; ++slot) {
            KexVariable& var = bds->vars[slot];
            if ((var.flags & KEX_VF_ARRAY) && var.str == address) var.str = 0;
        }
    }
    if (!handle) return;
    for (unsigned guard = 0; guard < 256 && os::globalLockCount(handle) > 0; ++guard) {
        if (!os::globalUnlock(handle)) break;
    }
    os::globalFree(handle);
}

void dropReference(Value* v) {
    v->flags &= ~KEX_VF_ARRAY;
    v->str = 0;
}

} // namespace

// ---- References -------------------------------------------------------------------------

void arrayAddRef(BDS*, const Value* v) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) return;
    ArrayHeader* a = arrayOf(v);
    if (a) addBlockRef(a);
}

uint32_t arrayRefCount(const Value* v) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) return 0;
    ArrayHeader* a = arrayOf(v);
    void* handle = blockHandle(a);
    if (!handle) return 0;
    unsigned locks = os::globalLockCount(handle);
    return (locks > 0 ? locks - 1 : 0) + a->extraRefs;
}

void arrayRelease(BDS* bds, Value* v) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) return;
    ArrayHeader* a = arrayOf(v);
    dropReference(v);
    if (!a) return;
    pinsTakeReferences(a);
    void* handle = blockHandle(a);
    if (!handle) return;
    if (a->extraRefs > 0) {
        --a->extraRefs;
        return;
    }
    if (os::globalLockCount(handle) >= 3) {
        os::globalUnlock(handle);
        return;
    }
    destroy(bds, a);
}

void arrayReleaseForced(BDS* bds, Value* v) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) return;
    ArrayHeader* a = arrayOf(v);
    dropReference(v);
    if (blockHandle(a)) destroy(bds, a);
}

// ---- Pins -------------------------------------------------------------------------------

void arrayPin(BDS* bds, ArrayPin* pin, const Value* v) {
    if (pin->pinned || pin->array) arrayUnpin(pin);
    pin->bds = bds;
    pin->array = arrayOf(v);
    pin->real = false;
    pin->pinned = true;
    pin->outer = innermostPin();
    if (!os::tlsSet(kPinSlot.index, pin)) {
        // No thread slot: the access holds a real reference instead.
        pin->outer = nullptr;
        pin->pinned = false;
        addBlockRef(pin->array);
        pin->real = true;
    }
}

void arrayUnpin(ArrayPin* pin) {
    if (pin->pinned) {
        // Pins end innermost first, so this one is the head of the list; the walk only guards
        // the list against an owner that ends them in another order.
        ArrayPin* head = innermostPin();
        if (head == pin) {
            os::tlsSet(kPinSlot.index, pin->outer);
        } else {
            for (ArrayPin* p = head; p; p = p->outer) {
                if (p->outer == pin) {
                    p->outer = pin->outer;
                    break;
                }
            }
        }
        pin->pinned = false;
    }
    ArrayHeader* a = pin->array;
    const bool real = pin->real;
    pin->array = nullptr;
    pin->real = false;
    if (a && real) {
        Value holder{};
        holder.flags = KEX_VF_ARRAY;
        holder.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
        arrayRelease(pin->bds, &holder);
    }
}

ArrayPin::~ArrayPin() { arrayUnpin(this); }

// ---- Creation ---------------------------------------------------------------------------

int32_t createMyArray(BDS* bds, Value* result, int32_t d1, int32_t d2, int32_t d3, int32_t d4,
                      int32_t d5, uint8_t creation, int32_t given) {
    int32_t sizes[kMaxDims] = {d1, d2, d3, d4, d5};
    if (given < 0) given = 0;
    for (int i = given; i < kMaxDims; ++i) sizes[i] = 0;

    int dimCount = 0;
    double product = 1.0;
    for (int i = 0; i < kMaxDims; ++i) {
        if (sizes[i] < 0) {
            setError(bds, kErrDimInvalid);
            return -1;
        }
        if (sizes[i] == 0) continue;
        if (dimCount != i) {
            setError(bds, kErrDimZeroThenNonZero);
            return -1;
        }
        ++dimCount;
        product *= sizes[i];
    }
    const double count = dimCount ? product : 0.0;
    // The limit is checked in floating point before anything is allocated, so that a product
    // that wraps in 32 bits cannot slip through.
    if (44.0 * count + 40.0 >= 4e9) {
        setError(bds, kErrTooLarge);
        return -1;
    }
    const uint32_t n = static_cast<uint32_t>(count);
    const uint32_t bytes = 40u + 44u * n;

    void* handle = os::globalAlloc(bytes, true);
    if (!handle) {
        setError(bds, kErrDimAlloc);
        return -1;
    }
    // Base lock (kept for the block's life) and the lock of the reference in `result`.
    auto* a = static_cast<ArrayHeader*>(os::globalLock(handle));
    if (!a || !os::globalLock(handle)) {
        if (a) os::globalUnlock(handle);
        os::globalFree(handle);
        setError(bds, kErrDimAlloc);
        return -1;
    }
    std::memset(a, 0, sizeof(ArrayHeader));
    for (int i = 0; i < dimCount; ++i) a->dims[i] = sizes[i];
    a->dimCount = static_cast<uint8_t>(dimCount);
    a->creation = creation;
    a->elements = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arrayElements(a)));
    a->count = n;
    a->areaBytes = 44u * n;

    std::memset(result, 0, sizeof(Value));
    result->flags = KEX_VF_ARRAY;
    result->str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(a));
    result->varIndex = KEX_NO_VARIABLE;
    result->frame = KEX_NO_VARIABLE;
    return dimCount ? 1 : 0;
}

// ---- Elements ---------------------------------------------------------------------------

void arrayElementClear(BDS* bds, ArrayElement* e) {
    if (e->str && (e->flags & KEX_VF_STRING)) heapFree(bds, e->str);
    if (e->wstr && (e->flags & KEX_VF_WIDE)) heapFree(bds, e->wstr);
    if (e->flags & KEX_VF_VARIANT) os::variantClear(e->variant);
    std::memset(e, 0, sizeof(ArrayElement));
}

namespace {

// The block of an array value when it is sound, else nullptr; sets no error.
ArrayHeader* soundBlock(const Value* v) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) return nullptr;
    ArrayHeader* a = arrayOf(v);
    if (!a || a->dimCount > kMaxDims) return nullptr;
    if (a->dimCount == 0) return a;
    uint64_t product = 1;
    for (int i = 0; i < a->dimCount; ++i) {
        if (a->dims[i] <= 0) return nullptr;
        product *= static_cast<uint64_t>(a->dims[i]);
        if (product > 0xFFFFFFFFull) return nullptr;
    }
    if (product != a->count || a->areaBytes != 44ull * a->count) return nullptr;
    return a;
}

bool elementAreaOk(ArrayHeader* a) {
    return a->elements != 0 &&
           a->elements == static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arrayElements(a)));
}

uint32_t rowMajor(const ArrayHeader* a, const int32_t* s) {
    uint32_t index = 0;
    for (int i = 0; i < a->dimCount; ++i)
        index = index * static_cast<uint32_t>(a->dims[i]) + static_cast<uint32_t>(s[i]);
    return index;
}

bool isBlank(char c, char delimiter) { return c == ' ' || (c == '\t' && delimiter != '\t'); }

} // namespace

ArrayHeader* arrayChecked(BDS* bds, const Value* v, uint16_t notArrayError) {
    if (!v || !(v->flags & KEX_VF_ARRAY)) {
        setError(bds, notArrayError);
        return nullptr;
    }
    ArrayHeader* a = soundBlock(v);
    if (!a) setError(bds, kErrArrayData);
    return a;
}

bool arrayHasElements(BDS* bds, ArrayHeader* a) {
    if (a->dimCount == 0) {
        setError(bds, kErrEmpty);
        return false;
    }
    if (!elementAreaOk(a)) {
        setError(bds, kErrArrayData);
        return false;
    }
    return true;
}

ArrayElement* arrayElementAt(BDS* bds, const Value* arr, const int32_t* s, int given) {
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a || !arrayHasElements(bds, a)) return nullptr;
    const int checked = given < a->dimCount ? given : a->dimCount;
    for (int i = 0; i < checked; ++i) {
        if (s[i] < 0 || s[i] >= a->dims[i]) {
            setError(bds, kErrOutOfBounds);
            return nullptr;
        }
    }
    if (given != a->dimCount) {
        setError(bds, kErrWrongDimCount);
        return nullptr;
    }
    const uint32_t index = rowMajor(a, s);
    if (index >= a->count) {
        setError(bds, kErrOutOfBounds);
        return nullptr;
    }
    return arrayElements(a) + index;
}

ArrayElement* arrayElementRefPinned(BDS* bds, const ArrayPin* pin, SubscriptReader read,
                                    void* context) {
    ArrayHeader* a = pin->array;
    if (!a) {
        setError(bds, kErrArrayData);
        return nullptr;
    }
    if (!arrayHasElements(bds, a)) return nullptr;
    if (!read) {
        setError(bds, kErrArrayData);
        return nullptr;
    }
    // The shape of a live array never changes; the pin keeps it live while subscripts run.
    const int dims = a->dimCount;
    int32_t sizes[kMaxDims];
    for (int d = 0; d < dims; ++d) sizes[d] = a->dims[d];

    uint32_t index = 0;
    int given = 0;
    char terminator = 0;
    for (int d = 0; d < dims; ++d) {
        Value sub;
        valueInitInt(&sub, 0);
        terminator = 0;
        if (!read(bds, context, &sub, &terminator) || failed(bds)) {
            if (!failed(bds)) setError(bds, kErrSubscriptSyntax);
            valueRelease(bds, &sub);
            return nullptr;
        }
        uint16_t error = 0;
        if (terminator != ',' && terminator != ']') error = kErrSubscriptSyntax;
        else if (!(sub.flags & KEX_VF_INT) && !toInteger(bds, &sub, true))
            error = failed(bds) ? 0 : kErrSubscriptNotNumber;
        else if (sub.ival < 0 || sub.ival >= sizes[d]) error = kErrOutOfBounds;
        const int32_t subscript = sub.ival;
        if (sub.flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT | KEX_VF_ARRAY))
            valueRelease(bds, &sub);
        if (error || failed(bds)) {
            if (error) setError(bds, error);
            return nullptr;
        }
        index = index * static_cast<uint32_t>(sizes[d]) + static_cast<uint32_t>(subscript);
        ++given;
        if (terminator == ']') break;
    }
    uint16_t error = 0;
    if (given != dims) error = kErrWrongDimCount;
    else if (terminator != ']') error = kErrSubscriptSyntax;
    else if (!arrayPinHeld(pin)) error = kErrArrayData; // destroyed by a forced release
    else if (index >= a->count) error = kErrOutOfBounds;
    if (error) {
        setError(bds, error);
        return nullptr;
    }
    return arrayElements(a) + index;
}

ArrayElement* arrayElementRef(BDS* bds, const Value* arr, SubscriptReader read, void* context) {
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a || !arrayHasElements(bds, a)) return nullptr;
    ArrayPin pin;
    arrayPin(bds, &pin, arr);
    ArrayElement* e = arrayElementRefPinned(bds, &pin, read, context);
    // When the subscripts gave back references of the array, the pin may be all that holds
    // it now, and the element would go with it.
    if (e && pin.real) {
        Value view{};
        view.flags = KEX_VF_ARRAY;
        view.str = arr->str;
        if (arrayRefCount(&view) < 2) {
            setError(bds, kErrArrayData);
            e = nullptr;
        }
    }
    arrayUnpin(&pin);
    return e;
}

namespace {

// Builds in `dst` a copy of the representations of `src` (44-byte value part) with new heap
// strings and a copied variant; on failure nothing is left allocated.
template <typename Src>
bool copyValuePart(BDS* bds, ArrayElement* dst, const Src* src) {
    std::memset(dst, 0, sizeof(ArrayElement));
    const uint32_t kinds =
        KEX_VF_INT | KEX_VF_STRING | KEX_VF_FLOAT | KEX_VF_WIDE | KEX_VF_VARIANT | KEX_VF_OBJECT;
    dst->flags = src->flags & kinds;
    dst->ival = src->ival;
    dst->fval = src->fval;
    if (dst->flags & KEX_VF_STRING) {
        dst->str = heapNewString(bds, src->str ? heapText(bds, src->str) : "");
        if (!dst->str) return false;
    }
    if (dst->flags & KEX_VF_WIDE) {
        dst->wstr = heapNewWide(bds, src->wstr ? heapWide(bds, src->wstr) : u"");
        if (!dst->wstr) {
            if (dst->str) heapFree(bds, dst->str);
            return false;
        }
    }
    if (dst->flags & KEX_VF_VARIANT) {
        if (!os::variantCopy(dst->variant, src->variant)) {
            if (dst->str) heapFree(bds, dst->str);
            if (dst->wstr) heapFree(bds, dst->wstr);
            setError(bds, 3732); // Variable could not be converted to a variant
            return false;
        }
    }
    return true;
}

} // namespace

namespace {

// A number (or nothing that needs owning) goes over as its integer, float and kind flags;
// the other fields are those of a fresh copy (zero).
void copyPlainPart(ValuePart* dst, const ValuePart* src) {
    std::memset(dst->variant, 0, sizeof dst->variant);
    dst->fval = src->fval;
    dst->ival = src->ival;
    dst->flags = src->flags & kElementKinds;
    dst->str = 0;
    dst->wstr = 0;
    dst->spare = 0;
}

} // namespace

bool arrayElementRead(BDS* bds, const ArrayElement* e, Value* out) {
    out->element = 0;
    out->varIndex = KEX_NO_VARIABLE;
    out->frame = KEX_NO_VARIABLE;
    if (!e || e->flags == 0) {
        std::memset(out, 0, sizeof(ValuePart));
        setError(bds, kErrUninitElement);
        return false;
    }
    if (e->flags & kOwningKinds) {
        if (!copyValuePart(bds, partOf(out), e)) {
            std::memset(out, 0, sizeof(ValuePart));
            return false;
        }
    } else {
        copyPlainPart(partOf(out), e);
    }
    out->element = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e));
    out->varIndex = KEX_FROM_ELEMENT;
    return true;
}

bool arrayElementStore(BDS* bds, ArrayElement* e, const Value* v) {
    if (v->flags & KEX_VF_ARRAY) {
        setError(bds, kErrEmbedded);
        return false;
    }
    if (!(v->flags & kOwningKinds) && !(e->flags & kOwningKinds)) {
        // Number over number: nothing to allocate or to free.
        copyPlainPart(e, partOf(v));
        return true;
    }
    // Copy first, then release: `v` may hold the element's own value.
    ArrayElement copy;
    if (!copyValuePart(bds, &copy, v)) return false;
    arrayElementClear(bds, e);
    std::memcpy(e, &copy, sizeof(ArrayElement));
    return true;
}

bool arrayElementStorePinned(BDS* bds, const ArrayPin* pin, ArrayElement* e, const Value* v) {
    if (!arrayPinHeld(pin)) {
        setError(bds, kErrArrayData);
        return false;
    }
    return arrayElementStore(bds, e, v);
}

namespace {

// Writes `text` (length n) cut to `limit` bytes including the NUL.
void putText(char* out, uint32_t limit, const char* text, std::size_t n) {
    if (limit == 0) return;
    if (n > limit - 1) n = limit - 1;
    std::memcpy(out, text, n);
    out[n] = 0;
}

} // namespace

bool arrayElementText(BDS* bds, const Value* arr, const char* subscripts, char* out,
                      uint32_t limit) {
    if (!out || limit == 0 || !subscripts) return false;
    out[0] = 0;
    ArrayHeader* a = soundBlock(arr);
    if (!a || a->dimCount == 0 || !elementAreaOk(a)) return false;

    int32_t s[kMaxDims] = {};
    int given = 0;
    const char* p = subscripts;
    for (;;) {
        while (isBlank(*p, 0)) ++p;
        int digits = 0;
        int64_t n = 0;
        while (*p >= '0' && *p <= '9') {
            if (++digits > 20) return false;
            if (n <= 0x7FFFFFFF) n = n * 10 + (*p - '0');
            ++p;
        }
        if (digits == 0 || given == a->dimCount) return false;
        if (n >= a->dims[given]) return false;
        s[given++] = static_cast<int32_t>(n);
        while (isBlank(*p, 0)) ++p;
        if (*p == ',') {
            ++p;
            continue;
        }
        if (*p == 0) break;
        return false;
    }
    if (given != a->dimCount) return false;
    const uint32_t index = rowMajor(a, s);
    if (index >= a->count) return false;
    const ArrayElement* e = arrayElements(a) + index;

    char number[64];
    if ((e->flags & KEX_VF_STRING) && e->str) {
        const char* text = heapText(bds, e->str);
        putText(out, limit, text, std::strlen(text));
    } else if (e->flags & KEX_VF_INT) {
        putText(out, limit, number, static_cast<std::size_t>(intToText(e->ival, 10, number)));
    } else if (e->flags & KEX_VF_FLOAT) {
        if (floatToText(e->fval, bds->decimals, number, sizeof number))
            putText(out, limit, number, std::strlen(number));
    } else if ((e->flags & KEX_VF_WIDE) && e->wstr) {
        // A wide element shows in the run's code page, cut to the buffer.
        const char16_t* wide = heapWide(bds, e->wstr);
        const int need = os::wideToMultiByte(bds->codePage, wide, -1, nullptr, 0);
        char* text = need > 0 ? static_cast<char*>(std::malloc(static_cast<std::size_t>(need)))
                              : nullptr;
        if (text && os::wideToMultiByte(bds->codePage, wide, -1, text, need) > 0) {
            text[need - 1] = 0;
            putText(out, limit, text, std::strlen(text));
        }
        std::free(text);
    }
    return true;
}

// ---- Built-in operations ----------------------------------------------------------------

bool arrDimension(BDS* bds, Value* result, const int32_t dims[5], int given) {
    if (given > kMaxDims) given = kMaxDims;
    return createMyArray(bds, result, dims[0], dims[1], dims[2], dims[3], dims[4], 0, given) >= 0;
}

bool arrInfo(BDS* bds, Value* result, const Value* arr, int32_t request) {
    valueInitInt(result, 0);
    const bool isArray = (arr->flags & KEX_VF_ARRAY) != 0;
    if (!isArray && (arr->flags & KEX_VF_VARIANT)) {
        uint16_t vt;
        std::memcpy(&vt, arr->variant, sizeof vt);
        if (vt & kVtArray) {
            if (request < -1 || request > 6) {
                setError(bds, kErrInfoRequest);
                return false;
            }
            int32_t answer = 0;
            if (!os::safeArrayInfo(arr->variant, request, &answer)) {
                setError(bds, kErrArrayData);
                return false;
            }
            result->ival = answer;
            return true;
        }
    }
    if (request == -1) {
        result->ival = isArray ? 1 : 0;
        return true;
    }
    if (!isArray) {
        setError(bds, kErrNotArray);
        return false;
    }
    if (request < -1 || request > 6) {
        setError(bds, kErrInfoRequest);
        return false;
    }
    ArrayHeader* a = arrayChecked(bds, arr, kErrNotArray);
    if (!a) return false;
    if (request == 0) result->ival = a->dimCount;
    else if (request == 6) result->ival = static_cast<int32_t>(a->count);
    else result->ival = a->dims[request - 1];
    return true;
}

bool arrInitialize(BDS* bds, Value* result, const Value* arr, const Value* value) {
    valueInitInt(result, 0);
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a) return false;
    // The value's kind decides the elements' kind: integer before float before text.
    const uint32_t f = value->flags;
    ArrayElement proto{};
    if (f & (KEX_VF_ARRAY | KEX_VF_VARIANT | KEX_VF_NAMEONLY)) {
        proto.flags = 0;
    } else if (f & KEX_VF_INT) {
        proto.flags = KEX_VF_INT;
        proto.ival = value->ival;
    } else if (f & KEX_VF_FLOAT) {
        proto.flags = KEX_VF_FLOAT;
        proto.fval = value->fval;
    } else if (f & KEX_VF_WIDE) {
        proto.flags = f & (KEX_VF_WIDE | KEX_VF_STRING);
        proto.str = value->str;
        proto.wstr = value->wstr;
    } else if (f & KEX_VF_STRING) {
        proto.flags = KEX_VF_STRING;
        proto.str = value->str;
    }
    if (proto.flags == 0) {
        setError(bds, kErrInitType);
        return false;
    }
    if (!arrayHasElements(bds, a)) return false;
    ArrayElement* e = arrayElements(a);
    for (uint32_t i = 0; i < a->count; ++i) {
        ArrayElement copy;
        if (!copyValuePart(bds, &copy, &proto)) return false; // 3096; earlier elements stay set
        arrayElementClear(bds, e + i);
        e[i] = copy;
    }
    result->ival = 1;
    return true;
}

namespace {

// Length in bytes of the character at p (a double-byte character counts as one), by the
// lead bytes of the run's code page.
int charBytes(const bool lead[256], const char* p) {
    return (lead[static_cast<uint8_t>(*p)] && p[1]) ? 2 : 1;
}

} // namespace

bool arrayize(BDS* bds, Value* result, const char* list, const char* delimiter) {
    valueInitInt(result, 0);
    bool lead[256];
    os::leadBytesOf(bds->codePage, lead);
    char delim[3] = {'\t', 0, 0};
    if (delimiter && *delimiter) {
        const int n = charBytes(lead, delimiter);
        if (delimiter[n] != 0) {
            setError(bds, kErrDelimiter);
            return false;
        }
        std::memcpy(delim, delimiter, static_cast<std::size_t>(n));
    }
    const std::size_t dlen = std::strlen(delim);
    if (!list) list = "";

    auto isDelim = [&](const char* p) { return std::strncmp(p, delim, dlen) == 0; };
    uint32_t items = 0;
    if (*list) {
        items = 1;
        for (const char* p = list; *p; p += charBytes(lead, p))
            if (isDelim(p)) ++items;
    }
    const int32_t size = items > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(items);
    Value made{};
    if (createMyArray(bds, &made, size, 0, 0, 0, 0, 0, 1) < 0) return false;
    ArrayElement* e = arrayElements(arrayOf(&made));
    const char* start = list;
    for (uint32_t i = 0; i < items; ++i) {
        const char* p = start;
        while (*p && !isDelim(p)) p += charBytes(lead, p);
        uint32_t text = heapNewString(bds, start, static_cast<int>(p - start));
        if (!text) {
            arrayRelease(bds, &made);
            return false;
        }
        e[i].flags = KEX_VF_STRING;
        e[i].str = text;
        start = *p ? p + dlen : p;
    }
    *result = made;
    return true;
}

bool arraySwapElements(BDS* bds, Value* result, const Value* arr, const int32_t i[5],
                       const int32_t j[5]) {
    valueInitInt(result, 0);
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a || !arrayHasElements(bds, a)) return false;
    for (int d = 0; d < a->dimCount; ++d) {
        if (i[d] < 0 || i[d] >= a->dims[d] || j[d] < 0 || j[d] >= a->dims[d]) {
            setError(bds, kErrOutOfBounds);
            return false;
        }
    }
    ArrayElement* e = arrayElements(a);
    const uint32_t x = rowMajor(a, i);
    const uint32_t y = rowMajor(a, j);
    if (x >= a->count || y >= a->count) {
        setError(bds, kErrOutOfBounds);
        return false;
    }
    ArrayElement t = e[x];
    e[x] = e[y];
    e[y] = t;
    result->ival = 1;
    return true;
}

} // namespace kex::core
