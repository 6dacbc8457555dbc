// tests/extenders/extender_services_test.cpp - the services for extenders called the way an
// extender calls them (by export name, with the instance handle), their status numbers and
// edge cases, and the unloading of extenders when an instance ends.
#include "test_instance.h"

namespace {

using namespace kex::test;

// Loads kexcore.dll once for the whole suite through loadLibrary, which returns at once when
// gApi.module is already set; each test then stops at SetUp if that load failed, since every call
// below goes through gApi.
class ExtenderServices : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { loadLibrary(); }
    void SetUp() override { ASSERT_NE(gApi.module, nullptr); }

    // Builds an integer record with every other field zeroed by the value-initialisation, so no
    // stray flag bits reach the library.
    static KexValue integer(int32_t n) {
        KexValue v{};
        v.flags = KEX_VF_INT;
        v.ival = n;
        return v;
    }
    // Stores only the text's address, cut to the 32-bit field by addressOf; the characters are not
    // copied, so `s` must stay alive while the record is in use.
    static KexValue text(const char* s) {
        KexValue v{};
        v.flags = KEX_VF_STRING;
        v.str = addressOf(s);
        return v;
    }
};

// Each row gets one argument wrong, and the expected statuses show the order of the checks. The
// 68-character name gives 3 even with no instance, so the length is checked before the instance
// (5). A 67-character get passes that check and finds nothing (7), while a set of that name is
// refused with 3. A drop of an absent name still gives 0.
TEST_F(ExtenderServices, VariableRequestsRefuseBadArgumentsWithTheirStatus) {
    Instance one;
    KexValue v{};
    // The two lengths sit on either side of the name limit that a get applies.
    const std::string name68(68, 'a'), name67(67, 'a');
    struct Case {
        const char* what;
        HGLOBAL instance;
        const char* name;
        KexValue* value;
        long size;
        long request;
        long status;
    };
    // Size 40 is the record size that every request here accepts; a set with 39 bytes is refused
    // with 4.
    const Case cases[] = {
        {"68 characters, even without an instance", nullptr, name68.c_str(), &v, 40, 1, 3},
        {"no name", one.instance, nullptr, &v, 40, 1, 2},
        {"empty name", one.instance, "", &v, 40, 1, 2},
        {"get without a record", one.instance, "x", nullptr, 40, 1, 4},
        {"set with 39 bytes", one.instance, "x", &v, 39, 2, 4},
        {"no instance", nullptr, "x", &v, 40, 1, 5},
        {"unknown request", one.instance, "x", &v, 40, 6, 12},
        {"67 characters, no such variable", one.instance, name67.c_str(), &v, 40, 1, 7},
        {"set a 67-character name", one.instance, name67.c_str(), &v, 40, 2, 3},
        {"a pointer that is none", one.instance, "#VAR$PTR#zz", &v, 40, 1, 13},
        {"drop of an absent name", one.instance, "absent", nullptr, 0, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Called exactly as an extender calls it: instance handle, name, value record, its size
        // and the request code.
        EXPECT_EQ(gApi.var(c.instance, c.name, c.value, c.size, c.request), c.status);
    }
}

// Variable names match without regard to case: "Counter" is set, and "counter" and "GREETING" find
// it again.
TEST_F(ExtenderServices, SetCreatesGetReadsDropFrees) {
    Instance one;
    KexValue v = integer(77);
    ASSERT_EQ(gApi.var(one.instance, "Counter", &v, sizeof v, KEXEXT_SET), 0);
    KexValue got{};
    // The lower-case read finds the variable that was set as "Counter".
    ASSERT_EQ(gApi.var(one.instance, "counter", &got, sizeof got, KEXEXT_GET), 0);
    EXPECT_EQ(got.flags, KEX_VF_INT);
    EXPECT_EQ(got.ival, 77);

    // A narrow text read wide gets a wide copy, and keeps both forms afterwards.
    KexValue greeting = text("hello");
    ASSERT_EQ(gApi.var(one.instance, "greeting", &greeting, sizeof greeting, KEXEXT_SET), 0);
    ASSERT_EQ(gApi.varW(one.instance, L"GREETING", &got, sizeof got, KEXEXT_GET_WIDE), 0);
    // The wide form comes back as a 32-bit address in `wstr`, widened again to a pointer here.
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(uintptr_t{got.wstr})), L"hello");
    // GET_AS_IS returns the stored form without conversion, so the flags show that the wide read
    // above left both forms in place.
    ASSERT_EQ(gApi.var(one.instance, "greeting", &got, sizeof got, KEXEXT_GET_AS_IS), 0);
    EXPECT_EQ(got.flags, KEX_VF_STRING | KEX_VF_WIDE);
    EXPECT_STREQ(textAt(got.str), "hello");

    // A text inside the string heap (as a get hands out) is refused as a source.
    KexValue inHeap = text(textAt(got.str));
    // The source points into the string heap, at the text that the previous get handed out, and is
    // refused with 16.
    EXPECT_EQ(gApi.var(one.instance, "copy", &inHeap, sizeof inHeap, KEXEXT_SET), 16);

    // A drop needs no record and no size. After it, a get answers 7, the same status as for a name
    // that never existed.
    ASSERT_EQ(gApi.var(one.instance, "counter", nullptr, 0, KEXEXT_DROP), 0);
    EXPECT_EQ(gApi.var(one.instance, "counter", &got, sizeof got, KEXEXT_GET), 7);
}

// A 2 x 3 array is numbered row by row: [r, c] is element r*3 + c, and there are 6 elements, 0 to
// 5.
TEST_F(ExtenderServices, ArraysAreMadeFilledAddressedAndSwapped) {
    Instance one;
    KexValue array{};
    int32_t bad[5] = {0, 3, 0, 0, 0};
    // A dimension list that begins with 0 and then 3 is refused with 9.
    EXPECT_EQ(gApi.arrays(one.instance, &array, sizeof array, bad, sizeof bad, KEXEXT_ARRAY_CREATE),
              9);
    int32_t dims[5] = {2, 3, 0, 0, 0};
    // 19 bytes is one short of the 20 bytes that five int32 dimensions take, so the request is
    // refused with 7.
    EXPECT_EQ(gApi.arrays(one.instance, &array, sizeof array, dims, 19, KEXEXT_ARRAY_CREATE), 7);
    ASSERT_EQ(
        gApi.arrays(one.instance, &array, sizeof array, dims, sizeof dims, KEXEXT_ARRAY_CREATE), 0);
    ASSERT_EQ(array.flags, KEX_VF_ARRAY);

    KexArrayInfo info{};
    ASSERT_EQ(
        gApi.arrays(one.instance, &array, sizeof array, &info, sizeof info, KEXEXT_ARRAY_INFO), 0);
    EXPECT_EQ(info.dimCount, 2);
    EXPECT_EQ(info.dims[0], 2);
    EXPECT_EQ(info.dims[1], 3);
    EXPECT_EQ(info.count, 6u);

    KexValue fill = text("x");
    ASSERT_EQ(
        gApi.arrays(one.instance, &array, sizeof array, &fill, sizeof fill, KEXEXT_ARRAY_FILL), 0);
    KexValue seven = integer(7), got{};
    // [1, 2] is element 1*3 + 2 = 5.
    ASSERT_EQ(gApi.element(one.instance, &array, 1, 2, 0, 0, 0, &seven, sizeof seven, KEXEXT_SET),
              0);
    // Only the element number is checked: [0, 5] is element 5, [2, 0] is past the end.
    ASSERT_EQ(gApi.element(one.instance, &array, 0, 5, 0, 0, 0, &got, sizeof got, KEXEXT_GET), 0);
    EXPECT_EQ(got.ival, 7);
    // [2, 0] is element 2*3 + 0 = 6, one past the last element, so the status is 8.
    EXPECT_EQ(gApi.element(one.instance, &array, 2, 0, 0, 0, 0, &got, sizeof got, KEXEXT_GET), 8);
    KexValue notArray = integer(1);
    // A record without the array flag is refused with 3.
    EXPECT_EQ(gApi.element(one.instance, &notArray, 0, 0, 0, 0, 0, &got, sizeof got, KEXEXT_GET),
              3);

    // The contents move whole between elements 0 and 5.
    EXPECT_EQ(gApi.swap(one.instance, &array, sizeof array, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0), 0);
    ASSERT_EQ(gApi.element(one.instance, &array, 0, 0, 0, 0, 0, &got, sizeof got, KEXEXT_GET_AS_IS),
              0);
    EXPECT_EQ(got.ival, 7);
    ASSERT_EQ(gApi.element(one.instance, &array, 1, 2, 0, 0, 0, &got, sizeof got, KEXEXT_GET_AS_IS),
              0);
    EXPECT_STREQ(textAt(got.str), "x");
    // [9, 9] is element 9*3 + 9 = 36, far past the end, and the swap refuses it with 7.
    EXPECT_EQ(gApi.swap(one.instance, &array, sizeof array, 0, 0, 0, 0, 0, 9, 9, 0, 0, 0), 7);

    // Every string element gains its wide form.
    ASSERT_EQ(gApi.toUnicode(one.instance, &array, sizeof array), 0);
    ASSERT_EQ(gApi.element(one.instance, &array, 1, 2, 0, 0, 0, &got, sizeof got, KEXEXT_GET_AS_IS),
              0);
    EXPECT_EQ(got.flags, KEX_VF_STRING | KEX_VF_WIDE);

    // Stored in a variable, the array's reference moves to it.
    ASSERT_EQ(gApi.var(one.instance, "grid", &array, sizeof array, KEXEXT_SET), 0);
    KexValue held{};
    ASSERT_EQ(gApi.var(one.instance, "grid", &held, sizeof held, KEXEXT_GET), 0);
    EXPECT_EQ(held.str, array.str);
}

// Binary buffers are named by numbers from 987659 to 987786. That is 987786 - 987659 + 1 = 128
// slots, and addresses are handed out only on request.
TEST_F(ExtenderServices, BinaryBuffersByHandle) {
    Instance one;
    const long handle = gApi.binary(one.instance, 10, 0, KEXEXT_BINARY_ALLOC);
    ASSERT_GE(handle, 987659);
    ASSERT_LE(handle, 987786);
    auto* bytes =
        reinterpret_cast<uint8_t*>(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_ADDRESS));
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes[9], 0); // zero-filled
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_SIZE), 10);
    // The end of data starts at 0. It may be set up to the buffer's size (10); 11 is refused with
    // -7.
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_EOD), 0);
    EXPECT_EQ(gApi.binary(one.instance, 10, handle, KEXEXT_BINARY_SET_EOD), 0);
    EXPECT_EQ(gApi.binary(one.instance, 11, handle, KEXEXT_BINARY_SET_EOD), -7);
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_EOD), 10);
    // 987658 lies one below the first handle, so it is unknown (-2). Request 9 is unknown (-8),
    // and a missing instance gives -3.
    EXPECT_EQ(gApi.binary(one.instance, 0, 987658, KEXEXT_BINARY_SIZE), -2);
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, 9), -8);
    EXPECT_EQ(gApi.binary(nullptr, 0, handle, KEXEXT_BINARY_SIZE), -3);
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_FREE), 0);
    EXPECT_EQ(gApi.binary(one.instance, 0, handle, KEXEXT_BINARY_SIZE), -2);

    // 128 slots; the handles left allocated are released with the instance.
    long last = 0;
    // After the free, 128 allocations fill every slot, and the last one gets the highest handle.
    // The next allocation finds no slot and returns -5.
    for (int i = 0; i < 128; ++i)
        last = gApi.binary(one.instance, 1, 0, KEXEXT_BINARY_ALLOC);
    EXPECT_EQ(last, 987786);
    EXPECT_EQ(gApi.binary(one.instance, 1, 0, KEXEXT_BINARY_ALLOC), -5);
}

// The script reaches the division only when both services gave the statuses that the If expects.
// The run's code must then be the 3062 of the division, not a status left by the failing get.
TEST_F(ExtenderServices, ServicesLeaveTheInstanceErrorCodeAlone) {
    Instance one;
    // A failing service inside a running script must not become the script's error.
    EXPECT_EQ(
        one.run("AddExtender(\"sample_extender.dll\")\r\n"
                "s = xVarStatus(StrFill(\"a\", 30), 2, 40) : xVarStatus(\"absent\", 1, 40)\r\n"
                "If s != \"07\" Then Exit\r\n"
                "x = 1 / 0\r\n"),
        3062 /* the division by zero that the script raises itself */)
        << "a service changed the run's error code";
    // Storing error info needs an instance: with none the status is 2, with one it is 0.
    EXPECT_EQ(gApi.storeErrorInfo(nullptr, "x"), 2);
    EXPECT_EQ(gApi.storeErrorInfo(one.instance, "extra"), 0);
}

TEST_F(ExtenderServices, AnInstanceThatEndsUnloadsItsExtendersAndTheirRows) {
    {
        Instance first;
        // xAdd comes from sample_extender.dll, so the run ends with code 0 only when that load and
        // the call both work.
        ASSERT_EQ(first.run("AddExtender(\"sample_extender.dll\")\r\nx = xAdd(1, 2)\r\n"), 0);
    }
    EXPECT_EQ(GetModuleHandleA("sample_extender.dll"), nullptr) << "still loaded";
    // The rows went with it: a later instance whose own extender takes the same slot does not
    // reach the unloaded library's functions through it.
    Instance second;
    // ext_tiny.dll enumerates only tinyOne, so xAdd must fail in this instance even though the row
    // slot was used before.
    EXPECT_NE(second.run("AddExtender(\"ext_tiny.dll\")\r\nx = xAdd(1, 2)\r\n"), 0);
    // Loading sample_extender.dll again in the new instance brings xAdd back.
    EXPECT_EQ(second.run("AddExtender(\"sample_extender.dll\")\r\nx = xAdd(1, 2)\r\n"), 0);
}

// Committed bytes of the string heap's region, from its start.
size_t committedHeap(const uint8_t* heap) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(heap, &info, sizeof info);
    return info.State == MEM_COMMIT ? info.RegionSize : 0;
}

TEST_F(ExtenderServices, FailedLoadsAndFailingCallsLeakNothing) {
    Instance one;
    // ErrorMode(@off) lets the script go on past each refused load, so the run itself ends with
    // code 0.
    EXPECT_EQ(one.run("ErrorMode(@off)\r\n"
                      "AddExtender(\"ext_refuse.dll\")\r\n"
                      "AddExtender(\"ext_noentry.dll\")\r\n"
                      "AddExtender(\"ext_badgen.dll\")\r\n"
                      "AddExtender(\"ext_version.dll\", 9)\r\n"),
              0);
    for (const char* name :
         {"ext_refuse.dll", "ext_noentry.dll", "ext_badgen.dll", "ext_version.dll"}) {
        SCOPED_TRACE(name);
        // A library that was refused must be unloaded again, not just left out of the keyword
        // rows.
        EXPECT_EQ(GetModuleHandleA(name), nullptr) << "a refused library stayed loaded";
    }

    // Many calls with text results, texts through variables and minor errors: the heap keeps
    // the size that the first round needs.
    const char* rounds = "AddExtender(\"sample_extender.dll\")\r\n"
                         "ErrorMode(@off)\r\n"
                         "long = StrFill(\"x\", 1000)\r\n"
                         "For i = 1 To 3000\r\n"
                         "   t = xUpper(long) : xWide(long) : xGetVar(\"long\")\r\n"
                         "   xSetVar(\"copy\", t)\r\n"
                         "   xFail(long, 1)\r\n"
                         "   h = xBuffer(long)\r\n"
                         "   xBufferFree(h)\r\n"
                         "Next\r\n";
    EXPECT_EQ(one.run(rounds), 0);
    // The committed size after the first 3000 rounds is the baseline. A second run of the same
    // rounds must not raise it.
    const size_t after = committedHeap(one.heap);
    EXPECT_EQ(one.run(rounds), 0);
    EXPECT_EQ(committedHeap(one.heap), after) << "the heap grew over 3000 more rounds";
    EXPECT_LT(after, size_t{1024 * 1024});
}

} // namespace
