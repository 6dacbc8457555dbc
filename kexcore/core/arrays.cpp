// kexcore/core/arrays.cpp - array blocks: creation, references and release, element
// addressing, element values and their display text.
#include "arrays.h"

#include <cstring>

#include "os.h"
#include "string_heap.h"

namespace kex::core {

namespace {

// Locks above this stay free so that the system's counter never saturates (a saturated
// counter no longer goes down, which would keep the block alive or break the count).
constexpr unsigned kLockCeiling = 200;
// Variant type bit that marks an automation array inside a VARIANT record.
constexpr uint16_t kVtArray = 0x2000;

void* blockHandle(const ArrayHeader* a) { return a ? os::globalHandle(a) : nullptr; }

void destroy(BDS* bds, ArrayHeader* a) {
    void* handle = blockHandle(a);
    if (a->elements != 0 && a->count != 0) {
        ArrayElement* e = arrayElements(a);
        for (uint32_t i = 0; i < a->count; ++i) arrayElementClear(bds, e + i);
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
    void* handle = blockHandle(a);
    if (!handle) return;
    if (a->extraRefs > 0 || os::globalLockCount(handle) >= kLockCeiling) {
        ++a->extraRefs;
        return;
    }
    os::globalLock(handle);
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

} // namespace kex::core
