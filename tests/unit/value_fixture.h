// tests/unit/value_fixture.h - a bare interpreter instance for the value, heap and variable
// tests: the instance block, a 100-record variable table and a string heap in a reservation.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/string_heap.h"
#include "core/value.h"
#include "core/variables.h"
#include "kex/kexhost.h"

namespace kex::test {

// Boxes the heap would show, collected instead (text, caption).
inline std::vector<std::pair<std::string, std::string>>& heapReports() {
    // The one list shared by every test in the process; SetUp clears it before each test, so it
    // holds only the current test's reports.
    static std::vector<std::pair<std::string, std::string>> reports;
    return reports;
}
// Installed by SetUp through setHeapReporter, so each report the heap makes is appended here with
// its text and caption.
inline void collectHeapReport(const char* text, const char* caption) {
    heapReports().emplace_back(text, caption);
}

// Each test gets a fresh instance block, variable table and heap; TearDown releases frames and
// variables before freeing the memory they live in.
class CoreInstance : public ::testing::Test {
protected:
    static constexpr uint16_t kTableRecords = 100;

    void SetUp() override {
        // VirtualAlloc hands back zero-filled pages, so only fields that must start non-zero are
        // set below.
        instance_ = VirtualAlloc(nullptr, KEX_INSTANCE_SIZE, MEM_RESERVE | MEM_COMMIT,
                                 PAGE_READWRITE);
        ASSERT_NE(instance_, nullptr);
        bds = static_cast<BDS*>(instance_);
        bds->decimals = -1;
        bds->codePage = 1252;
        bds->runningFunction = kNoFunction;
        bds->assignSlot = bds->resultSlot = core::kNoSlot;

        // A moveable, zeroed global block that stays locked until TearDown; varsAttach gets both
        // the handle and the locked pointer.
        table_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kTableRecords * sizeof(KexVariable));
        ASSERT_NE(table_, nullptr);
        auto* locked = static_cast<KexVariable*>(GlobalLock(table_));
        ASSERT_TRUE(core::varsAttach(bds, table_, locked, kTableRecords));

        // Cleared before the heap is made, so reports raised while makeHeap formats it are kept
        // for this test.
        heapReports().clear();
        core::setHeapReporter(collectHeapReport);
        makeHeap(KEX_HEAP_RESERVE, KEX_HEAP_INITIAL);
    }

    void TearDown() override {
        // Runs while the heap and table still exist, so these release calls can still reach both.
        core::framesReleaseAll(bds);
        core::varsReleaseAll(bds);
        GlobalUnlock(table_);
        GlobalFree(table_);
        if (heap_) VirtualFree(heap_, 0, MEM_RELEASE);
        VirtualFree(instance_, 0, MEM_RELEASE);
        // Reset last, after every release that might report.
        core::setHeapReporter(nullptr);
    }

    // A new heap: `reserve` bytes of address space with the first `commit` committed.
    void makeHeap(uint32_t reserve, uint32_t commit) {
        // Lets a test call makeHeap again with other sizes: the old reservation is released before
        // the new one is made.
        if (heap_) VirtualFree(heap_, 0, MEM_RELEASE);
        // Address space is reserved without access and only the first `commit` bytes are
        // committed; heapFormat is told only the committed size.
        heap_ = static_cast<uint8_t*>(VirtualAlloc(nullptr, reserve, MEM_RESERVE, PAGE_NOACCESS));
        ASSERT_NE(heap_, nullptr);
        ASSERT_NE(VirtualAlloc(heap_, commit, MEM_COMMIT, PAGE_READWRITE), nullptr);
        ASSERT_TRUE(core::heapFormat(bds, heap_, commit));
    }

    // The heap is consistent; the reason is shown when it is not.
    ::testing::AssertionResult heapSound() {
        char why[160];
        // heapCheck writes its reason into why, bounded by sizeof why.
        if (core::heapCheck(bds, why, sizeof why)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << why;
    }
    // Every block is free again and merged into one.
    bool heapEmpty() {
        // The word four bytes past the first block must equal the span from that block to the end
        // marker, meaning one block covers the whole heap.
        return heapSound() && word(core::kHeapFirstBlock + 4) ==
                                  bds->heap.endMarker - core::kHeapFirstBlock;
    }
    uint32_t word(uint32_t offset) const {
        uint32_t v;
        // memcpy reads the 32-bit word even at an unaligned offset.
        std::memcpy(&v, bds->heap.base + offset, 4);
        return v;
    }
    std::string tag(uint32_t offset) const {
        // Exactly four raw bytes, not read up to a NUL.
        return std::string(reinterpret_cast<const char*>(bds->heap.base + offset), 4);
    }

    core::Value integer(int32_t n) {
        core::Value v;
        core::valueInitInt(&v, n);
        return v;
    }
    core::Value number(double d) {
        core::Value v;
        core::valueInitFloat(&v, d);
        return v;
    }
    core::Value text(const char* s) {
        core::Value v;
        EXPECT_TRUE(core::valueInitString(bds, &v, s));
        return v;
    }
    core::Value wide(const char16_t* s) {
        core::Value v;
        EXPECT_TRUE(core::valueInitWide(bds, &v, s));
        return v;
    }
    std::string textOf(const core::Value& v) {
        // Non-string values and a zero string offset both give "<no text>" instead of reading the
        // heap.
        return (v.flags & KEX_VF_STRING) && v.str ? core::heapText(bds, v.str) : "<no text>";
    }

    BDS* bds = nullptr;

private:
    void* instance_ = nullptr;
    HGLOBAL table_ = nullptr;
    // Null until makeHeap succeeds; makeHeap and TearDown both check it before freeing.
    uint8_t* heap_ = nullptr;
};

} // namespace kex::test
