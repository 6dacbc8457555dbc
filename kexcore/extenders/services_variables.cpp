// kexcore/extenders/services_variables.cpp - DllVarHandler and its wide twin (get, set and drop
// script variables by name or variable pointer) and DllStoreErrorInfo.
#include <cstring>

#include "core/error_detail.h"
#include "core/os.h"
#include "core/variables.h"
#include "exchange.h"
#include "extenders.h"

namespace kex::extenders {

namespace {

// Names are limited to 67 bytes: a strlen of 67 passes, and 68 returns kNameTooLong.
constexpr size_t kNameLimit = 67;

enum VarStatus : long {
    kOk = 0,
    kNoName = 2,
    kNameTooLong = 3,
    kNoValueRecord = 4,
    kNoInstance = 5,
    kNoTable = 6,
    kNotFound = 7,
    kVariantCopy = 8,
    kTableFull = 9,
    kVariantStore = 10,
    kHeapFull = 11,
    kBadRequest = 12,
    kBadPointer = 13,
    kFrameEnter = 14,
    kFrameRestore = 15,
    kTextInHeap = 16,
};

bool needsValue(long request) {
    return request == 1 || request == 2 || request == 4 || request == 5;
}

// Any import outcome other than Ok, HeapFull and TextInHeap is reported as kVariantStore.
long statusOfImport(Exchange e) {
    switch (e) {
    case Exchange::Ok:
        return kOk;
    case Exchange::HeapFull:
        return kHeapFull;
    case Exchange::TextInHeap:
        return kTextInHeap;
    default:
        return kVariantStore;
    }
}

long getVariable(BDS* bds, uint16_t slot, KexValue* value, long request) {
    // A slot that exists but has none of the value flags is reported as not found, the same as a
    // missing name.
    if (slot == core::kNoSlot || !(bds->vars[slot].flags & core::kValueFlags))
        return kNotFound;
    switch (exportValue(bds, core::partOf(&bds->vars[slot]), value, request)) {
    case Exchange::Ok:
        return kOk;
    case Exchange::HeapFull:
        return kHeapFull;
    default:
        return kVariantCopy;
    }
}

long setVariable(BDS* bds, uint16_t slot, const KexValue* value) {
    core::Value v;
    const long status = statusOfImport(importValue(bds, value, &v));
    if (status != kOk)
        return status;
    // When varAssignTake fails, the imported value is released here; on success it is not
    // released. A failed variant is reported as kVariantStore and anything else as kHeapFull.
    if (!core::varAssignTake(bds, slot, &v)) {
        const bool variant = (v.flags & KEX_VF_VARIANT) != 0;
        core::valueRelease(bds, &v);
        return variant ? kVariantStore : kHeapFull;
    }
    return kOk;
}

// The request on the variable that a pointer names, in the pointer's frame.
long throughPointer(BDS* bds, const char* pointer, KexValue* value, long request) {
    // A drop through a pointer does not follow the pointer or change frames, and it always reports
    // success.
    if (request == 3) {
        core::varDropByPointer(bds, pointer);
        return kOk;
    }
    // followPointer may switch the active frame, so the caller's frame is saved here and restored
    // on both paths. A failed restore overrides every other status.
    const uint16_t home = bds->activeFrame;
    uint16_t frame = 0, slot = 0;
    if (!core::followPointer(bds, pointer, &frame, &slot, request == 2)) {
        // The error code is read before the frame switch, which could otherwise overwrite it.
        const uint16_t code = bds->err.code;
        if (bds->activeFrame != home && !core::switchFrameBack(bds, home))
            return kFrameRestore;
        if (code == core::kErrPointerAccess)
            return kFrameEnter;
        if (code == core::kErrPointerTarget)
            return kNotFound;
        return kBadPointer;
    }
    const long status =
        request == 2 ? setVariable(bds, slot, value) : getVariable(bds, slot, value, request);
    if (bds->activeFrame != home && !core::switchFrameBack(bds, home))
        return kFrameRestore;
    return status;
}

} // namespace

// The name is checked first, then its length, then the value record, the request number and the
// locks. A pointer name goes to throughPointer. Otherwise a set creates the variable when needed,
// a drop removes it, and a read looks it up.
long dllVarHandler(HGLOBAL instance, const char* name, KexValue* value, long size, long request) {
    if (!name || !*name)
        return kNoName;
    if (std::strlen(name) > kNameLimit)
        return kNameTooLong;
    if (needsValue(request) && (!value || size < kExchangedSize))
        return kNoValueRecord;
    if (request < 1 || request > 5)
        return kBadRequest;
    ServiceScope scope(instance, true);
    if (!scope.instanceLocked())
        return kNoInstance;
    if (!scope.tableLocked())
        return kNoTable;
    BDS* bds = scope.bds();

    if (core::isPointerText(name))
        return throughPointer(bds, name, value, request);
    switch (request) {
    case 2: {
        const uint16_t slot = core::varCreate(bds, name);
        if (slot == core::kNoSlot) {
            if (bds->err.code == core::kErrVarNameLong)
                return kNameTooLong;
            if (bds->err.code == core::kErrVarNameEmpty)
                return kNoName;
            return kTableFull;
        }
        return setVariable(bds, slot, value);
    }
    case 3:
        core::varDrop(bds, name);
        return kOk;
    default:
        return getVariable(bds, core::varLookup(bds, name), value, request);
    }
}

long dllVarHandlerW(HGLOBAL instance, const char16_t* name, KexValue* value, long size,
                    long request) {
    if (!name || !*name)
        return kNoName;
    size_t units = 0;
    // Counting stops one unit past the limit, so a long name is never scanned to its end. A name
    // of 68 units stops at 68 and is rejected.
    while (name[units] && units <= kNameLimit)
        ++units;
    if (units > kNameLimit)
        return kNameTooLong;
    // The run's code page is the instance's; the name is converted before the lock is taken
    // by the narrow service, so read it under a lock of our own.
    uint32_t codePage = os::kAnsiCodePage;
    {
        // The scope ends before dllVarHandler runs, because that call takes its own scope on the
        // same instance.
        ServiceScope scope(instance, false);
        if (!scope.instanceLocked())
            return kNoInstance;
        codePage = scope.bds()->codePage;
    }
    // The buffer holds up to twice the limit plus the terminator. At most sizeof narrow - 1 bytes
    // are converted, so narrow[made] stays inside it. A result over 67 bytes is still rejected by
    // the narrow service.
    char narrow[kNameLimit * 2 + 2] = {};
    const int made =
        os::wideToMultiByte(codePage, name, static_cast<int>(units), narrow, sizeof narrow - 1);
    if (made <= 0)
        return kNoName;
    narrow[made] = 0;
    return dllVarHandler(instance, narrow, value, size, request);
}

long dllStoreErrorInfo(HGLOBAL instance, const char* text) {
    ServiceScope scope(instance, false);
    if (!scope.instanceLocked())
        return 2;
    // A null or empty text is ignored, and the call still returns 0.
    if (text && *text)
        core::appendErrorDetail(scope.bds(), text);
    return 0;
}

} // namespace kex::extenders
