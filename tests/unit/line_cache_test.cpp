// tests/unit/line_cache_test.cpp - the per-line token cache seen through whole runs: lines run
// again are served from it, what a remembered line must not keep when the tables or the text
// behind it change (host rows renamed between runs, an included file changed on disk), and
// the bound on what one instance remembers.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/line_cache.h"
#include "script_host.h"

using kex::test::ScriptHost;

namespace {

int gProbeCalls = 0;

// The host's one function, "probe": it counts its calls and fails with a text of its own.
long KEX_CALL probeCallback(HWND, HINSTANCE, DWORD magic, long function, KexResultCallback result,
                            void* context, void*, void*, long, void*) {
    if (magic != KEX_CALL_MAGIC || function != KEX_PARENTSTART) return 0;
    ++gProbeCalls;
    KexValue text{};
    text.flags = KEX_VF_STRING;
    text.str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>("1234: probe called"));
    if (result) result(-1, 0, context, &text);
    return -1;
}

void nameRow(KexKeywordRow* row, const char* name) {
    *row = KexKeywordRow{};
    row->id = KEX_PARENTSTART;
    row->cls = KEX_KW_FUNCTION;
    row->nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row->name, name, sizeof row->name - 1);
}

kex::core::LineCacheStats statsOf(ScriptHost& host) {
    auto* bds = static_cast<kex::BDS*>(GlobalLock(host.handle()));
    const kex::core::LineCacheStats stats = kex::core::lineCacheStats(bds);
    GlobalUnlock(host.handle());
    return stats;
}

std::string loopOver(const std::string& body, int times) {
    return "For pass = 1 To " + std::to_string(times) + "\n" + body + "Next\n";
}

void writeFile(const std::string& path, const char* text) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fputs(text, f);
    std::fclose(f);
}

} // namespace

TEST(LineCache, LinesRunAgainAreServedFromIt) {
    ScriptHost host;
    EXPECT_EQ(host.run("x = 0\n" + loopOver("  x = x + pass * 2\n", 10)), 0);
    EXPECT_EQ(host.variable("x"), "110");
    const kex::core::LineCacheStats stats = statsOf(host);
    EXPECT_GE(stats.lines, 1u);
    EXPECT_GE(stats.replayed, 8u * 5u) << "the body's tokens from its third run on";
}

// The loop's lines of the integer shapes (the To clause, the assignment, Next) run from their
// compiled forms from their third run on; a line that needs the general path on one pass (a
// text in the variable) gets it, and its form serves the passes after.
TEST(LineCache, IntegerLinesRunFromCompiledForms) {
    ScriptHost host;
    EXPECT_EQ(host.run("x = 0\n" + loopOver("  x = x + pass\n", 10)), 0);
    EXPECT_EQ(host.variable("x"), "55");
    EXPECT_GE(statsOf(host).formsRun, 3u * 7u);

    ScriptHost mixed;
    const std::string body = "  y = y + pass\n  If pass == 5 Then y = y : \"0\"\n";
    EXPECT_EQ(mixed.run("y = 0\n" + loopOver(body, 8)), 0);
    EXPECT_EQ(mixed.variable("y"), "171"); // 15 becomes "150" on the fifth pass
    EXPECT_GE(statsOf(mixed).formsRun, 3u * 5u);
}

// The same script text run twice, the host's row renamed in between (same table, same number
// of rows): the word that was a variable's name is the host's function on the second run.
TEST(LineCache, HostRowRenamedBetweenRuns) {
    KexKeywordRow rows[2] = {};
    nameRow(&rows[0], "other");
    ScriptHost host;
    host.setHostFunctions(rows, reinterpret_cast<void*>(probeCallback));
    gProbeCalls = 0;
    const std::string script = loopOver("  x = probe + pass\n", 3);
    EXPECT_EQ(host.run("probe = 5\n"), 0);
    EXPECT_EQ(host.run(script), 0);
    EXPECT_EQ(host.variable("x"), "8");
    EXPECT_EQ(gProbeCalls, 0);

    // The word is the host's function now, which wants its parentheses (3067); read as the
    // variable remembered from the last run it would have given 0.
    nameRow(&rows[0], "probe");
    EXPECT_EQ(host.run(script), 3067);
    EXPECT_EQ(host.run(loopOver("  x = probe() + pass\n", 3)), 1213);
    EXPECT_EQ(gProbeCalls, 1);
}

// With #include run as a Call, the included file is read when its line runs: a file changed
// between two runs is run as it now stands, though its text lands where the old text was.
TEST(LineCache, IncludedFileChangedBetweenRuns) {
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string file = std::string(folder) + "kex_line_cache_include.kex";
    ScriptHost host;
    host.service(KEX_SVC_PREPROCESS_FLAGS, nullptr, 2);
    const std::string script = "r = 0\n" + loopOver("#include \"" + file + "\"\n", 3);
    struct Step {
        const char* text;
        const char* r;
    };
    for (const Step& step : {Step{"r = r + 1\n", "3"}, Step{"r = r + 7\n", "21"},
                             Step{"r = r * 2 + 1\n", "7"}}) {
        SCOPED_TRACE(step.text);
        writeFile(file, step.text);
        EXPECT_EQ(host.run(script), 0);
        EXPECT_EQ(host.variable("r"), step.r);
    }
    DeleteFileA(file.c_str());
}

// A script of more distinct lines than an instance remembers, each run twice: what is kept
// stays within its bound.
TEST(LineCache, MemoryStaysWithinItsBound) {
    std::string body;
    for (int i = 0; i < 3 * kex::core::kCachedLines; ++i)
        body += "  v" + std::to_string(i % 50) + " = pass + " + std::to_string(i) + "\n";
    ScriptHost host;
    EXPECT_EQ(host.run(loopOver(body, 2)), 0);
    const int last = 3 * kex::core::kCachedLines - 1;
    EXPECT_EQ(host.variable(("v" + std::to_string(last % 50)).c_str()), std::to_string(2 + last));
    const kex::core::LineCacheStats stats = statsOf(host);
    EXPECT_GT(stats.lines, 0u);
    EXPECT_LE(stats.lines, static_cast<uint32_t>(kex::core::kCachedLines));
    EXPECT_LE(stats.bytes, 64u * 1024u + kex::core::kCachedLines * stats.bytesPerLine);
    EXPECT_LE(stats.bytesPerLine, 2048u);
}
