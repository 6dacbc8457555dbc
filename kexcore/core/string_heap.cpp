// kexcore/core/string_heap.cpp - the string heap allocator: boundary-tag blocks in one region
// addressed by offsets, a circular free list searched first-fit from a rover, blocks split
// from the upper end, neighbours merged on free, and growth by committing more of the region.
#include "string_heap.h"

#include "text_length.h"

#include <cstdio>
#include <cstring>

#include "os.h"

namespace kex::frame {
// The message table (kexcore/frame/messages.h, which the core does not include because it
// brings the Windows headers with it).
int loadMessage(BDS* bds, unsigned number, char* out, int size);
} // namespace kex::frame

namespace kex::core {

namespace {

// Tags as they are stored: the four ASCII characters in memory order.
constexpr uint32_t tagOf(const char (&t)[5]) {
    return static_cast<uint32_t>(static_cast<uint8_t>(t[0])) |
           static_cast<uint32_t>(static_cast<uint8_t>(t[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(t[3])) << 24;
}
constexpr uint32_t kUsed = tagOf("5678");
constexpr uint32_t kFree = tagOf("QRST");

constexpr uint32_t kHead = 0;          // circular free-list head (a 20-byte sentinel)
constexpr uint32_t kRover = 28;        // third word of the second sentinel
constexpr uint32_t kFirst = kHeapFirstBlock;
constexpr uint32_t kMin = kHeapMinBlock;
constexpr uint32_t kEndBytes = 16;     // the end marker
constexpr uint32_t kSlack = 32768;     // extra room committed with every growth

// Field offsets inside a block.
constexpr uint32_t kSize = 4, kNext = 8, kPrev = 12;

uint32_t load(const BDS* bds, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, bds->heap.base + at, 4);
    return v;
}
void store(BDS* bds, uint32_t at, uint32_t v) { std::memcpy(bds->heap.base + at, &v, 4); }

uint32_t sizeOf(const BDS* bds, uint32_t block) { return load(bds, block + kSize); }
uint32_t nextOf(const BDS* bds, uint32_t block) { return load(bds, block + kNext); }
uint32_t prevOf(const BDS* bds, uint32_t block) { return load(bds, block + kPrev); }

// The kept length of a block's text (see heapTextLength): the length at size - 12, the check
// word at size - 8, just below the footer tag.
constexpr uint32_t kKeptLength = 12, kKeptCheck = 8;
constexpr uint32_t kKeptRecord = 8;        // payload bytes the record takes
constexpr uint32_t kKeptMagic = 0x4C454E21u;
uint32_t keptCheck(uint32_t block, uint32_t length) { return length ^ block ^ kKeptMagic; }

void markUsed(BDS* bds, uint32_t block, uint32_t size) {
    store(bds, block, kUsed);
    store(bds, block + kSize, size);
    store(bds, block + size - 4, kUsed);
    store(bds, block + size - kKeptCheck, 0); // no length kept from an earlier use
}
void markFree(BDS* bds, uint32_t block, uint32_t size) {
    store(bds, block, kFree);
    store(bds, block + kSize, size);
    store(bds, block + size - 8, size);
    store(bds, block + size - 4, kFree);
}

void unlink(BDS* bds, uint32_t block) {
    const uint32_t next = nextOf(bds, block), prev = prevOf(bds, block);
    store(bds, prev + kNext, next);
    store(bds, next + kPrev, prev);
    if (load(bds, kRover) == block) store(bds, kRover, 0);
}
void insertFront(BDS* bds, uint32_t block) {
    const uint32_t first = nextOf(bds, kHead);
    store(bds, block + kNext, first);
    store(bds, block + kPrev, kHead);
    store(bds, first + kPrev, block);
    store(bds, kHead + kNext, block);
}

void writeEndMarker(BDS* bds, uint32_t at) {
    store(bds, at, kUsed);
    store(bds, at + 4, 0);
    store(bds, at + 8, 0);
    store(bds, at + 12, kUsed);
}

void defaultReporter(const char* text, const char* caption) { os::messageBox(text, caption); }
HeapReporter reporter = defaultReporter;

// Message 845 as caption, 846 (the block or the one below it) or 847 (the one above) as text;
// the English texts serve when the message table has none.
void reportCorruption(BDS* bds, unsigned which) {
    char caption[128], text[128];
    if (frame::loadMessage(bds, 845, caption, sizeof caption) <= 0)
        std::snprintf(caption, sizeof caption, "%s", "INTERNAL DYNALLOC ERROR");
    if (frame::loadMessage(bds, which, text, sizeof text) <= 0)
        std::snprintf(text, sizeof text, "%s",
                      which == 846 ? "Tag Overwrite 1" : "Tag Overwrite 2");
    reporter(text, caption);
}

// A free block that the walk may trust: inside the blocks area, tagged free at both ends.
bool plausibleFree(const BDS* bds, uint32_t block) {
    if (block < kFirst || block > bds->heap.endMarker - kMin || (block & 3)) return false;
    const uint32_t size = sizeOf(bds, block);
    return load(bds, block) == kFree && size >= kMin && (size & 3) == 0 &&
           size <= bds->heap.endMarker - block && load(bds, block + size - 4) == kFree &&
           load(bds, block + size - 8) == size;
}

// The size of the block in use whose payload starts at `offset`: tagged in use at both ends,
// its size within the blocks area; 0 for anything else (a stray offset, a freed block).
uint32_t usedBlockSize(const BDS* bds, uint32_t offset) {
    const HeapState& h = bds->heap;
    if (offset < kFirst + 8 || (offset & 3) || offset - 8 > h.endMarker - kMin) return 0;
    const uint32_t block = offset - 8, size = sizeOf(bds, block);
    if (load(bds, block) != kUsed || size < kMin || (size & 3) || size > h.endMarker - block ||
        load(bds, block + size - 4) != kUsed)
        return 0;
    return size;
}

// Commits more of the region so that a free block of at least `need` bytes exists at the end.
bool grow(BDS* bds, uint32_t need) {
    HeapState& h = bds->heap;
    const uint64_t page = os::pageSize() ? os::pageSize() : 4096;
    uint64_t committed = uint64_t(h.committed) + need + kSlack;
    committed = (committed + page - 1) / page * page;
    const uint64_t limit = h.reserved ? h.reserved : 0xFFFFF000u;
    if (committed > limit) {
        // The last part of the reservation still serves when the block fits into it.
        if (uint64_t(h.endMarker) + need + kEndBytes > limit) return false;
        committed = limit;
    }
    if (!os::commitRegion(h.base, static_cast<std::size_t>(committed))) {
        const uint32_t error = os::lastSystemError();
        if (error != os::kNotEnoughMemory) {
            char text[16];
            std::snprintf(text, sizeof text, "%lu", static_cast<unsigned long>(error));
            reporter(text, "VMalloc error - VirtualAlloc failed");
        }
        return false;
    }
    const uint32_t block = h.endMarker;
    uint32_t size = need + kSlack - kEndBytes + 4; // need + 32756
    if (uint64_t(block) + size + kEndBytes > committed)
        size = static_cast<uint32_t>(committed - kEndBytes - block) & ~3u;
    writeEndMarker(bds, block + size);
    markUsed(bds, block, size);
    h.endMarker = block + size;
    h.committed = static_cast<uint32_t>(committed);
    heapFree(bds, block + 8);
    return true;
}

// First fit from the rover; 0 when no free block is large enough. Passing the list head a
// second time, or coming back round to the starting block, ends the search.
uint32_t findFit(BDS* bds, uint32_t need) {
    const uint32_t start = load(bds, kRover);
    uint32_t block = start;
    bool headPassed = false;
    // A sound list has fewer nodes than the region has minimal blocks; the bound keeps a
    // damaged list from looping for ever.
    for (uint32_t steps = bds->heap.endMarker / kMin + 4; steps > 0; --steps) {
        if (block == kHead) {
            if (headPassed) return 0;
            headPassed = true;
            block = nextOf(bds, kHead);
        } else {
            if (!plausibleFree(bds, block)) return 0;
            if (sizeOf(bds, block) >= need) return block;
            block = nextOf(bds, block);
        }
        if (block == start && start != kHead) return 0;
    }
    return 0;
}

} // namespace

void setHeapReporter(HeapReporter report) { reporter = report ? report : defaultReporter; }

bool heapFormat(BDS* bds, uint8_t* base, uint32_t size) {
    size &= ~3u;
    if (!base || size < kFirst + kMin + kEndBytes) return false;
    HeapState& h = bds->heap;
    h.base = base;
    h.committed = size;
    h.pinned = 0;
    h.pinnedFreed = 0;
    const std::size_t reservation = os::reservationSize(base);
    h.reserved = reservation >= size && reservation <= 0xFFFFF000u
                     ? static_cast<uint32_t>(reservation) : size;

    // Two 20-byte sentinels: the list head at 0 and, at 20, the record holding the rover.
    std::memset(base, 0, kFirst);
    store(bds, 0, kUsed);
    store(bds, kHead + kNext, kFirst);
    store(bds, kHead + kPrev, kFirst);
    store(bds, 16, kUsed);
    store(bds, 20, kUsed);
    store(bds, 36, kUsed);

    const uint32_t blockSize = size - kFirst - kEndBytes;
    markFree(bds, kFirst, blockSize);
    store(bds, kFirst + kNext, kHead);
    store(bds, kFirst + kPrev, kHead);
    h.endMarker = kFirst + blockSize;
    writeEndMarker(bds, h.endMarker);
    return true;
}

uint32_t heapAlloc(BDS* bds, uint32_t size) {
    if (!bds->heap.base || bds->heap.endMarker < kFirst) return 0;
    uint64_t wanted = (uint64_t(size) + 15) & ~uint64_t(3);
    if (wanted < kMin) wanted = kMin;
    if (wanted > 0x7FFFFFF0u) return 0;
    const uint32_t need = static_cast<uint32_t>(wanted);

    uint32_t block = findFit(bds, need);
    if (!block) {
        if (!grow(bds, need)) return 0;
        block = findFit(bds, need);
        if (!block) return 0;
    }
    const uint32_t blockSize = sizeOf(bds, block);
    if (blockSize - need >= kMin) {
        // The free block keeps its lower part; the caller's block is carved from the top.
        const uint32_t rest = blockSize - need;
        store(bds, block + kSize, rest);
        store(bds, block + rest - 8, rest);
        store(bds, block + rest - 4, kFree);
        store(bds, kRover, block);
        markUsed(bds, block + rest, need);
        return block + rest + 8;
    }
    unlink(bds, block);
    markUsed(bds, block, blockSize);
    return block + 8;
}

void heapFree(BDS* bds, uint32_t offset) {
    if (offset == 0 || !bds->heap.base) return;
    if (offset == bds->heap.pinned) {
        bds->heap.pinnedFreed = 1;
        return;
    }
    uint32_t block = offset - 8;
    // The block itself must be a block in use; anything else (a stray offset, a second free)
    // is reported like a damaged tag and changes nothing.
    uint32_t size = usedBlockSize(bds, offset);
    if (size == 0) {
        reportCorruption(bds, 846);
        return;
    }

    // Both neighbours are checked before anything changes, so a damaged heap stays as it was.
    const uint32_t belowTag = load(bds, block - 4);
    uint32_t below = 0, belowSize = 0;
    if (belowTag == kFree) {
        belowSize = load(bds, block - 8);
        below = block - belowSize;
        if (belowSize > block - kFirst || !plausibleFree(bds, below) ||
            sizeOf(bds, below) != belowSize) {
            reportCorruption(bds, 846);
            return;
        }
    } else if (belowTag != kUsed) {
        reportCorruption(bds, 846);
        return;
    }
    const uint32_t above = block + size;
    const uint32_t aboveTag = load(bds, above);
    if (aboveTag == kFree) {
        if (!plausibleFree(bds, above)) {
            reportCorruption(bds, 847);
            return;
        }
    } else if (aboveTag != kUsed) {
        reportCorruption(bds, 847);
        return;
    }

    if (below) {
        unlink(bds, below);
        block = below;
        size += belowSize;
    }
    if (aboveTag == kFree) {
        size += sizeOf(bds, above);
        unlink(bds, above);
    }
    markFree(bds, block, size);
    insertFront(bds, block);
}

uint32_t heapCapacity(BDS* bds, uint32_t offset) {
    // Only a sound block in use has room to offer.
    const uint32_t size = bds->heap.base ? usedBlockSize(bds, offset) : 0;
    return size ? size - 12 : 0; // header (tag, size) and footer tag around the payload
}

std::size_t heapTextLength(BDS* bds, uint32_t offset) {
    const char* text = heapText(bds, offset);
    const uint32_t size = bds->heap.base ? usedBlockSize(bds, offset) : 0;
    if (size >= kMin + kKeptRecord) {
        const uint32_t block = offset - 8;
        const uint32_t length = load(bds, block + size - kKeptLength);
        // The text cannot have run over the record and still end where it says: a text that
        // reached the record is longer than any length the record can hold.
        if (load(bds, block + size - kKeptCheck) == keptCheck(block, length) &&
            length + 1 <= size - 12 - kKeptRecord && text[length] == 0)
            return length;
    }
    return textLength(text);
}

void heapKeepLength(BDS* bds, uint32_t offset, std::size_t length) {
    const uint32_t size = bds->heap.base ? usedBlockSize(bds, offset) : 0;
    if (size < kMin + kKeptRecord || length + 1 > size - 12 - kKeptRecord) return;
    const uint32_t block = offset - 8;
    store(bds, block + size - kKeptLength, static_cast<uint32_t>(length));
    store(bds, block + size - kKeptCheck, keptCheck(block, static_cast<uint32_t>(length)));
}

bool heapPin(BDS* bds, uint32_t offset) {
    if (bds->heap.pinned != 0 || offset == 0) return false;
    bds->heap.pinned = offset;
    bds->heap.pinnedFreed = 0;
    return true;
}

void heapUnpin(BDS* bds) {
    const uint32_t offset = bds->heap.pinned;
    const bool freed = bds->heap.pinnedFreed != 0;
    bds->heap.pinned = 0;
    bds->heap.pinnedFreed = 0;
    if (freed) heapFree(bds, offset);
}

uint32_t heapNewString(BDS* bds, const char* text, int length) {
    if (!text) text = "";
    const std::size_t n = length < 0 ? textLength(text) : static_cast<std::size_t>(length);
    const uint32_t offset = n < 0x7FFFFF00u ? heapAlloc(bds, static_cast<uint32_t>(n + 1)) : 0;
    if (!offset) {
        setError(bds, kErrOutOfStrings);
        return 0;
    }
    char* dst = heapText(bds, offset);
    std::memcpy(dst, text, n);
    dst[n] = 0;
    return offset;
}

uint32_t heapNewWide(BDS* bds, const char16_t* text, int length) {
    static const char16_t empty[1] = {0};
    if (!text) text = empty;
    std::size_t n = 0;
    if (length < 0) {
        while (text[n]) ++n;
    } else {
        n = static_cast<std::size_t>(length);
    }
    const uint32_t offset =
        n < 0x3FFFFF00u ? heapAlloc(bds, static_cast<uint32_t>((n + 1) * 2)) : 0;
    if (!offset) {
        setError(bds, kErrOutOfStrings);
        return 0;
    }
    char16_t* dst = heapWide(bds, offset);
    std::memcpy(dst, text, n * 2);
    dst[n] = 0;
    return offset;
}

bool heapCheck(BDS* bds, char* why, uint32_t size) {
    auto fail = [&](const char* text, uint32_t at) {
        if (why && size) std::snprintf(why, size, "%s at offset %lu", text,
                                       static_cast<unsigned long>(at));
        return false;
    };
    const HeapState& h = bds->heap;
    if (!h.base) return fail("no heap", 0);
    if (h.endMarker < kFirst || uint64_t(h.endMarker) + kEndBytes > h.committed)
        return fail("end marker outside the committed region", h.endMarker);
    if (load(bds, 0) != kUsed || load(bds, 16) != kUsed || load(bds, 20) != kUsed ||
        load(bds, 36) != kUsed)
        return fail("sentinel tag damaged", 0);
    if (load(bds, h.endMarker) != kUsed) return fail("end marker tag damaged", h.endMarker);

    uint32_t freeBlocks = 0;
    bool previousFree = false;
    for (uint32_t block = kFirst; block != h.endMarker;) {
        const uint32_t tag = load(bds, block), blockSize = sizeOf(bds, block);
        if (tag != kUsed && tag != kFree) return fail("unknown tag", block);
        if (blockSize < kMin || (blockSize & 3) || blockSize > h.endMarker - block)
            return fail("bad block size", block);
        if (load(bds, block + blockSize - 4) != tag) return fail("footer tag differs", block);
        if (tag == kFree) {
            if (load(bds, block + blockSize - 8) != blockSize)
                return fail("footer size differs", block);
            if (previousFree) return fail("two free neighbours not merged", block);
            ++freeBlocks;
        }
        previousFree = tag == kFree;
        block += blockSize;
    }

    uint32_t listed = 0, previous = kHead;
    bool roverSeen = load(bds, kRover) == 0;
    for (uint32_t block = nextOf(bds, kHead); block != kHead; block = nextOf(bds, block)) {
        if (!plausibleFree(bds, block)) return fail("free list reaches a block not free", block);
        if (prevOf(bds, block) != previous) return fail("free list back link wrong", block);
        if (++listed > freeBlocks) return fail("free list longer than the free blocks", block);
        if (block == load(bds, kRover)) roverSeen = true;
        previous = block;
    }
    if (prevOf(bds, kHead) != previous) return fail("list head back link wrong", kHead);
    if (listed != freeBlocks) return fail("free block missing from the list", 0);
    if (!roverSeen) return fail("rover not on the free list", load(bds, kRover));
    if (why && size) why[0] = 0;
    return true;
}

} // namespace kex::core
