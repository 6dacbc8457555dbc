// tests/gui/window_functions_test.cpp - the window built-ins against real windows: scripts run
// by an interpreter hosted in this program (with a main window of its own) act on the windows
// of window_fixture.exe, a separate process started for each test inside a job that ends it
// whatever happens. Checks read the windows back through the window API.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtins/window_names.h"
#include "gui_harness.h"

using namespace kex;

namespace {

using namespace kex::gui_test;

// Fixture for the tests that act on real windows; SetUp runs REQUIRE_DISPLAY before each test
// body, so the display check comes before any fixture process or interpreter is created.
class WindowFunctions : public ::testing::Test {
protected:
    void SetUp() override { REQUIRE_DISPLAY(); }
};

// ---- names, without windows ------------------------------------------------------------------

TEST(WindowNames, TitlePatterns) {
    // One row of the pattern table: a plain pattern must begin the title, a trailing "~" asks for
    // the whole title, a leading and a trailing "~" ask for the end, and a leading "~" alone asks
    // for the text anywhere.
    struct Case {
        const char16_t* pattern;
        const char16_t* title;
        bool matches;
    };
    // Worked case for the overlapping row: "~aa~" against "aaa" finds "aa" at 0, resumes one on
    // and finds it at 1, and that last hit ends at 3, the title's length, so the title counts as
    // ending with "aa".
    static const Case kCases[] = {
        {u"Untitled", u"Untitled - Editor", true},   // beginning
        {u"Editor", u"Untitled - Editor", false},
        {u"Editor~", u"Editor", true},               // whole title
        {u"Editor~", u"Editor 2", false},
        {u"~Editor~", u"Untitled - Editor", true},   // end
        {u"~Editor~", u"Editor - Untitled", false},
        {u"~ab~", u"abxab", true},                   // the last of several hits ends it
        {u"~aa~", u"aaa", true},                     // hits overlap: the search resumes one on
        {u"~titled", u"Untitled - Editor", true},    // anywhere
        {u"~xyz", u"Untitled", false},
        {u"~~", u"anything", true},                  // ends with nothing: every title
        {u"~~", u"", true},
        {u"~", u"~tilde", true},                     // one character: a beginning
        {u"~", u"tilde~", false},
        {u"~", u"", false},
        {u"x~", u"x", true},
        {u"", u"anything", true},                    // the empty pattern matches all
        {u"untitled", u"Untitled", false},           // case counts
        {u"Untitled - Editor and more", u"Untitled", false},
    };
    // Each row is checked on its own, so one wrong rule fails only its rows, and the trace names
    // them.
    for (const Case& c : kCases) {
        // The iterator-range std::string constructor narrows each char16_t to a char, which is
        // enough to print the ASCII patterns and titles of this table.
        SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) +
                     " / " + std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
        // titleMatches is called without any windows, so only the matching rule itself is tested
        // here.
        EXPECT_EQ(builtins::windows::titleMatches(c.pattern, c.title), c.matches);
    }
}

// An identifier is "#WIN$ID#" followed by eight hex digits, sixteen characters in all; a wrong
// length or a wrong prefix makes decodeWindowId return false.
TEST(WindowNames, IdentifiersAndTimeouts) {
    HWND window = nullptr;
    // The stream text after << only labels the failure with the length of the rejected string.
    EXPECT_FALSE(builtins::windows::decodeWindowId("#WIN$ID#0000000", &window)) << "15 characters";
    EXPECT_FALSE(builtins::windows::decodeWindowId("#WIN$ID#000000000", &window)) << "17";
    EXPECT_FALSE(builtins::windows::decodeWindowId("#WIN$IX#00000000", &window));
    // The handle is preset to a non-null value so that the null check below proves decodeWindowId
    // wrote the output.
    window = reinterpret_cast<HWND>(1);
    // A well-formed identifier decodes (true) even when its handle is no live window; the output
    // is then null, so the call reports the form, not the window.
    EXPECT_TRUE(builtins::windows::decodeWindowId("#WIN$ID#0000DEAD", &window));
    EXPECT_EQ(window, nullptr) << "a dead handle names nothing";
    window = reinterpret_cast<HWND>(1);
    // The char16_t overload accepts the same form, and digits that are not hex still give true
    // with a null handle.
    EXPECT_TRUE(builtins::windows::decodeWindowId(u"#WIN$ID#XYZ00000", &window));
    EXPECT_EQ(window, nullptr);
    // windowId writes the handle in upper-case hex padded to eight digits: 0x1234ab becomes
    // "001234AB".
    EXPECT_EQ(builtins::windows::windowId(reinterpret_cast<HWND>(0x1234ab)), "#WIN$ID#001234AB");

    // given is passed to clampTimeout and counted is the value it must return.
    struct Clamp {
        int32_t given, counted;
    };
    // The rows show the ranges: -1 is kept as it is, anything below -1 becomes 0, and anything
    // above 86400 becomes 86400, so -100000 gives 0 and 2147483647 gives 86400.
    for (const Clamp& c : {Clamp{-1, -1}, Clamp{-2, 0}, Clamp{-100000, 0}, Clamp{0, 0},
                           Clamp{86400, 86400}, Clamp{86401, 86400}, Clamp{2147483647, 86400}}) {
        SCOPED_TRACE(c.given);
        // Each value is traced so a failing row names its input.
        EXPECT_EQ(builtins::windows::clampTimeout(c.given), c.counted);
    }
}

// ---- names ---------------------------------------------------------------------------------------

TEST_F(WindowFunctions, NamesFindWindowsByEveryForm) {
    // untitled starts with "Untitled - Kexfix" and ends with editor, so the prefix, contains and
    // ends-with patterns below can tell the two windows apart.
    const std::string editor = "Kexfix Editor " + tag();
    const std::string untitled = "Untitled - " + editor;
    const std::string deadId = "#WIN$ID#0000DEAD";
    // Besides the two titled windows the fixture opens one titled exactly like the dead identifier
    // and one titled "WinOldAp", both of which lookups are expected never to return.
    FixtureProcess fixture({untitled, editor, deadId, "WinOldAp"});
    ASSERT_TRUE(fixture.started());
    HWND first = fixture.window(untitled), second = fixture.window(editor);
    // Every window must exist before any lookup, or a "not found" row would pass for the wrong
    // reason.
    ASSERT_TRUE(first && second && fixture.window(deadId) && fixture.window("WinOldAp"));
    // The dead-identifier rows only mean something if handle 0xDEAD is no live window on this
    // desktop.
    ASSERT_TRUE(IsWindow(reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD))) == FALSE);

    // Whichever of the two is higher in the Z order.
    HWND higher = nullptr;
    // Walks top-level windows from the top of the Z order; the first of the two met is the one an
    // ends-with pattern matching both must return.
    for (HWND w = GetTopWindow(nullptr); w && !higher; w = GetWindow(w, GW_HWNDNEXT))
        if (w == first || w == second) higher = w;

    // The interpreter hosts its own main window, which the empty name is expected to return.
    Interpreter kex;
    struct Case {
        std::string name;
        HWND expected; // nullptr: not found
    };
    // WinExist and WinIdGet are checked against the same rows, so both functions are held to one
    // lookup rule.
    const Case cases[] = {
        {"Untitled - Kexfix", first},                  // prefix
        {editor + "~", second},                         // exact
        {"~" + editor + "~", higher},                   // ends with: both do
        {"~titled - Kexfix Editor", first},             // contains
        {"~Editor " + tag() + "~", higher},
        {editor.substr(0, editor.size() - 1) + "~", nullptr}, // exact needs the whole title
        {"kexfix editor", nullptr},                     // case counts
        {"~", nullptr},                                 // one character: a prefix, even "~"
        {idOf(second), second},                         // identifier of a live window
        {deadId, nullptr},                              // a dead handle, though a title matches
        {"WinOldAp", nullptr},                          // never found
        {"WinOldAp~", nullptr},
        {"", kex.window()},                             // the interpreter's own window
    };
    // Each row runs both calls, and the name is traced so a failure points at its pattern.
    for (const Case& c : cases) {
        SCOPED_TRACE("name " + c.name);
        // WinExist answers "1" or "0"; WinIdGet answers the identifier or fails with error 1408,
        // which eval renders as "<error 1408>".
        EXPECT_EQ(kex.eval("WinExist(" + q(c.name) + ")"), c.expected ? "1" : "0");
        EXPECT_EQ(kex.eval("WinIdGet(" + q(c.name) + ")"),
                  c.expected ? idOf(c.expected) : "<error 1408>");
    }
}

// The fixture opens two visible windows, one with the "hidden:" prefix, and one titled "WinOldAp",
// which the list functions are expected to leave out.
TEST_F(WindowFunctions, ListsLeaveOutIgnoredAndHiddenWindowsUnlessAsked) {
    // The titles share "Kexfix List " so one contains-pattern below matches all three fixture
    // windows.
    const std::string a = "Kexfix List A " + tag(), b = "Kexfix List B " + tag(),
                      hidden = "Kexfix List Hidden " + tag();
    FixtureProcess fixture({a, b, "hidden:" + hidden, "WinOldAp"});
    HWND wa = fixture.window(a), wb = fixture.window(b), wh = fixture.window(hidden);
    // The hidden window must exist too, or its absence from the lists would prove nothing.
    ASSERT_TRUE(wa && wb && wh);
    Interpreter kex;
    // Framing the result in tabs lets each title be found as a whole field, including the first
    // and the last.
    const std::string all = "\t" + kex.eval("WinItemize()") + "\t";
    EXPECT_NE(all.find("\t" + a + "\t"), std::string::npos) << all;
    EXPECT_NE(all.find("\t" + b + "\t"), std::string::npos) << all;
    // The host's own window is listed like any other visible window.
    EXPECT_NE(all.find("\t" + kex.title() + "\t"), std::string::npos) << all;
    EXPECT_EQ(all.find(hidden), std::string::npos) << all;
    EXPECT_EQ(all.find("WinOldAp"), std::string::npos) << all;
    // Two adjacent tabs would mean an empty title in the list.
    EXPECT_EQ(all.find("\t\t"), std::string::npos) << "no empty titles: " << all;

    // A contains-pattern, so it matches a, b and the hidden window.
    const std::string pattern = q("~List ");
    // Z order: b was opened last, so it is on top of a.
    struct Case {
        std::string call;
        std::string expected;
    };
    // From these rows: the second argument picks the top match (0) or all matches (1), the third
    // adds hidden windows (1), and the fourth gives titles (0), identifiers (1) or
    // "title|identifier|" (2); 2, -1 and 3 in those places raise 1538, 1539 and 1721.
    const Case cases[] = {
        {"WinItemizeEx(" + pattern + ", 0, 0)", b},
        {"WinItemizeEx(" + pattern + ", 1, 0)", b + "\t" + a},
        {"WinItemizeEx(" + pattern + ", 1, 1, 1)", ""}, // filled below: hidden included
        {"WinItemizeEx(" + q(b + "~") + ", 1, 0, 1)", idOf(wb)},
        {"WinItemizeEx(" + q(b + "~") + ", 1, 0, 2)", b + "|" + idOf(wb) + "|"},
        {"WinItemizeEx(" + q(hidden) + ", 1, 0)", ""},
        {"WinItemizeEx(" + q(hidden) + ", 1, 1)", hidden},
        {"WinItemizeEx(" + q("WinOldAp") + ", 1, 1)", ""},
        {"WinItemizeEx(" + pattern + ", 2, 0)", "<error 1538>"},
        {"WinItemizeEx(" + pattern + ", 0, -1)", "<error 1539>"},
        {"WinItemizeEx(" + pattern + ", 0, 0, 3)", "<error 1721>"},
    };
    // One interpreter serves all rows; each call is traced.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // Errors come back as "<error N>" text, so they compare like ordinary answers.
        const std::string got = kex.eval(c.call);
        // The row with hidden windows included has an empty placeholder because the order of the
        // hidden window among the others is not fixed; it is recognised by its argument text.
        if (c.call.find(", 1, 1, 1)") != std::string::npos) {
            // Hidden windows come with the visible ones, each as an identifier.
            for (HWND w : {wa, wb, wh}) EXPECT_NE(got.find(idOf(w)), std::string::npos) << got;
            // The placeholder row is never compared as a whole.
            continue;
        }
        // Order matters in the other rows: b, opened last, comes before a.
        EXPECT_EQ(got, c.expected);
    }
    // WinItemNameId lists every window in the "title|identifier|" form, so a's entry must appear
    // in it.
    const std::string nameIds = kex.eval("WinItemNameId()");
    EXPECT_NE(nameIds.find(a + "|" + idOf(wa) + "|"), std::string::npos) << nameIds;
    // WinItemProcId takes the fixture's process id; the hidden and WinOldAp windows belong to that
    // process but are left out.
    const std::string byProcess =
        kex.eval("WinItemProcId(" + std::to_string(fixture.id()) + ", 0, 0)");
    // Same order as WinItemizeEx: b above a.
    EXPECT_EQ(byProcess, b + "\t" + a) << "the visible windows of the process, none ignored";
}

// WinZoom, asked again when the zoom does not hold: with no window manager, Wine undoes a
// maximize when a configure event of an earlier move of the window arrives after it.
bool zoom(Interpreter& kex, const std::string& name, HWND w) {
    // Up to three WinZoom calls, each followed by a wait of up to 2000 ms for IsZoomed, so at most
    // about six seconds before false.
    for (int attempt = 0; attempt < 3; ++attempt) {
        // A WinZoom that does not answer "1" ends the attempts at once; retrying only helps when
        // the call worked but the state did not hold.
        if (kex.eval("WinZoom(" + name + ")") != "1") return false;
        // eventually polls because the fixture window belongs to another process and takes the
        // change asynchronously.
        if (eventually([&] { return IsZoomed(w) != 0; }, 2000)) return true;
    }
    return false;
}

// ---- state -----------------------------------------------------------------------------------

TEST_F(WindowFunctions, StateFunctionsActThroughSystemCommands) {
    // The title gets tag() appended, while the lookup name below is only its beginning, so it
    // keeps matching after the rename.
    const std::string title = "Kexfix State " + tag();
    FixtureProcess fixture({title});
    HWND w = fixture.window(title);
    ASSERT_TRUE(w);
    Interpreter kex;
    // A prefix pattern, so "Kexfix State" also matches the renamed title later in the test.
    const std::string name = q("Kexfix State");

    // The WinState answers used here are 2 normal, 1 iconic, 3 zoomed, -1 hidden and 0 not found.
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "2");
    EXPECT_EQ(kex.eval("WinIconize(" + name + ")"), "1");
    // The change reaches the other process asynchronously, so the state is polled.
    EXPECT_TRUE(eventually([&] { return IsIconic(w) != 0; }));
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "1");
    // Iconizing a window that is already iconic still answers "1".
    EXPECT_EQ(kex.eval("WinIconize(" + name + ")"), "1") << "already iconic: nothing to do";
    // zoom retries because a maximize may be undone after the fact.
    EXPECT_TRUE(zoom(kex, name, w));
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "3");
    // WinShow restores a zoomed window to the normal state.
    EXPECT_EQ(kex.eval("WinShow(" + name + ")"), "1");
    EXPECT_TRUE(eventually([&] { return !IsZoomed(w) && !IsIconic(w); }));
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "2");

    // Hidden wins over iconic.
    EXPECT_EQ(kex.eval("WinIconize(" + name + ")"), "1");
    // The window is made iconic first so the next check can show hidden taking precedence.
    EXPECT_TRUE(eventually([&] { return IsIconic(w) != 0; }));
    // Hiding an iconic window leaves it iconic; WinState must still report it as hidden.
    EXPECT_EQ(kex.eval("WinHide(" + name + ")"), "1");
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(w); }));
    // A window both hidden and iconic reports -1, not 1.
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "-1");
    // Shown again so the rename and top-most checks act on a visible window.
    EXPECT_EQ(kex.eval("WinShow(" + name + ")"), "1");
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(w) != 0; }));

    // WinTitle sets the window text, read back directly through the window API.
    EXPECT_EQ(kex.eval("WinTitle(" + name + ", " + q(title + " renamed") + ")"), "1");
    EXPECT_EQ(titleOf(w), title + " renamed");
    // In the three calls here the answer is the top-most state from before the call: 0 when it is
    // set, then 1 for the query with -1 and 1 again when it is cleared.
    EXPECT_EQ(kex.eval("WindowOnTop(" + name + ", 1)"), "0");
    // The top-most flag is read from the extended style, set asynchronously in the other process.
    EXPECT_TRUE(eventually([&] { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0; }));
    EXPECT_EQ(kex.eval("WindowOnTop(" + name + ", -1)"), "1");
    EXPECT_EQ(kex.eval("WindowOnTop(" + name + ", 0)"), "1");
    // Setting 0 clears WS_EX_TOPMOST.
    EXPECT_TRUE(eventually([&] { return (GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) == 0; }));

    // WinExeName returns a path holding the fixture's executable name.
    const std::string exe = kex.eval("WinExeName(" + name + ")");
    EXPECT_NE(exe.find("window_fixture.exe"), std::string::npos) << exe;
    // The fixture is a Windows program, so WinIsDos answers "0".
    EXPECT_EQ(kex.eval("WinIsDos(" + name + ")"), "0");

    // Closing the only window ends the fixture process, which the next line waits for.
    EXPECT_EQ(kex.eval("WinClose(" + name + ")"), "1");
    EXPECT_TRUE(fixture.exited(kWaitMs)) << "the fixture ends when its last window closed";
    // A window that is gone gives WinState "0" rather than an error.
    EXPECT_EQ(kex.eval("WinState(" + name + ")"), "0");
}

// No fixture here: every call acts on the interpreter's own window through the empty name.
TEST_F(WindowFunctions, TheOwnMainWindowIsChangedDirectlyAndNeverClosed) {
    Interpreter kex;
    HWND own = kex.window();
    // WinClose on the own window answers "1" yet leaves it open and visible.
    EXPECT_EQ(kex.eval("WinClose(\"\")"), "1");
    EXPECT_TRUE(IsWindow(own) && IsWindowVisible(own));
    // WinName() with no argument returns the own window's title.
    EXPECT_EQ(kex.eval("WinName()"), kex.title());
    // Direct changes: the state holds as soon as the call returns.
    EXPECT_EQ(kex.eval("WinIconize(\"\")"), "1");
    // No polling: the own window belongs to this process and the change is made directly, so it
    // holds when the call returns.
    EXPECT_TRUE(IsIconic(own));
    EXPECT_EQ(kex.eval("WinZoom(\"\")"), "1");
    // Same direct change for zoom; no retry helper is needed here.
    EXPECT_TRUE(IsZoomed(own));
    EXPECT_EQ(kex.eval("WinShow(\"\")"), "1");
    // WinShow brings the own window back from zoomed to normal.
    EXPECT_TRUE(!IsZoomed(own) && !IsIconic(own));
    EXPECT_EQ(kex.eval("WinTitle(\"\", \"Renamed Host\")"), "1");
    // The rename is read back directly as well.
    EXPECT_EQ(titleOf(own), "Renamed Host");
}

// Each function has its own error number when the window is missing, so a wrong number shows which
// function's lookup path was taken.
TEST_F(WindowFunctions, EachFunctionRaisesItsOwnNotFoundError) {
    Interpreter kex;
    // A title built with tag() that no window is expected to have.
    const std::string missing = q("No Such Kexfix Window " + tag());
    // The host's own window as the parent: it exists, so the child rows reach the child lookup and
    // give the child-not-found numbers (1717, 1719) rather than the parent's (1716, 1718).
    const std::string parent = q(kex.title());
    struct Case {
        std::string call;
        long error;
    };
    const Case cases[] = {
        {"WinClose(" + missing + ")", 1039},
        {"WinHide(" + missing + ")", 1040},
        {"WinIconize(" + missing + ")", 1041},
        {"WinZoom(" + missing + ")", 1042},
        {"WinShow(" + missing + ")", 1043},
        {"WinPlace(0, 0, 500, 500, " + missing + ")", 1044},
        {"WinActivate(" + missing + ")", 1045},
        {"WinPosition(" + missing + ")", 1119},
        {"WinTitle(" + missing + ", \"x\")", 1121},
        {"WinExeName(" + missing + ")", 1172},
        {"WinPlaceGet(2, " + missing + ")", 1200},
        {"WinPlaceSet(2, " + missing + ", \"0 0 500 500\")", 1200},
        {"WinIsDos(" + missing + ")", 1227},
        {"WinItemChild(" + missing + ")", 1334},
        {"WinWaitChild(" + missing + ", \"x\", 0)", 1334},
        {"WinActivChild(" + missing + ", \"x\")", 1334},
        {"WinIdGet(" + missing + ")", 1408},
        {"WinPlaceChild(0, 0, 10, 10, " + missing + ", \"x\")", 1716},
        {"WinPlaceChild(0, 0, 10, 10, " + parent + ", \"No child\")", 1717},
        {"WinPositionChild(" + missing + ", \"x\")", 1718},
        {"WinPositionChild(" + parent + ", \"No child\")", 1719},
        {"WindowOnTop(" + missing + ", 1)", 1720},
        {"WinIdGet(\"#WIN$ID#0000DEAD\")", 1408},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // run returns the error number the script stops with; the assignment form is used because
        // an error has no value to show.
        EXPECT_EQ(kex.run("x = " + c.call + "\n"), c.error);
    }
    // No error, just an answer.
    EXPECT_EQ(kex.eval("WinState(" + missing + ")"), "0");
    EXPECT_EQ(kex.eval("WinExist(" + missing + ")"), "0");
    EXPECT_EQ(kex.eval("WinExistChild(" + missing + ", \"x\")"), "0");
}

// findRetries counts extra lookups, one second apart, before a function gives up on a missing
// window.
TEST_F(WindowFunctions, LookupRetriesOncePerSecondButWinExistNever) {
    Interpreter kex;
    // Two retries, so the failing lookup should take about two seconds.
    kex.settings([](RunSettings& s) { s.findRetries = 2; });
    const std::string missing = q("No Such Kexfix Window " + tag());
    DWORD start = GetTickCount();
    // After its retries WinState still ends without error, answering 0.
    EXPECT_EQ(kex.run("x = WinState(" + missing + ")\n"), 0);
    const DWORD retried = GetTickCount() - start;
    // 1900 ms leaves a little room under the two one-second waits; 4000 ms bounds the whole call.
    EXPECT_GE(retried, 1900u) << "two retries, one second apart";
    EXPECT_LT(retried, 4000u);

    // WinExist never retries; a dead identifier or a missing own window is not waited for.
    kex.settings([](RunSettings& s) { s.findRetries = 1000; });
    // A dead identifier names no window at all, so nothing is waited for even under WinState.
    for (const std::string& call : {"WinExist(" + missing + ")", std::string("WinState(\"#WIN$ID#0000DEAD\")")}) {
        SCOPED_TRACE(call);
        start = GetTickCount();
        EXPECT_EQ(kex.eval(call), "0");
        // Under one second means not even one retry happened.
        EXPECT_LT(GetTickCount() - start, 1000u);
    }
}

// ---- activation ------------------------------------------------------------------------------

TEST_F(WindowFunctions, ActivateBringsTheWindowOrItsModalBoxForward) {
    // The owner window is opened with the "modal:" prefix, which the fixture answers with a modal
    // box titled "Modal of " plus the owner's title.
    const std::string plain = "Kexfix Plain " + tag(), owner = "Kexfix Owner " + tag();
    FixtureProcess fixture({plain, "modal:" + owner});
    HWND wp = fixture.window(plain), wo = fixture.window(owner);
    HWND modal = fixture.window("Modal of " + owner);
    // All three windows, the box included, must exist before activation is tried.
    ASSERT_TRUE(wp && wo && modal);
    // The owner is disabled while its modal box is up; the last check below depends on that.
    ASSERT_TRUE(eventually([&] { return !IsWindowEnabled(wo); }));
    Interpreter kex;

    // Every foreground method ends with the window in front.
    for (int method : {0, 1, 2, 3, 4, 5}) {
        // Each method is traced so a failure names it.
        SCOPED_TRACE("method " + std::to_string(method));
        // foregroundMethod picks how WinActivate brings a window forward; the loop tries 0 to 5.
        kex.settings([method](RunSettings& s) { s.foregroundMethod = method; });
        // The host is put in front first, so each method has to move the foreground away from it.
        SetForegroundWindow(kex.window());
        // The foreground change is polled before the method under test runs.
        ASSERT_TRUE(eventually([&] { return GetForegroundWindow() == kex.window(); }));
        EXPECT_EQ(kex.eval("WinActivate(" + q(plain) + ")"), "1");
        EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == wp; }));
        // WinGetActive returns the title of the foreground window.
        EXPECT_EQ(kex.eval("WinGetActive()"), plain);
    }

    // An iconic window comes back restored.
    kex.settings([](RunSettings& s) { s.foregroundMethod = 5; });
    // The window is minimised through the API, not through the interpreter, so only WinActivate
    // restores it.
    ShowWindowAsync(wp, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(wp) != 0; }));
    EXPECT_EQ(kex.eval("WinActivate(" + q(plain) + ")"), "1");
    EXPECT_TRUE(eventually([&] { return !IsIconic(wp); }));

    // The owner of a modal box is disabled: the box comes forward instead.
    EXPECT_EQ(kex.eval("WinActivate(" + q(owner) + ")"), "1");
    // Activating the disabled owner brings its modal box to the foreground instead.
    EXPECT_TRUE(eventually([&] { return GetForegroundWindow() == modal; }));
}

// ---- placement --------------------------------------------------------------------------------

// "a,b,c,d" or "a b c d" as numbers.
std::vector<int> numbers(const std::string& text) {
    // Pulls every integer out of text and skips everything else, so "100,200 500" gives {100, 200,
    // 500}; strtol also takes a sign, so "-5" gives -5.
    std::vector<int> out;
    const char* p = text.c_str();
    while (*p) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        // No number starts at p: skip one character and try again, which steps past commas and
        // other separators.
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(static_cast<int>(v));
        // Resume right after the digits strtol used.
        p = end;
    }
    return out;
}

// ASSERT_EQ stops only this helper; the per-coordinate checks run only when both lists have the
// same length.
void expectNear(const std::vector<int>& got, const std::vector<int>& want, int slack = 3) {
    ASSERT_EQ(got.size(), want.size());
    // Each coordinate may differ by slack; the default 3 allows for rounding to thousandths.
    for (std::size_t k = 0; k < got.size(); ++k)
        EXPECT_NEAR(got[k], want[k], slack) << "coordinate " << k;
}

// WinPlace, WinPosition and WinPlaceGet work in thousandths of the screen.
TEST_F(WindowFunctions, PlacementInThousandthsOfTheScreen) {
    const std::string title = "Kexfix Place " + tag();
    FixtureProcess fixture({title});
    HWND w = fixture.window(title);
    ASSERT_TRUE(w);
    Interpreter kex;
    const std::string name = q(title);
    // Screen size in pixels, used to turn thousandths into pixels.
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);

    // 100, 200, 500 and 700 thousandths give left cx/10, top cy/5, right cx/2 and bottom cy*7/10;
    // on a 1000 by 800 screen that is 100, 160, 500 and 560 pixels.
    EXPECT_EQ(kex.eval("WinPlace(100, 200, 500, 700, " + name + ")"), "1");
    RECT r{};
    GetWindowRect(w, &r);
    EXPECT_NEAR(r.left, cx / 10, 2);
    EXPECT_NEAR(r.top, cy / 5, 2);
    EXPECT_NEAR(r.right, cx / 2, 2);
    EXPECT_NEAR(r.bottom, cy * 7 / 10, 2);
    // Reading back gives the thousandths given, within the slack of expectNear.
    expectNear(numbers(kex.eval("WinPosition(" + name + ")")), {100, 200, 500, 700});
    expectNear(numbers(kex.eval("WinPlaceGet(2, " + name + ")")), {100, 200, 500, 700});

    // @NORESIZE keeps the size while the window moves.
    EXPECT_EQ(kex.eval("WinPlace(0, 0, @NORESIZE, @NORESIZE, " + name + ")"), "1");
    // @NORESIZE keeps the width (500-100) and height (700-200) of the previous placement, so moved
    // to 0,0 the window spans {0, 0, 400, 500}.
    expectNear(numbers(kex.eval("WinPosition(" + name + ")")), {0, 0, 400, 500});
    // @ABOVEICONS puts the bottom edge where a default window's bottom is.
    EXPECT_EQ(kex.eval("WinPlace(0, 0, 300, @ABOVEICONS, " + name + ")"), "1");
    // Only a positive bottom is checked, since the default bottom edge depends on the desktop.
    GetWindowRect(w, &r);
    EXPECT_GT(r.bottom, 0);
    // Beyond the screen: clamped so that the whole window stays on it.
    EXPECT_EQ(kex.eval("WinPlace(-5000, 1500, -4000, 9000, " + name + ")"), "1");
    // Coordinates far off the screen are pulled back so the window lies on it.
    GetWindowRect(w, &r);
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.bottom, cy);
    // Even a negative width leaves the window at least the minimum tracking width.
    EXPECT_GE(r.right - r.left, GetSystemMetrics(SM_CXMINTRACK));

    // WinPlaceSet moves the normal rectangle; a zoomed window is restored by WinPlace first.
    EXPECT_EQ(kex.eval("WinPlaceSet(2, " + name + ", \"250 250 750 750\")"), "1");
    // WinPlaceSet type 2 changes the normal rectangle, and WinPlaceGet type 2 reads it back.
    expectNear(numbers(kex.eval("WinPlaceGet(2, " + name + ")")), {250, 250, 750, 750});
    // zoom retries because a maximize may be undone after the fact.
    ASSERT_TRUE(zoom(kex, name, w));
    EXPECT_EQ(kex.eval("WinPlace(100, 100, 400, 400, " + name + ")"), "1");
    // Checked at once: WinPlace restores the zoomed window before it returns.
    EXPECT_FALSE(IsZoomed(w));
    expectNear(numbers(kex.eval("WinPosition(" + name + ")")), {100, 100, 400, 400});

    // A placement type of 4 gives 3199.
    EXPECT_EQ(kex.eval("WinPlaceGet(4, " + name + ")"), "<error 3199>");
    // With type 0 the error is 3199 even though the text is also bad, so the type is checked
    // before the text.
    EXPECT_EQ(kex.eval("WinPlaceSet(0, " + name + ", \"1 2\")"), "<error 3199>");
    // Two numbers are too few for the rectangle, giving 3202.
    EXPECT_EQ(kex.eval("WinPlaceSet(2, " + name + ", \"1 2\")"), "<error 3202>");
    // A non-number among the values gives 3202 as well.
    EXPECT_EQ(kex.eval("WinPlaceSet(1, " + name + ", \"1 2 x\")"), "<error 3202>");
}

// Both fixture windows are visible, so WinArrange has to tile them.
TEST_F(WindowFunctions, ArrangeTilesTheVisibleWindows) {
    const std::string a = "Kexfix Arrange A " + tag(), b = "Kexfix Arrange B " + tag();
    FixtureProcess fixture({a, b});
    HWND wa = fixture.window(a), wb = fixture.window(b);
    ASSERT_TRUE(wa && wb);
    Interpreter kex;
    RECT area{};
    // The work area is the desktop without taskbars; the arranged edges are compared to it
    // exactly.
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // WinArrange returns how many windows it arranged.
    const int count = std::atoi(kex.eval("WinArrange(@COLUMNS)").c_str());
    // At least the two fixture windows and the host's own; other desktop windows may add to the
    // count.
    EXPECT_GE(count, 3) << "two fixture windows and the host's";
    RECT ra{}, rb{};
    GetWindowRect(wa, &ra);
    GetWindowRect(wb, &rb);
    // Columns: full height, side by side, not overlapping.
    EXPECT_EQ(ra.top, area.top);
    EXPECT_EQ(ra.bottom, area.bottom);
    // Either a lies wholly left of b or wholly right of it.
    EXPECT_TRUE(ra.right <= rb.left || rb.right <= ra.left);
    // @ROWS arranges the same windows, so it reports the same count.
    EXPECT_EQ(kex.eval("WinArrange(@ROWS)"), std::to_string(count));
    GetWindowRect(wa, &ra);
    // Rows run the full width of the work area.
    EXPECT_EQ(ra.left, area.left);
    EXPECT_EQ(ra.right, area.right);
    // 9 is not an arrangement, giving 1722.
    EXPECT_EQ(kex.eval("WinArrange(9)"), "<error 1722>");
}

// ---- waits -------------------------------------------------------------------------------------

TEST_F(WindowFunctions, WaitsPollUntilTheWindowComesOrGoes) {
    // Only now is awaited by the fixture; late, opened with the "later:" prefix, is left for
    // WinWaitExist to find.
    const std::string late = "Kexfix Late " + tag(), now = "Kexfix Now " + tag();
    Interpreter kex;
    const std::string missing = q("No Such Kexfix Window " + tag());

    DWORD start = GetTickCount();
    // A timeout of 0 still makes one wait of 250 ms before failing.
    EXPECT_EQ(kex.eval("WinWaitExist(" + missing + ", 0)"), "0");
    DWORD took = GetTickCount() - start;
    EXPECT_GE(took, 240u) << "one wait of 250 ms before the failure";
    EXPECT_LT(took, 1500u);
    start = GetTickCount();
    // A timeout of 1 polls for about one second; 2500 ms bounds the overrun.
    EXPECT_EQ(kex.eval("WinWaitExist(" + missing + ", 1)"), "0");
    took = GetTickCount() - start;
    EXPECT_GE(took, 950u);
    EXPECT_LT(took, 2500u);
    // Closing-waits on a window that does not exist answer "0" at once.
    EXPECT_EQ(kex.eval("WinWaitClose(" + missing + ")"), "0") << "nothing to wait for";

    FixtureProcess fixture({now, "later:" + late});
    // Only the window without the prefix is awaited before the waits below start.
    ASSERT_TRUE(fixture.window(now));
    // Up to 10 seconds for late to appear; topLevel then confirms it through the window API.
    EXPECT_EQ(kex.eval("WinWaitExist(" + q(late) + ", 10)"), "1");
    EXPECT_TRUE(topLevel(late));
    // WinWaitReady answers "1" within its timeout for the window just found.
    EXPECT_EQ(kex.eval("WinWaitReady(" + q(late) + ", 10)"), "1");
    // WinWaitChild finds the child by its text within 5 seconds.
    EXPECT_EQ(kex.eval("WinWaitChild(" + q(late) + ", \"Press Me\", 5)"), "1");
    // A child that never comes with a timeout of 0 answers "0", not an error.
    EXPECT_EQ(kex.eval("WinWaitChild(" + q(late) + ", \"No child\", 0)"), "0");

    // The found delay holds the script after a find.
    kex.settings([](RunSettings& s) { s.foundDelay = 600; });
    // foundDelay of 600 ms is added after a successful find even when the window is already there.
    start = GetTickCount();
    EXPECT_EQ(kex.eval("WinWaitExist(" + q(late) + ", 5)"), "1");
    // 590 ms leaves 10 ms for timer granularity.
    EXPECT_GE(GetTickCount() - start, 590u);
    // Reset so later waits are not slowed.
    kex.settings([](RunSettings& s) { s.foundDelay = 0; });

    // A timeout of 0 on a window still open answers "-1".
    EXPECT_EQ(kex.eval("WinWaitClose(" + q(late) + ", 0)"), "-1") << "still open";
    // The close request is posted straight to the fixture window, outside the interpreter.
    PostMessageW(topLevel(late), WM_CLOSE, 0, 0);
    // WinWaitClose sees the window go and answers "1".
    EXPECT_EQ(kex.eval("WinWaitClose(" + q(late) + ", 10)"), "1");
    EXPECT_FALSE(topLevel(late));
}

// Each call would otherwise keep the run busy far longer than the three seconds allowed below.
TEST_F(WindowFunctions, ATerminateRequestEndsWaitsAndRetries) {
    Interpreter kex;
    // With 100 retries one second apart, WinState on a missing window would wait about 100
    // seconds.
    kex.settings([](RunSettings& s) { s.findRetries = 100; });
    const std::string missing = q("No Such Kexfix Window " + tag());
    for (const std::string& call :
         {"WinWaitExist(" + missing + ", 100)", "WinState(" + missing + ")"}) {
        SCOPED_TRACE(call);
        // A second thread asks the run to stop while it waits.
        struct Stop {
            // Sleeps so the run is inside its wait, then asks for termination through the same
            // services entry a host uses.
            static DWORD WINAPI after700ms(void* instance) {
                Sleep(700);
                frame::dllServices(static_cast<HGLOBAL>(instance), KEX_SVC_TERMINATE, nullptr,
                                   nullptr, 1, 0);
                return 0;
            }
        };
        // The interpreter's instance block is passed as the thread parameter.
        HANDLE stopper = CreateThread(nullptr, 0, Stop::after700ms, kex.instance(), 0, nullptr);
        ASSERT_TRUE(stopper);
        // Timed from just before the run, which the thread interrupts after about 700 ms.
        const DWORD start = GetTickCount();
        // Out runs only if the run goes on after the call.
        kex.run("x = " + call + "\nOut(\"went on\")\n");
        // Well under the 100 seconds the wait or retries would take.
        EXPECT_LT(GetTickCount() - start, 3000u);
        // Nothing was printed, so the run ended at the waiting call.
        EXPECT_TRUE(gOut.empty()) << "the run stops";
        // The thread is joined before its handle is closed and the next call starts, so its
        // request cannot land in the next row's run.
        WaitForSingleObject(stopper, 5000);
        CloseHandle(stopper);
    }
}

// ---- child windows --------------------------------------------------------------------------------

TEST_F(WindowFunctions, ChildWindowsByTheirText) {
    // The fixture window holds a button, a label and an edit control.
    const std::string title = "Kexfix Children " + tag();
    FixtureProcess fixture({title});
    HWND w = fixture.window(title);
    ASSERT_TRUE(w);
    // 101 is the button and 103 the edit control.
    HWND button = GetDlgItem(w, 101), edit = GetDlgItem(w, 103);
    ASSERT_TRUE(button && edit);
    Interpreter kex;
    const std::string name = q(title);

    // Children in Z order (creation order for siblings), edit controls by their text.
    EXPECT_EQ(kex.eval("WinItemChild(" + name + ")"), "Press Me\tLabel One\tedit text");
    // Child texts follow the title rules: "Label" is a prefix of "Label One", "~text~" matches the
    // end of "edit text", and "Label~" demands the whole text.
    EXPECT_EQ(kex.eval("WinExistChild(" + name + ", \"Label\")"), "1");
    EXPECT_EQ(kex.eval("WinExistChild(" + name + ", \"~text~\")"), "1");
    EXPECT_EQ(kex.eval("WinExistChild(" + name + ", \"Label~\")"), "0");
    // A child can be named by its identifier too.
    EXPECT_EQ(kex.eval("WinExistChild(" + name + ", " + q(idOf(edit)) + ")"), "1");
    EXPECT_EQ(kex.eval("WinExistChild(" + name + ", " + q(idOf(w)) + ")"), "0")
        << "an identifier must name a child of the parent";

    // Child positions are thousandths of the parent's client area.
    RECT client{};
    GetClientRect(w, &client);
    // The client rectangle's left and top are 0, so right and bottom are width and height.
    const int cw = client.right, ch = client.bottom;
    // The button spans 10,10 to 110,40 pixels; with a 500-pixel-wide client its left is
    // 10*1000/500 = 20 thousandths.
    expectNear(numbers(kex.eval("WinPositionChild(" + name + ", \"Press Me\")")),
               {10 * 1000 / cw, 10 * 1000 / ch, 110 * 1000 / cw, 40 * 1000 / ch}, 2);
    // 500,500 thousandths is the middle of the client area; @NORESIZE keeps the button's size.
    EXPECT_EQ(kex.eval("WinPlaceChild(500, 500, @NORESIZE, @NORESIZE, " + name +
                       ", \"Press Me\")"),
              "1");
    RECT r{};
    GetWindowRect(button, &r);
    // Turns the screen rectangle into the parent's client coordinates.
    MapWindowPoints(nullptr, w, reinterpret_cast<POINT*>(&r), 2);
    EXPECT_NEAR(r.left, cw / 2, 2);
    EXPECT_NEAR(r.top, ch / 2, 2);
    // The button stays 100 pixels wide.
    EXPECT_EQ(r.right - r.left, 100);

    // WinActivChild gives the child the focus.
    EXPECT_EQ(kex.eval("WinActivChild(" + name + ", \"edit text\")"), "1");
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // Focus belongs to the fixture's GUI thread, so it is read through that thread's GUI
    // information.
    EXPECT_TRUE(eventually([&] {
        return GetGUIThreadInfo(GetWindowThreadProcessId(w, nullptr), &info) &&
               info.hwndFocus == edit;
    }));
    // A missing child answers "0".
    EXPECT_EQ(kex.eval("WinActivChild(" + name + ", \"No child\")"), "0");
}

// ---- WinCloseNot ------------------------------------------------------------------------------------

TEST_F(WindowFunctions, CloseNotKeepsTheNamedWindowsAndTheOwnOne) {
    // Only go1 and go2 may close; keep and every window not opened here must stay.
    const std::string keep = "Kexfix Keep " + tag(), go1 = "Kexfix Go One " + tag(),
                      go2 = "Kexfix Go Two " + tag();
    FixtureProcess fixture({keep, go1, go2});
    HWND wk = fixture.window(keep), w1 = fixture.window(go1), w2 = fixture.window(go2);
    ASSERT_TRUE(wk && w1 && w2);
    Interpreter kex;
    // Keep whatever else is on the desktop too: it is not this test's to close.
    std::string others;
    // Every other visible, titled window is added to the keep list by identifier, so nothing
    // outside this test is closed.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != wk && w != w1 && w != w2 && IsWindowVisible(w) && !titleOf(w).empty())
            others += ", " + q(idOf(w));
    // The names are evaluated anew for each window considered: every visible, titled window
    // but the own one.
    int considered = 0;
    // Counts the windows WinCloseNot will consider: every visible, titled one except the host's
    // own, keep included.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != kex.window() && IsWindowVisible(w) && !titleOf(w).empty()) ++considered;
    // keepName prints once each time it is evaluated, so the printed count shows how often the
    // names are evaluated.
    const std::string script = "#DefineFunction keepName()\n"
                               "Out(\"evaluated\")\n"
                               "Return \"Kexfix Keep\"\n"
                               "#EndFunction\n"
                               "Out(WinCloseNot(keepName()" + others + "))\n";
    // gConsoleError is shown if the script fails.
    EXPECT_EQ(kex.run(script), 0) << gConsoleError;
    // One "evaluated" per window considered, then the "1" returned by WinCloseNot.
    std::vector<std::string> expected(static_cast<std::size_t>(considered), "evaluated");
    expected.push_back("1");
    EXPECT_EQ(gOut, expected);
    // The closed windows belong to another process, so their end is polled.
    EXPECT_TRUE(eventually([&] { return !IsWindow(w1) && !IsWindow(w2); }));
    EXPECT_TRUE(IsWindow(wk));
    EXPECT_TRUE(IsWindow(kex.window()));

    // No names gives 2038.
    EXPECT_EQ(kex.run("x = WinCloseNot()\n"), 2038);
    // Two strings side by side are also refused with 2038.
    EXPECT_EQ(kex.run("x = WinCloseNot(\"a\" \"b\")\n"), 2038);
    // The failed calls closed nothing.
    EXPECT_TRUE(IsWindow(wk));
}

// ---- a real program ----------------------------------------------------------------------------------

TEST_F(WindowFunctions, NotepadIsFoundRenamedReadAndClosed) {
    // notepad.exe is looked for in the system directory.
    char system[MAX_PATH];
    GetSystemDirectoryA(system, MAX_PATH);
    const std::string exe = std::string(system) + "\\notepad.exe";
    // Without notepad the test is skipped, not failed.
    if (GetFileAttributesA(exe.c_str()) == INVALID_FILE_ATTRIBUTES)
        GTEST_SKIP() << "no notepad.exe in " << system;
    // The job kills every process in it when its last handle closes, so notepad cannot outlive the
    // test's end.
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    // The limit is set before the process is assigned.
    SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits);
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    std::string command = "\"" + exe + "\"";
    // Created suspended so it is in the job before it runs.
    ASSERT_TRUE(CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, nullptr, &si, &pi));
    AssignProcessToJobObject(job, pi.hProcess);
    // Resumed only once it belongs to the job.
    ResumeThread(pi.hThread);
    // The thread handle is not needed again.
    CloseHandle(pi.hThread);

    Interpreter kex;
    const std::string title = "Kexfix Notepad " + tag();
    // "~Notepad~" matches any title ending in "Notepad".
    EXPECT_EQ(kex.eval("WinWaitExist(\"~Notepad~\", 15)"), "1");
    EXPECT_EQ(kex.eval("WinWaitReady(\"~Notepad~\", 15)"), "1");
    // The identifier is kept so the rename targets this window even if other titles end in
    // "Notepad".
    const std::string id = kex.eval("WinIdGet(\"~Notepad~\")");
    // After the rename the new title is an exact match.
    EXPECT_EQ(kex.eval("WinTitle(" + q(id) + ", " + q(title) + ")"), "1");
    EXPECT_EQ(kex.eval("WinExist(" + q(title + "~") + ")"), "1");
    const std::string exeName = kex.eval("WinExeName(" + q(title) + ")");
    EXPECT_NE(exeName.find("notepad.exe"), std::string::npos) << exeName;
    // An empty child name answers "0" here.
    EXPECT_EQ(kex.eval("WinExistChild(" + q(title) + ", \"\")"), "0");
    EXPECT_EQ(kex.eval("WinClose(" + q(title) + ")"), "1");
    // "0" is allowed as well, for a window already gone when the wait starts.
    EXPECT_NE(kex.eval("WinWaitClose(" + q(title) + ", 10)"), "-1") << "closed, or already gone";
    // Closing the last window ends notepad.
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kWaitMs), WAIT_OBJECT_0) << "notepad ended";
    // Ends notepad if it outlived the wait.
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hProcess);
    // Closing the job handle ends anything still in the job.
    CloseHandle(job);
}

// ---- the rest -----------------------------------------------------------------------------------------

TEST_F(WindowFunctions, IntControl31ListsTheIdentifiersOfTopLevelWindows) {
    // IntControl(31, ...) returns tab-separated identifiers of top-level windows.
    const std::string title = "Kexfix Ids " + tag();
    FixtureProcess fixture({title});
    HWND w = fixture.window(title);
    ASSERT_TRUE(w);
    Interpreter kex;
    // Framed in tabs so each identifier is found as a whole field.
    const std::string ids = "\t" + kex.eval("IntControl(31, 0, 0, 0, 0)") + "\t";
    EXPECT_NE(ids.find("\t" + idOf(w) + "\t"), std::string::npos) << ids;
    // The host's own window is among them.
    EXPECT_NE(ids.find("\t" + idOf(kex.window()) + "\t"), std::string::npos) << ids;
}

} // namespace
