// tests/unit/intcontrol_test.cpp - the IntControl requests that log off, restart, suspend, set the
// clock or flag a screen saver, and EndSession, observed through a stand-in for the system
// operations: what each asks of the system, the privileges it enables first, and what it makes
// of a refusal.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "builtins/intcontrol_system.h"
#include "script_host.h"

using namespace kex::builtins;

namespace {

constexpr long kStopped = 9012; // what a host reads for a run that was stopped

// Records every system request in order. privilegeGranted and systemAgrees choose what the
// recording operations answer, separately for privileges and for the requests themselves.
struct Seen {
    std::vector<std::string> privileges;
    std::vector<UINT> exitFlags;
    std::vector<DWORD> reasons;
    std::vector<std::string> suspends; // "hibernate force"
    std::vector<SYSTEMTIME> clocks;
    std::vector<bool> screenSavers;
    bool privilegeGranted = true;
    bool systemAgrees = true;
};
Seen gSeen;

// Captureless lambdas reach the shared record only through the gSeen global. Each logs its
// arguments and returns the configured answer, in the member order of SystemOperations.
SystemOperations recordingOperations() {
    return SystemOperations{
        [](const char* name) {
            gSeen.privileges.push_back(name);
            return gSeen.privilegeGranted;
        },
        [](UINT flags, DWORD reason) {
            gSeen.exitFlags.push_back(flags);
            gSeen.reasons.push_back(reason);
            return gSeen.systemAgrees;
        },
        [](bool hibernate, bool force) {
            gSeen.suspends.push_back(std::to_string(hibernate) + " " + std::to_string(force));
            return gSeen.systemAgrees;
        },
        [](const SYSTEMTIME* when) {
            gSeen.clocks.push_back(*when);
            return gSeen.systemAgrees;
        },
        [](bool running) {
            gSeen.screenSavers.push_back(running);
            return gSeen.systemAgrees;
        },
    };
}

class IntControlSystem : public ::testing::Test {
protected:
    SystemOperations real_{};
    kex::test::ScriptHost host;
    // Clears the record and installs the recorders, keeping the previous operations in real_.
    // TearDown puts them back so later tests see the original operations.
    void SetUp() override {
        gSeen = Seen{};
        real_ = replaceSystemOperations(recordingOperations());
    }
    void TearDown() override { replaceSystemOperations(real_); }
};

TEST_F(IntControlSystem, LogOffAndRestartStopTheScriptWhenTheSystemAgrees) {
    // The third IntControl argument adds EWX_FORCE (67 with 1 asks for EWX_REBOOT | EWX_FORCE). r
    // is assigned "0" before the run stops, and the next line never executes.
    EXPECT_EQ(host.run("r = IntControl(66, 0, 0, 0, 0)\nafter = 1\n"), kStopped);
    EXPECT_EQ(host.variable("r"), "0");
    EXPECT_EQ(host.variable("after"), "") << "the session is ending: the run stops";
    EXPECT_EQ(host.run("r = IntControl(67, 0, 1, 0, 0)\nafter = 1\n"), kStopped);
    EXPECT_EQ(host.variable("after"), "");
    ASSERT_EQ(gSeen.exitFlags.size(), 2u);
    EXPECT_EQ(gSeen.exitFlags[0], static_cast<UINT>(EWX_LOGOFF));
    EXPECT_EQ(gSeen.exitFlags[1], static_cast<UINT>(EWX_REBOOT | EWX_FORCE));
    EXPECT_EQ(gSeen.reasons, (std::vector<DWORD>{0x80040001, 0x80040001}));
    EXPECT_EQ(gSeen.privileges, std::vector<std::string>{"SeShutdownPrivilege"})
        << "only the restart needs the shutdown privilege";

    // With the system refusing, the run finishes normally and returns 0 instead of kStopped.
    gSeen.systemAgrees = false;
    EXPECT_EQ(host.run("r = IntControl(66, 0, 1, 0, 0)\nafter = 1\n"), 0);
    EXPECT_EQ(host.variable("after"), "1") << "a refused log-off leaves the script running";
    EXPECT_EQ(gSeen.exitFlags.back(), static_cast<UINT>(EWX_LOGOFF | EWX_FORCE));
}

// EndSession asks for the same log-off as IntControl 66, unforced; a refusal is error 1950.
TEST_F(IntControlSystem, EndSessionLogsOffAndStopsTheScriptWhenTheSystemAgrees) {
    EXPECT_EQ(host.run("r = EndSession()\nafter = 1\n"), kStopped);
    EXPECT_EQ(host.variable("after"), "") << "the session is ending: the run stops";
    ASSERT_EQ(gSeen.exitFlags.size(), 1u);
    EXPECT_EQ(gSeen.exitFlags[0], static_cast<UINT>(EWX_LOGOFF));

    gSeen.systemAgrees = false;
    // ErrorMode(@off) lets the run continue past the refusal, so LastError can read 1950 into e.
    EXPECT_EQ(host.run("ErrorMode(@off)\nr = EndSession()\ne = LastError()\nafter = 1\n"), 0);
    EXPECT_EQ(host.variable("e"), "1950");
    EXPECT_EQ(host.variable("after"), "1") << "a refused log-off leaves the script running";
    EXPECT_TRUE(gSeen.privileges.empty()) << "logging off needs no privilege";
}

// Restart, suspend and setting the clock each report an error when their privilege is refused, and
// the final check shows no request reached the system. Log-off is not listed because it asks for
// no privilege.
TEST_F(IntControlSystem, PrivilegeRefusedIsAnError) {
    gSeen.privilegeGranted = false;
    struct Case {
        const char* script;
        long error;
    };
    static const Case kCases[] = {
        {"r = IntControl(67, 0, 0, 0, 0)\n", 1388},
        {"r = IntControl(69, 1, 0, 0, 0)\n", 1576},
        {"r = IntControl(58, \"2010:06:07:08:09:10\", 0, 0, 0)\n", 1576},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(host.run(std::string("ErrorMode(@off)\n") + c.script + "e = LastError()\n"), 0);
        EXPECT_EQ(host.variable("e"), std::to_string(c.error));
    }
    EXPECT_TRUE(gSeen.exitFlags.empty() && gSeen.suspends.empty() && gSeen.clocks.empty())
        << "nothing is asked of the system without the privilege";
}

TEST_F(IntControlSystem, SuspendClockAndScreenSaver) {
    // 69 with p1 = 1 records "0 0", and with p1 = 0, p2 = 1 records "1 1". Each 69 asks for
    // SeShutdownPrivilege and 58 asks for SeSystemtimePrivilege, while 57 asks for none. The
    // two-digit year 10 becomes 2010. 57 with 1 returns 1 and passes true, while 3 returns 0.
    EXPECT_EQ(host.run("a = IntControl(69, 1, 0, 0, 0)\n"
                       "b = IntControl(69, 0, 1, 0, 0)\n"
                       "c = IntControl(58, \"10:06:07:08:09:10\", 0, 0, 0)\n"
                       "d = IntControl(57, 1, 0, 0, 0)\n"
                       "e = IntControl(57, 3, 0, 0, 0)\n"),
              0);
    EXPECT_EQ(host.variable("a"), "1");
    EXPECT_EQ(gSeen.suspends, (std::vector<std::string>{"0 0", "1 1"}))
        << "p1 nonzero suspends, 0 hibernates; p2 forces";
    EXPECT_EQ(gSeen.privileges,
              (std::vector<std::string>{"SeShutdownPrivilege", "SeShutdownPrivilege",
                                        "SeSystemtimePrivilege"}));
    EXPECT_EQ(host.variable("c"), "1");
    ASSERT_EQ(gSeen.clocks.size(), 1u);
    const SYSTEMTIME& st = gSeen.clocks[0];
    EXPECT_EQ(st.wYear, 2010);
    EXPECT_EQ(st.wMonth, 6);
    EXPECT_EQ(st.wDay, 7);
    EXPECT_EQ(st.wHour, 8);
    EXPECT_EQ(st.wMinute, 9);
    EXPECT_EQ(st.wSecond, 10);
    EXPECT_EQ(host.variable("d"), "1");
    EXPECT_EQ(host.variable("e"), "0");
    EXPECT_EQ(gSeen.screenSavers, std::vector<bool>{true}) << "3 is not passed to the system";

    // With the system refusing, both requests give "0" to the script while the run itself still
    // returns 0.
    gSeen.systemAgrees = false;
    EXPECT_EQ(host.run("a = IntControl(69, 1, 0, 0, 0)\nc = IntControl(58, \"2010:06:07\", 0, 0, 0)\n"),
              0);
    EXPECT_EQ(host.variable("a"), "0");
    EXPECT_EQ(host.variable("c"), "0") << "a clock the system refuses is not reported as set";
}

} // namespace

// Presses OK in every dialog box of the thread and notes that one was there.
BOOL CALLBACK closeDialog(HWND window, LPARAM shown) {
    // "#32770" is the standard dialog window class. PostMessageA queues OK without waiting, so the
    // watchdog thread never blocks on the script thread. Returning TRUE keeps the enumeration
    // going.
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (std::string(name) == "#32770") {
        *reinterpret_cast<std::atomic<bool>*>(shown) = true;
        PostMessageA(window, WM_COMMAND, IDOK, 0);
    }
    return TRUE;
}

// Request 38: in background mode the interpreter's message boxes are not shown (the run would
// wait for a button otherwise), and each one is appended to the message log.
TEST(IntControlBackground, BoxesAreLoggedNotShown) {
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string log = std::string(folder) + "kex_intcontrol_log.txt";
    // Deletes any log left over, so the later read sees only this run's entries.
    DeleteFileA(log.c_str());
    kex::test::ScriptHost host;
    host.service(KEX_SVC_CONSOLE_ERRORS, nullptr, 0); // errors as boxes, as without a console
    // IntControl 38 with 1 turns background mode on with the given log path, and previous receives
    // the old setting ("0"). Each Execute line divides by zero, which would normally raise an
    // error box.
    const std::string script = "previous = IntControl(38, 1, \"" + log + "\", 0, 0)\n"
                               "Execute x = 1 / 0\n"
                               "Execute y = 2 / 0\n"
                               "after = 1\n";
    // A box that shows up anyway is closed after a while, so that the fault fails the test
    // instead of hanging it.
    const DWORD scriptThread = GetCurrentThreadId();
    std::atomic<bool> done{false}, boxShown{false};
    // Polls the script thread's windows every 20 ms for at most 300 rounds (about 6 s), ending
    // early once done is set.
    std::thread watchdog([&] {
        for (int i = 0; i < 300 && !done; ++i) {
            Sleep(20);
            EnumThreadWindows(scriptThread, closeDialog, reinterpret_cast<LPARAM>(&boxShown));
        }
    });
    EXPECT_EQ(host.run(script), 0);
    // done is set only after run returns, and the join makes boxShown final before it is checked.
    done = true;
    watchdog.join();
    EXPECT_FALSE(boxShown);
    EXPECT_EQ(host.variable("previous"), "0");
    EXPECT_EQ(host.variable("after"), "1") << "an unshown box answers with its first button";

    std::string text;
    HANDLE file = CreateFileA(log.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "the log was written";
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got) text.append(buffer, got);
    CloseHandle(file);
    DeleteFileA(log.c_str());

    // Two entries: "MM/DD/YY  HH:MM:SS  <main window title>", a blank line, the title, a blank
    // line, the text, and the separator.
    const std::string separator = "\r\n\r\n<HR>\r\n\r\n";
    const size_t first = text.find(separator);
    ASSERT_NE(first, std::string::npos) << text;
    const std::string entry = text.substr(0, first + separator.size());
    ASSERT_GT(entry.size(), 22u);
    // "MM/DD/YY  HH" puts '/' at 2 and 5, the two spaces at 8 and 9, and ':' at 12.
    EXPECT_EQ(entry[2], '/');
    EXPECT_EQ(entry[5], '/');
    EXPECT_EQ(entry.substr(8, 2), "  ");
    EXPECT_EQ(entry[12], ':');
    // The title starts after the first blank line, and each message text sits just before its
    // separator. The second entry is searched for only from the first one onward.
    const size_t titleAt = entry.find("\r\n\r\n") + 4;
    EXPECT_EQ(entry.compare(titleAt, 9, "EXECUTE::"), 0) << entry;
    EXPECT_NE(entry.find("\r\n\r\nx = 1 / 0" + separator), std::string::npos) << entry;
    EXPECT_NE(text.find("\r\n\r\ny = 2 / 0" + separator, first), std::string::npos) << text;
}
