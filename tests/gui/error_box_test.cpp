// tests/gui/error_box_test.cpp - the error boxes "ERRORMSG"/"ERRORMSGB", the detail box and the
// traceback "STACKINFO", opened for real with a prepared instance and driven from a helper
// thread: their texts, their buttons and what the error routine makes of the answer.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/error_detail.h"
#include "core/instance.h"
#include "core/keyword_ids.h"
#include "dialog_driver.h"
#include "frame/error_box.h"
#include "frame/errors.h"
#include "frame/run.h"
#include "frame/statements.h"
#include "frame/traceback.h"
#include "frame/version.h"
#include "resources/dialog_ids.h"

using kex::BDS;
using kex::frame::ErrorPlace;
using kex::test::DialogDriver;
using kex::test::itemText;

namespace {

// The script path is set both as bds->scriptPath and as place.file, so it is expected verbatim in
// item 101 and in the place line, and as "demo.kex" in the traceback's file column.
constexpr char kScript[] = "C:\\scripts\\demo.kex";

// The owner window handles every message by default; only its title "Box Owner" matters, as the
// tail of the error box's caption.
LRESULT CALLBACK ownerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

// What the helper thread saw of an error box.
struct BoxView {
    // This stays false when readBox got a null window (waitFor found no box), so each test asserts
    // it before comparing any text.
    bool found = false;
    std::string caption;
    // The entries are in the order of the ids array in readBox, so items[2] is the message and
    // items[5] the line text.
    std::string items[6]; // 100, 101, 102, 110, 111, 120
    std::string product;  // 130
    std::string button1, button2;
    bool button2Exists = false;
    bool moreInfoEnabled = false;
    bool supportVisible = false;
    std::string supportText;
    RECT rect{};
};

// Runs on the helper thread while the box is still open, copying everything the tests compare so
// that the box can be closed at once and the checks run on the test thread after show returns.
BoxView readBox(HWND box) {
    BoxView view;
    if (!box) return view;
    view.found = true;
    view.caption = kex::test::windowText(box);
    const int ids[6] = {IDC_ERR_TITLE, IDC_ERR_SCRIPT, IDC_ERR_MESSAGE,
                        IDC_ERR_WHERE, IDC_ERR_ROUTINE, IDC_ERR_LINE};
    for (int i = 0; i < 6; ++i) view.items[i] = itemText(box, ids[i]);
    view.product = itemText(box, IDC_ERR_PRODUCT);
    view.button1 = itemText(box, IDOK);
    // Only the two-button box (ERRORMSGB) has an IDCANCEL control, so button2 is read only when it
    // exists.
    view.button2Exists = GetDlgItem(box, IDCANCEL) != nullptr;
    if (view.button2Exists) view.button2 = itemText(box, IDCANCEL);
    view.moreInfoEnabled = IsWindowEnabled(GetDlgItem(box, IDC_ERR_MOREINFO)) != 0;
    view.supportVisible = IsWindowVisible(GetDlgItem(box, IDC_ERR_SUPPORT)) != 0;
    view.supportText = itemText(box, IDC_ERR_SUPPORT);
    GetWindowRect(box, &view.rect);
    return view;
}

// The message text of a message box: its longest static text.
BOOL CALLBACK longestStatic(HWND child, LPARAM out) {
    char name[16] = {};
    // The buffer holds 15 characters, which is enough to compare against "Static"; longer class
    // names are cut short and cannot match.
    GetClassNameA(child, name, sizeof name);
    if (lstrcmpiA(name, "Static") == 0) {
        const std::string text = kex::test::windowText(child);
        auto* best = reinterpret_cast<std::string*>(out);
        if (text.size() > best->size()) *best = text;
    }
    return TRUE;
}

// Each test gets a fresh BDS on the heap and a real top-level owner window whose title feeds the
// error box caption.
class ErrorBox : public ::testing::Test {
protected:
    std::unique_ptr<BDS> bds = std::make_unique<BDS>();
    HWND owner = nullptr;
    ErrorPlace place{};

    void SetUp() override {
        REQUIRE_DISPLAY();
        WNDCLASSA wc{};
        wc.lpfnWndProc = ownerProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = "errorboxtestowner";
        // From the second test on, the class is already registered and this call fails; the result
        // is ignored, so the existing registration is reused.
        RegisterClassA(&wc);
        owner = CreateWindowA("errorboxtestowner", "Box Owner", WS_OVERLAPPEDWINDOW, 0, 0, 200,
                              100, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_NE(owner, nullptr);
        // The owner's title becomes part of the caption, and the strings set below appear as the
        // box texts: hostText1 as the product's first line, firstLine as item 120 and secondLine
        // as the message, item 102.
        bds->ownerWindow = owner;
        std::snprintf(bds->scriptPath, sizeof bds->scriptPath, "%s", kScript);
        std::snprintf(bds->hostText1, sizeof bds->hostText1, "Box Host 2.0");
        std::snprintf(bds->err.firstLine, sizeof bds->err.firstLine, "x = Foo(1)");
        std::snprintf(bds->err.secondLine, sizeof bds->err.secondLine,
                      "3051:  Undefined variable or function");
        place.file = kScript;
        place.line = 12;
    }
    void TearDown() override {
        // The owner is destroyed here so that each test creates its own and none outlives the
        // fixture.
        if (owner) DestroyWindow(owner);
    }

    // Opens the box and lets `script` drive it; returns the box's result.
    int show(bool canContinue, DialogDriver::Script script) {
        // The driver is made before the box opens; its script runs on a helper thread while
        // showErrorDialog blocks this thread in the box, and the driver lives until show returns.
        DialogDriver driver(std::move(script));
        // canContinue picks the box: true gives ERRORMSGB with Continue and Exit, false gives
        // ERRORMSG with one Ok button, as the button test's table shows.
        return kex::frame::showErrorDialog(bds.get(), nullptr, canContinue, place);
    }
};

TEST_F(ErrorBox, ShowsTheErrorItsPlaceAndTheHost) {
    BoxView view;
    const int result = show(true, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        view = readBox(box);
        kex::test::press(box, IDOK);
    });
    ASSERT_TRUE(view.found);
    EXPECT_EQ(result, IDOK);
    // The caption is "Error:", then two spaces, then the owner window's title.
    EXPECT_EQ(view.caption, "Error:  Box Owner");
    EXPECT_EQ(view.items[0], "Error:");
    EXPECT_EQ(view.items[1], kScript);
    EXPECT_EQ(view.items[2], "3051:  Undefined variable or function");
    EXPECT_EQ(view.items[3], std::string("Near line 12 of ") + kScript);
    EXPECT_EQ(view.items[4], "");
    EXPECT_EQ(view.items[5], "x = Foo(1)");
    // The product text is the host text, then CRLF, then "KEX Version: " and the library version.
    EXPECT_EQ(view.product, std::string("Box Host 2.0\r\nKEX Version: ") +
                                kex::frame::kLibraryVersion);
    EXPECT_EQ(view.button1, "&Continue");
    EXPECT_EQ(view.button2, "&Exit");
    EXPECT_FALSE(view.moreInfoEnabled) << "no detail text: More Error Info is disabled";
    EXPECT_FALSE(view.supportVisible) << "no support address was given";
    // Centred on the screen.
    const int cx = (view.rect.left + view.rect.right) / 2, cy = (view.rect.top + view.rect.bottom) / 2;
    RECT work;
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR(cx, (work.left + work.right) / 2, 2);
    EXPECT_NEAR(cy, (work.top + work.bottom) / 2, 2);
}

// In every row the pressed or posted command is also the box's result, and the first button's
// label depends only on canContinue.
TEST_F(ErrorBox, EachButtonEndsTheBoxWithItsCommand) {
    static const struct {
        const char* name;
        bool canContinue;
        int item;     // pressed
        bool post;    // as a WM_COMMAND instead of a click
        int expected; // result of the box
        bool twoButtons;
        const char* label1;
    } cases[] = {
        {"ERRORMSGB Continue", true, IDOK, false, IDOK, true, "&Continue"},
        {"ERRORMSGB Exit", true, IDCANCEL, false, IDCANCEL, true, "&Continue"},
        {"ERRORMSGB closed", true, IDCANCEL, true, IDCANCEL, true, "&Continue"},
        {"ERRORMSG Ok", false, IDOK, false, IDOK, false, "&Ok"},
        {"ERRORMSG closed", false, IDCANCEL, true, IDCANCEL, false, "&Ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BoxView view;
        const int result = show(c.canContinue, [&](DialogDriver& d) {
            HWND box = d.waitFor("Error:");
            view = readBox(box);
            // A WM_COMMAND with the item in wParam and no control handle is the form a dialog gets
            // for Esc or the close box, which is why the "closed" rows post IDCANCEL.
            if (c.post)
                PostMessageA(box, WM_COMMAND, c.item, 0);
            else
                kex::test::press(box, c.item);
        });
        ASSERT_TRUE(view.found);
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(view.button2Exists, c.twoButtons);
        EXPECT_EQ(view.button1, c.label1);
    }
}

TEST_F(ErrorBox, PlaceLinesFollowWhereTheErrorHappened) {
    static const char kLongPath[] =
        "C:\\a very long folder name that goes on\\and another folder that will not fit\\"
        "third level of folders\\yet another folder\\the script.kex";
    static const struct {
        const char* name;
        const char* file;
        uint32_t line;
        const char* routine;
        const char* where;   // item 110 (a prefix when `shortened`)
        const char* routineText;
        bool shortened;
    } cases[] = {
        {"main script", kScript, 7, nullptr, "Near line 7 of C:\\scripts\\demo.kex", "", false},
        {"inside a function", "C:\\lib\\tools.kex", 30, "myfunc",
         "On line 30 of C:\\lib\\tools.kex", "In Routine \"myfunc\"", false},
        {"no line number", "C:\\lib\\tools.kex", 0, nullptr, "In C:\\lib\\tools.kex", "", false},
        {"file from the script path", "", 3, nullptr, "Near line 3 of C:\\scripts\\demo.kex", "",
         false},
        {"long path", kLongPath, 9, nullptr, "Near line 9 of C:\\", "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // place is a fixture member kept across iterations, so each case sets all three fields.
        place.file = c.file;
        place.line = c.line;
        place.routine = c.routine;
        BoxView view;
        show(false, [&](DialogDriver& d) {
            HWND box = d.waitFor("Error:");
            view = readBox(box);
            kex::test::press(box, IDOK);
        });
        ASSERT_TRUE(view.found);
        EXPECT_EQ(view.items[4], c.routineText);
        if (!c.shortened) {
            EXPECT_EQ(view.items[3], c.where);
        } else {
            // The path is cut in the middle; its start and its file name stay.
            const std::string& where = view.items[3];
            EXPECT_EQ(where.compare(0, std::strlen(c.where), c.where), 0) << where;
            EXPECT_LT(where.size(), std::strlen("Near line 9 of ") + std::strlen(kLongPath));
            EXPECT_NE(where.find("..."), std::string::npos) << where;
            // These are the last 10 characters, so "script.kex" must survive the cut at the end.
            EXPECT_EQ(where.substr(where.size() - 10), "script.kex") << where;
        }
    }
}

TEST_F(ErrorBox, ProductLineWithoutHostTextShowsTheVersionAlone) {
    // With an empty host text, neither the host line nor its CRLF is shown.
    bds->hostText1[0] = 0;
    BoxView view;
    show(true, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        view = readBox(box);
        kex::test::press(box, IDCANCEL);
    });
    EXPECT_EQ(view.product, std::string("KEX Version: ") + kex::frame::kLibraryVersion);
}

TEST_F(ErrorBox, MoreErrorInfoShowsThePendingDetailAndKeepsTheBox) {
    kex::core::appendErrorDetail(bds.get(), "Argument number 2");
    kex::core::appendErrorDetail(bds.get(), "second note");
    // The pending detail is copied before the box opens, so the comparison uses the text as it was
    // handed to the box.
    const std::string detail = bds->err.detail;
    bool enabled = false, boxStayed = false, detailFound = false;
    std::string shown;
    const int result = show(true, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        if (!box) return;
        // With detail pending, More Error Info is enabled, unlike the first test, which had none.
        enabled = IsWindowEnabled(GetDlgItem(box, IDC_ERR_MOREINFO)) != 0;
        kex::test::command(box, IDC_ERR_MOREINFO);
        HWND info = d.waitFor("More Error Information", box);
        detailFound = info != nullptr;
        if (info) {
            EnumChildWindows(info, longestStatic, reinterpret_cast<LPARAM>(&shown));
            PostMessageA(info, WM_COMMAND, IDOK, 0);
            // The test waits for the detail box to go before probing the error box, so the check
            // below sees the state after the detail box has ended.
            d.waitGone(info);
        }
        boxStayed = IsWindow(box) != 0;
        kex::test::press(box, IDCANCEL);
    });
    EXPECT_TRUE(enabled);
    ASSERT_TRUE(detailFound);
    EXPECT_EQ(shown, detail);
    EXPECT_TRUE(boxStayed) << "More Error Info must not end the error box";
    // The box stayed open, so the later Exit press sets the result rather than More Error Info.
    EXPECT_EQ(result, IDCANCEL);
}

// The button is shown only when supportButton is nonzero and supportAddress is non-empty, yet its
// text is set in every case. Pressing it ends the box with kBoxSupport.
TEST_F(ErrorBox, SupportButtonOnlyWithAnAddressAndItEndsTheBox) {
    static const struct {
        const char* name;
        int32_t enabled;
        const char* address;
        bool visible;
    } cases[] = {
        {"enabled with an address", 1, "C:\\no such folder\\support.htm", true},
        {"enabled without an address", 1, "", false},
        {"address but disabled", 0, "C:\\no such folder\\support.htm", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // bds keeps these fields between cases, so each case sets both of them.
        bds->supportButton = c.enabled;
        std::snprintf(bds->supportAddress, sizeof bds->supportAddress, "%s", c.address);
        BoxView view;
        const int result = show(true, [&](DialogDriver& d) {
            HWND box = d.waitFor("Error:");
            view = readBox(box);
            if (view.supportVisible)
                kex::test::press(box, IDC_ERR_SUPPORT);
            else
                kex::test::press(box, IDOK);
        });
        ASSERT_TRUE(view.found);
        EXPECT_EQ(view.supportVisible, c.visible);
        EXPECT_EQ(view.supportText, "Tech Support &Web Page");
        EXPECT_EQ(result, c.visible ? kex::frame::kBoxSupport : IDOK);
    }
}

TEST_F(ErrorBox, CustomButtonNameIsUsedForOneBoxOnly) {
    // Only the first name is checked, because canContinue false gives a box with one button. The
    // second box shows "&Ok" again, so the custom name lasts for one box.
    kex::frame::setErrorButtonNames(bds.get(), "Stop &Now", "unused");
    std::string first, second;
    show(false, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        first = itemText(box, IDOK);
        kex::test::press(box, IDOK);
    });
    show(false, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        second = itemText(box, IDOK);
        kex::test::press(box, IDOK);
    });
    EXPECT_EQ(first, "Stop &Now");
    EXPECT_EQ(second, "&Ok");
}

// ---- traceback -------------------------------------------------------------------------------

std::string row(int number, const char* type, const char* line, const char* text,
                const char* file) {
    char out[512];
    std::snprintf(out, sizeof out, "%3d %-14s %6s %-32s %s", number, type, line, text, file);
    std::string s(out);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// This is applied to the header and to every listed line, so padding at the end of a line never
// decides the comparison.
std::string trimmed(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST_F(ErrorBox, TracebackListsEveryFrameFromTheOutermost) {
    // A script whose structures are all open at line 7; the GoSub line carries a resolved-jump
    // marker, as the jump cache leaves it.
    std::string text =
        "x = 0\n"                                           // 1
        "While x < 3\n"                                     // 2
        "   If x == 1\n"                                    // 3
        "      \x1F" "AAAB sub\n"                           // 4 (GoSub sub, resolved)
        "   r = Handler(kxerrorarray, and, more, args)\n"   // 5
        "   Else\n"                                         // 6
        "   y = ThisIsAVeryLongFunctionName(1, 2, 3)\n";    // 7
    // offsets[i] is the byte where line i+1 starts; "x = 0\n" is 6 bytes, so offsets[1] is 6.
    std::vector<uint32_t> offsets{0};
    for (uint32_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') offsets.push_back(i + 1);
    kex::frame::RunContext run;
    run.buffer = reinterpret_cast<kex::Handle>(0x5150);
    run.text = &text[0];
    run.length = static_cast<uint32_t>(text.size());
    run.path = kScript;
    // activeRun points at a local, so it is reset to nullptr after show and before `run` goes out
    // of scope.
    bds->activeRun = &run;
    // The frames are pushed outermost first by raising bds->depth, and the list shows them in that
    // order; the error line at bds->lineOffset becomes the last row.
    struct {
        uint16_t kind;
        uint16_t auxiliary;
        int line;
    } frames[] = {
        {kex::core::kwWhile, 0, 2},
        {kex::frame::kFrameIf, 0, 3},
        {kex::frame::kFrameGoSubNone, 0, 4},
        {kex::frame::kFrameFunction, 2, 5},
        {kex::frame::kFrameElse, 0, 6},
    };
    for (const auto& f : frames) {
        kex::StructFrame& frame = bds->stack[bds->depth++];
        frame.kind = f.kind;
        frame.auxiliary = f.auxiliary;
        frame.buffer = run.buffer;
        frame.lineOffset = offsets[f.line - 1];
    }
    bds->lineOffset = offsets[6];
    std::snprintf(bds->err.errorLine, sizeof bds->err.errorLine,
                  "y = ThisIsAVeryLongFunctionName(1, 2, 3)");

    std::vector<std::string> lines;
    std::string caption, okLabel;
    bool boxStayed = false;
    show(true, [&](DialogDriver& d) {
        HWND box = d.waitFor("Error:");
        if (!box) return;
        kex::test::command(box, IDC_ERR_TRACEBACK);
        HWND trace = d.waitFor("Traceback", box);
        if (trace) {
            caption = kex::test::windowText(trace);
            okLabel = itemText(trace, IDOK);
            lines = kex::test::listLines(GetDlgItem(trace, IDC_STACK_LIST));
            kex::test::press(trace, IDOK);
            d.waitGone(trace);
        }
        boxStayed = IsWindow(box) != 0;
        kex::test::press(box, IDCANCEL);
    });
    bds->activeRun = nullptr;

    EXPECT_EQ(caption, "Traceback");
    EXPECT_EQ(okLabel, "&Ok");
    EXPECT_TRUE(boxStayed) << "the traceback must not end the error box";
    char header[128];
    std::snprintf(header, sizeof header, "%3s %-14s %6s %-32s %s", "#", "Type", "Line#",
                  "Error Line", "Source File");
    // The expected list is the header, an empty line, one row per frame, and an "<error>" row.
    // Texts over 32 characters are cut to 29 plus "...": "r = Handler(kxerrorarray, and" is 29
    // characters. The resolved GoSub line is listed as "gosub sub", and the function frame with
    // auxiliary 2 as "<err_handler>". Only the file name of run.path is shown.
    const std::vector<std::string> expected = {
        trimmed(header),
        "",
        row(1, "while", "2", "While x < 3", "demo.kex"),
        row(2, "if", "3", "If x == 1", "demo.kex"),
        row(3, "gosub", "4", "gosub sub", "demo.kex"),
        row(4, "<err_handler>", "5", "r = Handler(kxerrorarray, and...", "demo.kex"),
        row(5, "else", "6", "Else", "demo.kex"),
        row(6, "<error>", "7", "y = ThisIsAVeryLongFunctionNa...", "demo.kex"),
    };
    // The sizes are asserted first so that the loop can index expected safely.
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE("line " + std::to_string(i));
        EXPECT_EQ(trimmed(lines[i]), expected[i]);
    }
}

} // namespace
