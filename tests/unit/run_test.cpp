// tests/unit/run_test.cpp - whole runs through the host's entry, as a host sees them: the
// results of DLLServices 4 to 6, the statement notification, host statements, functions kept
// between runs, and the jump cache written into the host's own script text.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/instance.h"
#include "core/value.h"
#include "frame/instance.h"
#include "frame/labels.h"
#include "frame/run.h"
#include "frame/statements.h"
#include "frame/services.h"
#include "kex/kexhost.h"

using namespace kex;

namespace {

// What the host callback saw.
struct Seen {
    std::vector<std::string> statementKinds; // buffer kind of each statement notification
    std::vector<long> statementOffsets;
    std::vector<std::string> hostCalls;      // "<id>:<first argument>"
    std::string consoleText;
    long answerToStatement = 0;              // what the host answers a statement notification
    HGLOBAL terminateAt3 = nullptr;          // asks this instance to stop at the third statement
};
Seen gSeen;

std::string textOf(const KexValue& v) {
    if ((v.flags & KEX_VF_STRING) && v.str)
        return reinterpret_cast<const char*>(static_cast<uintptr_t>(v.str));
    return std::string();
}

long KEX_CALL hostCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback result,
                           void* context, void*, void* args, long count, void*) {
    if (magic != KEX_CALL_MAGIC) return -1;
    const auto* values = static_cast<const KexValue*>(args);
    if (function == KEX_NOTIFY_CONSOLE_ERROR) {
        gSeen.consoleText.assign(static_cast<const char*>(args), static_cast<size_t>(count));
        return 0;
    }
    if (function == -1 && count == 6) {
        gSeen.statementKinds.push_back(textOf(values[1]));
        gSeen.statementOffsets.push_back(values[3].ival);
        if (gSeen.terminateAt3 && gSeen.statementKinds.size() == 3)
            frame::dllServices(gSeen.terminateAt3, KEX_SVC_TERMINATE, nullptr, nullptr, 1, 0);
        return gSeen.answerToStatement;
    }
    if (function == KEX_PARENTSTART + 1) { // hostfails(): reports an error of its own
        KexValue text{};
        text.flags = KEX_VF_STRING;
        text.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>("1234: the host broke"));
        if (result) result(-1, 0, context, &text);
        return -1;
    }
    if (function >= KEX_PARENTSTART) {
        gSeen.hostCalls.push_back(std::to_string(function) + ":" +
                                  (count > 0 ? textOf(values[0]) : std::string()));
        return 0;
    }
    return 0;
}

KexKeywordRow hostRow(uint32_t index, const char* name, uint32_t cls) {
    KexKeywordRow row{};
    row.id = KEX_PARENTSTART + index;
    row.cls = cls;
    row.argTypes[0] = KEX_ARG_STRING;
    row.signature = 1;
    row.nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// One interpreter instance driven in the host's calling order.
class Host {
public:
    Host() {
        hostTable_[0] = hostRow(0, "hoststatement", KEX_KW_COMMAND);
        hostTable_[1] = hostRow(1, "hostfails", KEX_KW_FUNCTION);
        hostTable_[1].signature = 0;
        hostTable_[2] = KexKeywordRow{};
        instance_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        frame::doDaDllInit(nullptr, instance_, 0, 1, 0, nullptr, nullptr);
        variables_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 76 * 2000);
        heap_ = VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE);
        VirtualAlloc(heap_, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE);
        frame::doDaDllInit(nullptr, instance_,
                           static_cast<DWORD>(reinterpret_cast<uintptr_t>(variables_)), 2, 2000,
                           nullptr, nullptr);
        frame::doDaDllInit(nullptr, instance_, static_cast<DWORD>(reinterpret_cast<uintptr_t>(heap_)),
                           3, KEX_HEAP_INITIAL, nullptr, nullptr);
        service(KEX_SVC_CONSOLE_ERRORS, nullptr, 1);
        char path[] = "C:\\nowhere\\test.kex";
        service(KEX_SVC_SCRIPT_PATH, path, 0);
        gSeen = Seen{};
    }
    ~Host() {
        frame::doDaDllInit(nullptr, instance_, 0, 99, 0, nullptr, nullptr);
        if (script_) GlobalFree(script_);
        VirtualFree(heap_, 0, MEM_RELEASE);
        GlobalFree(variables_);
        GlobalFree(instance_);
    }

    HGLOBAL handle() const { return instance_; }

    // The host may change its own table between runs.
    void renameHostRow(int index, const char* name) {
        hostTable_[index].nameLength = static_cast<uint16_t>(std::strlen(name));
        std::memset(hostTable_[index].name, 0, sizeof hostTable_[index].name);
        std::strncpy(hostTable_[index].name, name, sizeof hostTable_[index].name - 1);
    }

    long service(unsigned number, void* arg1, long value, void* arg2 = nullptr) {
        return frame::dllServices(instance_, number, arg1, arg2, value, 0);
    }

    // Runs `text` as the host's buffer; the block stays for inspection until the next run.
    long run(const std::string& text) {
        if (script_) GlobalFree(script_);
        script_ = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, text.size() + 2);
        std::memcpy(GlobalLock(script_), text.data(), text.size());
        GlobalUnlock(script_);
        return frame::processHostBuffer(nullptr, instance_, script_,
                                        reinterpret_cast<void*>(hostCallback), hostTable_);
    }

    std::string scriptText() {
        std::string text(static_cast<const char*>(GlobalLock(script_)));
        GlobalUnlock(script_);
        return text;
    }

    std::string variable(const char* name) {
        char out[256] = {};
        service(KEX_SVC_GET_VARIABLE, const_cast<char*>(name), sizeof out, out);
        return out;
    }

private:
    HGLOBAL instance_ = nullptr;
    HGLOBAL variables_ = nullptr;
    void* heap_ = nullptr;
    HGLOBAL script_ = nullptr;
    KexKeywordRow hostTable_[3];
};

TEST(Run, ResultsForTheHost) {
    struct Case {
        const char* script;
        long error;  // service 4
        long result; // service 5
        long offset; // service 6: the line on which the run stopped
    };
    static const Case kCases[] = {
        {"x = 1\nReturn x + 41\n", 0, 42, 6},
        {"x = 1\nExit\nx = 2\n", 0, 0, 6},
        {"x = 1\nx = 1 / 0\nx = 3\n", 3062, 0, 6},
        {"Call(\"c:\\\\no\\\\such.kex\", \"\")\n", 1400, 0, 0},
        {"If 1\nElse\nElse\n", 3358, 0, 10},
        {"y = 1\nForEach x In y\nNext\n", 3131, 0, 6},
        {"#DefineFunction f()\nReturn 1 / 0\n#EndFunction\nx = f()\n", 3062, 0, 46},
        {"; comment only\n", 0, 0, 0},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.script);
        Host host;
        EXPECT_EQ(host.run(c.script), 1);
        EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), c.error);
        EXPECT_EQ(host.service(KEX_SVC_LAST_RESULT, nullptr, 0), c.result);
        EXPECT_EQ(host.service(KEX_SVC_STOP_OFFSET, nullptr, 0), c.offset);
    }
}

TEST(Run, ConsoleErrorNamesFileLineCodeAndText) {
    Host host;
    host.run("a = 1\nb = a / 0\n");
    // (The message texts live in kexcore.dll's resources, which this program does not have.)
    EXPECT_EQ(gSeen.consoleText.rfind("C:\\nowhere\\test.kex(2): error 3062: ", 0), 0u)
        << gSeen.consoleText;
    EXPECT_NE(gSeen.consoleText.find("\n    b = a / 0\n"), std::string::npos) << gSeen.consoleText;
    EXPECT_NE(gSeen.consoleText.find("<error>"), std::string::npos) << gSeen.consoleText;
}

TEST(Run, StatementNotificationsAndTheirStop) {
    Host host;
    host.service(KEX_SVC_HOOK_FLAGS, nullptr, 2);
    host.run("#DefineFunction f()\nReturn 1\n#EndFunction\n; comment\na = f()\n:label\nb = 2\n");
    // Directives, comments and bare labels are not statements; a function body's line is
    // reported as kind "3" with its offset in the defining script.
    ASSERT_EQ(gSeen.statementKinds, (std::vector<std::string>{"2", "3", "2"}));
    EXPECT_EQ(gSeen.statementOffsets, (std::vector<long>{52, 20, 67}));
    EXPECT_EQ(host.variable("b"), "2");

    gSeen = Seen{};
    gSeen.answerToStatement = -6;
    host.run("c = 1\nc = 2\n");
    EXPECT_EQ(gSeen.statementKinds.size(), 1u);
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 9012);
    EXPECT_EQ(host.variable("c"), "");
}

TEST(Run, TerminateRequestStopsAfterTheStatement) {
    Host host;
    host.service(KEX_SVC_HOOK_FLAGS, nullptr, 2);
    gSeen.terminateAt3 = host.handle();
    host.run("i = 0\nWhile 1\ni = i + 1\nEndWhile\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 9012);
    EXPECT_EQ(host.variable("i"), "1"); // the statement that was running when it came finished
    // The host asked for a message: the run says why it ended.
    EXPECT_EQ(gSeen.consoleText.rfind("C:\\nowhere\\test.kex(3): error 194: ", 0), 0u)
        << gSeen.consoleText;
}

TEST(Run, HostFunctionErrorIsReportedWithItsText) {
    Host host;
    host.run("x = hostfails()\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 1213);
    const std::string& text = gSeen.consoleText;
    EXPECT_EQ(text.rfind("C:\\nowhere\\test.kex(1): error 1213: ", 0), 0u) << text;
    const size_t first = text.find("1234: the host broke");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find("1234: the host broke", first + 1), std::string::npos) << text;
}

TEST(Run, HostStatementGetsTheRestOfTheLine) {
    Host host;
    host.run("x = 5\nHostStatement  text with %x% and \"quotes\"\nIf 0 Then HostStatement never\n");
    ASSERT_EQ(gSeen.hostCalls.size(), 1u);
    EXPECT_EQ(gSeen.hostCalls[0], "1000:text with 5 and \"quotes\"");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
}

TEST(Run, VariablesAndFunctionsStayForTheNextRun) {
    Host host;
    host.run("#DefineFunction twice(n)\nReturn n * 2\n#EndFunction\nkept = 21\n");
    host.run("answer = twice(kept)\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
    EXPECT_EQ(host.variable("answer"), "42");
}

TEST(Run, JumpCacheIsWrittenIntoTheScriptTextUnlessSubstituted) {
    Host host; // preprocessing flags 0: the host's own block is the running text
    host.run("n = 0\n:top\nn = n + 1\nIf n < 3 Then GoTo top\nt = \"done\"\nGoTo %t%\n:done\n");
    EXPECT_EQ(host.variable("n"), "3");
    const std::string text = host.scriptText();
    const size_t jump = text.find("Then ") + 5;
    ASSERT_EQ(text[jump], frame::kJumpGoTo) << text;
    // The four characters after the marker hold the label line's offset (6), 6 bits each.
    EXPECT_EQ(text.substr(jump + 1, 4), std::string("@@@F"));
    EXPECT_EQ(text.substr(jump + 5, 4), "top\n");
    EXPECT_NE(text.find("GoTo %t%"), std::string::npos) << "a substituted line stays as written";
}

// A stand-in for the automation bridge: the "collection" is a count, and its items count down.
struct CountDown {
    static int ended;
    static bool begin(BDS*, uint16_t) { return true; }
    static int next(BDS* bds, uint16_t holder, core::Value* item) {
        KexVariable& v = bds->vars[holder];
        if (!(v.flags & KEX_VF_INT) || v.ival <= 0) return 0;
        core::valueInitInt(item, v.ival--);
        return 1;
    }
    static void end(BDS*, uint16_t) { ++ended; }
};
int CountDown::ended = 0;

TEST(Run, ForEachTakesItemsFromTheEnumerator) {
    frame::ForEachEnumerator enumerator;
    enumerator.begin = CountDown::begin;
    enumerator.next = CountDown::next;
    enumerator.end = CountDown::end;
    frame::setForEachEnumerator(enumerator);
    CountDown::ended = 0;
    Host host;
    host.run("s = \"\"\nForEach x In 3\n  ForEach y In x\n    s = s : y\n  Next\n  s = s : \"|\"\n"
             "Next\nForEach z In 5\n  If z == 3 Then Break\nNext\nForEach w In 0\n  s = \"never\"\nNext\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
    EXPECT_EQ(host.variable("s"), "321|21|1|");
    EXPECT_EQ(host.variable("z"), "3");
    EXPECT_EQ(CountDown::ended, 6); // every enumeration ended, also the one left by Break
    EXPECT_EQ(host.variable("@tempcolvar0"), "") << "the collection's holder is dropped";

    host.run("ForEach x In 2\n  GoTo out\nNext\n:out\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 1725);
    frame::setForEachEnumerator(frame::ForEachEnumerator{});
}

TEST(Run, DefinitionStateDoesNotOutliveARun) {
    Host host;
    host.run("#DefineFunction open()\nx = 1\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 3723);
    host.run("y = 7\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
    EXPECT_EQ(host.variable("y"), "7");
}

} // namespace

// Words are looked up again when the tables behind them change: a host row renamed between
// runs (same table, same row count) and a function defined after its name served as a
// variable's.
TEST(Run, NamesFollowTheTablesTheyComeFrom) {
    Host host;
    host.run("x = HostFails()\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 1213) << "the host's function ran";
    host.renameHostRow(1, "otherfails");
    host.run("hostfails = 3\nx = hostfails + 1\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
    EXPECT_EQ(host.variable("x"), "4");

    host.run("For i = 1 To 2\n  If i == 2 Then y = triple(5)\n  If i == 1 Then triple = 1\n"
             "  #DefineFunction triple(n)\n  Return n * 3\n  #EndFunction\nNext\n");
    EXPECT_EQ(host.service(KEX_SVC_LAST_ERROR, nullptr, 0), 0);
    EXPECT_EQ(host.variable("y"), "15");
}
