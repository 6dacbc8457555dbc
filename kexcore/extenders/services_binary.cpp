// kexcore/extenders/services_binary.cpp - DllBinaryServices: extenders allocate, free and
// reach binary buffers of the instance's table by handle.
#include "builtins/dispatcher.h"
#include "exchange.h"
#include "extenders.h"

namespace kex::extenders {

namespace {

enum BinaryRequest : long { kAlloc = 1, kFree = 2, kAddress = 3, kEod = 4, kSize = 5, kSetEod = 6 };
enum BinaryResult : long {
    kBadHandle = -2,
    kNoInstance = -3,
    kNoTable = -4,
    kNoMemory = -6,
    kBeyondSize = -7,
    kBadRequest = -8,
};

} // namespace

// The instance and table locks are checked before the request is validated. A bad request on an
// unlocked instance therefore returns -3, not -8.
long dllBinaryServices(HGLOBAL instance, long value, long handle, long request) {
    ServiceScope scope(instance, true);
    if (!scope.instanceLocked())
        return kNoInstance;
    if (!scope.tableLocked())
        return kNoTable;
    BDS* bds = scope.bds();
    if (request < kAlloc || request > kSetEod)
        return kBadRequest;
    // Allocation ignores the handle and returns bufferAllocate's result unchanged. A negative size
    // returns kNoMemory without calling it.
    if (request == kAlloc)
        return value < 0 ? static_cast<long>(kNoMemory)
                         : builtins::bufferAllocate(bds, static_cast<uint32_t>(value));

    if (handle < builtins::kFirstBufferHandle || handle > builtins::kLastBufferHandle)
        return kBadHandle;
    // Freeing never fails once the handle is in range.
    if (request == kFree) {
        builtins::bufferRelease(bds, handle); // a free slot has nothing to release
        return 0;
    }
    builtins::BufferView buffer;
    if (!builtins::bufferView(bds, handle, &buffer))
        return kBadHandle; // a free slot has nothing to give
    switch (request) {
    case kAddress:
        return static_cast<long>(reinterpret_cast<uintptr_t>(buffer.data));
    case kEod:
        return static_cast<long>(*buffer.eod);
    case kSize:
        return static_cast<long>(buffer.size);
    default: { // kSetEod
        // The new end of data must lie within 0..size, and the old end is returned. With size 100
        // and eod 40, a value of 60 sets eod to 60 and returns 40; a value of 101 returns -7.
        if (value < 0 || static_cast<uint32_t>(value) > buffer.size)
            return kBeyondSize;
        const long previous = static_cast<long>(*buffer.eod);
        *buffer.eod = static_cast<uint32_t>(value);
        return previous;
    }
    }
}

} // namespace kex::extenders
