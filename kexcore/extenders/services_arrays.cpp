// kexcore/extenders/services_arrays.cpp - the array services for extenders: element access
// (DllArrHandler), information, creation, filling and release (DllArrayServices), string
// forms of every element, and the exchange of two elements.
#include <cstring>

#include "core/arrays.h"
#include "exchange.h"
#include "extenders.h"

namespace kex::extenders {

namespace {

// Outcome of addressing an element, shared by the element services.
enum class Locate { Ok, OutOfRange, NoElement, Inaccessible, NoDimensions, NoArea };

// The checked block of an exchanged array record; nullptr when the block is not sound.
core::ArrayHeader* blockOf(BDS* bds, const KexValue* array) {
    // The exchanged record is copied into a core value so that core's checked lookup reads it in
    // its own layout. Only kExchangedSize bytes come from the record; the rest keeps what
    // emptyValue set.
    core::Value view = core::emptyValue();
    std::memcpy(&view, array, kExchangedSize);
    core::ArrayHeader* block = core::arrayChecked(bds, &view);
    // The error code that arrayChecked may have set is cleared. A failed check then shows only as
    // the nullptr return, and each caller picks its own status code.
    bds->err.code = 0;
    return block;
}

// Element at 0-based subscripts s[0..4], row-major over the array's dimensions; only the
// resulting element number is checked against the element count.
Locate locate(BDS* bds, const KexValue* array, const long s[5], core::ArrayElement** element) {
    // The checks run in this order: no sound block, then no dimensions, then no elements. The
    // first one that applies decides the outcome.
    core::ArrayHeader* block = blockOf(bds, array);
    if (!block)
        return Locate::Inaccessible;
    if (block->dimCount == 0)
        return Locate::NoDimensions;
    if (block->elements == 0)
        return Locate::NoArea;
    // The index is built row-major: the running index is multiplied by the next extent before that
    // subscript is added. With dims {3,4} and subscripts {1,2}: 0*3+1 = 1, then 1*4+2 = 6.
    int64_t index = 0;
    for (int d = 0; d < block->dimCount && d < core::kMaxDims; ++d)
        index = index * block->dims[d] + s[d];
    // The index is checked against the block's element count, so any combination of subscripts
    // that lands inside 0..count-1 is accepted.
    if (index < 0 || index >= static_cast<int64_t>(block->count))
        return Locate::OutOfRange;
    core::ArrayElement* e = core::arrayElements(block) + index;
    if (!e)
        return Locate::NoElement;
    *element = e;
    return Locate::Ok;
}

bool isArrayRecord(const KexValue* array) {
    return (array->flags & KEX_VF_ARRAY) != 0;
}

} // namespace

// Request 3 clears the element and request 2 stores the caller's value into it. Requests 1, 4 and
// 5 read the element, and the request number is passed on to exportValue. The return is 0 on
// success, otherwise a status code.
long dllArrHandler(HGLOBAL instance, KexValue* array, const long subscripts[5], KexValue* value,
                   long size, long request) {
    // Only the clear (3) needs no value record. The value checks come before the range check on
    // the request, so an unknown request can still return 2 or 6 here.
    const bool needsValue = request == 1 || request == 2 || request == 4 || request == 5;
    if (!array)
        return 2;
    if (needsValue && !value)
        return 6;
    if (needsValue && size < kExchangedSize)
        return 2;
    // A request outside 1..5 returns 6, the same code as a missing value record.
    if (request < 1 || request > 5)
        return 6;
    if (!isArrayRecord(array))
        return 3;
    if (!array->str)
        return 2;
    // The scope is taken with table locking. An unlocked instance returns 7 and an unlocked table
    // returns 11, both before any element is addressed.
    ServiceScope scope(instance, true);
    if (!scope.instanceLocked())
        return 7;
    if (!scope.tableLocked())
        return 11;
    BDS* bds = scope.bds();

    core::ArrayElement* element = nullptr;
    switch (locate(bds, array, subscripts, &element)) {
    case Locate::Ok:
        break;
    case Locate::NoDimensions:
        return 4;
    case Locate::NoArea:
        return 5;
    case Locate::OutOfRange:
        return 8;
    case Locate::NoElement:
        return 9;
    case Locate::Inaccessible:
        return 10;
    }
    if (request == 3) {
        core::arrayElementClear(bds, element);
        return 0;
    }
    // An import that leaves text in the heap has its own code (17); every other import failure,
    // and a failed store, gives 14. The imported value is released after the store, whatever its
    // outcome.
    if (request == 2) {
        core::Value v;
        const Exchange e = importValue(bds, value, &v);
        if (e == Exchange::TextInHeap)
            return 17;
        if (e != Exchange::Ok)
            return 14;
        const bool stored = core::arrayElementStore(bds, element, &v);
        core::valueRelease(bds, &v);
        return stored ? 0 : 14;
    }
    // An element with none of the value flags set has never been assigned. The caller's record is
    // zeroed and the call succeeds, instead of exporting.
    if (!(element->flags & core::kValueFlags)) {
        std::memset(value, 0, kExchangedSize); // never assigned: no value
        return 0;
    }
    // An export failure returns 10, the same code as an inaccessible block.
    return exportValue(bds, element, value, request) == Exchange::Ok ? 0 : 10;
}

// Request 1 describes the array, 2 creates one into the record, 3 fills every element with one
// value and 4 releases the record's reference.
long dllArrayServices(HGLOBAL instance, KexValue* array, long arraySize, void* buffer,
                      long bufferSize, long request) {
    // The record size is checked for every request, including creation.
    if (!array || arraySize < kExchangedSize)
        return 2;
    if (request < 1 || request > 4)
        return 16;
    // Creation is the only request that accepts a record not yet holding an array.
    if (request != 2 && !isArrayRecord(array))
        return 3;
    if (request != 2 && !array->str)
        return 4;
    // Only the instance lock is tested here; this service does not check the table lock.
    ServiceScope scope(instance, true);
    if (!scope.instanceLocked())
        return 5;
    BDS* bds = scope.bds();

    switch (request) {
    case 1: {
        if (!buffer || bufferSize < 32)
            return 7;
        core::ArrayHeader* block = blockOf(bds, array);
        if (!block)
            return 14;
        // The 32-byte layout is: bytes 0-19 the start of dims, 20 dimCount, 21 creation, 22-23
        // zero, 24-27 count, 28-31 areaBytes. Each field is copied raw.
        uint8_t info[32] = {};
        std::memcpy(info, block->dims, 20);
        info[20] = block->dimCount;
        info[21] = block->creation;
        std::memcpy(info + 24, &block->count, 4);
        std::memcpy(info + 28, &block->areaBytes, 4);
        std::memcpy(buffer, info, sizeof info);
        return 0;
    }
    case 2: {
        if (!buffer || bufferSize < 20)
            return 7;
        // The buffer's first 20 bytes are read as five int32 extents, one per dimension.
        int32_t dims[5];
        std::memcpy(dims, buffer, sizeof dims);
        core::Value made = core::emptyValue();
        if (core::createMyArray(bds, &made, dims[0], dims[1], dims[2], dims[3], dims[4], 0, 5) <
            0) {
            // The core error code set by the failed creation is mapped to the service's status
            // codes; any unlisted code becomes 1.
            switch (bds->err.code) {
            case core::kErrDimInvalid:
                return 8;
            case core::kErrDimZeroThenNonZero:
                return 9;
            case core::kErrTooLarge:
                return 10;
            case core::kErrDimAlloc:
                return 11;
            default:
                return 1;
            }
        }
        // The record's flags are replaced outright by the array flag. str takes the new block and
        // wstr is zeroed; its other bytes stay as they were.
        array->flags = KEX_VF_ARRAY;
        array->str = made.str;
        array->wstr = 0;
        return 0;
    }
    case 3: {
        if (!buffer || bufferSize < kExchangedSize)
            return 7;
        KexValue given{};
        std::memcpy(&given, buffer, kExchangedSize);
        core::Value v;
        // A value that cannot be imported returns 12, the same code as a fill of the wrong type.
        if (importValue(bds, &given, &v) != Exchange::Ok)
            return 12;
        core::Value arrayView = core::emptyValue();
        std::memcpy(&arrayView, array, kExchangedSize);
        core::Value result = core::emptyValue();
        const bool filled = core::arrInitialize(bds, &result, &arrayView, &v);
        core::valueRelease(bds, &v);
        // The imported value and arrInitialize's result are both released before the outcome is
        // examined, so each return below follows their release.
        core::valueRelease(bds, &result);
        if (filled)
            return 0;
        switch (bds->err.code) {
        case core::kErrInitType:
            return 12;
        case core::kErrEmpty:
            return 13;
        case core::kErrArrayData:
            return 14;
        case 3096:
            return 15;
        default:
            return 1;
        }
    }
    // The block is released through a core copy of the record. The array flag and str are then
    // cleared, so the record no longer names the block.
    default: { // 4: the caller's reference is given back
        core::Value view = core::emptyValue();
        std::memcpy(&view, array, kExchangedSize);
        core::arrayRelease(bds, &view);
        array->flags &= ~KEX_VF_ARRAY;
        array->str = 0;
        return 0;
    }
    }
}

// Every text element is converted in place, to the wide form when toWide is set and otherwise to
// the narrow form.
long dllArrayStrings(HGLOBAL instance, KexValue* array, long size, bool toWide) {
    if (!array || size < kExchangedSize)
        return 2;
    if (!isArrayRecord(array))
        return 3;
    if (!array->str)
        return 4;
    ServiceScope scope(instance, true);
    if (!scope.instanceLocked())
        return 5;
    if (!scope.tableLocked())
        return 6;
    BDS* bds = scope.bds();
    core::ArrayHeader* block = blockOf(bds, array);
    // A block that fails the check returns 4, like a record with no array.
    if (!block)
        return 4;
    core::ArrayElement* elements = core::arrayElements(block);
    for (uint32_t i = 0; i < block->count; ++i) {
        core::ArrayElement& e = elements[i];
        const bool hasText = e.flags & KEX_VF_STRING, hasWide = e.flags & KEX_VF_WIDE;
        // Elements without text are skipped, as are those already holding the target form. With
        // toWide set, an element flagged only KEX_VF_STRING is converted, and one flagged
        // KEX_VF_WIDE is skipped.
        if (!(hasText || hasWide) || (toWide ? hasWide : hasText))
            continue;
        core::Value work = core::emptyValue();
        std::memcpy(&work, &e, sizeof e);
        // The first failed conversion returns 1 at once. Elements converted before it keep their
        // new form.
        if (!(toWide ? core::toWide(bds, &work) : core::toText(bds, &work)))
            return 1;
        std::memcpy(&e, &work, sizeof e);
    }
    return 0;
}

long dllArraySwapElements(HGLOBAL instance, KexValue* array, long size, const long i[5],
                          const long j[5]) {
    if (!array || size < kExchangedSize)
        return 2;
    if (!isArrayRecord(array))
        return 3;
    if (!array->str)
        return 2;
    // The scope is taken without table locking; only the instance lock is checked.
    ServiceScope scope(instance, false);
    if (!scope.instanceLocked())
        return 6;
    BDS* bds = scope.bds();
    core::ArrayElement* first = nullptr;
    core::ArrayElement* second = nullptr;
    const Locate a = locate(bds, array, i, &first);
    // The second element is located only when the first one was. The first failure is reported,
    // with NoElement and Inaccessible both becoming 8.
    const Locate b = a == Locate::Ok ? locate(bds, array, j, &second) : a;
    switch (b) {
    case Locate::Ok:
        break;
    case Locate::NoDimensions:
        return 4;
    case Locate::NoArea:
        return 5;
    case Locate::OutOfRange:
        return 7;
    default:
        return 8;
    }
    // Contents move whole: each text keeps its one owner.
    core::ArrayElement held;
    std::memcpy(&held, first, sizeof held);
    std::memcpy(first, second, sizeof held);
    std::memcpy(second, &held, sizeof held);
    return 0;
}

} // namespace kex::extenders
