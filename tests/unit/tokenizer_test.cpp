// tests/unit/tokenizer_test.cpp - tokens of script lines, variables made on first sight,
// the capture and persistent-name flags, unary '&', putback and %name% substitution.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/arrays.h"
#include "core/instance.h"
#include "core/keywords.h"
#include "core/line_cache.h"
#include "core/string_heap.h"
#include "core/tokenizer.h"
#include "core/variables.h"

using namespace kex;
using namespace kex::core;

namespace {

// An instance with a variable table and a string heap of its own.
class TokenizerTest : public ::testing::Test {
protected:
    static constexpr uint32_t kHeapSize = 1u << 20;

    void SetUp() override {
        bds_ = static_cast<BDS*>(std::calloc(1, sizeof(BDS)));
        ASSERT_NE(bds_, nullptr);
        bds_->runningFunction = kNoFunction;
        bds_->decimals = -1;
        heap_ = static_cast<uint8_t*>(std::calloc(1, kHeapSize));
        ASSERT_TRUE(heapFormat(bds_, heap_, kHeapSize));
        attach(200);
    }
    void TearDown() override {
        std::free(bds_);
        std::free(heap_);
    }

    // A fresh variable table of `capacity` records (slot 0 reserved, count 1).
    void attach(uint16_t capacity) {
        table_.assign(capacity, KexVariable{});
        ASSERT_TRUE(varsAttach(bds_, table_.data(), table_.data(), capacity));
        ASSERT_EQ(bds_->varCount, 1);
    }

    void setLine(const char* text) {
        std::strncpy(bds_->line, text, sizeof(bds_->line) - 1);
        bds_->tok.prog = bds_->line;
        bds_->tok.tokenClass = kTokEnd;
        bds_->err.code = 0;
    }

    // Slot of a variable by exact (lower-case) name, -1 when absent.
    int slotOf(const char* name) const {
        for (uint16_t i = 1; i < bds_->varCount; ++i)
            if (table_[i].flags != 0 && std::strcmp(table_[i].name, name) == 0) return i;
        return -1;
    }

    std::string rowName() const {
        const KexKeywordRow* row = rowForId(bds_, bds_->tok.delim_type);
        return row ? std::string(row->name) : std::string("<no row>");
    }

    BDS* bds_ = nullptr;
    uint8_t* heap_ = nullptr;
    std::vector<KexVariable> table_;
};

// ---- get_token ------------------------------------------------------------------------

struct Tok {
    uint8_t cls;
    const char* text;
    const char* row; // class 1: name of the keyword row the identifier must point at
};

struct TokenCase {
    const char* line;
    std::vector<Tok> tokens; // read in order before the end (or the error)
    uint16_t error;          // 0: the line then ends with a class-0 token
};

static const TokenCase kTokenCases[] = {
    // Strings: three quotes, doubled quotes, the other quotes are text, ';' is text inside.
    {"'It''s'", {{4, "It's", nullptr}}, 0},
    {"\"say 'hi' `now`\"", {{4, "say 'hi' `now`", nullptr}}, 0},
    {"`a``b` \"x\"\"y\"", {{4, "a`b", nullptr}, {4, "x\"y", nullptr}}, 0},
    {"''", {{4, "", nullptr}}, 0},
    {"\"semi;colon\" ; comment \"x", {{4, "semi;colon", nullptr}}, 0},
    {"\"unterminated", {{4, "unterminated", nullptr}}, 0},
    {"'", {{4, "", nullptr}}, 0},
    // Numbers.
    {"42", {{3, "42", nullptr}}, 0},
    {"1.5e+3", {{5, "1.5e+3", nullptr}}, 0},
    {"2E-10 7e5", {{5, "2E-10", nullptr}, {5, "7e5", nullptr}}, 0},
    {".5 5.", {{5, ".5", nullptr}, {5, "5.", nullptr}}, 0},
    {"5.e3", {{5, "5.e3", nullptr}}, 0},
    {"12abc", {{3, "12", nullptr}, {2, "abc", nullptr}}, 0},
    {"0x1F", {{3, "0", nullptr}, {2, "x1f", nullptr}}, 0},
    {"1.2.3", {}, 3338},
    {"5..", {}, 3338},
    {"1e5.3", {}, 3338}, // a dot in the exponent is never silently dropped
    {"1e5e2", {}, 3339},
    {"1e ", {}, 3054},
    {"1e+", {}, 3054},
    {"1e-x", {}, 3054},
    {"x = . 5", {{2, "x", nullptr}, {1, "=", "="}}, 3054},
    // Operators: the longest match wins.
    {"a<=b", {{2, "a", nullptr}, {1, "<=", "<="}, {2, "b", nullptr}}, 0},
    {"a<>b", {{2, "a", nullptr}, {1, "<>", "<>"}, {2, "b", nullptr}}, 0},
    {"a < > b", {{2, "a", nullptr}, {1, "<", "<"}, {1, ">", ">"}, {2, "b", nullptr}}, 0},
    {"2**-3", {{3, "2", nullptr}, {1, "**", "**"}, {1, "-", "-"}, {3, "3", nullptr}}, 0},
    {"a&&b||c", {{2, "a", nullptr}, {1, "&&", "&&"}, {2, "b", nullptr}, {1, "||", "||"},
                 {2, "c", nullptr}}, 0},
    // Names: keywords keep their spelling, variables are lower-cased.
    {"x = StrLen(Name)", {{2, "x", nullptr}, {1, "=", "="}, {1, "StrLen", "strlen"},
                          {1, "(", "("}, {2, "name", nullptr}, {1, ")", ")"}}, 0},
    {"If A Then", {{1, "If", "if"}, {2, "a", nullptr}, {1, "Then", "then"}}, 0},
    {"@PI @pix", {{1, "@PI", "@pi"}, {2, "@pix", nullptr}}, 0},
    {"\t Mixed_Case@1.x", {{2, "mixed_case@1.x", nullptr}}, 0},
    {"obj.Name", {{1, "obj.Name", "?oleobject"}}, 0},
    {"x=Obj.Sub.Item(1)", {{2, "x", nullptr}, {1, "=", "="}, {1, "Obj.Sub.Item", "?oleobject"},
                           {1, "(", "("}, {3, "1", nullptr}, {1, ")", ")"}}, 0},
    {"abcdefghijklmnopqrstuvwxyz1234", {{2, "abcdefghijklmnopqrstuvwxyz1234", nullptr}}, 0},
    {"abcdefghijklmnopqrstuvwxyz12345", {}, 3055},
    // End of line and unknown characters.
    {"", {}, 0},
    {"   ; only a comment", {}, 0},
    {"x;y", {{2, "x", nullptr}}, 0},
    {"a $", {{2, "a", nullptr}}, 3054},
    {"#", {}, 3054},
};

TEST_F(TokenizerTest, TokensOfLines) {
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        for (size_t i = 0; i < c.tokens.size(); ++i) {
            SCOPED_TRACE(i);
            const Tok& want = c.tokens[i];
            EXPECT_EQ(get_token(bds_), 1);
            ASSERT_EQ(bds_->err.code, 0);
            EXPECT_EQ(bds_->tok.tokenClass, want.cls);
            EXPECT_STREQ(bds_->tok.token, want.text);
            if (want.cls == kTokKeyword) {
                EXPECT_EQ(rowName(), want.row);
            }
        }
        if (c.error != 0) {
            EXPECT_EQ(get_token(bds_), 0);
            EXPECT_EQ(bds_->err.code, c.error);
        } else {
            EXPECT_EQ(get_token(bds_), 1);
            EXPECT_EQ(bds_->err.code, 0);
            EXPECT_EQ(bds_->tok.tokenClass, kTokEnd);
            EXPECT_STREQ(bds_->tok.token, "");
            // The end stays the end.
            EXPECT_EQ(get_token(bds_), 1);
            EXPECT_EQ(bds_->tok.tokenClass, kTokEnd);
        }
    }
}

// Everything a caller of get_token sees of one line read to its end (or its error), every
// token read twice with a putback between.
std::string readingOf(BDS* bds) {
    std::string seen;
    for (int n = 0; n < 40; ++n) {
        for (int again = 0; again < 2; ++again) {
            const int32_t ok = get_token(bds);
            const TokenState& t = bds->tok;
            seen += std::to_string(ok) + "/" + std::to_string(bds->err.code) + " " +
                    std::to_string(t.tokenClass) + " [" + t.token + "] @" +
                    std::to_string(t.prog - bds->line) + " span " + std::to_string(t.tokenSpan) +
                    " &" + std::to_string(t.pointerPending);
            if (t.tokenClass == kTokKeyword) seen += " row " + std::to_string(t.delim_type);
            if (t.tokenClass == kTokVariable) seen += " slot " + std::to_string(t.varSlot);
            seen += "\n";
            if (!ok || t.tokenClass == kTokEnd) return seen;
            if (again == 0) putback(bds);
        }
    }
    return seen;
}

// A line run again gives every token, error, putback and position as its first reading did,
// from its second run on out of the token cache.
TEST_F(TokenizerTest, RememberedLinesReadAsFreshOnes) {
    static const char kSource[] = "the line's place in its script";
    for (const TokenCase& c : kTokenCases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        const std::string fresh = readingOf(bds_);
        for (int run = 1; run <= 3; ++run) {
            SCOPED_TRACE(run);
            setLine(c.line);
            lineCacheBegin(bds_, kSource);
            EXPECT_EQ(readingOf(bds_), fresh);
            lineCacheStop(bds_);
        }
    }
    EXPECT_GT(lineCacheStats(bds_).replayed, 100u);

    // The variable's slot goes to another name: the name is found where it is now.
    const char* line = "total = total + count";
    setLine(line);
    lineCacheBegin(bds_, kSource + 1);
    readingOf(bds_);
    setLine(line);
    lineCacheBegin(bds_, kSource + 1);
    readingOf(bds_); // remembered now
    lineCacheStop(bds_);
    const int countSlot = slotOf("count");
    ASSERT_GT(countSlot, 0);
    varDropSlot(bds_, static_cast<uint16_t>(countSlot));
    // New names take free slots until one takes the slot count had.
    bool taken = false;
    for (int i = 0; i < 50 && !taken; ++i) {
        const std::string other = "other" + std::to_string(i);
        setLine(other.c_str());
        ASSERT_EQ(get_token(bds_), 1);
        taken = bds_->tok.varSlot == countSlot;
    }
    ASSERT_TRUE(taken) << "the freed slot is taken by another name";
    setLine(line);
    lineCacheBegin(bds_, kSource + 1);
    const std::string replayed = readingOf(bds_);
    lineCacheStop(bds_);
    EXPECT_NE(slotOf("count"), countSlot);
    EXPECT_NE(replayed.find("[count] @21 span 5 &0 slot " + std::to_string(slotOf("count"))),
              std::string::npos) << replayed;

    // A bare word read where a token was remembered is read as a bare word.
    setLine(line);
    lineCacheBegin(bds_, kSource + 1);
    ASSERT_EQ(get_string_token(bds_), 1);
    EXPECT_EQ(bds_->tok.tokenClass, kTokString);
    EXPECT_EQ(bds_->tok.delim_type, kBareWord);
    EXPECT_STREQ(bds_->tok.token, "total");
    lineCacheStop(bds_);
    lineCacheRelease(bds_);
}

TEST_F(TokenizerTest, FailureLeavesProgAtTheFault) {
    setLine("x = 1.2.3");
    get_token(bds_);
    get_token(bds_);
    EXPECT_EQ(get_token(bds_), 0);
    EXPECT_EQ(bds_->err.code, 3338);
    EXPECT_EQ(bds_->tok.prog, bds_->line + 7);
}

TEST_F(TokenizerTest, TokensNeverOverrunTheTokenBuffer) {
    // Lines hold 2,048 characters, but prog may point at any NUL-terminated text.
    struct Long {
        const char* name;
        std::string text;
        bool stringWord;
    };
    const Long cases[] = {
        {"string literal", "\"" + std::string(3000, 's') + "\"", false},
        {"number", std::string(3000, '7'), false},
        {"object path", "obj." + std::string(3000, 'p'), false},
        {"bare word", std::string(3000, 'w'), true},
    };
    for (const Long& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<char> text(c.text.begin(), c.text.end());
        text.push_back(0);
        bds_->err.code = 0;
        bds_->tok.prog = text.data();
        EXPECT_EQ(c.stringWord ? get_string_token(bds_) : get_token(bds_), 0);
        EXPECT_EQ(bds_->err.code, 3053);
        EXPECT_LT(std::strlen(bds_->tok.token), sizeof(bds_->tok.token));
    }
    // The longest token that fits is taken whole.
    std::vector<char> fits(2049, 'q');
    fits.push_back(0);
    bds_->err.code = 0;
    bds_->tok.prog = fits.data();
    EXPECT_EQ(get_string_token(bds_), 1);
    EXPECT_EQ(std::strlen(bds_->tok.token), 2049u);
}

// ---- get_string_token -----------------------------------------------------------------

struct WordCase {
    const char* line;
    uint8_t cls;
    const char* text;
    uint16_t error;
};

static const WordCase kWordCases[] = {
    {"  Label_1@x rest", 4, "Label_1@x", 0},
    {"9Lives", 4, "9Lives", 0},
    {"\tEnd;", 4, "End", 0},
    {"; comment", 0, "", 0},
    {"", 0, "", 0},
    {"(x)", 0, "", 3054},
    {".label", 0, "", 3054},
};

TEST_F(TokenizerTest, BareWords) {
    for (const WordCase& c : kWordCases) {
        SCOPED_TRACE(c.line);
        setLine(c.line);
        const int32_t ok = get_string_token(bds_);
        EXPECT_EQ(bds_->err.code, c.error);
        EXPECT_EQ(ok, c.error == 0 ? 1 : 0);
        if (c.error != 0) continue;
        EXPECT_EQ(bds_->tok.tokenClass, c.cls);
        EXPECT_STREQ(bds_->tok.token, c.text);
        if (c.cls == kTokString) {
            EXPECT_EQ(bds_->tok.delim_type, kBareWord);
        }
    }
    // No variable is made for a bare word.
    EXPECT_EQ(bds_->varCount, 1);
}

// ---- variables made on first sight --------------------------------------------------------

TEST_F(TokenizerTest, VariablesMadeOnFirstSightReuseTheLastFreeSlot) {
    attach(10);
    setLine("a b c d");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(bds_->varCount, 5);
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(table_[i].name[0], 'a' + i - 1);
        EXPECT_EQ(table_[i].flags, KEX_VF_NAMEONLY);
        EXPECT_EQ(table_[i].ival, -1);
        EXPECT_EQ(table_[i].str, 0u);
    }
    // Free slots 2 and 3 as a drop would (the old bytes are left behind on purpose).
    table_[2].flags = 0;
    table_[3].flags = 0;
    table_[3].varFlags = KEX_VARF_GLOBAL;
    table_[3].wstr = 1234;

    setLine("E f G A");
    for (int i = 0; i < 4; ++i) ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(slotOf("e"), 3); // the last free slot seen wins
    EXPECT_EQ(slotOf("f"), 2);
    EXPECT_EQ(slotOf("g"), 5); // no free slot left: a new one at the count
    EXPECT_EQ(slotOf("a"), 1); // known names are found, not made again
    EXPECT_EQ(bds_->varCount, 6);
    // A reused record starts clean.
    EXPECT_EQ(table_[3].varFlags, 0);
    EXPECT_EQ(table_[3].wstr, 0u);
    EXPECT_EQ(table_[3].flags, KEX_VF_NAMEONLY);
}

TEST_F(TokenizerTest, FullTableFailsWith3097AndStaysConsistent) {
    attach(4); // slots 0..2 usable: the count must stay below the capacity
    setLine("a b c");
    ASSERT_EQ(get_token(bds_), 1);
    ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(bds_->varCount, 3);
    EXPECT_EQ(get_token(bds_), 0);
    EXPECT_EQ(bds_->err.code, 3097);
    EXPECT_EQ(bds_->varCount, 3);
    EXPECT_EQ(slotOf("c"), -1);
    // Repeated failures never push the count past the table.
    setLine("d");
    EXPECT_EQ(get_token(bds_), 0);
    EXPECT_EQ(bds_->varCount, 3);
    // Known names still read fine.
    setLine("B");
    EXPECT_EQ(get_token(bds_), 1);
    EXPECT_EQ(bds_->err.code, 0);
}

TEST_F(TokenizerTest, NameCaptureWritesSlotZeroOnly) {
    setLine("MyVar obj.Prop MyVar");
    bds_->tok.captureName = 1;
    ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(bds_->tok.tokenClass, kTokVariable);
    EXPECT_STREQ(bds_->tok.token, "myvar");
    EXPECT_EQ(static_cast<uint8_t>(table_[0].name[0]), static_cast<uint8_t>('m' | 0x80));
    EXPECT_STREQ(table_[0].name + 1, "yvar");
    EXPECT_EQ(bds_->varCount, 1); // nothing created
    EXPECT_EQ(bds_->tok.captureName, 0); // valid for one call only

    // An object reference passes the flag on to the object-target copy.
    bds_->tok.captureName = 1;
    ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(bds_->tok.objectTarget, 1);
    EXPECT_EQ(bds_->tok.captureName, 0);

    ASSERT_EQ(get_token(bds_), 1);
    EXPECT_EQ(slotOf("myvar"), 1);
}

TEST_F(TokenizerTest, CapturedNameNeverAliasesAVariable) {
    // 'a' with the high bit is 0xE1, a letter of the ANSI code page: a variable of that
    // name must get a slot of its own, not the capture slot.
    setLine("a");
    bds_->tok.captureName = 1;
    ASSERT_EQ(get_token(bds_), 1);
    ASSERT_EQ(static_cast<uint8_t>(table_[0].name[0]), 0xE1);
    setLine("\xE1");
    ASSERT_EQ(get_token(bds_), 1);
    ASSERT_EQ(bds_->tok.tokenClass, kTokVariable);
    EXPECT_EQ(slotOf("\xE1"), 1);
    EXPECT_EQ(bds_->varCount, 2);
}

struct PersistentCase {
    uint16_t function;
    const char* name;
    const char* token; // nullptr: 3055
};

static const PersistentCase kPersistentCases[] = {
    {3, "Counter", "?03__counter"},
    {0x2a, "abcdefghijklmnopqrstuvwxy", "?2a__abcdefghijklmnopqrstuvwxy"}, // 25 characters
    {3, "abcdefghijklmnopqrstuvwxyz", nullptr},                           // 26
    {0x1ab, "abcdefghijklmnopqrstuvwx", "?1ab__abcdefghijklmnopqrstuvwx"},
    {0x1ab, "abcdefghijklmnopqrstuvwxy", nullptr}, // would not fit the 30-character name
};

TEST_F(TokenizerTest, PersistentNames) {
    for (const PersistentCase& c : kPersistentCases) {
        SCOPED_TRACE(c.name);
        setLine(c.name);
        bds_->runningFunction = c.function;
        bds_->tok.persistentName = 1;
        const int32_t ok = get_token(bds_);
        bds_->tok.persistentName = 0;
        if (c.token == nullptr) {
            EXPECT_EQ(ok, 0);
            EXPECT_EQ(bds_->err.code, 3055);
            continue;
        }
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(bds_->tok.tokenClass, kTokVariable);
        EXPECT_STREQ(bds_->tok.token, c.token);
        EXPECT_GT(slotOf(c.token), 0);
    }
}

// ---- unary '&' ----------------------------------------------------------------------------

struct AmpCase {
    const char* line;   // ends in the variable y, preceded somewhere by '&' or "&&"
    int32_t pendingAtY; // pointer-pending flag while y is read
    uint32_t yFlags;    // flags y is made with
};

static const AmpCase kAmpCases[] = {
    {"x = &y", 1, KEX_VF_INT},
    {"f(&y", 1, KEX_VF_INT},
    {"x = a & y", 0, KEX_VF_NAMEONLY},
    {"x = (a) & y", 0, KEX_VF_NAMEONLY},
    {"x = @true & y", 0, KEX_VF_NAMEONLY},
    {"x = 1 & y", 0, KEX_VF_NAMEONLY},
    {"x = 'a' & y", 0, KEX_VF_NAMEONLY},
    {"x = a && y", 0, KEX_VF_NAMEONLY},
};

TEST_F(TokenizerTest, UnaryAmpersand) {
    for (const AmpCase& c : kAmpCases) {
        SCOPED_TRACE(c.line);
        attach(20);
        setLine(c.line);
        int32_t pending = -1;
        while (bds_->err.code == 0) {
            pending = bds_->tok.pointerPending;
            ASSERT_EQ(get_token(bds_), 1);
            if (bds_->tok.tokenClass == kTokVariable && std::strcmp(bds_->tok.token, "y") == 0)
                break;
        }
        EXPECT_EQ(pending, c.pendingAtY);
        EXPECT_EQ(bds_->tok.pointerPending, 0); // cleared after the token that follows '&'
        const int y = slotOf("y");
        ASSERT_GT(y, 0);
        EXPECT_EQ(table_[y].flags, c.yFlags);
        EXPECT_EQ(table_[y].ival, -1);
    }
}

TEST_F(TokenizerTest, PutbackRereadsAmpersandInItsOwnContext) {
    // Binary '&' put back and read again stays binary, unary stays unary.
    static const AmpCase cases[] = {
        {"x = a & y", 0, KEX_VF_NAMEONLY},
        {"x = &y", 1, KEX_VF_INT},
    };
    for (const AmpCase& c : cases) {
        SCOPED_TRACE(c.line);
        attach(20);
        setLine(c.line);
        for (;;) {
            ASSERT_EQ(get_token(bds_), 1);
            ASSERT_NE(bds_->tok.tokenClass, kTokEnd);
            if (std::strcmp(bds_->tok.token, "&") == 0) break;
        }
        EXPECT_EQ(bds_->tok.pointerPending, c.pendingAtY);
        putback(bds_);
        putback(bds_); // a second putback does not step further back
        ASSERT_EQ(get_token(bds_), 1);
        EXPECT_STREQ(bds_->tok.token, "&");
        EXPECT_EQ(bds_->tok.pointerPending, c.pendingAtY);
        ASSERT_EQ(get_token(bds_), 1);
        EXPECT_STREQ(bds_->tok.token, "y");
        EXPECT_EQ(table_[slotOf("y")].flags, c.yFlags);
    }
}

// ---- putback ------------------------------------------------------------------------------

TEST_F(TokenizerTest, PutbackReturnsEveryKindOfToken) {
    setLine("x = \"a\"\"b\" + 'c' + obj.Prop + 1.5e3 + StrLen(y) + 12 ; done");
    for (int guard = 0; guard < 40; ++guard) {
        ASSERT_EQ(get_token(bds_), 1);
        const uint8_t cls = bds_->tok.tokenClass;
        const std::string text = bds_->tok.token;
        const int32_t id = bds_->tok.delim_type;
        char* after = bds_->tok.prog;
        SCOPED_TRACE(text);
        putback(bds_);
        if (cls == kTokEnd) {
            EXPECT_EQ(bds_->tok.prog, after);
            return;
        }
        EXPECT_LT(bds_->tok.prog, after);
        ASSERT_EQ(get_token(bds_), 1);
        EXPECT_EQ(bds_->tok.tokenClass, cls);
        EXPECT_EQ(bds_->tok.token, text);
        if (cls == kTokKeyword) {
            EXPECT_EQ(bds_->tok.delim_type, id);
        }
        EXPECT_EQ(bds_->tok.prog, after);
    }
    FAIL() << "the line never ended";
}

TEST_F(TokenizerTest, PutbackOfAPersistentName) {
    // The token text "?05__keep" is longer than the name in the line.
    setLine("ptr = keep");
    get_token(bds_);
    get_token(bds_);
    bds_->runningFunction = 5;
    bds_->tok.persistentName = 1;
    ASSERT_EQ(get_token(bds_), 1);
    ASSERT_STREQ(bds_->tok.token, "?05__keep");
    putback(bds_);
    EXPECT_EQ(bds_->tok.prog, bds_->line + 6);
    ASSERT_EQ(get_token(bds_), 1);
    EXPECT_STREQ(bds_->tok.token, "?05__keep");
}

TEST_F(TokenizerTest, PutbackAfterTheCallerMovedProg) {
    // A caller that carries prog over to a copy of the line steps back by the item length.
    setLine("a <= b");
    get_token(bds_);
    ASSERT_EQ(get_token(bds_), 1);
    ASSERT_STREQ(bds_->tok.token, "<=");
    char copy[16];
    std::strcpy(copy, bds_->line);
    bds_->tok.prog = copy + (bds_->tok.prog - bds_->line);
    putback(bds_);
    EXPECT_EQ(bds_->tok.prog, copy + 2);
}

// ---- %name% substitution ------------------------------------------------------------------

struct SubstCase {
    const char* name;
    std::string line;
    std::string result; // the line afterwards (unchanged on error)
    int32_t status;     // 1 unchanged, 2 rewritten, 0 error
    uint16_t error;
};

static std::string pad(char c, size_t n) { return std::string(n, c); }

TEST_F(TokenizerTest, Substitution) {
    ASSERT_TRUE(varSetText(bds_, "s", "hi"));
    ASSERT_TRUE(varSetInt(bds_, "n", 42));
    ASSERT_TRUE(varSetText(bds_, "pct", "%n%"));
    ASSERT_TRUE(varSetText(bds_, "big", pad('x', 2000).c_str()));
    ASSERT_TRUE(varSetText(bds_, "@tab", "own"));
    const std::string name30 = "v" + pad('z', 29);
    const std::string name31 = "v" + pad('z', 30);

    const SubstCase cases[] = {
        {"no percent", "x = 5", "x = 5", 1, 0},
        {"doubled percent", "100%%", "100%", 2, 0},
        {"missing variable", "a%missing%b", "ab", 2, 0},
        {"string and integer, any case", "say %S% and %N%", "say hi and 42", 2, 0},
        {"substituted text is not rescanned", "[%pct%]", "[%n%]", 2, 0},
        {"fall-backs", "%@crlf%|%@Cr%|%@LF%", "\r\n|\r|\n", 2, 0},
        {"a variable wins over a fall-back", "%@tab%", "own", 2, 0},
        {"30-character name", "%" + name30 + "%", "", 2, 0},
        {"31-character name", "%" + name31 + "%", "", 0, 3047},
        {"unclosed", "x = %abc", "", 0, 3048},
        {"lone percent", "50% off", "", 0, 3048},
        {"empty name", "%%%", "", 0, 3048},
        {"exactly 2,048 characters", "%big%" + pad('y', 48), pad('x', 2000) + pad('y', 48), 2,
         0},
        {"2,049 characters", "%big%" + pad('y', 49), "", 0, 3101},
        {"overflow by two values", "%big%%big%", "", 0, 3101},
    };
    for (const SubstCase& c : cases) {
        SCOPED_TRACE(c.name);
        char buffer[kLineSize];
        std::strcpy(buffer, c.line.c_str());
        bds_->err.code = 0;
        EXPECT_EQ(substitute(bds_, buffer), c.status);
        EXPECT_EQ(bds_->err.code, c.error);
        EXPECT_EQ(std::string(buffer), c.status == 0 ? c.line : c.result);
    }
}

TEST_F(TokenizerTest, SubstitutionWithoutAVariableGivesTheFallbackTab) {
    char buffer[kLineSize] = "a%@TAB%b";
    EXPECT_EQ(substitute(bds_, buffer), 2);
    EXPECT_STREQ(buffer, "a\tb");
}

TEST_F(TokenizerTest, SubstitutionOfArraysAndElements) {
    Value arr{};
    ASSERT_EQ(createMyArray(bds_, &arr, 2, 3, 0, 0, 0, 0, 2), 1);
    const int32_t at[2] = {1, 2};
    ArrayElement* e = arrayElementAt(bds_, &arr, at, 2);
    ASSERT_NE(e, nullptr);
    Value v{};
    ASSERT_TRUE(valueInitString(bds_, &v, "cell"));
    ASSERT_TRUE(arrayElementStore(bds_, e, &v));
    valueRelease(bds_, &v);
    const uint16_t slot = varCreate(bds_, "a");
    ASSERT_NE(slot, kNoSlot);
    ASSERT_TRUE(varAssign(bds_, slot, &arr));
    arrayRelease(bds_, &arr);

    struct {
        const char* line;
        const char* result;
    } const cases[] = {
        {"[%a%]", "[<array>]"},
        {"[%a[1,2]%]", "[cell]"},
        {"[%A[1 , 2]%]", "[cell]"},
        {"[%a[1,9]%]", "[]"}, // no such element: the reference is removed
        {"[%a[1]%]", "[]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char buffer[kLineSize];
        std::strcpy(buffer, c.line);
        bds_->err.code = 0;
        EXPECT_EQ(substitute(bds_, buffer), 2);
        EXPECT_EQ(bds_->err.code, 0);
        EXPECT_STREQ(buffer, c.result);
    }
    char unclosed[kLineSize] = "%a[1,2%";
    EXPECT_EQ(substitute(bds_, unclosed), 0);
    EXPECT_EQ(bds_->err.code, 3048);
}

} // namespace
