// tests/unit/string_heap_test.cpp - the string heap: its boundary-tag layout, block sizes,
// splitting and merging, growth through the reservation, exhaustion, and damaged tags.
#include <cstring>
#include <random>
#include <vector>

#include "value_fixture.h"

using namespace kex;
using namespace kex::core;
using kex::test::heapReports;

namespace {

class StringHeap : public kex::test::CoreInstance {
protected:
    uint32_t blockSize(uint32_t offset) const { return word(offset - 4); }
    // Free blocks on the list, in list order.
    std::vector<uint32_t> freeList() const {
        std::vector<uint32_t> blocks;
        for (uint32_t b = word(8); b != 0 && blocks.size() < 100000; b = word(b + 8))
            blocks.push_back(b);
        return blocks;
    }
    std::vector<uint8_t> snapshot() const {
        return std::vector<uint8_t>(bds->heap.base, bds->heap.base + bds->heap.committed);
    }
};

TEST_F(StringHeap, FormatLaysOutSentinelsOneFreeBlockAndTheEndMarker) {
    const uint32_t size = KEX_HEAP_INITIAL;
    EXPECT_EQ(tag(0), "5678");
    EXPECT_EQ(word(4), 0u);
    EXPECT_EQ(word(8), 40u);  // list head: next
    EXPECT_EQ(word(12), 40u); // list head: previous
    EXPECT_EQ(tag(16), "5678");
    EXPECT_EQ(tag(20), "5678");
    EXPECT_EQ(word(28), 0u); // rover
    EXPECT_EQ(tag(36), "5678");
    EXPECT_EQ(tag(40), "QRST");
    EXPECT_EQ(word(44), size - 56);
    EXPECT_EQ(word(40 + size - 56 - 8), size - 56); // footer size
    EXPECT_EQ(tag(40 + size - 56 - 4), "QRST");
    EXPECT_EQ(bds->heap.endMarker, size - 16);
    EXPECT_EQ(tag(size - 16), "5678");
    EXPECT_EQ(bds->heap.committed, size);
    EXPECT_EQ(bds->heap.reserved, KEX_HEAP_RESERVE);
    EXPECT_TRUE(heapSound());

    EXPECT_FALSE(heapFormat(bds, nullptr, 4096));
    EXPECT_FALSE(heapFormat(bds, bds->heap.base, 80)); // no room for one block
}

TEST_F(StringHeap, BlockSizesRoundAndNeverShortchangeTheCaller) {
    static const struct {
        uint32_t request, block;
    } cases[] = {{0, 28}, {1, 28}, {13, 28}, {14, 28}, {16, 28}, {17, 32}, {100, 112}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const uint32_t offset = heapAlloc(bds, c.request);
        ASSERT_NE(offset, 0u);
        EXPECT_EQ(blockSize(offset), c.block);
        EXPECT_EQ(tag(offset - 8), "5678");
        EXPECT_EQ(tag(offset - 8 + c.block - 4), "5678");
        heapFree(bds, offset);
    }
    // The payload runs from offset to the footer tag: filling every requested byte of
    // neighbouring blocks leaves all tags intact.
    std::vector<uint32_t> blocks;
    for (uint32_t request = 0; request < 200; ++request) {
        const uint32_t offset = heapAlloc(bds, request);
        ASSERT_NE(offset, 0u);
        EXPECT_GE(blockSize(offset) - 12, request);
        std::memset(bds->heap.base + offset, 0xA5, request);
        blocks.push_back(offset);
    }
    EXPECT_TRUE(heapSound());
    for (uint32_t offset : blocks) heapFree(bds, offset);
    EXPECT_TRUE(heapEmpty());
    EXPECT_TRUE(heapReports().empty());
}

TEST_F(StringHeap, AllocationsAreCarvedFromTheTopOfTheFreeBlock) {
    const uint32_t whole = word(44);
    const uint32_t a = heapAlloc(bds, 20); // block of 32
    EXPECT_EQ(a, 40 + whole - 32 + 8);
    EXPECT_EQ(word(44), whole - 32); // the free block keeps its lower part
    EXPECT_EQ(word(40 + whole - 32 - 8), whole - 32);
    EXPECT_EQ(tag(40 + whole - 32 - 4), "QRST");
    EXPECT_EQ(word(28), 40u); // the search resumes at the split block
    const uint32_t b = heapAlloc(bds, 20);
    EXPECT_EQ(b, a - 32); // right below the first
    EXPECT_TRUE(heapSound());
}

TEST_F(StringHeap, FreeingNeighboursLeavesOneBlockOfTheirSum) {
    const uint32_t top = heapAlloc(bds, 40);
    const uint32_t upper = heapAlloc(bds, 60);
    const uint32_t lower = heapAlloc(bds, 80);
    const uint32_t bottom = heapAlloc(bds, 10); // keeps `lower` away from the big free block
    const uint32_t upperSize = blockSize(upper), lowerSize = blockSize(lower);

    heapFree(bds, upper);
    heapFree(bds, lower);
    const uint32_t merged = lower - 8;
    EXPECT_EQ(tag(merged), "QRST");
    EXPECT_EQ(word(merged + 4), upperSize + lowerSize);
    EXPECT_EQ(word(merged + upperSize + lowerSize - 8), upperSize + lowerSize);
    EXPECT_EQ(freeList().front(), merged); // freed blocks go to the front of the list
    EXPECT_TRUE(heapSound());

    heapFree(bds, top);
    heapFree(bds, bottom);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(StringHeap, ARemainderBelowTheMinimumIsNotSplitOffAndTheRoverResets) {
    const uint32_t a = heapAlloc(bds, 100);
    const uint32_t b = heapAlloc(bds, 100);
    (void)b;
    heapFree(bds, a); // a free block of 112 at the top, at the front of the list
    ASSERT_EQ(word(28), 40u); // the rover stays at the block split last
    // The search starts at the rover; taking all but 8 bytes of that block leaves too little
    // to split off, so the block goes whole and the rover with it.
    const uint32_t whole = word(44);
    const uint32_t taken = heapAlloc(bds, whole - 20); // remainder 4 < 28: taken whole
    EXPECT_EQ(taken, 48u);
    EXPECT_EQ(word(28), 0u); // it was the rover
    EXPECT_EQ(freeList().size(), 1u);
    EXPECT_TRUE(heapSound());
}

TEST_F(StringHeap, RandomRunKeepsTagsListAndContents) {
    makeHeap(4 * 1024 * 1024, 64 * 1024);
    std::mt19937 random(20240229);
    struct Block {
        uint32_t offset, size;
        uint8_t fill;
    };
    std::vector<Block> live;
    for (int step = 0; step < 4000; ++step) {
        const bool allocate = live.empty() || random() % 100 < 55;
        if (allocate) {
            uint32_t size = random() % 100 < 3 ? 2000 + random() % 30000 : random() % 200;
            const uint32_t offset = heapAlloc(bds, size);
            ASSERT_NE(offset, 0u) << "step " << step;
            const uint8_t fill = static_cast<uint8_t>(random());
            std::memset(bds->heap.base + offset, fill, size);
            live.push_back({offset, size, fill});
        } else {
            const size_t i = random() % live.size();
            const Block b = live[i];
            for (uint32_t k = 0; k < b.size; ++k)
                ASSERT_EQ(bds->heap.base[b.offset + k], b.fill) << "step " << step;
            heapFree(bds, b.offset);
            live.erase(live.begin() + static_cast<long>(i));
        }
        ASSERT_TRUE(heapSound()) << "step " << step;
    }
    EXPECT_GT(bds->heap.committed, 64u * 1024u); // the run made the heap grow
    for (const Block& b : live) heapFree(bds, b.offset);
    EXPECT_TRUE(heapEmpty());
    EXPECT_TRUE(heapReports().empty());
}

TEST_F(StringHeap, GrowthCommitsMoreOfTheRegionAndKeepsOffsets) {
    const uint32_t kept = heapNewString(bds, "still here");
    const uint32_t before = bds->heap.committed;
    const uint32_t big = heapAlloc(bds, 100000);
    ASSERT_NE(big, 0u);
    std::memset(bds->heap.base + big, 1, 100000);
    EXPECT_GE(bds->heap.committed, before + 100016 + 32768);
    EXPECT_EQ(bds->heap.committed % 4096, 0u);
    EXPECT_STREQ(heapText(bds, kept), "still here");
    EXPECT_EQ(tag(bds->heap.endMarker), "5678");
    EXPECT_TRUE(heapSound());
    heapFree(bds, big);
    heapFree(bds, kept);
    EXPECT_TRUE(heapEmpty()); // the grown part merged with the old free block
}

TEST_F(StringHeap, GrowthStopsCleanlyAtTheEndOfTheReservation) {
    makeHeap(128 * 1024, 64 * 1024);
    EXPECT_EQ(heapAlloc(bds, 200 * 1024), 0u);
    EXPECT_TRUE(heapReports().empty()); // lack of room is no failure worth a box
    EXPECT_TRUE(heapSound());
    // The last part of the reservation still serves a block that fits into it, although the
    // usual growth step (block + 32 KB) would pass the end.
    ASSERT_NE(heapAlloc(bds, 40000), 0u);
    const uint32_t tail = heapAlloc(bds, 50000);
    ASSERT_NE(tail, 0u);
    EXPECT_EQ(bds->heap.committed, 128u * 1024u);
    EXPECT_TRUE(heapSound());
    EXPECT_EQ(heapAlloc(bds, 0xFFFFFFF0u), 0u);
    EXPECT_EQ(heapAlloc(bds, 0x7FFFFFF0u), 0u);
}

TEST_F(StringHeap, AHeapThatIsNotAReservationNeverGrows) {
    std::vector<uint8_t> block(64 * 1024 + 64);
    uint8_t* base = block.data() + (4 - reinterpret_cast<uintptr_t>(block.data()) % 4) % 4;
    ASSERT_TRUE(heapFormat(bds, base, 64 * 1024));
    EXPECT_EQ(bds->heap.reserved, 64u * 1024u);
    EXPECT_EQ(heapAlloc(bds, 70 * 1024), 0u);
    EXPECT_TRUE(heapReports().empty());
    EXPECT_NE(heapAlloc(bds, 1000), 0u);
    EXPECT_TRUE(heapSound());
    bds->heap.base = nullptr; // the fixture's heap is gone with the vector
}

TEST_F(StringHeap, ExhaustionReturnsZeroAndNewStringsRaise3096) {
    makeHeap(64 * 1024, 64 * 1024);
    uint32_t count = 0;
    while (heapAlloc(bds, 1000) != 0) ++count;
    EXPECT_GT(count, 50u);
    EXPECT_TRUE(heapSound());
    EXPECT_EQ(heapNewString(bds, std::string(2000, 'x').c_str()), 0u);
    EXPECT_EQ(bds->err.code, kErrOutOfStrings);
    bds->err.code = 0;
    EXPECT_EQ(heapNewWide(bds, std::u16string(2000, u'x').c_str()), 0u);
    EXPECT_EQ(bds->err.code, kErrOutOfStrings);
}

TEST_F(StringHeap, NewStringsCopyTheirText) {
    const uint32_t s = heapNewString(bds, "hello world", 5);
    EXPECT_STREQ(heapText(bds, s), "hello");
    const uint32_t e = heapNewString(bds, "");
    EXPECT_NE(e, 0u); // an empty string is a string, not "none"
    EXPECT_STREQ(heapText(bds, e), "");
    const uint32_t w = heapNewWide(bds, u"wide text");
    EXPECT_EQ(std::u16string(heapWide(bds, w)), u"wide text");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(heapWide(bds, w)) % 2, 0u);
}

TEST_F(StringHeap, DamagedTagsAreReportedAndTheHeapLeftAsItWas) {
    const uint32_t upper = heapAlloc(bds, 30);
    const uint32_t lower = heapAlloc(bds, 30);
    const uint32_t upperBlock = upper - 8;

    // The footer tag of the block below `upper` is overwritten.
    std::memcpy(bds->heap.base + upperBlock - 4, "XXXX", 4);
    std::vector<uint8_t> before = snapshot();
    heapFree(bds, upper);
    ASSERT_EQ(heapReports().size(), 1u);
    EXPECT_EQ(heapReports()[0].second, "INTERNAL DYNALLOC ERROR");
    EXPECT_EQ(heapReports()[0].first, "Tag Overwrite 1");
    EXPECT_TRUE(snapshot() == before);
    std::memcpy(bds->heap.base + upperBlock - 4, "5678", 4);

    // The header tag of the block above `lower` is overwritten.
    std::memcpy(bds->heap.base + upperBlock, "YYYY", 4);
    before = snapshot();
    heapFree(bds, lower);
    ASSERT_EQ(heapReports().size(), 2u);
    EXPECT_EQ(heapReports()[1].first, "Tag Overwrite 2");
    EXPECT_TRUE(snapshot() == before);
    std::memcpy(bds->heap.base + upperBlock, "5678", 4);
    EXPECT_TRUE(heapSound());

    // A second free of the same block and stray offsets are refused the same way.
    heapFree(bds, lower);
    before = snapshot();
    heapFree(bds, lower);
    heapFree(bds, 3);
    heapFree(bds, 44);
    heapFree(bds, bds->heap.committed + 400);
    EXPECT_EQ(heapReports().size(), 6u);
    EXPECT_TRUE(snapshot() == before);
    heapFree(bds, 0); // "no string" is not an error
    EXPECT_EQ(heapReports().size(), 6u);
    heapFree(bds, upper);
    EXPECT_TRUE(heapEmpty());
}

// A pinned block survives a free until it is unpinned (the evaluator reads a variable's
// string in place while an operand may drop the variable); one block at a time.
TEST_F(StringHeap, APinnedBlockIsFreedOnlyWhenUnpinned) {
    const uint32_t kept = heapNewString(bds, "still here");
    const uint32_t other = heapNewString(bds, "other");
    ASSERT_TRUE(heapPin(bds, kept));
    EXPECT_FALSE(heapPin(bds, other)) << "a second pin is refused";
    heapFree(bds, kept);
    EXPECT_EQ(tag(kept - 8), "5678") << "still in use";
    EXPECT_STREQ(heapText(bds, kept), "still here");
    EXPECT_TRUE(heapSound());
    heapUnpin(bds);
    EXPECT_EQ(tag(kept - 8), "QRST") << "the free put off until now";
    heapFree(bds, other);
    EXPECT_TRUE(heapEmpty());

    // Unpinned without a free in between, the block stays its owner's.
    const uint32_t owned = heapNewString(bds, "owned");
    ASSERT_TRUE(heapPin(bds, owned));
    heapUnpin(bds);
    EXPECT_EQ(tag(owned - 8), "5678");
    heapFree(bds, owned);
    EXPECT_TRUE(heapEmpty());
    EXPECT_TRUE(heapReports().empty());
}

// The room of a block covers what was asked for; anything that is not a block in use has none.
TEST_F(StringHeap, CapacityIsTheBlocksPayloadAndZeroForNonBlocks) {
    for (uint32_t request : {0u, 1u, 13u, 17u, 100u, 5000u}) {
        SCOPED_TRACE(request);
        const uint32_t offset = heapAlloc(bds, request);
        ASSERT_NE(offset, 0u);
        EXPECT_GE(heapCapacity(bds, offset), request);
        EXPECT_EQ(heapCapacity(bds, offset), blockSize(offset) - 12);
        EXPECT_EQ(heapCapacity(bds, offset + 4), 0u) << "inside a block";
        heapFree(bds, offset);
        EXPECT_EQ(heapCapacity(bds, offset), 0u) << "a freed block";
    }
    EXPECT_EQ(heapCapacity(bds, 0), 0u);
    EXPECT_EQ(heapCapacity(bds, bds->heap.committed + 64), 0u);
    EXPECT_TRUE(heapEmpty());
}

// A string's kept length serves while it describes the text; anything else measures the text:
// no length kept, a block reused for another string, a text that grew over the record or was
// changed without keeping its length, a block too small to keep one beside its text.
TEST_F(StringHeap, AKeptLengthServesOnlyWhileItDescribesTheText) {
    const uint32_t offset = heapAlloc(bds, 200);
    ASSERT_NE(offset, 0u);
    char* text = heapText(bds, offset);
    std::memset(text, 'a', 150);
    text[150] = 0;
    EXPECT_EQ(heapTextLength(bds, offset), 150u) << "nothing kept yet: measured";

    text[100] = 0; // the caller keeps 120, but the text ends at 100
    heapKeepLength(bds, offset, 120);
    EXPECT_EQ(heapTextLength(bds, offset), 100u) << "the text does not end where the record says";
    text[100] = 'a';
    text[120] = 0;
    heapKeepLength(bds, offset, 120);
    EXPECT_EQ(heapTextLength(bds, offset), 120u);
    text[120] = 'b';
    text[130] = 0; // appended to without keeping the length
    EXPECT_EQ(heapTextLength(bds, offset), 130u);

    // Text up to the end of the block runs over the record: it is measured.
    const uint32_t room = heapCapacity(bds, offset);
    heapKeepLength(bds, offset, 10);
    std::memset(text, 'c', room - 1);
    text[room - 1] = 0;
    EXPECT_EQ(heapTextLength(bds, offset), room - 1);
    heapKeepLength(bds, offset, room - 1); // no room beside the text: nothing kept
    EXPECT_EQ(heapTextLength(bds, offset), room - 1);

    // Freed and taken again by another string of the same size: the old record is gone.
    text[40] = 0;
    heapKeepLength(bds, offset, 40);
    heapFree(bds, offset);
    const uint32_t again = heapAlloc(bds, 200);
    ASSERT_EQ(again, offset) << "the same block comes back";
    heapText(bds, again)[5] = 0;
    EXPECT_EQ(heapTextLength(bds, again), 5u);
    heapFree(bds, again);

    // The smallest blocks have no room for a record and are always measured.
    const uint32_t small = heapNewString(bds, "tiny");
    heapKeepLength(bds, small, 4);
    EXPECT_EQ(heapTextLength(bds, small), 4u);
    heapFree(bds, small);
    EXPECT_TRUE(heapEmpty());
}

} // namespace

#include "core/text_length.h"

namespace {

// Both ways of measuring (SSE2 blocks and words) agree with strlen for every length and start
// alignment within a 16-byte block, also when bytes above 127 (which the zero-byte tests must
// not mistake for zero) fill the text, and when zeros lie before the text in its first block.
TEST(TextLength, AgreesWithStrlenForEveryAlignmentAndLength) {
    alignas(16) char buffer[96];
    for (int start = 0; start < 16; ++start)
        for (int length = 0; length < 70; ++length)
            for (char fill : {'a', '\x80', '\xff', '\x01'}) {
                std::memset(buffer, 0, sizeof buffer);
                std::memset(buffer + start, fill, length);
                SCOPED_TRACE(::testing::Message() << start << "/" << length << "/" << int(fill));
                const std::size_t want = std::strlen(buffer + start);
                EXPECT_EQ(kex::core::textLengthWords(buffer + start), want);
                if (kex::core::gHaveSse2) {
                    EXPECT_EQ(kex::core::textLengthSse2(buffer + start), want);
                }
                EXPECT_EQ(kex::core::textLength(buffer + start), want);
            }
}

} // namespace
