// fuzz/native_instance.h - a bare interpreter instance for the native fuzz targets and the
// native script driver: the instance block (a movable block, as a host allocates it), a
// variable table and a string heap in a reservation, made once per process and reset between
// inputs. Damaged-heap reports abort, so that a fuzzer sees them as crashes.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/arrays.h"
#include "core/keywords.h"
#include "core/line_cache.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/value.h"
#include "core/variables.h"
#include "frame/user_functions.h"
#include "os/posix/os_posix.h"

namespace kex::fuzz {

constexpr std::size_t kInstanceSize = 1024u * 1024u; // KEX_INSTANCE_SIZE of the host interface
constexpr uint32_t kHeapReserve = 16u * 1024u * 1024u;
constexpr uint32_t kHeapInitial = 64u * 1024u;
constexpr uint16_t kTableRecords = 200;

inline void abortOnHeapReport(const char* text, const char* caption) {
    std::fprintf(stderr, "heap report: %s: %s\n", caption, text);
    std::abort();
}

inline void requireHeapSound(BDS* bds, const char* where) {
    char why[200];
    if (!core::heapCheck(bds, why, sizeof why)) {
        std::fprintf(stderr, "heap inconsistent after %s: %s\n", where, why);
        std::abort();
    }
}

// Once every variable is dropped, nothing may be left on the heap: a leak shows here.
inline void requireHeapEmpty(BDS* bds) {
    core::framesReleaseAll(bds);
    core::varsReleaseAll(bds);
    requireHeapSound(bds, "dropping every variable");
    uint32_t firstSize;
    std::memcpy(&firstSize, bds->heap.base + core::kHeapFirstBlock + 4, 4);
    if (std::memcmp(bds->heap.base + core::kHeapFirstBlock, "QRST", 4) != 0 ||
        firstSize != bds->heap.endMarker - core::kHeapFirstBlock) {
        std::fprintf(stderr, "string heap: blocks are left once every variable is dropped\n");
        std::abort();
    }
}

// Switches off the built-ins that write files (the array files), so that a fuzzed script or
// expression cannot write to any name it makes up. They fail like any function switched off.
inline void forbidFileWrites() {
    if (core::switchFunctions("arrayfileput|arrayfileputcsv", '|', 0) != 1) {
        std::fprintf(stderr, "native instance: the file-writing built-ins are not found\n");
        std::abort();
    }
}

class NativeInstance {
  public:
    // `tableRecords` variables at most (kexrun gives its scripts 4000).
    explicit NativeInstance(uint16_t tableRecords = kTableRecords) : tableRecords_(tableRecords) {
        instanceHandle_ = os::globalAlloc(kInstanceSize, true);
        instance_ = instanceHandle_ ? os::globalLock(instanceHandle_) : nullptr;
        heap_ = static_cast<uint8_t*>(os::reserveRegion(kHeapReserve));
        if (!instance_ || !heap_) {
            std::fprintf(stderr, "native instance: no memory\n");
            std::abort();
        }
        core::setHeapReporter(abortOnHeapReport);
        reset();
    }

    ~NativeInstance() {
        release();
        os::globalUnlock(instanceHandle_);
        os::globalFree(instanceHandle_);
        os::releaseRegion(heap_);
    }
    NativeInstance(const NativeInstance&) = delete;
    NativeInstance& operator=(const NativeInstance&) = delete;

    // A fresh run: the variables and user-defined functions dropped, the heap formatted anew,
    // no error.
    void reset() {
        release();
        std::memset(instance_, 0, sizeof(BDS));
        bds = static_cast<BDS*>(instance_);
        bds->initMagic = kInstanceMagic;
        bds->decimals = -1;
        bds->codePage = 1252;
        bds->runningFunction = kNoFunction;
        bds->assignSlot = bds->resultSlot = core::kNoSlot;
        table_ = os::globalAlloc(tableRecords_ * sizeof(KexVariable), true);
        auto* locked = static_cast<KexVariable*>(os::globalLock(table_));
        if (!core::varsAttach(bds, table_, locked, tableRecords_) ||
            !os::commitRegion(heap_, kHeapInitial) || !core::heapFormat(bds, heap_, kHeapInitial)) {
            std::fprintf(stderr, "native instance: cannot set up\n");
            std::abort();
        }
    }

    BDS* bds = nullptr;
    // The handle a host passes to the entries of the library.
    void* handle() const { return instanceHandle_; }

  private:
    void release() {
        if (!bds)
            return;
        frame::releaseUserFunctions(bds);
        core::lineCacheRelease(bds);
        core::framesReleaseAll(bds);
        core::varsReleaseAll(bds);
        os::globalUnlock(table_);
        os::globalFree(table_);
        bds = nullptr;
    }

    uint16_t tableRecords_;
    void* instanceHandle_ = nullptr;
    void* instance_ = nullptr;
    void* table_ = nullptr;
    uint8_t* heap_ = nullptr;
};

// Copies at most `capacity - 1` bytes of the input into `out` as a NUL-terminated line, with
// embedded NULs made spaces (a script line never holds one).
inline void inputLine(const uint8_t* data, std::size_t size, char* out, std::size_t capacity) {
    const std::size_t n = size < capacity - 1 ? size : capacity - 1;
    for (std::size_t i = 0; i < n; ++i)
        out[i] = data[i] ? static_cast<char>(data[i]) : ' ';
    out[n] = '\0';
}

} // namespace kex::fuzz
