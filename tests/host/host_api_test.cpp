// tests/host/host_api_test.cpp - drives kexcore.dll the way a host does: loaded with
// LoadLibrary, entry points by name, the documented calling order, and the edge cases of the
// interface check, instance set-up, services, UncompressBuffer and HotKeyCheck.
#include <windows.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "kex/kexhost.h"

namespace {

// Each pointer takes its type from the header's declaration, so calls through it are checked
// against the documented signatures.
struct Api {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
    decltype(&UncompressBuffer) uncompress = nullptr;
    decltype(&HotKeyCheck) hotKey = nullptr;
};

// Shared by every test in the program; filled once by the first suite set-up.
Api gApi;

template <typename T>
void lookUp(const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(gApi.module, name)));
    // A missing export is named in the failure.
    ASSERT_NE(*out, nullptr) << name;
}

// Loads kexcore.dll from the test program's own folder, as a host does.
class HostApi : public ::testing::Test {
protected:
    // The library is loaded once per program and never freed; later suites return at once and
    // reuse it.
    static void SetUpTestSuite() {
        if (gApi.module) return;
        char path[MAX_PATH];
        GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string dll(path);
        // Cuts the program path after its last separator; with none, find_last_of gives npos and
        // npos + 1 wraps to 0, leaving only "kexcore.dll".
        dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "kexcore.dll";
        gApi.module = LoadLibraryA(dll.c_str());
        ASSERT_NE(gApi.module, nullptr) << dll;
        lookUp("DoDaDllInit", &gApi.init);
        lookUp("ProcessDaBatBuffer", &gApi.run);
        lookUp("DLLServices", &gApi.services);
        lookUp("UncompressBuffer", &gApi.uncompress);
        lookUp("HotKeyCheck", &gApi.hotKey);
    }
    // Each test fails at once if the library could not be loaded.
    void SetUp() override { ASSERT_NE(gApi.module, nullptr); }

    // The sixth argument is always null here; text2 is the seventh, used for the release callback.
    static long init(HWND window, HGLOBAL instance, DWORD value, short mode, DWORD number,
                     char* text2 = nullptr) {
        return gApi.init(window, instance, value, mode, number, nullptr, text2);
    }
};

// The interface takes addresses as DWORD, so address narrows a pointer to that width.
DWORD address(const void* p) { return static_cast<DWORD>(reinterpret_cast<uintptr_t>(p)); }

// An instance set up in the documented order: modes 0, 1, 2 and 3.
class Instance : public HostApi {
protected:
    // Records in the variable table.
    static constexpr DWORD kCapacity = 200;
    HGLOBAL instance = nullptr;
    HGLOBAL table = nullptr;
    uint8_t* heap = nullptr;
    // Only a value for the library to keep: it comes back from the main-window service and is
    // never used as a window here.
    HWND window = reinterpret_cast<HWND>(0x1234);

    // Order kept from the interface: version check, mode 1 on the instance block, mode 2 with the
    // variable table, mode 3 with the string heap.
    void SetUp() override {
        HostApi::SetUp();
        // 0x1300 carries interface 0x13 in bits 8 to 15.
        ASSERT_EQ(init(nullptr, nullptr, 0x1300, KEX_INIT_CHECK_VERSION, 0), KEX_INTERFACE_OK);
        instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        ASSERT_NE(instance, nullptr);
        // Mode 1 returns the record size, 76, and here gets the program's module handle.
        ASSERT_EQ(init(nullptr, instance, 0, KEX_INIT_INSTANCE,
                       static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr)))),
                  76);
        // Zeroed room for kCapacity variable records.
        table = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, kCapacity * sizeof(KexVariable));
        // The heap reserves KEX_HEAP_RESERVE and commits only the first KEX_HEAP_INITIAL bytes,
        // the size handed to mode 3.
        heap = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE));
        ASSERT_NE(heap, nullptr);
        ASSERT_NE(VirtualAlloc(heap, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE), nullptr);
        // Mode 2 also takes the main window, returned later by the main-window service.
        ASSERT_EQ(init(window, instance, address(table), KEX_INIT_VARIABLES, kCapacity), 1);
        ASSERT_EQ(init(nullptr, instance, address(heap), KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL),
                  1);
    }
    // The instance is released before the memory it points into is freed.
    void TearDown() override {
        if (instance) {
            EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_RELEASE, 0), 1);
        }
        if (heap) VirtualFree(heap, 0, MEM_RELEASE);
        if (table) GlobalFree(table);
        if (instance) GlobalFree(instance);
    }

    // The interface takes non-const pointers; the wrapper accepts const input for convenience.
    long service(DWORD number, const void* arg1 = nullptr, void* arg2 = nullptr, long n = 0,
                 long extra = 0) {
        return gApi.services(instance, number, const_cast<void*>(arg1), arg2, n, extra);
    }
    // Service 2 as a string; "<none>" when the service fails.
    std::string read(const char* name, long size = 256) {
        // Padding with '#' and eight extra bytes; a size of 0 or less still gets a 9-byte buffer
        // so the refused request has somewhere to point.
        std::vector<char> buffer(static_cast<size_t>(size > 0 ? size : 1) + 8, '#');
        if (!service(KEX_SVC_GET_VARIABLE, name, buffer.data(), size)) return "<none>";
        // The value runs up to the first NUL the service wrote.
        return std::string(buffer.data());
    }
};

// Message boxes and keyboard state need a window system: under Wine an X display.
bool haveDisplay() {
    // Only whether DISPLAY is set and non-empty is checked.
    char display[64];
    return GetEnvironmentVariableA("DISPLAY", display, sizeof display) > 0;
}
// Skips the test when no display is set.
#define REQUIRE_DISPLAY()                                                                     \
    if (!haveDisplay()) GTEST_SKIP() << "needs a display: run the suite under xvfb-run"

// ---- DoDaDllInit -------------------------------------------------------------------------------

// Closes the "DLL mismatch" box from another thread and remembers its text.
class MismatchBoxCloser {
public:
    // The thread starts in the constructor; thread_ is declared last, so the fields it uses are
    // built before it runs.
    MismatchBoxCloser() : thread_([this] { run(); }) {}
    // The loop sees stop_ within about 20 ms, so the join does not wait long.
    ~MismatchBoxCloser() {
        stop_ = true;
        thread_.join();
    }
    // Read after the checked call returns, once the box has been handled.
    std::string text() const { return text_; }
    int seen() const { return seen_; }

private:
    // The box's message is the static control with text (the icon's static has none).
    static BOOL CALLBACK collectStaticText(HWND child, LPARAM out) {
        // A 16-byte class buffer is enough for "Static".
        char name[16] = {}, text[128] = {};
        GetClassNameA(child, name, sizeof name);
        GetWindowTextA(child, text, sizeof text);
        // Only statics with text count; if several have text, the last one enumerated wins.
        if (lstrcmpiA(name, "Static") == 0 && text[0])
            *reinterpret_cast<std::string*>(out) = text;
        return TRUE;
    }
    void run() {
        while (!stop_) {
            // "#32770" is the dialog class, found by the box's caption.
            HWND box = FindWindowA("#32770", "DLL mismatch");
            if (box) {
                // Text is collected and counted once per box, so seen() counts boxes, not polls.
                if (box != last_) {
                    EnumChildWindows(box, collectStaticText, reinterpret_cast<LPARAM>(&text_));
                    ++seen_;
                    last_ = box;
                }
                // OK is posted again every 100 ms until the box is gone.
                PostMessageA(box, WM_COMMAND, IDOK, 0);
                Sleep(100);
            }
            Sleep(20);
        }
    }
    // Set by the destructor, read by the thread.
    std::atomic<bool> stop_{false};
    // The last box handled, so its repeated polls are not counted again.
    HWND last_ = nullptr;
    std::string text_;
    // Atomic because the test reads it while the thread may still run.
    std::atomic<int> seen_{0};
    std::thread thread_;
};

// Only bits 8 to 15 must be 0x13: 0x13FF differs in the low byte and 0xFF1300 above bit 15, and
// both pass; 0x1200 and 0x0013 carry 0x12 and 0x00 there and fail.
TEST_F(HostApi, InterfaceVersionIsCheckedInBits8To15) {
    REQUIRE_DISPLAY();
    static const struct {
        DWORD value;
        long expected;
    } cases[] = {
        {0x1300, KEX_INTERFACE_OK}, {0x13FF, KEX_INTERFACE_OK}, {0xFF1300, KEX_INTERFACE_OK},
        {0x1200, 0},                {0x0013, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "value 0x" << c.value);
        // A new closer per row, so seen() counts that row's boxes only.
        MismatchBoxCloser closer;
        EXPECT_EQ(init(nullptr, nullptr, c.value, KEX_INIT_CHECK_VERSION, 0), c.expected);
        // A refused version returns 0 after showing one "DLL mismatch" box with this text.
        if (c.expected == 0) {
            EXPECT_EQ(closer.seen(), 1);
            EXPECT_EQ(closer.text(), "Version Interface Incompatible");
        } else {
            EXPECT_EQ(closer.seen(), 0);
        }
    }
}

TEST_F(HostApi, Mode1ReturnsTheRecordSizeEvenForABadBlock) {
    // With no block, mode 1 still returns the record size.
    EXPECT_EQ(init(nullptr, nullptr, 0, KEX_INIT_INSTANCE, 0), 76);
    // A block too small for the instance is refused, and left untouched.
    HGLOBAL small = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 64);
    // A 64-byte block is refused yet the size still comes back.
    EXPECT_EQ(init(nullptr, small, 0, KEX_INIT_INSTANCE, 0), 76);
    const auto* bytes = static_cast<const uint8_t*>(GlobalLock(small));
    // All 64 bytes are still zero, so nothing was written.
    EXPECT_EQ(std::count(bytes, bytes + 64, 0), 64);
    GlobalUnlock(small);
    // Nothing else accepts that block either.
    EXPECT_EQ(gApi.services(small, KEX_SVC_HOOK_FLAGS, nullptr, nullptr, 0, 0), 0);
    // So does release.
    EXPECT_EQ(init(nullptr, small, 0, KEX_INIT_RELEASE, 0), 0);
    GlobalFree(small);
    // A second mode 1 in the process succeeds as the first did (the classes exist already).
    HGLOBAL instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
    // Repeating mode 1 on the same block returns 76 both times.
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_INSTANCE, 0), 76);
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_INSTANCE, 0), 76);
    WNDCLASSA wc;
    // The window classes are registered in the library's module; the dialog class has 38 bytes of
    // extra window memory.
    EXPECT_TRUE(GetClassInfoA(gApi.module, "kx9wcdlg", &wc));
    EXPECT_EQ(wc.cbWndExtra, 38);
    EXPECT_TRUE(GetClassInfoA(gApi.module, "kx8wcmmn", &wc));
    EXPECT_TRUE(GetClassInfoA(gApi.module, "kx0wcdl2", &wc));
    WNDCLASSW wcw;
    EXPECT_TRUE(GetClassInfoW(gApi.module, L"kx0wcdl3", &wcw));
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_RELEASE, 0), 1);
    GlobalFree(instance);
}

// Each mode refuses a missing block or address with 0.
TEST_F(HostApi, AttachAndReleaseRefuseMissingBlocks) {
    HGLOBAL instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
    // Before mode 1 the block is no instance yet.
    EXPECT_EQ(gApi.services(instance, KEX_SVC_HOOK_FLAGS, nullptr, nullptr, 3, 0), 0);
    ASSERT_EQ(init(nullptr, instance, 0, KEX_INIT_INSTANCE, 0), 76);
    HGLOBAL table = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 10 * sizeof(KexVariable));
    // A table address of 0 is refused.
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_VARIABLES, 10), 0);                // no table
    // A null instance is refused.
    EXPECT_EQ(init(nullptr, nullptr, address(table), KEX_INIT_VARIABLES, 10), 0);
    // A heap address of 0 is refused.
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_STRING_HEAP, 65536), 0);           // no heap
    // A script cannot run without a variable table.
    HGLOBAL script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 16);
    // No variable table was attached, so the run is refused.
    EXPECT_EQ(gApi.run(nullptr, instance, script, nullptr, nullptr), 0);
    // A null instance or a null script is refused too.
    EXPECT_EQ(gApi.run(nullptr, nullptr, script, nullptr, nullptr), 0);
    EXPECT_EQ(gApi.run(nullptr, instance, nullptr, nullptr, nullptr), 0);
    // Releasing nothing returns 0; releasing the real instance returns 1.
    EXPECT_EQ(init(nullptr, nullptr, 0, KEX_INIT_RELEASE, 0), 0);
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_RELEASE, 0), 1);
    // Released: services refuse the block until a new mode 1.
    EXPECT_EQ(gApi.services(instance, KEX_SVC_MAIN_WINDOW, nullptr, nullptr, 0, 0), 0);
    GlobalFree(script);
    GlobalFree(table);
    GlobalFree(instance);
}

// Windows keeps each drive's current directory in a variable named "=X:"; attaching the heap sets
// it.
TEST_F(Instance, HeapAttachmentSetsThePerDriveDirectoryVariable) {
    char directory[MAX_PATH];
    // At least three characters and a drive colon, so a drive-letter variable name can be built.
    ASSERT_GT(GetCurrentDirectoryA(MAX_PATH, directory), 2u);
    ASSERT_EQ(directory[1], ':');
    // The drive letter is upper-cased to form the variable name.
    const char name[4] = {'=', static_cast<char>(std::toupper(static_cast<uint8_t>(directory[0]))),
                          ':', 0};
    // The variable is cleared first so that only the attach can have set it.
    SetEnvironmentVariableA(name, nullptr);
    ASSERT_EQ(init(nullptr, instance, address(heap), KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL), 1);
    char value[MAX_PATH] = {};
    EXPECT_GT(GetEnvironmentVariableA(name, value, MAX_PATH), 0u);
    EXPECT_STREQ(value, directory);
    // A heap too small to hold its own bookkeeping is refused.
    EXPECT_EQ(init(nullptr, instance, address(heap), KEX_INIT_STRING_HEAP, 16), 0);
    // The heap is attached again so TearDown sees a normal instance.
    EXPECT_EQ(init(nullptr, instance, address(heap), KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL), 1);
}

// ---- DLLServices -------------------------------------------------------------------------------

TEST_F(Instance, VariablesAreSetAndReadAsText) {
    // Names are matched without regard to case.
    EXPECT_EQ(service(KEX_SVC_SET_VARIABLE, "Greeting", const_cast<char*>("hello")), 1);
    EXPECT_EQ(read("greeting"), "hello");
    EXPECT_EQ(read("GREETING"), "hello");
    // A missing variable makes the service fail.
    EXPECT_EQ(read("nosuchvariable"), "<none>");
    // Setting an existing name replaces its value.
    EXPECT_EQ(service(KEX_SVC_SET_VARIABLE, "greeting", const_cast<char*>("again")), 1);
    EXPECT_EQ(read("greeting"), "again");
    // Malformed requests.
    EXPECT_EQ(service(KEX_SVC_SET_VARIABLE, nullptr, const_cast<char*>("x")), 0);
    EXPECT_EQ(service(KEX_SVC_SET_VARIABLE, "x", nullptr), 0);
    char buffer[8];
    // A buffer size of 0 is refused.
    EXPECT_EQ(service(KEX_SVC_GET_VARIABLE, "greeting", buffer, 0), 0);
    // A missing name is refused too.
    EXPECT_EQ(service(KEX_SVC_GET_VARIABLE, nullptr, buffer, 8), 0);
}

TEST_F(Instance, RecordsInUseAndRecordAddresses) {
    ASSERT_EQ(service(KEX_SVC_SET_VARIABLE, "first", const_cast<char*>("1")), 1);
    ASSERT_EQ(service(KEX_SVC_SET_VARIABLE, "second", const_cast<char*>("2")), 1);
    // Mode 1 returns how many records are in use, counting the reserved slot 0.
    const long inUse = service(KEX_SVC_VARIABLE_RECORDS, nullptr, nullptr, 1);
    EXPECT_GE(inUse, 3); // slot 0 is reserved
    bool found = false;
    // Mode 2 returns the address of the record in slot extra.
    for (long slot = 1; slot < inUse; ++slot) {
        const auto* record = reinterpret_cast<const KexVariable*>(
            service(KEX_SVC_VARIABLE_RECORDS, nullptr, nullptr, 2, slot));
        ASSERT_NE(record, nullptr);
        // Only the "second" record's string flag decides the result.
        if (std::strcmp(record->name, "second") == 0) found = (record->flags & KEX_VF_STRING) != 0;
    }
    EXPECT_TRUE(found);
    // Slots outside 0 to capacity-1 return 0.
    EXPECT_EQ(service(KEX_SVC_VARIABLE_RECORDS, nullptr, nullptr, 2, kCapacity), 0);
    EXPECT_EQ(service(KEX_SVC_VARIABLE_RECORDS, nullptr, nullptr, 2, -1), 0);
    // Mode 3 is not offered.
    EXPECT_EQ(service(KEX_SVC_VARIABLE_RECORDS, nullptr, nullptr, 3), 0);
}

TEST_F(Instance, NewStringsLiveInTheHostsHeap) {
    // The offset is relative to the host's heap base, inside the committed part.
    const long offset = service(KEX_SVC_NEW_STRING, "heap text");
    ASSERT_GT(offset, 0);
    ASSERT_LT(static_cast<DWORD>(offset), KEX_HEAP_INITIAL);
    // The text is read straight from the host's memory.
    EXPECT_STREQ(reinterpret_cast<const char*>(heap + offset), "heap text");
    // Each new string gets its own place.
    EXPECT_NE(service(KEX_SVC_NEW_STRING, "other"), offset);
    // A null text is refused.
    EXPECT_EQ(service(KEX_SVC_NEW_STRING, nullptr), 0);
}

// Rows show the rules: whitespace separates, single or double quotes group, a doubled quote inside
// them is literal, a backtick also groups, adjacent pieces join into one, and "" gives an empty
// parameter.
TEST_F(Instance, ParametersAreSplitIntoParamVariables) {
    static const struct {
        const char* line;
        long count;
        std::vector<std::string> values;
    } cases[] = {
        {"a \"b c\" 'it''s'", 3, {"a", "b c", "it's"}},
        {"  one\ttwo  ", 2, {"one", "two"}},
        {"pre\"fix and\"`more`", 1, {"prefix andmore"}},
        {"\"\" x", 2, {"", "x"}},
        {"\"say \"\"hi\"\"\"", 1, {"say \"hi\""}},
        {"   ", 0, {}},
        {"", 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The service returns the count, also stored in param0.
        EXPECT_EQ(service(KEX_SVC_PARAMETERS, c.line), c.count);
        EXPECT_EQ(read("param0"), std::to_string(c.count));
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(read(("param" + std::to_string(i + 1)).c_str()), c.values[i]) << i + 1;
        // No variable is left past the last parameter.
        EXPECT_EQ(read(("param" + std::to_string(c.count + 1)).c_str()), "<none>");
    }
    // Fewer parameters than before: the old ones are gone.
    EXPECT_EQ(service(KEX_SVC_PARAMETERS, "x y z"), 3);
    EXPECT_EQ(service(KEX_SVC_PARAMETERS, "only"), 1);
    EXPECT_EQ(read("param2"), "<none>");
    EXPECT_EQ(read("param3"), "<none>");
    // The wide form, and neither form.
    EXPECT_EQ(service(KEX_SVC_PARAMETERS, nullptr, const_cast<wchar_t*>(L"w1 'w 2'")), 2);
    EXPECT_EQ(read("param2"), "w 2");
    // With neither form the count is 0.
    EXPECT_EQ(service(KEX_SVC_PARAMETERS, nullptr, nullptr), 0);
}

// Each row sets first, then second (which must return first), then the initial value again (which
// must return second), so the instance ends as it began.
TEST_F(Instance, FlagServicesReturnThePreviousSetting) {
    // {service, value set first, value set second, previous value expected by the second call}
    static const struct {
        DWORD service;
        long first, second;
    } cases[] = {
        {KEX_SVC_HOOK_FLAGS, 5, 0},       {KEX_SVC_PREPROCESS_FLAGS, 3, 1},
        {KEX_SVC_CONSOLE_ERRORS, 1, 0},   {KEX_SVC_NO_DIALOGS, 1, 0},
        {KEX_SVC_SUPPORT_BUTTON, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.service);
        const long initial = service(c.service, nullptr, nullptr, c.first);
        EXPECT_EQ(service(c.service, nullptr, nullptr, c.second), c.first);
        EXPECT_EQ(service(c.service, nullptr, nullptr, initial), c.second);
    }
    // Out-of-range settings are not taken.
    EXPECT_EQ(service(KEX_SVC_PREPROCESS_FLAGS, nullptr, nullptr, 2), 0);
    EXPECT_EQ(service(KEX_SVC_PREPROCESS_FLAGS, nullptr, nullptr, 7), 2);
    EXPECT_EQ(service(KEX_SVC_PREPROCESS_FLAGS, nullptr, nullptr, 0), 2);
    // For console errors 5 is not kept: setting 0 afterwards still returns 0.
    EXPECT_EQ(service(KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, 5), 0);
    EXPECT_EQ(service(KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, 0), 0);
}

TEST_F(Instance, RunResultsTerminationAndWindow) {
    // A fresh instance reports no error, result or stop offset.
    EXPECT_EQ(service(KEX_SVC_LAST_ERROR), 0);
    EXPECT_EQ(service(KEX_SVC_LAST_RESULT), 0);
    EXPECT_EQ(service(KEX_SVC_STOP_OFFSET), 0);
    EXPECT_EQ(service(KEX_SVC_TERMINATE_STATE), 0);
    // The terminate request returns 1 and is then visible through the terminate state.
    EXPECT_EQ(service(KEX_SVC_TERMINATE), 1);
    EXPECT_EQ(service(KEX_SVC_TERMINATE_STATE), 1);
    // The window from mode 2 comes back as a number.
    EXPECT_EQ(service(KEX_SVC_MAIN_WINDOW), static_cast<long>(address(window)));
    // The high 16 bits of the service number are not part of it.
    EXPECT_EQ(service(0x10000 | KEX_SVC_MAIN_WINDOW), static_cast<long>(address(window)));
}

TEST_F(Instance, TextServicesRefuseTextsTooLongForTheirFields) {
    // 259 characters fit; 260 do not.
    const std::string path(259, 'p');
    EXPECT_EQ(service(KEX_SVC_SCRIPT_PATH, path.c_str()), 1);
    EXPECT_EQ(service(KEX_SVC_SCRIPT_PATH, (path + "q").c_str()), 0);
    EXPECT_EQ(service(KEX_SVC_SCRIPT_PATH, nullptr), 0);
    EXPECT_EQ(service(KEX_SVC_HOST_TEXTS, "Product 1.0", const_cast<char*>("second")), 1);
    // 5000 characters are too long for the host texts.
    const std::string huge(5000, 'h');
    EXPECT_EQ(service(KEX_SVC_HOST_TEXTS, huge.c_str()), 0);
    // The support button refuses a 257-character text.
    EXPECT_EQ(service(KEX_SVC_SUPPORT_BUTTON, std::string(257, 's').c_str(), nullptr, 1), 0);
}

TEST_F(Instance, FunctionsAreSwitchedOffAndOnByName) {
    // The first argument is a list of function names and the second its separator; n switches them
    // off (0) or on (1).
    EXPECT_EQ(service(KEX_SVC_FUNCTIONS_ONOFF, "strlen|fileexist", const_cast<char*>("|"), 0), 1);
    // An unknown name makes the call return 0.
    EXPECT_EQ(service(KEX_SVC_FUNCTIONS_ONOFF, "strlen|nosuchfunction", const_cast<char*>("|"), 1),
              0);
    EXPECT_EQ(service(KEX_SVC_FUNCTIONS_ONOFF, "fileexist", const_cast<char*>(","), 1), 1);
    // A missing separator is refused.
    EXPECT_EQ(service(KEX_SVC_FUNCTIONS_ONOFF, "strlen", nullptr, 1), 0);
}

TEST_F(Instance, ServicesThisLibraryDoesNotOfferFail) {
    // Numbers that are not offered return 0, whatever the arguments.
    for (DWORD number : {8u, 10u, 12u, 22u, 31u, 38u, 41u, 46u, 52u, 53u, 54u, 1000u}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(service(number, "a", const_cast<char*>("b"), 1, 1), 0);
    }
}

// ---- host callback at release --------------------------------------------------------------

struct Notifications {
    // Calls with the release magic and function -1.
    int pumps = 0;
    // Any other call.
    int other = 0;
};
Notifications gNotified;

// Counts calls instead of acting on them, always returning 0.
long KEX_CALL countingCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback,
                               void*, void*, void*, long, void*) {
    if (magic == KEX_CALL_MAGIC && function == -1)
        ++gNotified.pumps;
    else
        ++gNotified.other;
    return 0;
}

TEST_F(Instance, ReleaseNotifiesTheNewCallbackAtEachPump) {
    gNotified = {};
    // Hook flags set to 1; the old value was 0.
    EXPECT_EQ(service(KEX_SVC_HOOK_FLAGS, nullptr, nullptr, 1), 0);
    // The callback travels in the text2 argument of the release call.
    char* callback = reinterpret_cast<char*>(&countingCallback);
    EXPECT_EQ(init(nullptr, instance, 0, KEX_INIT_RELEASE, 0, callback), 1);
    // With the hook flag set, release calls the callback five times, once per message pump, and
    // nothing else.
    EXPECT_EQ(gNotified.pumps, 5);
    EXPECT_EQ(gNotified.other, 0);
    // The instance is released: the fixture must not release it again.
    EXPECT_EQ(service(KEX_SVC_HOOK_FLAGS), 0);
    // A new mode 1 makes the instance valid again, so TearDown's release still returns 1.
    ASSERT_EQ(init(nullptr, instance, 0, KEX_INIT_INSTANCE, 0), 76);
}

// ---- UncompressBuffer --------------------------------------------------------------------------

std::vector<unsigned char> deflated(const std::string& text) {
    // compress2 at level 9 writes a zlib stream; size is then cut to the bytes actually written.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<unsigned char> out(size);
    compress2(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
              static_cast<uLong>(text.size()), 9);
    out.resize(size);
    return out;
}

TEST_F(HostApi, UncompressBufferRestoresTheDataInPlace) {
    // 520 characters with long runs, so the packed form is much shorter.
    const std::string text = std::string(300, 'k') + " and some more text " + std::string(200, 'x');
    const auto packed = deflated(text);
    // 0xEE marks bytes never written; one byte beyond the text shows the terminator.
    std::vector<unsigned char> buffer(text.size() + 1, 0xEE);
    std::memcpy(buffer.data(), packed.data(), packed.size());
    // The packed data sits at the front of the buffer it is unpacked into, and the result is the
    // unpacked length.
    EXPECT_EQ(gApi.uncompress(buffer.data(), static_cast<long>(packed.size()),
                              static_cast<long>(text.size())),
              static_cast<long>(text.size()));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), text.size()), text);
    // A NUL follows the unpacked data.
    EXPECT_EQ(buffer[text.size()], 0);
}

TEST_F(HostApi, UncompressBufferFailuresLeaveTheBufferUnchanged) {
    const std::string text(1000, 'z');
    const auto packed = deflated(text);
    // The full packed length; the rows cut or corrupt it.
    const long length = static_cast<long>(packed.size());
    auto corrupt = packed;
    // Flipping bits in the middle byte corrupts the stream.
    corrupt[corrupt.size() / 2] ^= 0x55;
    const std::vector<unsigned char> leadingZero = {0, 1, 2, 3};
    // The text is 1000 bytes, so kRoom is just enough and kRoom - 1 one byte short.
    static const long kRoom = 1000;
    const struct {
        const char* name;
        const std::vector<unsigned char>* data;
        long compressed, capacity;
    } cases[] = {
        {"zero compressed length", &packed, 0, kRoom},
        {"zero capacity", &packed, length, 0},
        {"negative lengths", &packed, -5, kRoom},
        {"leading zero byte", &leadingZero, 4, kRoom},
        {"corrupt data", &corrupt, length, kRoom},
        {"capacity too small", &packed, length, kRoom - 1},
        {"truncated stream", &packed, length - 4, kRoom},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte beyond kRoom so an overrun would show in the comparison.
        std::vector<unsigned char> buffer(kRoom + 1, 0xEE);
        std::memcpy(buffer.data(), c.data->data(), c.data->size());
        // The snapshot shows no byte changed after a failure.
        const auto before = buffer;
        EXPECT_EQ(gApi.uncompress(buffer.data(), c.compressed, c.capacity), -1);
        EXPECT_EQ(buffer, before);
    }
    // A null buffer also returns -1.
    EXPECT_EQ(gApi.uncompress(nullptr, length, kRoom), -1);
}

// The service takes the buffer as the first argument, the packed length as n and the capacity as
// extra.
TEST_F(Instance, ServiceUncompressIsUncompressBuffer) {
    const std::string text(64, 'q');
    const auto packed = deflated(text);
    std::vector<unsigned char> buffer(text.size() + 1);
    std::memcpy(buffer.data(), packed.data(), packed.size());
    EXPECT_EQ(service(KEX_SVC_UNCOMPRESS, buffer.data(), nullptr, static_cast<long>(packed.size()),
                      static_cast<long>(text.size())),
              static_cast<long>(text.size()));
    // The byte after the text was zero, so the result reads as a C string.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data())), text);
}

// ---- HotKeyCheck -------------------------------------------------------------------------------

std::vector<WPARAM> gCommands;

// Records the wParam of every command the library posts.
LRESULT CALLBACK commandWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) gCommands.push_back(wParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

// Needs a real window to receive the posted commands.
class HotKeys : public Instance {
protected:
    HWND menu = nullptr;
    void SetUp() override {
        // Checked before Instance::SetUp, so a skipped test allocates nothing; TearDown still runs
        // and finds menu and instance null.
        REQUIRE_DISPLAY();
        Instance::SetUp();
        WNDCLASSA wc{};
        wc.lpfnWndProc = commandWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "hotkeytestwindow";
        // From the second test on the class already exists and registering fails, but the window
        // is created from the existing class.
        RegisterClassA(&wc);
        menu = CreateWindowA("hotkeytestwindow", "menu", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100,
                             nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(menu, nullptr);
        gCommands.clear();
        // Starts from no modifiers held.
        setModifiers(false, false, false);
    }
    void TearDown() override {
        setModifiers(false, false, false);
        if (menu) DestroyWindow(menu);
        Instance::TearDown();
    }
    // The thread's key state, which HotKeyCheck reads with the asynchronous state.
    static void setModifiers(bool shift, bool ctrl, bool alt) {
        // Only the three modifier bytes change; other keys keep their state.
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = shift ? 0x80 : 0;
        keys[VK_CONTROL] = ctrl ? 0x80 : 0;
        keys[VK_MENU] = alt ? 0x80 : 0;
        SetKeyboardState(keys);
    }
    // The table is a count followed by pairs of key and command.
    long check(UINT message, WPARAM key) {
        // Three entries: F5, Ctrl+A, plain "B".
        struct {
            int32_t count;
            uint16_t pairs[3][2];
        } keys = {3, {{0x1000 | VK_F5, 11}, {0x4000 | 'A', 22}, {'B', 33}}};
        // The matched command is posted to menu.
        return gApi.hotKey(instance, menu, message, key, &keys);
    }
};

// Ctrl+A arrives as WM_CHAR 1 with Ctrl held; "b" matches the plain "B" entry, but "B" with Shift
// does not, and modifier keys alone match nothing.
TEST_F(HotKeys, MatchesKeyDownsAndCharactersWithModifierBits) {
    static const struct {
        const char* name;
        bool shift, ctrl;
        UINT message;
        WPARAM key;
        long matched;
        WPARAM command;
    } cases[] = {
        {"shift alone", true, false, WM_KEYDOWN, VK_SHIFT, 0, 0},
        {"ctrl alone", false, true, WM_KEYDOWN, VK_CONTROL, 0, 0},
        {"F5 key-down", false, false, WM_KEYDOWN, VK_F5, 1, 11},
        {"Ctrl+A as character 1", false, true, WM_CHAR, 1, 1, 22},
        {"lower-case b", false, false, WM_CHAR, 'b', 1, 33},
        {"B with Shift carries bit 15", true, false, WM_CHAR, 'B', 0, 0},
        {"character 1 without Ctrl", false, false, WM_CHAR, 1, 0, 0},
        {"unlisted key", false, false, WM_KEYDOWN, VK_F6, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gCommands.clear();
        // Modifiers are set just around the call and cleared right after.
        setModifiers(c.shift, c.ctrl, false);
        // The answer is 1 for a match and 0 otherwise.
        EXPECT_EQ(check(c.message, c.key), c.matched);
        setModifiers(false, false, false);
        // The library pumped for its hot-key delay, so a posted command has arrived.
        MSG msg;
        while (PeekMessageA(&msg, menu, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // A match posts exactly one command, the row's; no match posts none.
        if (c.command)
            EXPECT_EQ(gCommands, std::vector<WPARAM>{c.command});
        else
            EXPECT_TRUE(gCommands.empty());
    }
}

TEST_F(HotKeys, ADisabledWindowMatchesButGetsNoCommand) {
    // A disabled window is still matched.
    EnableWindow(menu, FALSE);
    EXPECT_EQ(check(WM_KEYDOWN, VK_F5), 1);
    MSG msg;
    while (PeekMessageA(&msg, menu, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
    // The disabled window received no command.
    EXPECT_TRUE(gCommands.empty());
    // No key table returns 0.
    EXPECT_EQ(gApi.hotKey(instance, menu, WM_KEYDOWN, VK_F5, nullptr), 0);
    // No instance returns 0 as well.
    EXPECT_EQ(gApi.hotKey(nullptr, menu, WM_KEYDOWN, VK_F5, nullptr), 0);
}

} // namespace
