// tests/unit/file_util_test.cpp - the rules the file families share: target names derived from
// masks, the long-name re-match, file lists split at their delimiters, the free-space rule, and
// files that a script leaves open being closed when its instance ends.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "builtins/file_util.h"
#include "script_host.h"

using namespace kex::builtins::files;

namespace {

// Both helpers convert one code unit at a time, which is exact only for ASCII text like every case
// here.
std::string narrow(const Path& p) { return std::string(p.begin(), p.end()); }
Path wide(const char* s) { return Path(s, s + std::strlen(s)); }

// Per these cases, '?' copies the source character at that position and literals replace it. '*'
// takes the rest of the source part. For a?c*.t?t on xyz123.doc, the name part gives a, y, c, then
// 123; the extension gives t, o from "doc", then t, so the result is ayc123.tot. "*." drops the
// extension, and "*.*" adds no dot to a name without one.
TEST(FileUtil, TargetNamesFromMasks) {
    static const struct {
        const char* mask;
        const char* source;
        const char* expected;
    } kCases[] = {
        {"*.bak", "report.txt", "report.bak"},
        {"?x*.*", "abc.txt", "axc.txt"},
        {"*.*", "noext", "noext"},
        {"*_old.*", "a.txt", "a_old.txt"},
        {"new.txt", "anything.doc", "new.txt"},
        {"???", "abcdef.txt", "abc"},
        {"*.", "report.txt", "report"},
        {"a?c*.t?t", "xyz123.doc", "ayc123.tot"},
        {"*.tar.gz", "data.bin", "data.tar.gz"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.mask) + " on " + c.source);
        EXPECT_EQ(narrow(deriveName(wide(c.mask), wide(c.source))), c.expected);
    }
}

// longNameMatches compares the whole long name, ignoring case, and '*' may span dots ("*.t"
// matches "a.tar.t"). A pattern without wildcards always returns true. needsLongNameCheck is false
// only for "*" and "*.*" among these.
TEST(FileUtil, LongNamesAreMatchedWhole) {
    static const struct {
        const char* pattern;
        const char* name;
        bool matches;
    } kCases[] = {
        {"*.htm", "report.htm", true},
        {"*.htm", "report.html", false}, // what the short alias REPORT~1.HTM would let through
        {"*.HTM", "Report.htm", true},
        {"rep*", "report.html", true},
        {"r?port.*", "report.txt", true},
        {"r?port.*", "rport.txt", false},
        {"*.t", "a.tar.t", true},
        {"a*b.txt", "a-middle-b.txt", true},
        {"a*b.txt", "a-middle-c.txt", false},
        {"plain.txt", "anything", true}, // no wildcards: the system's answer stands
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.name);
        EXPECT_EQ(longNameMatches(wide(c.pattern), wide(c.name)), c.matches);
    }
    EXPECT_FALSE(needsLongNameCheck(u"*"));
    EXPECT_FALSE(needsLongNameCheck(u"*.*"));
    EXPECT_TRUE(needsLongNameCheck(u"*."));
    EXPECT_TRUE(needsLongNameCheck(u"*.htm"));
}

TEST(FileUtil, ListsSplitAtTabBarAndTheDelimiter) {
    auto bds = std::make_unique<kex::BDS>();
    std::memset(bds.get(), 0, sizeof(kex::BDS));
    bds->settings.listDelimiter = ',';
    bds->settings.listDelimiterWide = u',';
    // Tab, '|' and the configured ',' each separate names. Leading, trailing and repeated
    // separators produce no empty entries, and spaces stay inside a name. Text of separators alone
    // gives an empty list.
    const auto parts = splitFileList(bds.get(), u"|a.txt\t\tb.txt||c d.txt,e.txt,");
    ASSERT_EQ(parts.size(), 4u);
    EXPECT_EQ(narrow(parts[0]), "a.txt");
    EXPECT_EQ(narrow(parts[1]), "b.txt");
    EXPECT_EQ(narrow(parts[2]), "c d.txt");
    EXPECT_EQ(narrow(parts[3]), "e.txt");
    EXPECT_TRUE(splitFileList(bds.get(), u"|\t|").empty());
}

// A copy fits when free space plus the target's size, counted only when the target is replaced,
// reaches the source size. For example, 60 + 40 = 100 fits and 59 + 40 = 99 does not. The last
// case checks sizes above 32 bits.
TEST(FileUtil, FreeSpaceRule) {
    static const struct {
        uint64_t source;
        bool replacing;
        uint64_t target, free;
        bool fits;
    } kCases[] = {
        {100, false, 0, 100, true},
        {100, false, 0, 99, false},
        {100, true, 40, 60, true},   // the replaced target frees its bytes
        {100, true, 40, 59, false},
        {100, true, 100, 0, true},   // a target at least as large always fits
        {100, true, 500, 0, true},
        {100, false, 500, 0, false}, // a target that is not replaced frees nothing
        {5000000000ull, false, 0, 4999999999ull, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.source) + " into " + std::to_string(c.free));
        EXPECT_EQ(enoughSpace(c.source, c.replacing, c.target, c.free), c.fits);
    }
}

TEST(FileUtil, FilesLeftOpenAreClosedWithTheInstance) {
    char temp[MAX_PATH], name[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    // GetTempFileNameA with 0 as the unique value creates an empty file, so FileOpen opens a file
    // that already exists.
    GetTempFileNameA(temp, "kex", 0, name);
    const std::string script = std::string("h = FileOpen('") + name + "', 'WRITE')\r\n" +
                               "FileWrite(h, 'kept')\r\n";
    {
        kex::test::ScriptHost host;
        // Leaving this scope destroys host and ends the script's instance. The exclusive open
        // below (share mode 0) then succeeds only if that ended the handle h.
        ASSERT_EQ(host.run(script), 0);
        // Held exclusively while the instance lives.
        HANDLE h = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                               nullptr);
        EXPECT_EQ(h, INVALID_HANDLE_VALUE);
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    HANDLE h = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << "the file is still held after the instance ended";
    // FileWrite appended a CR LF after "kept", so 6 of the 16 bytes are expected.
    char text[16] = {};
    DWORD got = 0;
    ReadFile(h, text, sizeof text, &got, nullptr);
    CloseHandle(h);
    DeleteFileA(name);
    EXPECT_EQ(std::string(text, got), "kept\r\n");
}

// A host that offers "itemizenull" and "itemizenull2": each answers with its name and the
// folder flag it was given.
std::string gAnswer;
// Calls with a different magic value are ignored. Call KEX_PARENTSTART (row 0, itemizenull)
// answers "host list", and any other call answers "host paths", each followed by the first string
// argument or "?". gAnswer is a global, so the text still exists while the result callback reads
// it.
long KEX_CALL itemizeHost(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback result,
                          void* context, void*, void* args, long count, void*) {
    if (magic != KEX_CALL_MAGIC) return 0;
    const auto* values = static_cast<const KexValue*>(args);
    const char* flag = count > 0 && (values[0].flags & KEX_VF_STRING) && values[0].str
                           ? reinterpret_cast<const char*>(static_cast<uintptr_t>(values[0].str))
                           : "?";
    gAnswer = std::string(function == KEX_PARENTSTART ? "host list " : "host paths ") + flag;
    KexValue text{};
    text.flags = KEX_VF_STRING;
    text.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(gAnswer.c_str()));
    if (result) result(0, 0, context, &text);
    return 0;
}

// Builds a function row taking one string argument, with its id offset from KEX_PARENTSTART so
// that index picks the host call. The zero-initialised row keeps the name terminated.
KexKeywordRow hostRow(uint32_t index, const char* name) {
    KexKeywordRow row{};
    row.id = KEX_PARENTSTART + index;
    row.cls = KEX_KW_FUNCTION;
    row.argTypes[0] = KEX_ARG_STRING;
    row.signature = 1;
    row.nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

TEST(FileUtil, AnEmptyPatternGoesToTheHost) {
    // A zeroed third row follows the two host rows.
    KexKeywordRow rows[3] = {hostRow(0, "itemizenull"), hostRow(1, "itemizenull2"), {}};
    kex::test::ScriptHost host;
    host.setHostFunctions(rows, reinterpret_cast<void*>(itemizeHost));
    // An empty pattern sends FileItemize and DirItemize to itemizenull with folder flag 0 and 1,
    // and FileItemPath to itemizenull2. A non-empty pattern that matches nothing gives "" without
    // reaching the host.
    ASSERT_EQ(host.run("a = FileItemize('')\r\nb = DirItemize('')\r\nc = FileItemPath('')\r\n"
                       "d = FileItemize('kex-no-such-file.*')\r\n"),
              0);
    EXPECT_EQ(host.variable("a"), "host list 0");
    EXPECT_EQ(host.variable("b"), "host list 1");
    EXPECT_EQ(host.variable("c"), "host paths 0");
    EXPECT_EQ(host.variable("d"), "");
    // Without such a host function an empty pattern lists nothing.
    host.setHostFunctions(nullptr, nullptr);
    ASSERT_EQ(host.run("e = FileItemize('')\r\n"), 0);
    EXPECT_EQ(host.variable("e"), "");
}

} // namespace
