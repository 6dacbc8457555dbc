// fuzz/fuzz_string_heap.cpp - the string heap under random allocate, free, resize, pin and
// unpin sequences: after every step the heap's own consistency check must pass, every live
// block keeps its bytes, and no block is smaller than asked for.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "native_instance.h"

using kex::BDS;

namespace {

struct Block {
    uint32_t offset;
    uint32_t size;
    uint8_t fill;
};

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "string heap: %s\n", what);
        std::abort();
    }
}

// Compared a chunk at a time with memcmp: a loop over bytes would be traced for coverage one
// comparison at a time and make large blocks slow.
void verify(BDS* bds, const Block& b) {
    static uint8_t expected[4096];
    std::memset(expected, b.fill, sizeof expected);
    const uint8_t* p = bds->heap.base + b.offset;
    for (uint32_t done = 0; done < b.size; done += sizeof expected) {
        const uint32_t n = b.size - done < sizeof expected ? b.size - done : sizeof expected;
        require(std::memcmp(p + done, expected, n) == 0, "a live block lost its bytes");
    }
}

uint32_t allocate(BDS* bds, std::vector<Block>& live, uint32_t size, uint8_t fill) {
    const uint32_t offset = kex::core::heapAlloc(bds, size);
    if (!offset)
        return 0; // the reservation is full: a clean refusal
    require(kex::core::heapCapacity(bds, offset) >= size, "a block is smaller than asked for");
    std::memset(bds->heap.base + offset, fill, size);
    live.push_back({offset, size, fill});
    return offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance instance;
    instance.reset();
    BDS* bds = instance.bds;
    std::vector<Block> live;
    uint32_t pinned = 0;

    for (std::size_t at = 0; at + 3 <= size; at += 3) {
        const uint8_t op = data[at] % 5;
        const uint32_t argument = data[at + 1] | data[at + 2] << 8;
        // Mostly small strings, now and then one large enough to make the heap grow.
        const uint32_t request = (data[at] & 0x80) ? argument * 8u : argument % 512u;
        const std::size_t pick = live.empty() ? 0 : argument % live.size();
        switch (op) {
        case 0:
            allocate(bds, live, request, static_cast<uint8_t>(at));
            break;
        case 1: // free
            if (live.empty())
                break;
            verify(bds, live[pick]);
            kex::core::heapFree(bds, live[pick].offset);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            break;
        case 2: { // resize: a new block, the old bytes copied over, the old block freed
            if (live.empty())
                break;
            const Block old = live[pick];
            verify(bds, old);
            const uint32_t offset = allocate(bds, live, request, old.fill);
            if (!offset)
                break;
            std::memcpy(bds->heap.base + offset, bds->heap.base + old.offset,
                        old.size < request ? old.size : request);
            kex::core::heapFree(bds, old.offset);
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(pick));
            break;
        }
        case 3: // pin: a free of the pinned block waits for the unpin
            if (live.empty() || pinned)
                break;
            if (kex::core::heapPin(bds, live[pick].offset))
                pinned = live[pick].offset;
            break;
        case 4:
            if (!pinned)
                break;
            kex::core::heapUnpin(bds);
            pinned = 0;
            break;
        }
        kex::fuzz::requireHeapSound(bds, "a step");
    }
    if (pinned)
        kex::core::heapUnpin(bds);
    for (const Block& b : live) {
        verify(bds, b);
        kex::core::heapFree(bds, b.offset);
    }
    kex::fuzz::requireHeapSound(bds, "freeing everything");
    uint32_t firstSize;
    std::memcpy(&firstSize, bds->heap.base + kex::core::kHeapFirstBlock + 4, 4);
    require(std::memcmp(bds->heap.base + kex::core::kHeapFirstBlock, "QRST", 4) == 0 &&
                firstSize == bds->heap.endMarker - kex::core::kHeapFirstBlock,
            "freeing everything does not merge the heap into one free block");
    return 0;
}
