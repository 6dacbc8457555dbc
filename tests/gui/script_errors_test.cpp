// tests/gui/script_errors_test.cpp - errors of real scripts run through kexcore.dll as a desktop
// host runs them (boxes, not console text): the error boxes and what the run does after each
// answer, the traceback of a failing function, handlers that let the box appear, Cancel
// handlers, no-dialog mode, detail messages from the host (DLLServices 47), and the exported
// dialog procedures with the library's own templates.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dialog_driver.h"
#include "kex/kexhost.h"
#include "resources/dialog_ids.h"

using kex::test::DialogDriver;
using kex::test::itemText;
using kex::test::windowText;

namespace {

// Where-line checks compare against this constant, so it must stay equal to the path literal that
// openInstance passes to KEX_SVC_SCRIPT_PATH.
constexpr char kScriptPath[] = "C:\\tests\\gui-script.kex";
// Caption of the host window; an error box is expected to read "Error:  " followed by this text.
constexpr char kHostCaption[] = "Script Host";
// Number of variable records; openInstance multiplies it by the record size that the instance init
// returns to size the variables block.
constexpr uint32_t kVariables = 2000;

// Entry points of kexcore.dll, resolved once per process in SetUpTestSuite. Any pointer stays null
// if its export is absent: SetUp asserts the first three, and the procedure test asserts the two
// dialog procedures.
struct Library {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
    DLGPROC errorMsgProc = nullptr;
    DLGPROC stackInfoProc = nullptr;
} gLib;

// Casts the GetProcAddress result through void* to the typed pointer; a missing export leaves *out
// null.
template <typename T>
void entry(const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(gLib.module, name)));
}

// ---- the test's host: functions Note(text), Cancelled(), HostDetail(text) and its own
// IntControl(request, p1, p2, p3, p4) for the requests the library leaves to the host ------

enum HostFunction : uint32_t { kNote, kCancelled, kHostDetail, kIntControl, kHostFunctions };

// Texts passed to Note, in call order; openInstance and the per-case loops clear it before each
// run.
std::vector<std::string> gNotes;
// Global rather than a fixture member because hostCallback must reach the current instance when it
// calls DLLServices.
HGLOBAL gInstance = nullptr;
// Results of the three detail calls made by HostDetail; they stay -1 until that function runs.
long gDetailAnsi = -1, gDetailWide = -1, gDetailEmpty = -1;

// The row id is KEX_PARENTSTART plus index, which hostCallback subtracts again to choose its case.
// `required` fills both the first argument type and the signature, so intcontrol gets 5 while
// cancelled gets 0. The name is copied with one byte to spare, and the value-initialised row keeps
// that byte zero.
KexKeywordRow makeRow(uint32_t index, const char* name, uint32_t required) {
    KexKeywordRow row{};
    row.id = KEX_PARENTSTART + index;
    row.cls = KEX_KW_FUNCTION;
    row.argTypes[0] = required ? KEX_ARG_STRING : 0;
    row.signature = required;
    row.nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// Four function rows plus a zeroed row at index kHostFunctions that ends the table.
KexKeywordRow gHostTable[kHostFunctions + 1];

// Returns argument n as text, or "" when args is null, fewer than n+1 values were passed, the
// value is not a string, or its str field is zero. str holds the text's address as an integer,
// which is turned back into a pointer here.
std::string argumentText(const void* args, long count, long n = 0) {
    const auto* values = static_cast<const KexValue*>(args);
    if (!values || count <= n || !(values[n].flags & KEX_VF_STRING) || !values[n].str) return "";
    return reinterpret_cast<const char*>(static_cast<uintptr_t>(values[n].str));
}

// Picks the host function from its row id. A wrong magic or a negative id returns 0 without a
// result, and an unknown id returns -1. Note and IntControl hand back a value through `result`,
// while Cancelled and HostDetail only return negative codes that the library turns into a cancel
// or an error.
long KEX_CALL hostCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback result,
                           void* context, void*, void* args, long count, void*) {
    if (magic != KEX_CALL_MAGIC || function < 0) return 0;
    // Integer value of zero that Note returns to the script.
    KexValue zero{};
    zero.flags = KEX_VF_INT;
    switch (function - KEX_PARENTSTART) {
    case kNote:
        gNotes.push_back(argumentText(args, count));
        if (result) result(0, 0, context, &zero);
        return 0;
    // No result is delivered; the cancel tests expect the run to end with 9999 unless a cancel
    // handler takes it.
    case kCancelled: return -5; // the user cancelled what the host was doing
    case kHostDetail: {
        // The host explains its failure with two detail messages, then reports it.
        std::string text = argumentText(args, count);
        // The empty text is sent first and is expected to be refused (0). The ANSI and wide calls
        // then add two messages, which the More Error Information box shows in that order.
        gDetailEmpty = gLib.services(gInstance, KEX_SVC_ERROR_DETAIL, const_cast<char*>(""),
                                     nullptr, 0, 0);
        gDetailAnsi = gLib.services(gInstance, KEX_SVC_ERROR_DETAIL, &text[0], nullptr, 0, 0);
        // The \x00e9 escapes put accented characters in the wide text, so the test can check its
        // conversion to ANSI bytes \xE9.
        wchar_t wide[] = L"wide note \x00e9t\x00e9";
        gDetailWide = gLib.services(gInstance, KEX_SVC_ERROR_DETAIL, nullptr, wide, 0, 0);
        return -2; // a moderate error
    }
    case kIntControl: {
        // Static so the text outlives the callback, since str stores only its address. The first
        // argument follows a space and each later one a "|": 102, "a b", 7, "", "last" give "host:
        // 102|a b|7||last".
        static std::string answer; // read by the library after the callback
        answer = "host:";
        for (long n = 0; n < count; ++n) answer += (n ? "|" : " ") + argumentText(args, count, n);
        KexValue text{};
        text.flags = KEX_VF_STRING;
        text.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(answer.c_str()));
        if (result) result(0, 0, context, &text);
        return 0;
    }
    default: return -1;
    }
}

// Plain default handling; the window only parents the library's dialogs and supplies the caption
// they show.
LRESULT CALLBACK hostWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// Each test gets a new host window and a new instance. The fixture owns the variables block and
// the string heap, and closeInstance frees both.
class ScriptErrors : public ::testing::Test {
protected:
    HGLOBAL variables = nullptr;
    void* heap = nullptr;
    HWND window = nullptr;
    bool ready = false;

    // Runs once per suite and keeps the module loaded. If the load fails, the host table stays
    // unbuilt and every SetUp then fails its module assertion.
    static void SetUpTestSuite() {
        if (gLib.module) return;
        char path[MAX_PATH];
        const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
        std::string folder(path, length);
        // Keeps the trailing separator. With no separator, npos + 1 wraps to 0 and the folder
        // becomes empty.
        folder = folder.substr(0, folder.find_last_of("\\/") + 1);
        gLib.module = LoadLibraryExA((folder + "kexcore.dll").c_str(), nullptr,
                                     LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!gLib.module) return;
        entry("DoDaDllInit", &gLib.init);
        entry("ProcessDaBatBuffer", &gLib.run);
        entry("DLLServices", &gLib.services);
        entry("ErrorMsgProc", &gLib.errorMsgProc);
        entry("StackInfoProc", &gLib.stackInfoProc);
        gHostTable[kNote] = makeRow(kNote, "note", 1);
        gHostTable[kCancelled] = makeRow(kCancelled, "cancelled", 0);
        gHostTable[kHostDetail] = makeRow(kHostDetail, "hostdetail", 1);
        gHostTable[kIntControl] = makeRow(kIntControl, "intcontrol", 5);
        gHostTable[kHostFunctions] = KexKeywordRow{};
    }

    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NE(gLib.module, nullptr) << "kexcore.dll must lie beside the test";
        ASSERT_TRUE(gLib.init && gLib.run && gLib.services);
        // Version check only: the interface version shifted left by 8 goes in the third argument,
        // and no instance is passed.
        ASSERT_EQ(gLib.init(nullptr, nullptr, KEX_INTERFACE_VERSION << 8, KEX_INIT_CHECK_VERSION, 0,
                            nullptr, nullptr),
                  KEX_INTERFACE_OK);
        WNDCLASSA wc{};
        wc.lpfnWndProc = hostWindowProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "scripterrorstesthost";
        // The class stays registered after the first test, so later registrations fail;
        // CreateWindowA still finds the class from the first one.
        RegisterClassA(&wc);
        window = CreateWindowA("scripterrorstesthost", kHostCaption, WS_OVERLAPPEDWINDOW, 0, 0, 300,
                               200, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window, nullptr);

        openInstance();
    }
    void TearDown() override {
        closeInstance();
        if (window) DestroyWindow(window);
    }

    // A fresh instance: nothing of an earlier run (functions, handler modes) carries over.
    void openInstance() {
        // Zero-filled instance block. The KEX_INIT_INSTANCE call returns the size of one variable
        // record, which must be positive, and that size times kVariables sizes the variables
        // block.
        gInstance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        const long record =
            gLib.init(window, gInstance, 0, KEX_INIT_INSTANCE,
                      static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr))),
                      nullptr, nullptr);
        ASSERT_GT(record, 0);
        variables = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                static_cast<SIZE_T>(record) * kVariables);
        // Reserves KEX_HEAP_RESERVE of address space but commits only KEX_HEAP_INITIAL, the size
        // the heap init call is then told.
        heap = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        ASSERT_TRUE(variables && heap && VirtualAlloc(heap, KEX_HEAP_INITIAL, MEM_COMMIT,
                                                      PAGE_READWRITE));
        ASSERT_EQ(gLib.init(window, gInstance,
                            static_cast<DWORD>(reinterpret_cast<uintptr_t>(variables)),
                            KEX_INIT_VARIABLES, kVariables, nullptr, nullptr),
                  1);
        ASSERT_EQ(gLib.init(nullptr, gInstance, static_cast<DWORD>(reinterpret_cast<uintptr_t>(heap)),
                            KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL, nullptr, nullptr),
                  1);
        // Product text that the error box's product field is expected to start with, followed by
        // "\r\n".
        char product[] = "GUI Test Host";
        service(KEX_SVC_HOST_TEXTS, product);
        char path[] = "C:\\tests\\gui-script.kex";
        service(KEX_SVC_SCRIPT_PATH, path);
        gNotes.clear();
        // Set only after every step succeeds. An early ASSERT return leaves it false, so
        // closeInstance frees the buffers without calling KEX_INIT_RELEASE.
        ready = true;
    }
    void closeInstance() {
        if (gInstance) {
            // Release runs before the instance block is freed, and only for a fully opened
            // instance.
            if (ready) gLib.init(nullptr, gInstance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
            GlobalFree(gInstance);
            gInstance = nullptr;
        }
        if (heap) VirtualFree(heap, 0, MEM_RELEASE);
        if (variables) GlobalFree(variables);
        heap = nullptr;
        variables = nullptr;
        ready = false;
    }

    // Thin wrapper over DLLServices for the current instance; the last argument is always 0.
    long service(DWORD number, void* arg1 = nullptr, void* arg2 = nullptr, long n = 0) {
        return gLib.services(gInstance, number, arg1, arg2, n, 0);
    }

    // Runs `script` while `driver` answers its dialogs; returns the run's error code.
    long run(const std::string& script, DialogDriver::Script driver) {
        // Two spare bytes stay zero from GMEM_ZEROINIT and end the script text.
        HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, script.size() + 2);
        std::memcpy(GlobalLock(block), script.data(), script.size());
        GlobalUnlock(block);
        {
            DialogDriver d(std::move(driver));
            // The run call returns 1 even when the script fails; the error itself is read through
            // KEX_SVC_LAST_ERROR.
            EXPECT_EQ(gLib.run(window, gInstance, block, hostCallback, gHostTable), 1);
        }
        GlobalFree(block);
        // 0 when the script finished, or went on after a Continue, as the notify cases expect.
        return service(KEX_SVC_LAST_ERROR);
    }
};

// What the driver saw of one error box.
struct Seen {
    // False when waitFor returned no box; then every text stays empty.
    bool found = false;
    std::string caption, message, where, routine, line, product, button1;
    // twoButtons is whether a Cancel button exists, which tells ERRORMSGB from ERRORMSG. moreInfo
    // is whether the More Info button is enabled, which happens only when the host sent detail
    // messages.
    bool twoButtons = false, moreInfo = false;
};

// A null box yields a Seen with found false and empty texts.
Seen look(HWND box) {
    Seen s;
    if (!box) return s;
    s.found = true;
    s.caption = windowText(box);
    s.message = itemText(box, IDC_ERR_MESSAGE);
    s.where = itemText(box, IDC_ERR_WHERE);
    s.routine = itemText(box, IDC_ERR_ROUTINE);
    s.line = itemText(box, IDC_ERR_LINE);
    s.product = itemText(box, IDC_ERR_PRODUCT);
    s.button1 = itemText(box, IDOK);
    s.twoButtons = GetDlgItem(box, IDCANCEL) != nullptr;
    s.moreInfo = IsWindowEnabled(GetDlgItem(box, IDC_ERR_MOREINFO)) != 0;
    return s;
}

// A driver that waits for the error box, records what it shows in `seen` and presses Ok.
DialogDriver::Script lookThenOk(Seen& seen) {
    // Captures seen by reference, so the caller's Seen must live until run returns.
    return [&seen](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        seen = look(box);
        kex::test::press(box, IDOK);
    };
}

// EnumChildWindows callback that keeps, in the string behind `out`, the longest text of any Static
// child. A 16-char buffer holds "Static", and returning TRUE visits every child.
BOOL CALLBACK longestStatic(HWND child, LPARAM out) {
    char name[16] = {};
    GetClassNameA(child, name, sizeof name);
    const std::string text = windowText(child);
    auto* best = reinterpret_cast<std::string*>(out);
    if (lstrcmpiA(name, "Static") == 0 && text.size() > best->size()) *best = text;
    return TRUE;
}

TEST_F(ScriptErrors, ABoxShowsTheFailingLineAndOkEndsTheRun) {
    Seen seen;
    const long code = run("Note(\"start\")\n"
                          "a = ArrDimension(2)\n"
                          "x = a[5]\n"
                          "Note(\"never\")\n",
                          lookThenOk(seen));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.caption, std::string("Error:  ") + kHostCaption);
    EXPECT_EQ(seen.message, "1636:  Array subscript out of bounds");
    EXPECT_EQ(seen.where, std::string("Near line 3 of ") + kScriptPath);
    EXPECT_EQ(seen.routine, "");
    EXPECT_EQ(seen.line, "x = a[5]");
    EXPECT_EQ(seen.product.compare(0, 15, "GUI Test Host\r\n"), 0) << seen.product;
    EXPECT_FALSE(seen.twoButtons) << "@cancel shows ERRORMSG";
    EXPECT_EQ(seen.button1, "&Ok");
    EXPECT_EQ(gNotes, std::vector<std::string>{"start"});
    EXPECT_EQ(code, 1636);
}

// A press of -1 closes the box with WM_CLOSE, which must act like Exit. A minor error under
// @notify offers Continue and Exit, and Continue lets "after" be noted with code 0. Divide by zero
// is fatal, so it shows one button and always ends the run.
TEST_F(ScriptErrors, UnderNotifyTheAnswerDecidesWhetherTheRunGoesOn) {
    static const struct {
        const char* name;
        const char* failing; // the failing line
        int press;
        bool twoButtons;
        bool goesOn;
        long code;
    } cases[] = {
        {"minor, Continue", "x = a[5]", IDOK, true, true, 0},
        {"minor, Exit", "x = a[5]", IDCANCEL, true, false, 1636},
        {"minor, closed", "x = a[5]", -1, true, false, 1636},
        {"fatal, Ok", "x = 1 / 0", IDOK, false, false, 3062},
    };
    // All cases share one instance; each script sets its own ErrorMode, and gNotes is cleared per
    // case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gNotes.clear();
        Seen seen;
        const long code = run(std::string("ErrorMode(@notify)\n"
                                          "a = ArrDimension(2)\n") +
                                  c.failing + "\nNote(\"after\")\n",
                              [&](DialogDriver& d) {
                                  HWND box = d.waitFor("Error:");
                                  seen = look(box);
                                  if (c.press < 0)
                                      PostMessageA(box, WM_CLOSE, 0, 0);
                                  else
                                      kex::test::press(box, c.press);
                              });
        ASSERT_TRUE(seen.found);
        EXPECT_EQ(seen.twoButtons, c.twoButtons);
        if (c.twoButtons) {
            EXPECT_EQ(seen.button1, "&Continue");
        }
        EXPECT_EQ(gNotes.size(), c.goesOn ? 1u : 0u);
        EXPECT_EQ(code, c.code);
    }
}

TEST_F(ScriptErrors, AFunctionsErrorNamesTheRoutineAndItsTraceback) {
    Seen seen;
    std::vector<std::string> trace;
    run("#DefineFunction inner(n)\n"     // 1
        "   list = ArrDimension(2)\n"    // 2
        "   Return list[n]\n"            // 3
        "#EndFunction\n"                 // 4
        "For i = 1 To 3\n"               // 5
        "   v = inner(i + 5)\n"          // 6
        "Next\n",
        [&](DialogDriver& d) {
            HWND box = d.waitFor("Error:");
            seen = look(box);
            // Without a box, the traceback stays empty and the size assertion fails.
            if (!box) return;
            kex::test::command(box, IDC_ERR_TRACEBACK);
            HWND stack = d.waitFor("Traceback", box);
            trace = kex::test::listLines(GetDlgItem(stack, IDC_STACK_LIST));
            kex::test::press(stack, IDOK);
            // The stack box must be gone before Ok goes to the error box beneath it.
            d.waitGone(stack);
            kex::test::press(box, IDOK);
        });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.where, std::string("On line 3 of ") + kScriptPath);
    EXPECT_EQ(seen.routine, "In Routine \"inner\"");
    EXPECT_EQ(seen.line, "Return list[n]");
    ASSERT_EQ(trace.size(), 5u);
    EXPECT_EQ(trace[1], "");
    EXPECT_EQ(trace[2].substr(0, 25), "  1 for                 5");
    EXPECT_EQ(trace[3].substr(0, 25), "  2 <udf>               6");
    EXPECT_NE(trace[3].find("v = inner(i + 5)"), std::string::npos) << trace[3];
    EXPECT_EQ(trace[4].substr(0, 25), "  3 <error>             3");
    EXPECT_NE(trace[4].find("gui-script.kex"), std::string::npos) << trace[4];
}

// OnError returns 2, so it declines after seeing code 3062 in info[0]; the normal box then
// appears, and the run still ends with 3062.
TEST_F(ScriptErrors, AHandlerThatDeclinesLetsTheBoxAppear) {
    Seen seen;
    const long code = run("#DefineFunction OnError(info)\n"
                          "   Note(\"handler saw \" : info[0])\n"
                          "   Return 2\n"
                          "#EndFunction\n"
                          "IntControl(73, 3, 0, \"OnError\", 0)\n"
                          "x = 1 / 0\n"
                          "Note(\"never\")\n",
                          lookThenOk(seen));
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.message, "3062:  Attempt to divide by zero");
    EXPECT_EQ(seen.line, "x = 1 / 0");
    EXPECT_EQ(gNotes, std::vector<std::string>{"handler saw 3062"});
    EXPECT_EQ(code, 3062);
}

// Each case reopens the instance so that a handler armed by an earlier script cannot carry over.
// The IntControl 72 modes used are 1 (GoTo the cancel label), 2 (GoSub it) and 3 (call a
// function). An unhandled or declined cancel ends the run with 9999, and an error handler set with
// 73 never sees it.
TEST_F(ScriptErrors, CancelGoesToTheCancelHandlerOrEndsTheRunWithoutABox) {
    static const struct {
        const char* name;
        const char* script;
        std::vector<std::string> notes;
        long code;
    } cases[] = {
        {"no handler", "Cancelled()\nNote(\"never\")\n", {}, 9999},
        {"GoSub label",
         "IntControl(72, 2, 0, \"\", 0)\n"
         "Cancelled()\n"
         "Note(\"after, armed: \" : IntControl(72, 0, 0, \"\", 0))\n"
         "Exit\n"
         ":CANCEL\n"
         "Note(kxerrorarray[0] : \" \" : kxerrortextstring : \" / \" : kxerroradditionalinfo)\n"
         "Return\n",
         {"9999 Cancel / User pressed Cancel", "after, armed: 0"},
         0},
        {"GoTo label",
         "IntControl(72, 1, 0, \"\", 0)\n"
         "Cancelled()\n"
         "Note(\"never\")\n"
         ":cancel\n"
         "Note(\"at the label, line \" : kxerrorhandlerlinenumber)\n",
         {"at the label, line 2"},
         0},
        {"handler function handles it",
         "#DefineFunction OnCancel(info)\n"
         "   Note(\"function: \" : info[5])\n"
         "   Return 1\n"
         "#EndFunction\n"
         "IntControl(72, 3, 0, \"OnCancel\", 0)\n"
         "Cancelled()\n"
         "Cancelled()\n"
         "Note(\"after two\")\n",
         {"function: Cancel", "function: Cancel", "after two"},
         0},
        {"handler function declines",
         "#DefineFunction OnCancel(info)\n"
         "   Note(\"declined\")\n"
         "   Return 2\n"
         "#EndFunction\n"
         "IntControl(72, 3, 0, \"OnCancel\", 0)\n"
         "Cancelled()\n"
         "Note(\"never\")\n",
         {"declined"},
         9999},
        {"an error handler does not see Cancel",
         "IntControl(73, 2, 0, \"\", 0)\n"
         "Cancelled()\n"
         "Exit\n"
         ":KXERRORHANDLER\n"
         "Note(\"never\")\n"
         "Return\n",
         {},
         9999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closeInstance();
        openInstance();
        bool boxSeen = false;
        const long code = run(c.script, [&](DialogDriver& d) {
            // No box is expected, so this short wait should end with a null window.
            boxSeen = d.waitFor("Error:", nullptr, 300) != nullptr;
        });
        EXPECT_FALSE(boxSeen) << "Cancel is not an error to show";
        EXPECT_EQ(gNotes, c.notes);
        EXPECT_EQ(code, c.code);
    }
}

// With no-dialog mode on (n = 1, the service returns 0), the error shows as a message box: its
// caption is the error message and its longest static text is the failing line.
TEST_F(ScriptErrors, NoDialogModeShowsAPlainMessageBox) {
    EXPECT_EQ(service(KEX_SVC_NO_DIALOGS, nullptr, nullptr, 1), 0);
    std::string caption, text;
    bool found = false;
    const long code = run("a = ArrDimension(2)\nx = a[5]\n", [&](DialogDriver& d) {
        HWND box = d.waitFor("1636:");
        found = box != nullptr;
        if (!box) return;
        caption = windowText(box);
        EnumChildWindows(box, longestStatic, reinterpret_cast<LPARAM>(&text));
        // Posts IDOK as a command rather than pressing a button, since the message box is not one
        // of the library's templates.
        PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    ASSERT_TRUE(found);
    EXPECT_EQ(caption, "1636:  Array subscript out of bounds");
    EXPECT_EQ(text, "x = a[5]");
    EXPECT_EQ(code, 1636);
}

// HostDetail returns -2, which must show as error 2214. The ANSI detail comes first; then a dashed
// separator, a line holding \xA0 and the wide text converted to ANSI follow.
TEST_F(ScriptErrors, DetailMessagesFromTheHostShowUnderMoreErrorInfo) {
    Seen seen;
    std::string detail;
    run("HostDetail(\"quota exceeded on drive Q:\")\n", [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        seen = look(box);
        if (!box) return;
        kex::test::command(box, IDC_ERR_MOREINFO);
        HWND info = d.waitFor("More Error Information", box);
        if (info) {
            EnumChildWindows(info, longestStatic, reinterpret_cast<LPARAM>(&detail));
            PostMessageA(info, WM_COMMAND, IDOK, 0);
            d.waitGone(info);
        }
        kex::test::press(box, IDOK);
    });
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.message, "2214:  Cmd Extender: Moderate Error Occurred");
    EXPECT_TRUE(seen.moreInfo);
    EXPECT_EQ(gDetailEmpty, 0) << "an empty text is refused";
    EXPECT_EQ(gDetailAnsi, 1);
    EXPECT_EQ(gDetailWide, 1);
    EXPECT_EQ(detail.compare(0, 26, "quota exceeded on drive Q:"), 0) << detail;
    EXPECT_NE(detail.find("\n----------------------------------------\n\xA0\nwide note \xE9t\xE9"),
              std::string::npos)
        << detail;
    // The detail went with that box: the next error starts without one.
    Seen next;
    // A second run on the same instance: the detail messages belonged to the first box, so More
    // Info stays disabled here.
    run("a = ArrDimension(1)\nx = a[4]\n", lookThenOk(next));
    ASSERT_TRUE(next.found);
    EXPECT_FALSE(next.moreInfo);
}

// Requests 102, 0 and 8 are passed to the host's IntControl with each argument turned into text,
// so "" gives an empty field. 73 and 41 are answered by the library, and a bad argument to 29 is
// the library's own error 1407, which also ends the run.
TEST_F(ScriptErrors, IntControlLeavesUnknownRequestsToTheHost) {
    Seen seen;
    const long code = run("Note(IntControl(102, \"a b\", 7, \"\", \"last\"))\n"
                          "Note(IntControl(0, 1, 2, 3, 4))\n"
                          "Note(IntControl(8, 1, 0, 0, 0))\n"
                          "Note(\"73 stays ours: \" : IntControl(73, 0, 0, \"\", 0))\n"
                          "Note(\"41 stays ours: \" : IntControl(41, 5, 0, 0, 0))\n"
                          "x = IntControl(29, \"ab\", 0, 0, 0)\n",
                          lookThenOk(seen));
    const std::vector<std::string> expected = {"host: 102|a b|7||last", "host: 0|1|2|3|4",
                                               "host: 8|1|0|0|0", "73 stays ours: 0",
                                               "41 stays ours: 1"};
    EXPECT_EQ(gNotes, expected);
    ASSERT_TRUE(seen.found) << "an error of a request the library defines is its own";
    EXPECT_EQ(seen.message, "1407:  IntControl 29: Invalid delimiter character");
    EXPECT_EQ(code, 1407);
}

// Runs each exported dialog procedure on the library's template of that name, with no error state;
// the error templates should therefore keep their bare caption and an empty title. The driver's
// scope ends only after DialogBoxParamA returns.
TEST_F(ScriptErrors, ExportedProceduresRunTheLibrarysOwnTemplates) {
    ASSERT_NE(gLib.errorMsgProc, nullptr);
    ASSERT_NE(gLib.stackInfoProc, nullptr);
    static const struct {
        const char* name;
        const char* caption; // as the template says: nothing is filled in without a state
        bool error;
    } cases[] = {
        {"ERRORMSG", "Error:", true},
        {"ERRORMSGB", "Error:", true},
        {"STACKINFO", "Traceback", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string caption, title;
        bool found = false;
        INT_PTR result;
        {
            DialogDriver driver([&](DialogDriver& d) {
                HWND box = d.waitFor(c.caption);
                found = box != nullptr;
                caption = windowText(box);
                title = itemText(box, IDC_ERR_TITLE);
                kex::test::press(box, IDOK);
            });
            result = DialogBoxParamA(gLib.module, c.name, window,
                                     c.error ? gLib.errorMsgProc : gLib.stackInfoProc, 0);
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(caption, c.caption);
        if (c.error) {
            EXPECT_EQ(title, "");
        }
    }
}

} // namespace
