// tests/unit/arrays_test.cpp - array blocks: creation limits, element addressing, references
// and release, the array built-ins, and arrays read from and written to text and CSV files.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/string_heap.h"
#include "core/value.h"

using namespace kex;
using namespace kex::core;

namespace {

// The heap is formatted over exactly this many bytes (256 × 1024 = 262144), and heapWhole asks for
// 262144 − 72 = 262072 of them in one piece.
constexpr uint32_t kHeapSize = 256 * 1024;

// Ignores both texts, so heap reports raised by the failing cases print nothing; TearDown puts
// nullptr back in its place.
void quietHeap(const char*, const char*) {}

// Fixture for the array tests: each test gets a fresh BDS and its own fixed-size string heap, and
// every file made through tempFile is deleted in TearDown. The helpers build arrays and strings
// and read results back as plain C++ values.
class ArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A new BDS for every test, so error codes and the variable table never carry over from an
        // earlier test.
        bds_.reset(new BDS());
        bds = bds_.get();
        bds->decimals = -1;
        // The reporter is installed before heapFormat, so anything reported while the heap is laid
        // out is silenced as well.
        setHeapReporter(quietHeap);
        // A reservation of exactly the heap's size, so the heap cannot grow.
        region_ = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, kHeapSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
        // A failed ASSERT in SetUp skips the test body; TearDown still runs, which is why it
        // checks region_ before freeing.
        ASSERT_NE(region_, nullptr);
        // Every heap call in the tests goes through bds, so the heap must be formatted here before
        // any string or array is made.
        ASSERT_TRUE(heapFormat(bds, region_, kHeapSize));
    }
    void TearDown() override {
        // Removes every temporary file even when the test stopped early at a failed ASSERT.
        for (auto& path : files_) DeleteFileA(path.c_str());
        if (region_) VirtualFree(region_, 0, MEM_RELEASE);
        // Resets the reporter so quietHeap does not stay installed after this fixture's tests end.
        setHeapReporter(nullptr);
    }

    // True when every heap block is free again: the whole first block can be taken.
    bool heapWhole() {
        // Any string still held on the heap leaves less than 262072 bytes in one block, so
        // heapAlloc gives 0 and the check fails. Array blocks come from the system's global
        // memory, so only their element strings count here.
        uint32_t all = heapAlloc(bds, kHeapSize - 72);
        if (!all) return false;
        // Gives the block straight back, so the check leaves the heap as it found it and can be
        // called repeatedly.
        heapFree(bds, all);
        return true;
    }

    Value make(std::initializer_list<int32_t> dims) {
        // Holds at most five sizes, one per dimension the array calls accept; unused slots stay 0.
        int32_t d[5] = {};
        int n = 0;
        for (int32_t x : dims) d[n++] = x;
        Value v{};
        // Cleared first so the error-code check covers only this arrDimension call.
        bds->err.code = 0;
        EXPECT_TRUE(arrDimension(bds, &v, d, n));
        EXPECT_EQ(bds->err.code, 0);
        // The Value is returned even when creation failed, since EXPECT lets the test go on.
        return v;
    }
    Value text(const char* s) {
        Value v{};
        // Sets up the number fields first, then turns the Value into a string that owns a fresh
        // heap string; the caller must release it.
        valueInitInt(&v, 0);
        v.flags = KEX_VF_STRING;
        v.str = heapNewString(bds, s);
        return v;
    }
    // A one-dimensional array of `size` elements whose element `index` holds `content`.
    Value makeWithText(int32_t size, const char* content, int32_t index = 0) {
        Value arr = make({size});
        // The store gives the element its own copy, so the temporary string is released at once
        // and only the element keeps text on the heap.
        Value s = text(content);
        EXPECT_TRUE(arrayElementStore(bds, arrayElements(arrayOf(&arr)) + index, &s));
        valueRelease(bds, &s);
        return arr;
    }
    std::string elementString(const ArrayElement& e) {
        // Numbers and unassigned elements get a marker that can never equal test text, so a kind
        // mismatch shows up as a failed comparison.
        if (!(e.flags & KEX_VF_STRING)) return "<not a string>";
        return heapText(bds, e.str);
    }
    ArrayElement* at(const Value& arr, std::initializer_list<int32_t> subs) {
        int32_t s[5] = {};
        int n = 0;
        for (int32_t x : subs) s[n++] = x;
        return arrayElementAt(bds, &arr, s, n);
    }
    std::string tempFile(const std::string& content) {
        char dir[MAX_PATH], path[MAX_PATH];
        GetTempPathA(MAX_PATH, dir);
        // With 0 as the unique number, GetTempFileNameA creates the file, so the path exists even
        // when the content is empty.
        GetTempFileNameA(dir, "arr", 0, path);
        // Recorded before writing, so TearDown deletes the file even if a later step fails.
        files_.push_back(path);
        // Binary mode keeps "\n" and "\r" bytes as given; text mode would change line ends and
        // break the CR and CRLF cases.
        FILE* f = std::fopen(path, "wb");
        std::fwrite(content.data(), 1, content.size(), f);
        std::fclose(f);
        return path;
    }
    std::string readFile(const std::string& path) {
        std::string out;
        // Binary mode, so the CR and LF bytes arrayFilePut wrote are compared exactly.
        FILE* f = std::fopen(path.c_str(), "rb");
        // A marker that no expected file content equals, so a missing file fails the comparison.
        if (!f) return "<missing>";
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
        std::fclose(f);
        return out;
    }
    // The cells of a one- or two-dimensional array of strings; "-" for unassigned.
    std::vector<std::string> cells(const Value& arr) {
        // Elements are visited in storage order, which is row by row: in a 3×4 array, a[2,3] is
        // element 2×4+3 = 11.
        std::vector<std::string> out;
        ArrayHeader* a = arrayOf(&arr);
        for (uint32_t i = 0; i < a->count; ++i) {
            const ArrayElement& e = arrayElements(a)[i];
            // flags of 0 marks an element never assigned; numbers show up as "<not a string>".
            out.push_back(e.flags == 0 ? "-" : elementString(e));
        }
        return out;
    }

    // Raw pointer used by the tests; bds_ owns the object and frees it when the fixture ends.
    BDS* bds = nullptr;

private:
    std::unique_ptr<BDS> bds_;
    // Base of the VirtualAlloc reservation that holds the heap, released whole in TearDown.
    uint8_t* region_ = nullptr;
    // Paths made by tempFile, deleted in TearDown.
    std::vector<std::string> files_;
};

// ---- Creation ---------------------------------------------------------------------------

struct CreateCase {
    // Label shown by SCOPED_TRACE when a case fails.
    const char* name;
    // Up to five sizes; only the first `given` are passed as meaningful.
    int32_t d[5];
    int given;
    // Expected return: 1 made, 0 empty array, −1 refused.
    int32_t ret;
    // Expected error code; 0 when none is raised.
    uint16_t error;
    uint8_t dimCount;
    // Expected element count, the product of the dimension sizes.
    uint32_t count;
};

TEST_F(ArrayTest, CreationRulesAndLimits) {
    // For five dimensions, 2×3×4×5×6 = 720 elements. With the 40-byte header and 44 bytes per
    // element checked below, 90909090 elements need exactly 4,000,000,000 bytes and are refused,
    // while 90909089 need 3,999,999,956 and pass the size test. 65536 × 65536 is 2^32, which is 0
    // in 32 bits, yet it is still refused.
    static const CreateCase cases[] = {
        {"3x4", {3, 4}, 2, 1, 0, 2, 12},
        {"five dims", {2, 3, 4, 5, 6}, 5, 1, 0, 5, 720},
        {"sizes past given ignored", {3, 7, 7}, 1, 1, 0, 1, 3},
        {"first size 0 is empty", {0}, 1, 0, 0, 0, 0},
        {"all zero", {0, 0, 0, 0, 0}, 5, 0, 0, 0, 0},
        {"no sizes given", {5}, 0, 0, 0, 0, 0},
        {"trailing zeros", {3, 2, 0, 0}, 4, 1, 0, 2, 6},
        {"negative", {-1}, 1, -1, 1628, 0, 0},
        {"negative later", {2, 3, -4}, 3, -1, 1628, 0, 0},
        {"zero then nonzero", {3, 0, 4}, 3, -1, 1630, 0, 0},
        {"leading zero then nonzero", {0, 2}, 2, -1, 1630, 0, 0},
        {"90909090 elements", {90909090}, 1, -1, 1644, 0, 0},
        {"90909090 as a product", {9090909, 10}, 2, -1, 1644, 0, 0},
        {"product wraps to 0 in 32 bits", {65536, 65536}, 2, -1, 1644, 0, 0},
        {"product wraps small in 32 bits", {65536, 65536, 2}, 3, -1, 1644, 0, 0},
        // Passes the size test, then cannot be allocated in a 32-bit process.
        {"90909089 elements", {90909089}, 1, -1, 1631, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        Value v{};
        // All five sizes are always passed; `given` says how many count. The 7 is the creation
        // value the header must keep.
        int32_t ret = createMyArray(bds, &v, c.d[0], c.d[1], c.d[2], c.d[3], c.d[4], 7, c.given);
        EXPECT_EQ(ret, c.ret);
        EXPECT_EQ(bds->err.code, c.error);
        if (ret < 0) {
            // A refused creation must not leave the Value looking like an array that a later
            // release would free.
            EXPECT_EQ(v.flags & KEX_VF_ARRAY, 0u);
            continue;
        }
        ASSERT_EQ(v.flags, KEX_VF_ARRAY);
        ArrayHeader* a = arrayOf(&v);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->dimCount, c.dimCount);
        EXPECT_EQ(a->count, c.count);
        // Each element takes 44 bytes, so a 3×4 array has an area of 528 bytes.
        EXPECT_EQ(a->areaBytes, 44 * c.count);
        EXPECT_EQ(a->creation, 7);
        // The elements start right after the 40-byte header, in the same block.
        EXPECT_EQ(a->elements, reinterpret_cast<uintptr_t>(a) + 40);
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(a->dims[i], i < c.dimCount ? c.d[i] : 0) << "dimension " << i;
        for (uint32_t i = 0; i < a->count; ++i) EXPECT_EQ(arrayElements(a)[i].flags, 0u);
        // GlobalHandle maps the header pointer back to its global memory handle; the block may be
        // larger than asked but never smaller.
        EXPECT_GE(GlobalSize(GlobalHandle(a)), 40u + 44u * c.count);
        arrayRelease(bds, &v);
        // Release clears the Value's flags, so a second release finds nothing to free.
        EXPECT_EQ(v.flags, 0u);
    }
}

// ---- Element addressing -----------------------------------------------------------------

struct AddressCase {
    const char* name;
    int32_t s[5];
    int given;
    // Offset from the first element, worked as row × 4 + column for the 3×4 array.
    int32_t index; // -1 = fails
    // Expected error code; 0 when the element is found.
    uint16_t error;
};

TEST_F(ArrayTest, ElementAddressingOfA3x4Array) {
    // "bounds before count" passes one subscript, 7, and expects the out-of-bounds code rather
    // than the wrong-count code: bounds are checked first.
    static const AddressCase cases[] = {
        {"first", {0, 0}, 2, 0, 0},
        {"a[2,3] is element 11", {2, 3}, 2, 11, 0},
        {"a[1,2]", {1, 2}, 2, 6, 0},
        {"row out of bounds", {3, 0}, 2, -1, 1636},
        {"column out of bounds", {0, 4}, 2, -1, 1636},
        {"negative", {-1, 0}, 2, -1, 1636},
        {"one subscript", {1}, 1, -1, 1635},
        {"three subscripts", {1, 2, 0}, 3, -1, 1635},
        {"bounds before count", {7}, 1, -1, 1636},
    };
    Value arr = make({3, 4});
    ArrayElement* base = arrayElements(arrayOf(&arr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        int32_t s[5];
        // A mutable local copy is handed to the call, so the static case table is never passed to
        // it.
        std::memcpy(s, c.s, sizeof s);
        ArrayElement* e = arrayElementAt(bds, &arr, s, c.given);
        EXPECT_EQ(bds->err.code, c.error);
        if (c.index < 0) { EXPECT_EQ(e, nullptr); }
        else { EXPECT_EQ(e, base + c.index); }
    }
    arrayRelease(bds, &arr);
}

TEST_F(ArrayTest, AddressingEmptyLostAndNonArrays) {
    Value empty = make({0});
    int32_t s[5] = {0};
    // An array made with size 0 has no elements, so any subscript gives the empty-array code.
    EXPECT_EQ(arrayElementAt(bds, &empty, s, 1), nullptr);
    EXPECT_EQ(bds->err.code, 1710);

    Value lost{};
    lost.flags = KEX_VF_ARRAY; // a reference cleared by a forced release
    bds->err.code = 0;
    // flags says array but the block handle is 0, the state a forced release leaves behind.
    EXPECT_EQ(arrayElementAt(bds, &lost, s, 1), nullptr);
    EXPECT_EQ(bds->err.code, 1637);

    Value number{};
    valueInitInt(&number, 5);
    bds->err.code = 0;
    // A plain number is refused with its own code rather than being treated as a lost array.
    EXPECT_EQ(arrayElementAt(bds, &number, s, 1), nullptr);
    EXPECT_EQ(bds->err.code, 3650);
    arrayRelease(bds, &empty);
}

// A subscript reader that plays back scripted tokens.
struct Step {
    int kind; // 0 integer, 1 float, 2 string
    // Used when kind is 0.
    int32_t i;
    // Used when kind is 1.
    double f;
    // Used when kind is 2.
    const char* s;
    // The character that ends this subscript; ',' asks for another subscript and ']' ends the
    // list.
    char terminator;
};
// Context handed to playStep through the reader's void pointer.
struct Script {
    ArrayTest* test;
    BDS* bds;
    const Step* steps;
    int n;
    // Index of the next step to play.
    int pos;
    Value* dropAtFirst; // released while the first subscript is read
};

// Subscript callback for arrayElementRef: each call turns the next step into a value and its
// terminator. It returns false once the steps run out.
bool playStep(BDS* bds, void* context, Value* out, char* terminator) {
    auto* sc = static_cast<Script*>(context);
    if (sc->pos >= sc->n) return false;
    // Releasing before the first value is produced lets a subscript drop the array's last holder
    // while the element is still being looked up.
    if (sc->dropAtFirst && sc->pos == 0) arrayRelease(bds, sc->dropAtFirst);
    const Step& st = sc->steps[sc->pos++];
    if (st.kind == 0) valueInitInt(out, st.i);
    else if (st.kind == 1) valueInitFloat(out, st.f);
    else {
        valueInitInt(out, 0);
        out->flags = KEX_VF_STRING;
        // A string subscript puts a fresh string on the heap; the reader must release it, and the
        // final heapWhole check shows that it does.
        out->str = heapNewString(bds, st.s);
    }
    *terminator = st.terminator;
    return true;
}

struct RefCase {
    const char* name;
    std::vector<Step> steps;
    // Offset of the expected element in the 3×4 array, or −1 when the lookup fails.
    int32_t index;
    uint16_t error;
};

TEST_F(ArrayTest, ElementReferenceFromSubscriptExpressions) {
    // "1" and " 2" read as 1×4+2 = 6. Floats round half away from zero: 1.5 becomes 2 and 0.4
    // becomes 0, giving 2×4+0 = 8, while 2.5 becomes 3, which is past the 3 rows.
    const RefCase cases[] = {
        {"a[2,3]", {{0, 2, 0, nullptr, ','}, {0, 3, 0, nullptr, ']'}}, 11, 0},
        {"string subscripts", {{2, 0, 0, "1", ','}, {2, 0, 0, " 2", ']'}}, 6, 0},
        {"float rounds half away", {{1, 0, 1.5, nullptr, ','}, {1, 0, 0.4, nullptr, ']'}}, 8, 0},
        {"a[1]", {{0, 1, 0, nullptr, ']'}}, -1, 1635},
        {"a[1,2,3]", {{0, 1, 0, nullptr, ','}, {0, 2, 0, nullptr, ','}}, -1, 1633},
        {"bad separator", {{0, 1, 0, nullptr, ';'}}, -1, 1633},
        {"not numeric", {{2, 0, 0, "abc", ']'}}, -1, 1634},
        {"a[3,0]", {{0, 3, 0, nullptr, ','}, {0, 0, 0, nullptr, ']'}}, -1, 1636},
        {"float out of bounds", {{1, 0, 2.5, nullptr, ','}, {0, 0, 0, nullptr, ']'}}, -1, 1636},
    };
    Value arr = make({3, 4});
    ArrayElement* base = arrayElements(arrayOf(&arr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        Script sc{this, bds, c.steps.data(), static_cast<int>(c.steps.size()), 0, nullptr};
        ArrayElement* e = arrayElementRef(bds, &arr, playStep, &sc);
        EXPECT_EQ(bds->err.code, c.error);
        if (c.index < 0) { EXPECT_EQ(e, nullptr); }
        else { EXPECT_EQ(e, base + c.index); }
        // The reader takes its own reference for the lookup and gives it back on success and on
        // failure alike.
        EXPECT_EQ(arrayRefCount(&arr), 1u); // the reader's own reference is gone
    }
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ArrayDroppedWhileSubscriptRunsIsNotAddressed) {
    // The array's only holder; playStep releases it while the subscript is read.
    Value arr = makeWithText(3, "kept until the end");
    // A bitwise copy that adds no reference, so it still names the block after it is freed.
    Value view = arr; // the caller's view of the variable, which the subscript drops
    const Step steps[] = {{0, 0, 0, nullptr, ']'}};
    Script sc{this, bds, steps, 1, 0, &arr};
    // Returns null with the lost-array code instead of handing back an element of a freed block.
    EXPECT_EQ(arrayElementRef(bds, &view, playStep, &sc), nullptr);
    EXPECT_EQ(bds->err.code, 1637);
    EXPECT_TRUE(heapWhole()); // the array and its string are gone
}

// ---- Element values ---------------------------------------------------------------------

TEST_F(ArrayTest, ElementReadStoreAndEmbeddedArrays) {
    // Two unassigned elements; reading one raises its own code rather than yielding an empty
    // value.
    Value arr = make({2});
    ArrayElement* e = arrayElements(arrayOf(&arr));
    Value out{};
    EXPECT_FALSE(arrayElementRead(bds, e, &out));
    EXPECT_EQ(bds->err.code, 1640);
    bds->err.code = 0;

    Value s = text("hello");
    ASSERT_TRUE(arrayElementStore(bds, e, &s));
    // Each string gets a copy of its own: the element does not share the stored Value's handle,
    // and a read does not share the element's.
    EXPECT_NE(e->str, s.str); // the element owns its own copy
    valueRelease(bds, &s);
    ASSERT_TRUE(arrayElementRead(bds, e, &out));
    EXPECT_EQ(out.flags, KEX_VF_STRING);
    EXPECT_NE(out.str, e->str);
    EXPECT_STREQ(heapText(bds, out.str), "hello");
    // The result records that it came from element e, through varIndex and the element's address.
    EXPECT_EQ(out.varIndex, KEX_FROM_ELEMENT);
    EXPECT_EQ(out.element, reinterpret_cast<uintptr_t>(e));
    valueRelease(bds, &out);

    // Storing an element's own value over it keeps the text intact.
    ASSERT_TRUE(arrayElementRead(bds, e, &out));
    // The value read from e is stored back over e; its text must survive the old string being
    // freed.
    ASSERT_TRUE(arrayElementStore(bds, e, &out));
    valueRelease(bds, &out);
    EXPECT_EQ(elementString(*e), "hello");

    Value n{};
    valueInitInt(&n, 42);
    // An integer over a string frees the element's old text.
    ASSERT_TRUE(arrayElementStore(bds, e, &n)); // frees the old string
    EXPECT_EQ(e->flags, KEX_VF_INT);
    EXPECT_EQ(e->ival, 42);

    Value other = make({1});
    // An array cannot be stored into an element; the refusal leaves e[1] unassigned.
    EXPECT_FALSE(arrayElementStore(bds, e + 1, &other));
    EXPECT_EQ(bds->err.code, 3647);
    EXPECT_EQ(e[1].flags, 0u);
    arrayRelease(bds, &other);
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

// ---- References -------------------------------------------------------------------------

TEST_F(ArrayTest, SharedArraySurvivesTheDropOfOneHolder) {
    // Element 1 holds text, so the array keeps a heap string for as long as it lives.
    Value first = makeWithText(3, "shared text", 1);

    Value second{};
    // Copying an array shares its block: both Values hold the same handle and the count goes to 2.
    ASSERT_TRUE(valueCopy(bds, &second, &first));
    EXPECT_EQ(second.str, first.str);
    EXPECT_EQ(arrayRefCount(&first), 2u);

    valueRelease(bds, &first); // drop one holder
    EXPECT_EQ(first.flags & KEX_VF_ARRAY, 0u);
    EXPECT_EQ(arrayRefCount(&second), 1u);
    EXPECT_EQ(elementString(arrayElements(arrayOf(&second))[1]), "shared text");
    // The array's element text is still on the heap while the second holder lives.
    EXPECT_FALSE(heapWhole());

    // The count reaches 0, so the block is freed along with each element's string.
    valueRelease(bds, &second); // the last release frees the block and the element's text
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ReferencesBeyondTheSystemLockCounter) {
    // 601 references are more than the 8-bit GMEM_LOCKCOUNT field (at most 255) can count, so the
    // count cannot live in the system lock count alone.
    Value arr = makeWithText(1, "x");
    std::vector<Value> holders(600);
    for (auto& h : holders) {
        // A bitwise copy followed by an explicit reference, unlike valueCopy, which does both
        // itself.
        h = arr;
        arrayAddRef(bds, &h);
    }
    EXPECT_EQ(arrayRefCount(&arr), 601u);
    for (auto& h : holders) arrayRelease(bds, &h);
    ASSERT_EQ(arrayRefCount(&arr), 1u);
    EXPECT_EQ(elementString(arrayElements(arrayOf(&arr))[0]), "x");
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ForcedReleaseClearsVariablesOfTheActiveTable) {
    // Entry 0 stays empty; entries 1 and 2 become named variables holding the array.
    KexVariable table[3] = {};
    bds->vars = table;
    bds->varCount = 3;
    Value arr = make({2});
    // Copies the array Value's 44 bytes into the entry, then adds a reference for it, so the count
    // (3) matches the holders.
    std::memcpy(&table[1], &arr, 44);
    arrayAddRef(bds, &arr);
    std::memcpy(&table[2], &arr, 44);
    arrayAddRef(bds, &arr);
    std::strcpy(table[1].name, "a");
    std::strcpy(table[2].name, "b");

    // Clears the array from every variable of bds->vars that holds it, whatever the count, leaving
    // each entry in the lost state.
    arrayReleaseForced(bds, &arr);
    for (int i = 1; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The entry still says array, but its block handle is 0.
        EXPECT_EQ(table[i].flags, KEX_VF_ARRAY);
        EXPECT_EQ(table[i].str, 0u);
        bds->err.code = 0;
        int32_t s[5] = {0};
        EXPECT_EQ(arrayElementAt(bds, reinterpret_cast<Value*>(&table[i]), s, 1), nullptr);
        EXPECT_EQ(bds->err.code, 1637);
        arrayRelease(bds, reinterpret_cast<Value*>(&table[i])); // harmless now
    }
    // The table is local to this test, so bds must not keep pointing at it.
    bds->vars = nullptr;
    bds->varCount = 0;
}

// ---- Pins -------------------------------------------------------------------------------

// Locks the system holds on the block of `v`.
unsigned systemLocks(const Value& v) {
    // GMEM_LOCKCOUNT masks the lock count out of GlobalFlags for the block's handle.
    return GlobalFlags(GlobalHandle(arrayOf(&v))) & GMEM_LOCKCOUNT;
}

struct PinCase {
    const char* name;
    // Copies made with valueCopy, beyond the first holder.
    int extraHolders;  // copies made before the access
    int dropped;       // holders released while the access runs
    bool survives;     // the array outlives the access
};

// An access pins its array and must behave exactly like a reference held for its whole
// length: what the holders drop meanwhile is freed when the access ends, not before.
TEST_F(ArrayTest, PinBehavesLikeAReferenceHeldForTheAccess) {
    // "one of two holders dropped": during the access the count is 1+1−1 = 1 holder, plus 1 once
    // the pin has become a reference, so 2. After the unpin it is 1, and the system lock count has
    // dropped by one.
    static const PinCase cases[] = {
        {"nothing dropped", 0, 0, true},
        {"the only holder dropped", 0, 1, false},
        {"one of two holders dropped", 1, 1, true},
        {"both holders dropped", 1, 2, false},
        {"two of three dropped", 2, 2, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holder 0 is made first; the others are valueCopy copies of it.
        std::vector<Value> holders(1 + c.extraHolders);
        holders[0] = make({4});
        Value s = text("element text");
        ASSERT_TRUE(arrayElementStore(bds, arrayElements(arrayOf(&holders[0])) + 2, &s));
        valueRelease(bds, &s);
        for (int i = 1; i <= c.extraHolders; ++i) ASSERT_TRUE(valueCopy(bds, &holders[i], &holders[0]));
        // A bitwise copy with no reference, the way the access sees the array.
        const Value view = holders[0];
        const unsigned locksBefore = systemLocks(view);
        {
            ArrayPin pin;
            arrayPin(bds, &pin, &view);
            // A pin by itself takes no lock.
            EXPECT_EQ(systemLocks(view), locksBefore);
            // Holders are dropped from index 0 upward.
            for (int i = 0; i < c.dropped; ++i) valueRelease(bds, &holders[i]);
            ASSERT_TRUE(arrayPinHeld(&pin));
            // The pin adds to the count only once a holder has been dropped while it was in force.
            EXPECT_EQ(arrayRefCount(&view), static_cast<uint32_t>(1 + c.extraHolders - c.dropped) +
                                                 (c.dropped ? 1u : 0u));
            EXPECT_EQ(elementString(arrayElements(arrayOf(&view))[2]), "element text");
            arrayUnpin(&pin);
            EXPECT_FALSE(arrayPinHeld(&pin));
        } // the destructor finds nothing left to do
        // heapWhole is true exactly when the array was freed, since the element's text goes with
        // it.
        EXPECT_EQ(heapWhole(), !c.survives);
        if (c.survives) {
            EXPECT_EQ(arrayRefCount(&view), static_cast<uint32_t>(1 + c.extraHolders - c.dropped));
            // Each dropped holder gave back one system lock.
            EXPECT_EQ(systemLocks(view), locksBefore - c.dropped);
        }
        // Releasing a holder already dropped finds its flags clear and does nothing.
        for (auto& h : holders) valueRelease(bds, &h);
        EXPECT_TRUE(heapWhole());
    }
}

TEST_F(ArrayTest, NestedPinsAndPinsEndedOutOfOrder) {
    // a[a[...]]: two accesses to one array; the drop turns both pins into references.
    Value arr = makeWithText(3, "nested");
    const Value view = arr;
    ArrayPin outer, inner;
    arrayPin(bds, &outer, &view);
    // Two pins of one array in force at once, as in a nested subscript.
    arrayPin(bds, &inner, &view);
    valueRelease(bds, &arr);
    // Dropping the only holder turns both pins into references, so the count is 2.
    EXPECT_EQ(arrayRefCount(&view), 2u);
    arrayUnpin(&inner);
    // Ending the inner pin first leaves the outer one holding the array alive.
    EXPECT_EQ(arrayRefCount(&view), 1u);
    EXPECT_EQ(elementString(arrayElements(arrayOf(&view))[0]), "nested");
    arrayUnpin(&outer);
    EXPECT_TRUE(heapWhole());

    // Two arrays whose pins end first-in first-out: the later pin stays in force.
    Value first = make({1});
    Value second = make({1});
    Value t = text("second");
    ASSERT_TRUE(arrayElementStore(bds, arrayElements(arrayOf(&second)), &t));
    valueRelease(bds, &t);
    const Value secondView = second;
    {
        ArrayPin a, b;
        // Pins begun a, then b, and ended a first: the pins are not bound to last-in, first-out
        // order.
        arrayPin(bds, &a, &first);
        arrayPin(bds, &b, &secondView);
        arrayUnpin(&a);
        valueRelease(bds, &second); // must still find b
        ASSERT_TRUE(arrayPinHeld(&b));
        EXPECT_EQ(elementString(arrayElements(arrayOf(&secondView))[0]), "second");
        EXPECT_EQ(arrayRefCount(&first), 1u);
    } // b ends here and frees the second array
    valueRelease(bds, &first);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ForcedReleaseDuringAnAccess) {
    Value arr = make({2});
    Value copy{};
    ASSERT_TRUE(valueCopy(bds, &copy, &arr));
    ArrayElement* e = arrayElements(arrayOf(&arr));
    ArrayPin pin;
    arrayPin(bds, &pin, &arr);
    // A forced release while pinned leaves the pin no longer holding the array.
    arrayReleaseForced(bds, &copy);
    EXPECT_FALSE(arrayPinHeld(&pin));

    const Step steps[] = {{0, 1, 0, nullptr, ']'}};
    Script sc{this, bds, steps, 1, 0, nullptr};
    // Both the pinned lookup and the pinned store give the lost-array code instead of touching the
    // freed block.
    EXPECT_EQ(arrayElementRefPinned(bds, &pin, playStep, &sc), nullptr);
    EXPECT_EQ(bds->err.code, 1637);
    bds->err.code = 0;
    Value n{};
    valueInitInt(&n, 1);
    EXPECT_FALSE(arrayElementStorePinned(bds, &pin, e, &n));
    EXPECT_EQ(bds->err.code, 1637);
    arrayUnpin(&pin); // gives nothing back to a block that is gone
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, PinnedReferenceSurvivesSubscriptsThatDropTheArray) {
    Value arr = makeWithText(3, "still here", 1);
    const Value view = arr;
    ArrayPin pin;
    arrayPin(bds, &pin, &view);
    const Step steps[] = {{0, 1, 0, nullptr, ']'}};
    // The subscript drops the only holder, but the pin keeps the block alive, so the element can
    // still be read afterwards.
    Script sc{this, bds, steps, 1, 0, &arr}; // the subscript drops the only holder
    ArrayElement* e = arrayElementRefPinned(bds, &pin, playStep, &sc);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(bds->err.code, 0);
    Value out{};
    ASSERT_TRUE(arrayElementRead(bds, e, &out));
    EXPECT_STREQ(heapText(bds, out.str), "still here");
    valueRelease(bds, &out);
    arrayUnpin(&pin);
    EXPECT_TRUE(heapWhole());
}

// Elements change kind in place; numbers over numbers take a shortcut that must still leave
// a clean element and give back the strings of what it replaces.
TEST_F(ArrayTest, ElementKindChangesLeaveNoStrings) {
    // One element that goes through integer, string, float and integer in turn.
    Value arr = make({1});
    ArrayElement* e = arrayElements(arrayOf(&arr));
    Value v{};
    valueInitInt(&v, 5);
    ASSERT_TRUE(arrayElementStore(bds, e, &v));
    Value s = text("text");
    ASSERT_TRUE(arrayElementStore(bds, e, &s));
    valueRelease(bds, &s);
    valueInitFloat(&v, 2.5);
    ASSERT_TRUE(arrayElementStore(bds, e, &v)); // frees the text
    EXPECT_EQ(e->flags, KEX_VF_FLOAT);
    // After the float is stored over the string, the string handle is cleared as well as freed.
    EXPECT_EQ(e->str, 0u);
    EXPECT_EQ(e->fval, 2.5);
    valueInitInt(&v, -3);
    ASSERT_TRUE(arrayElementStore(bds, e, &v));
    EXPECT_EQ(e->flags, KEX_VF_INT);
    EXPECT_EQ(e->ival, -3);
    EXPECT_TRUE(heapWhole()); // the array lives in its own block: no string is left
    arrayRelease(bds, &arr);

    // A number element whose unused fields hold leftovers (an extender's, say) reads clean.
    Value other = make({1});
    ArrayElement* f = arrayElements(arrayOf(&other));
    // Fills the whole element with a non-zero byte pattern, then sets only the integer fields.
    std::memset(f, 0x5A, sizeof *f);
    f->flags = KEX_VF_INT;
    f->ival = 77;
    Value out{};
    ASSERT_TRUE(arrayElementRead(bds, f, &out));
    EXPECT_EQ(out.flags, KEX_VF_INT);
    EXPECT_EQ(out.ival, 77);
    // The read copies only the integer; string, wide and variant fields come out 0 whatever the
    // element held.
    EXPECT_EQ(out.str, 0u);
    EXPECT_EQ(out.wstr, 0u);
    for (uint8_t b : out.variant) EXPECT_EQ(b, 0u);
    EXPECT_EQ(out.varIndex, KEX_FROM_ELEMENT);
    EXPECT_EQ(out.element, reinterpret_cast<uintptr_t>(f));
    // A number stored over it clears the leftovers as well.
    valueInitInt(&v, 1);
    ASSERT_TRUE(arrayElementStore(bds, f, &v));
    EXPECT_EQ(f->str, 0u);
    EXPECT_EQ(f->wstr, 0u);
    // Marks the element unassigned before the array is released.
    f->flags = 0;
    arrayRelease(bds, &other);
    EXPECT_TRUE(heapWhole());
}

// ---- Built-ins --------------------------------------------------------------------------

TEST_F(ArrayTest, ArrInfoRequests) {
    // Request codes worked on a 2×3×4 array: −1 gives 1 (it is an array), 0 gives 3 dimensions, 1
    // to 3 give the sizes 2, 3, 4, 4 and 5 give 0 for unused dimensions, 6 gives 2×3×4 = 24
    // elements, and 7 or −2 are refused.
    struct Case {
        int32_t request;
        int32_t result;
        uint16_t error;
    };
    static const Case cases[] = {{-1, 1, 0}, {0, 3, 0},  {1, 2, 0},    {2, 3, 0},
                                 {3, 4, 0},  {4, 0, 0},  {5, 0, 0},    {6, 24, 0},
                                 {7, 0, 1642}, {-2, 0, 1642}};
    Value arr = make({2, 3, 4});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        bds->err.code = 0;
        Value r{};
        EXPECT_EQ(arrInfo(bds, &r, &arr, c.request), c.error == 0);
        EXPECT_EQ(bds->err.code, c.error);
        if (!c.error) { EXPECT_EQ(r.ival, c.result); }
    }
    Value n{};
    valueInitInt(&n, 9);
    Value r{};
    bds->err.code = 0;
    // For a non-array, request −1 answers 0 but any other request raises its own code.
    EXPECT_TRUE(arrInfo(bds, &r, &n, -1));
    EXPECT_EQ(r.ival, 0);
    EXPECT_FALSE(arrInfo(bds, &r, &n, 0));
    EXPECT_EQ(bds->err.code, 1641);

    Value empty = make({0});
    bds->err.code = 0;
    // An empty array reports 0 elements.
    EXPECT_TRUE(arrInfo(bds, &r, &empty, 6));
    EXPECT_EQ(r.ival, 0);
    arrayRelease(bds, &empty);
    arrayRelease(bds, &arr);
}

TEST_F(ArrayTest, ArrInitializeByValueKind) {
    // Each case sets flags directly on a Value whose integer is 7 and float is 2.5.
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t elementFlags;
        uint16_t error;
    };
    // An integer flag wins over float and text; float wins over text; text alone gives a string;
    // wide with text keeps both. A value that is none of these, or an array, is refused.
    static const Case cases[] = {
        {"integer", 0x1, KEX_VF_INT, 0},
        {"integer with text", 0x3, KEX_VF_INT, 0},
        {"integer with float", 0x21, KEX_VF_INT, 0},
        {"integer, float, text", 0x23, KEX_VF_INT, 0},
        {"float", 0x20, KEX_VF_FLOAT, 0},
        {"float with text", 0x22, KEX_VF_FLOAT, 0},
        {"string", 0x2, KEX_VF_STRING, 0},
        {"wide", 0x80, KEX_VF_WIDE, 0},
        {"wide with text", 0x82, KEX_VF_WIDE | KEX_VF_STRING, 0},
        {"no value", 0x0, 0, 1671},
        {"name only", 0x8, 0, 1671},
        {"array", 0x100, 0, 1671},
    };
    Value arr = make({2, 2});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        Value v{};
        valueInitInt(&v, 7);
        v.fval = 2.5;
        v.flags = c.flags;
        if (c.flags & KEX_VF_STRING) v.str = heapNewString(bds, "7");
        if (c.flags & KEX_VF_WIDE) v.wstr = heapNewWide(bds, u"w7");
        // Uses arr's own block handle without adding a reference, so it is not released below.
        if (c.flags & KEX_VF_ARRAY) v.str = arr.str;
        Value r{};
        EXPECT_EQ(arrInitialize(bds, &r, &arr, &v), c.error == 0);
        EXPECT_EQ(bds->err.code, c.error);
        if (!c.error) {
            EXPECT_EQ(r.ival, 1);
            ArrayElement* e = arrayElements(arrayOf(&arr));
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(e[i].flags, c.elementFlags);
                if (c.elementFlags & KEX_VF_STRING) {
                    EXPECT_NE(e[i].str, v.str);
                    EXPECT_STREQ(heapText(bds, e[i].str), "7");
                }
                if (c.elementFlags & KEX_VF_WIDE) {
                    EXPECT_EQ(std::u16string(heapWide(bds, e[i].wstr)), u"w7");
                }
                if (c.elementFlags == KEX_VF_INT) { EXPECT_EQ(e[i].ival, 7); }
                if (c.elementFlags == KEX_VF_FLOAT) { EXPECT_EQ(e[i].fval, 2.5); }
            }
            // Every element gets its own string copy, not one shared handle.
            if (c.elementFlags & KEX_VF_STRING) { EXPECT_NE(e[0].str, e[1].str); }
        }
        if (!(c.flags & KEX_VF_ARRAY)) valueRelease(bds, &v);
    }
    Value empty = make({0});
    Value n{};
    valueInitInt(&n, 1);
    Value r{};
    bds->err.code = 0;
    // Initializing an empty array gives the empty-array code.
    EXPECT_FALSE(arrInitialize(bds, &r, &empty, &n));
    EXPECT_EQ(bds->err.code, 1710);
    arrayRelease(bds, &empty);
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ArrayizeSplitsAList) {
    // Expected items of the array made from `list`.
    struct Case {
        const char* list;
        const char* delimiter;
        uint16_t error;
        std::vector<std::string> items;
    };
    // "a,," gives three items, two of them empty, and "," gives two empty items. With an empty
    // delimiter, "x\ty z" splits only at the tab. An empty list gives an array with no dimensions,
    // and a two-character delimiter is refused.
    const Case cases[] = {
        {"a,b,c", ",", 0, {"a", "b", "c"}},
        {"a,,", ",", 0, {"a", "", ""}},
        {",", ",", 0, {"", ""}},
        {"one", ",", 0, {"one"}},
        {"x\ty z", "", 0, {"x", "y z"}},
        {"", ",", 0, {}},
        {"a,b", ",;", 1705, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.delimiter);
        bds->err.code = 0;
        Value r{};
        EXPECT_EQ(arrayize(bds, &r, c.list, c.delimiter), c.error == 0);
        EXPECT_EQ(bds->err.code, c.error);
        if (c.error) continue;
        ASSERT_EQ(r.flags, KEX_VF_ARRAY);
        ArrayHeader* a = arrayOf(&r);
        EXPECT_EQ(a->dimCount, c.items.empty() ? 0 : 1);
        EXPECT_EQ(cells(r), c.items);
        arrayRelease(bds, &r);
    }
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, SwapElementsMovesWholeContents) {
    Value arr = make({2, 3});
    ArrayElement* e = arrayElements(arrayOf(&arr));
    Value s = text("moved");
    // In the 2×3 array, [0,1] is element 0×3+1 = 1 and [1,2] is element 1×3+2 = 5.
    ASSERT_TRUE(arrayElementStore(bds, e + 1, &s)); // [0,1]
    valueRelease(bds, &s);
    Value n{};
    valueInitInt(&n, 5);
    ASSERT_TRUE(arrayElementStore(bds, e + 5, &n)); // [1,2]

    const int32_t i[5] = {0, 1, 0, 0, 0};
    const int32_t j[5] = {1, 2, 9, 9, 9}; // subscripts past the dimensions are ignored
    Value r{};
    // The whole contents change places: a string and a number swap, kinds included.
    ASSERT_TRUE(arraySwapElements(bds, &r, &arr, i, j));
    EXPECT_EQ(e[1].flags, KEX_VF_INT);
    EXPECT_EQ(e[1].ival, 5);
    EXPECT_EQ(elementString(e[5]), "moved");

    struct Case {
        int32_t i[5];
        int32_t j[5];
    };
    // Out-of-bounds row, out-of-bounds column, a negative subscript in j and one in i: each gives
    // the bounds code.
    static const Case bad[] = {{{2, 0}, {0, 0}}, {{0, 3}, {0, 0}}, {{0, 0}, {0, -1}},
                               {{-1, 0}, {0, 0}}};
    for (const auto& c : bad) {
        bds->err.code = 0;
        EXPECT_FALSE(arraySwapElements(bds, &r, &arr, c.i, c.j));
        EXPECT_EQ(bds->err.code, 1636);
    }
    Value empty = make({0});
    bds->err.code = 0;
    // Swapping in an empty array gives the empty-array code.
    EXPECT_FALSE(arraySwapElements(bds, &r, &empty, i, i));
    EXPECT_EQ(bds->err.code, 1710);
    arrayRelease(bds, &empty);
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ElementTextForDisplay) {
    // Elements 6, 11, 0 and 1 of the 3×4 array are [1,2], [2,3], [0,0] and [0,1].
    Value arr = make({3, 4});
    ArrayElement* e = arrayElements(arrayOf(&arr));
    Value s = text("text of 1,2");
    ASSERT_TRUE(arrayElementStore(bds, e + 6, &s));
    valueRelease(bds, &s);
    Value n{};
    valueInitInt(&n, -42);
    ASSERT_TRUE(arrayElementStore(bds, e + 11, &n));
    valueInitFloat(&n, 2.5);
    ASSERT_TRUE(arrayElementStore(bds, e + 0, &n));
    Value w{};
    valueInitInt(&w, 0);
    w.flags = KEX_VF_WIDE;
    w.wstr = heapNewWide(bds, u"wide");
    ASSERT_TRUE(arrayElementStore(bds, e + 1, &w));
    valueRelease(bds, &w);

    struct Case {
        const char* subscripts;
        bool found;
        const char* text;
    };
    // Subscripts are decimal digits separated by one comma, with blanks allowed around them.
    // Twenty digits with leading zeros are accepted; twenty-one are not. Anything else, an
    // out-of-bounds value or the wrong count gives false. An element never assigned gives true
    // with empty text.
    static const Case cases[] = {
        {"1,2", true, "text of 1,2"},
        {" 1 ,\t2 ", true, "text of 1,2"},
        {"2,3", true, "-42"},
        {"0,0", true, "2.5"},
        {"0,1", true, "wide"},
        {"2,2", true, ""}, // never assigned
        {"00000000000000000001,2", true, "text of 1,2"},
        {"000000000000000000001,2", false, ""}, // 21 digits
        {"1", false, ""},
        {"1,2,0", false, ""},
        {"3,0", false, ""},
        {"1+0,2", false, ""},
        {"-1,2", false, ""},
        {"a,2", false, ""},
        {"1,,2", false, ""},
        {"", false, ""},
        {"99999999999,0", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.subscripts);
        char out[64];
        EXPECT_EQ(arrayElementText(bds, &arr, c.subscripts, out, sizeof out), c.found);
        if (c.found) { EXPECT_STREQ(out, c.text); }
    }
    char small[5];
    // A 5-byte buffer keeps the first four characters and the terminator, so "text of 1,2" becomes
    // "text".
    ASSERT_TRUE(arrayElementText(bds, &arr, "1,2", small, sizeof small));
    EXPECT_STREQ(small, "text");
    EXPECT_EQ(bds->err.code, 0); // display never raises an error
    arrayRelease(bds, &arr);
}

// ---- Files ------------------------------------------------------------------------------

TEST_F(ArrayTest, ArrayFileGetLines) {
    // A text file read into a one-dimensional array, one element per line.
    struct Case {
        const char* name;
        std::string content;
        const char* nullChar;
        int32_t extra;
        std::vector<std::string> cells;
    };
    // A CR is dropped wherever it stands, so "b\rc" reads as "bc". A final LF ends the last line
    // without adding an empty one. A NUL is dropped, or replaced by the one character given. Extra
    // elements are added unassigned, and a negative count adds none.
    const Case cases[] = {
        {"lines", "one\ntwo\n", "", 0, {"one", "two"}},
        {"last line without LF", "one\ntwo", "", 0, {"one", "two"}},
        {"CRs dropped anywhere", "a\r\nb\rc\r\n\r\n", "", 0, {"a", "bc", ""}},
        {"empty lines kept", "\n\nx\n", "", 0, {"", "", "x"}},
        {"lone CR at the end", "a\n\r", "", 0, {"a"}},
        {"NUL dropped", std::string("a\0b\n", 4), "", 0, {"ab"}},
        {"NUL replaced", std::string("a\0b\n", 4), "*", 0, {"a*b"}},
        {"extra elements", "a\n", "", 2, {"a", "-", "-"}},
        {"negative extra", "a\n", "", -5, {"a"}},
        {"empty file", "", "", 0, {}},
        {"empty file with extras", "", "", 2, {"-", "-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        // Binary content, so the CR and NUL bytes reach the reader as given.
        std::string path = tempFile(c.content);
        Value r{};
        ASSERT_TRUE(arrayFileGet(bds, &r, path.c_str(), c.nullChar, c.extra));
        EXPECT_EQ(arrayOf(&r)->dimCount, c.cells.empty() ? 0 : 1);
        EXPECT_EQ(cells(r), c.cells);
        arrayRelease(bds, &r);
    }
    EXPECT_TRUE(heapWhole());

    Value r{};
    std::string path = tempFile("a\n");
    bds->err.code = 0;
    // A two-character NUL replacement is refused.
    EXPECT_FALSE(arrayFileGet(bds, &r, path.c_str(), "ab", 0));
    EXPECT_EQ(bds->err.code, 1803);
    bds->err.code = 0;
    // A file that cannot be opened gives the file-open code.
    EXPECT_FALSE(arrayFileGet(bds, &r, (path + ".missing").c_str(), "", 0));
    EXPECT_EQ(bds->err.code, 1800);
}

TEST_F(ArrayTest, ArrayFileGetLongLine) {
    // A single line of 200000 characters must be read whole.
    std::string line(200000, 'x');
    std::string path = tempFile(line + "\nshort");
    Value r{};
    ASSERT_TRUE(arrayFileGet(bds, &r, path.c_str(), "", 0));
    auto got = cells(r);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], line);
    EXPECT_EQ(got[1], "short");
    arrayRelease(bds, &r);
}

struct CsvCase {
    const char* name;
    std::string content;
    // 1 keeps the blanks around unquoted fields; 0 trims them.
    int32_t flags;
    const char* delimiter;
    int32_t extraRows;
    int32_t extraColumns;
    uint16_t error;
    // Expected dimensions; columns is the widest row plus any extra columns.
    int32_t rows, columns;
    std::vector<std::string> cells;
};

TEST_F(ArrayTest, ArrayFileGetCsv) {
    // "short rows padded": "a", "b,c,d" and an empty line give 3 rows of 3, with empty strings
    // filling the gaps. Extra rows and columns are unassigned ("-"). With no lines and no extra
    // rows, the array is empty whatever the extra columns. A quote inside or after unquoted text,
    // or one left open, is refused, as is a NUL in the file. The delimiter must be one character
    // that is neither a blank nor a quote.
    const CsvCase cases[] = {
        {"plain", "a,b,c\n1,2,3\n", 0, ",", 0, 0, 0, 2, 3, {"a", "b", "c", "1", "2", "3"}},
        {"quoted delimiter and doubled quotes", "\"x,y\",\"say \"\"hi\"\"\"\n", 0, ",", 0, 0, 0,
         1, 2, {"x,y", "say \"hi\""}},
        {"empty fields", ",,\n\"\",x\n", 0, ",", 0, 0, 0, 2, 3, {"", "", "", "", "x", ""}},
        {"short rows padded with empty strings", "a\nb,c,d\n\n", 0, ",", 0, 0, 0, 3, 3,
         {"a", "", "", "b", "c", "d", "", "", ""}},
        {"blanks trimmed", "  a  , b\t\n", 0, ",", 0, 0, 0, 1, 2, {"a", "b"}},
        {"blanks kept with flag 1", "  a  , b\n", 1, ",", 0, 0, 0, 1, 2, {"  a  ", " b"}},
        {"blanks around quotes", "  \"q\"  ,x\n", 0, ",", 0, 0, 0, 1, 2, {"q", "x"}},
        {"quoted blanks kept", "\" a \"\n", 0, ",", 0, 0, 0, 1, 1, {" a "}},
        {"tab delimiter keeps tabs", "a\t b \n", 0, "\t", 0, 0, 0, 1, 2, {"a", "b"}},
        {"semicolon", "a;b,c\n", 0, ";", 0, 0, 0, 1, 2, {"a", "b,c"}},
        {"CRLF lines", "a,b\r\nc,d\r\n", 0, ",", 0, 0, 0, 2, 2, {"a", "b", "c", "d"}},
        {"extra rows and columns", "a,b\n", 0, ",", 1, 1, 0, 2, 3, {"a", "b", "-", "-", "-", "-"}},
        {"no lines, extras only", "", 0, ",", 2, 1, 0, 2, 1, {"-", "-"}},
        {"no lines, no extras", "", 0, ",", 0, 3, 0, 0, 0, {}},
        {"negative extras", "a\n", 0, ",", -1, -1, 0, 1, 1, {"a"}},
        {"quote after text", "ab\"c\",d\n", 0, ",", 0, 0, 1808, 0, 0, {}},
        {"text after closing quote", "\"ab\"c,d\n", 0, ",", 0, 0, 1808, 0, 0, {}},
        {"quote left open", "ok\n\"abc,d\n", 0, ",", 0, 0, 1808, 0, 0, {}},
        {"NUL in the file", std::string("a,\0b\n", 5), 0, ",", 0, 0, 1806, 0, 0, {}},
        {"empty delimiter", "a\n", 0, "", 0, 0, 1807, 0, 0, {}},
        {"blank delimiter", "a\n", 0, " ", 0, 0, 1807, 0, 0, {}},
        {"quote delimiter", "a\n", 0, "\"", 0, 0, 1807, 0, 0, {}},
        {"two-character delimiter", "a\n", 0, ",,", 0, 0, 1807, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bds->err.code = 0;
        std::string path = tempFile(c.content);
        Value r{};
        const bool ok =
            arrayFileGetCsv(bds, &r, path.c_str(), c.flags, c.delimiter, c.extraRows, c.extraColumns);
        EXPECT_EQ(ok, c.error == 0);
        EXPECT_EQ(bds->err.code, c.error);
        if (!ok) {
            // A refused read leaves no array in r.
            EXPECT_EQ(r.flags & KEX_VF_ARRAY, 0u);
            continue;
        }
        ArrayHeader* a = arrayOf(&r);
        EXPECT_EQ(a->dims[0], c.rows);
        // With no rows there are no columns either.
        EXPECT_EQ(a->dims[1], c.rows ? c.columns : 0);
        EXPECT_EQ(cells(r), c.cells);
        arrayRelease(bds, &r);
    }
    EXPECT_TRUE(heapWhole());
    Value r{};
    bds->err.code = 0;
    EXPECT_FALSE(arrayFileGetCsv(bds, &r, "c:\\no\\such\\dir\\file.csv", 0, ",", 0, 0));
    EXPECT_EQ(bds->err.code, 1800);
}

TEST_F(ArrayTest, ArrayFilePutAndGetRoundTrip) {
    // Five elements: text, 12, unassigned, 0.5 and an empty string.
    Value arr = make({5});
    ArrayElement* e = arrayElements(arrayOf(&arr));
    Value v = text("first line");
    ASSERT_TRUE(arrayElementStore(bds, e + 0, &v));
    valueRelease(bds, &v);
    valueInitInt(&v, 12);
    ASSERT_TRUE(arrayElementStore(bds, e + 1, &v));
    // e[2] stays unassigned
    valueInitFloat(&v, 0.5);
    ASSERT_TRUE(arrayElementStore(bds, e + 3, &v));
    v = text("");
    ASSERT_TRUE(arrayElementStore(bds, e + 4, &v));
    valueRelease(bds, &v);

    struct Case {
        int32_t writeUnassigned;
        int32_t terminator;
        std::string file;
    };
    // The terminator follows every element written, the last included. With the first option 0,
    // the unassigned element is skipped entirely; with 1 it is written as an empty entry.
    // kTermNone runs the values together.
    const Case cases[] = {
        {0, kTermCrLf, "first line\r\n12\r\n0.5\r\n\r\n"},
        {1, kTermCrLf, "first line\r\n12\r\n\r\n0.5\r\n\r\n"},
        {0, kTermLf, "first line\n12\n0.5\n\n"},
        {0, kTermCr, "first line\r12\r0.5\r\r"},
        {0, kTermTab, "first line\t12\t0.5\t\t"},
        {0, kTermNone, "first line120.5"},
    };
    for (const auto& c : cases) {
        // Labels each case as terminator × 10 + the unassigned option.
        SCOPED_TRACE(c.terminator * 10 + c.writeUnassigned);
        bds->err.code = 0;
        // The file starts with old content, so each case also checks that it is overwritten and
        // not appended to.
        std::string path = tempFile("old content that must go");
        Value r{};
        ASSERT_TRUE(arrayFilePut(bds, &r, path.c_str(), &arr, c.writeUnassigned, c.terminator));
        EXPECT_EQ(readFile(path), c.file);
        // The result is the number of bytes written, here the size of the whole file.
        EXPECT_EQ(r.ival, static_cast<int32_t>(c.file.size()));
    }

    std::string path = tempFile("");
    Value r{};
    ASSERT_TRUE(arrayFilePut(bds, &r, path.c_str(), &arr, 1, kTermCrLf));
    Value back{};
    ASSERT_TRUE(arrayFileGet(bds, &back, path.c_str(), "", 0));
    // Written with CRLF and the unassigned element included, the file reads back as the same five
    // cells in order.
    EXPECT_EQ(cells(back), (std::vector<std::string>{"first line", "12", "", "0.5", ""}));
    arrayRelease(bds, &back);

    Value grid = make({2, 2});
    bds->err.code = 0;
    // Only one-dimensional arrays can be written as lines.
    EXPECT_FALSE(arrayFilePut(bds, &r, path.c_str(), &grid, 0, kTermCrLf));
    EXPECT_EQ(bds->err.code, 1805);
    Value empty = make({0});
    bds->err.code = 0;
    // An empty array writes an empty file and still succeeds.
    ASSERT_TRUE(arrayFilePut(bds, &r, path.c_str(), &empty, 1, kTermCrLf));
    EXPECT_EQ(readFile(path), "");
    bds->err.code = 0;
    EXPECT_FALSE(arrayFilePut(bds, &r, "c:\\no\\such\\dir\\out.txt", &arr, 0, kTermCrLf));
    EXPECT_EQ(bds->err.code, 1800);
    arrayRelease(bds, &empty);
    arrayRelease(bds, &grid);
    arrayRelease(bds, &arr);
    EXPECT_TRUE(heapWhole());
}

TEST_F(ArrayTest, ArrayFilePutCsvReadsBackTheSameCells) {
    // Row 0 holds "plain", "with,comma" and "say \"hi\""; row 1 holds "  padded ", "" and 7; row 2
    // stays unassigned.
    Value grid = make({3, 3});
    ArrayElement* e = arrayElements(arrayOf(&grid));
    const char* texts[9] = {"plain", "with,comma", "say \"hi\"", "  padded ", "", nullptr,
                            nullptr, nullptr, nullptr};
    for (int i = 0; i < 9; ++i) {
        if (!texts[i]) continue;
        Value v = text(texts[i]);
        ASSERT_TRUE(arrayElementStore(bds, e + i, &v));
        valueRelease(bds, &v);
    }
    Value n{};
    valueInitInt(&n, 7);
    ASSERT_TRUE(arrayElementStore(bds, e + 5, &n)); // row 1 ends in a number; row 2 is unassigned

    std::string path = tempFile("");
    Value r{};
    // With an empty delimiter the fields are separated by commas. Only fields with a comma, a
    // quote or edge blanks are quoted, with quotes doubled, and the unassigned row is not written.
    ASSERT_TRUE(arrayFilePutCsv(bds, &r, path.c_str(), &grid, "", 0, 0, kTermCrLf));
    EXPECT_EQ(readFile(path), "plain,\"with,comma\",\"say \"\"hi\"\"\"\r\n\"  padded \",,7\r\n");

    Value back{};
    ASSERT_TRUE(arrayFileGetCsv(bds, &back, path.c_str(), 0, ",", 0, 0));
    // Read back, the quoted blanks survive the trimming, and the missing third row leaves 2 rows
    // of 3.
    EXPECT_EQ(cells(back), (std::vector<std::string>{"plain", "with,comma", "say \"hi\"",
                                                     "  padded ", "", "7"}));
    arrayRelease(bds, &back);

    // With ";" and both options set to 1, every assigned cell is quoted, the empty string and the
    // number 7 included, and the unassigned row is written as ";;".
    ASSERT_TRUE(arrayFilePutCsv(bds, &r, path.c_str(), &grid, ";", 1, 1, kTermLf));
    EXPECT_EQ(readFile(path),
              "\"plain\";\"with,comma\";\"say \"\"hi\"\"\"\n\"  padded \";\"\";\"7\"\n;;\n");

    Value cube = make({1, 1, 1});
    bds->err.code = 0;
    // Only one- or two-dimensional arrays can be written as CSV, and the quote character cannot be
    // the delimiter.
    EXPECT_FALSE(arrayFilePutCsv(bds, &r, path.c_str(), &cube, ",", 0, 0, kTermCrLf));
    EXPECT_EQ(bds->err.code, 1805);
    bds->err.code = 0;
    EXPECT_FALSE(arrayFilePutCsv(bds, &r, path.c_str(), &grid, "\"", 0, 0, kTermCrLf));
    EXPECT_EQ(bds->err.code, 1807);
    arrayRelease(bds, &cube);
    arrayRelease(bds, &grid);
    EXPECT_TRUE(heapWhole());
}

} // namespace
