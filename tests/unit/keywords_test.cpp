// tests/unit/keywords_test.cpp - the built-in keyword table (order, identifiers, rows), its
// QuickLook index and row checks, lookup in name and operator mode across the built-in,
// user-defined, extender and host tables, constants, switching functions and the debug dump.
#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/instance.h"
#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "core/string_heap.h"
#include "core/udf_record.h"
#include "core/variables.h"

using namespace kex;
using namespace kex::core;

namespace {

// Each call gives a fresh instance owned by the returned pointer and freed when the test's pointer
// goes out of scope; tests pass bds.get() wherever the code under test wants the instance.
std::unique_ptr<BDS> newInstance() { return std::make_unique<BDS>(); } // zero-filled

// Value-initialising the row zeroes every field the caller does not set. strncpy copies at most
// sizeof name - 1 bytes, so the last byte keeps the zero and the name stays terminated. nameLength
// counts the whole source string, so a name longer than the field would be cut while its length is
// not.
KexKeywordRow makeRow(uint32_t id, const char* name, uint32_t cls = KEX_KW_FUNCTION) {
    KexKeywordRow row{};
    row.id = id;
    row.cls = cls;
    row.nameLength = static_cast<uint16_t>(std::strlen(name));
    std::strncpy(row.name, name, sizeof row.name - 1);
    return row;
}

// Faults reported by verifyKeywordRows / buildQuickLook, as "caption:name".
std::vector<std::string> gFaults;
// Kept in caption:name order so that each test can compare gFaults with a list of literal strings.
// The vector is shared by all tests, so each test clears it before the call that fills it.
void captureFault(const char* name, const char* caption) {
    gFaults.push_back(std::string(caption) + ":" + name);
}

// ---------------------------------------------------------------------------------------------
// The table itself.

// Every row of the source list with the generated constant that names it.
struct NamedRow {
    int32_t id;
    const char* name;
};
// X-macro over the keyword list: every entry kind, whatever its class, expands to {id, name}, so
// this array has one element per list entry, in list order. The #undefs keep the macros from
// reaching later code.
const NamedRow kNamedRows[] = {
#define KEX_OPERATOR(id, name, cls) {id, name},
#define KEX_FUNCTION(id, name, types, req, opt) {id, name},
#define KEX_OWN_LIST(id, name, cls) {id, name},
#define KEX_INTEGER(id, name, value) {id, name},
#define KEX_FLOAT(id, name, index, value) {id, name},
#define KEX_STRING(id, name, index) {id, name},
#include "core/keyword_list.inc"
#undef KEX_OPERATOR
#undef KEX_FUNCTION
#undef KEX_OWN_LIST
#undef KEX_INTEGER
#undef KEX_FLOAT
#undef KEX_STRING
};

TEST(KeywordTable, RowsAreSortedNumberedAndSized) {
    // ASSERT rather than EXPECT, because the loops below index both keywordRows and kNamedRows up
    // to NKEYTOKENS and would read past a shorter array.
    ASSERT_EQ(NKEYTOKENS, kKeywordRowCount);
    ASSERT_EQ(NKEYTOKENS, static_cast<int32_t>(sizeof kNamedRows / sizeof kNamedRows[0]));
    gFaults.clear();
    // verifyKeywordRows returns how many rows it faulted and reports each one through the
    // callback. A sound table gives 0 and no captured text.
    EXPECT_EQ(verifyKeywordRows(keywordRows, NKEYTOKENS, captureFault), 0);
    // gtest streams the message only when the check fails, so front() is read only when gFaults is
    // not empty.
    EXPECT_TRUE(gFaults.empty()) << gFaults.front();

    size_t longest = 0;
    for (int32_t p = 0; p < NKEYTOKENS; ++p) {
        const KexKeywordRow& row = keywordRows[p];
        SCOPED_TRACE(row.name);
        // A row's id must equal its position, because ids index keywordRows directly
        // (keywordRows[kwCall] and the like).
        EXPECT_EQ(row.id, static_cast<uint32_t>(p));
        EXPECT_EQ(row.nameLength, std::strlen(row.name));
        if (p > 0) {
            // A strictly negative strcmp with the previous row means sorted byte-wise and free of
            // duplicates. Punctuation such as "!" therefore sorts before letters, which is why row
            // 0 is "!".
            EXPECT_LT(std::strcmp(keywordRows[p - 1].name, row.name), 0);
        }
        // Names are stored with no capital letters; lookup still matches them in any case, as the
        // lookup tests show.
        for (const char* c = row.name; *c; ++c) EXPECT_FALSE(*c >= 'A' && *c <= 'Z');
        longest = std::max<size_t>(longest, row.nameLength);
    }
    // The longest stored name bounds how much of the name field a real row uses.
    EXPECT_EQ(longest, 24u); // regquerykeylastwritetime
}

// The generated kw constants must follow list order, so each constant is both the row's position
// and the index that finds its name.
TEST(KeywordTable, GeneratedConstantsEqualRowPositions) {
    for (int32_t p = 0; p < NKEYTOKENS; ++p) {
        SCOPED_TRACE(kNamedRows[p].name);
        EXPECT_EQ(kNamedRows[p].id, p);
        EXPECT_STREQ(keywordRows[kNamedRows[p].id].name, kNamedRows[p].name);
    }
}

// Pins a few ids to fixed positions, so a reordering of the list shows up here as well as in the
// sort check.
TEST(KeywordTable, Anchors) {
    EXPECT_EQ(kwParenClose, 5);
    EXPECT_STREQ(keywordRows[5].name, ")");
    EXPECT_EQ(kwOleObject, 26);
    EXPECT_STREQ(keywordRows[26].name, "?oleobject");
    // The Call frame kind is the identifier of `call`.
    EXPECT_STREQ(keywordRows[kwCall].name, "call");
    EXPECT_STREQ(keywordRows[0].name, "!");
    EXPECT_STREQ(keywordRows[NKEYTOKENS - 1].name, "~");
}

// Rows straight from the list: class, argument types (argument 1 in the lowest 4 bits),
// required | optional << 8, 255 for an own argument list.
struct RowCase {
    // Each row's id, used as the index into keywordRows.
    int32_t id;
    uint32_t cls;
    // Both 32-bit argument-type words in one value: bits 0-31 are argTypes[0] and bits 32-63 are
    // argTypes[1]. Each argument takes 4 bits, argument 1 lowest, so 0x555 gives type 5 to
    // arguments 1 to 3.
    uint64_t types;
    // For functions, required | optional << 8: kwStrInsert's 2 | 3 << 8 = 770 means two required
    // and three optional arguments. For constants the word holds a constant code instead.
    uint32_t signature;
};
// kwRunWithLogon takes nine arguments, but its ninth nibble is 0, so all its types fit in
// argTypes[0] and argTypes[1] stays 0. For kwAtPi, the low five bits (16) select its slot in the
// float-constant table.
const RowCase kRowCases[] = {
    {kwStrSub, KEX_KW_FUNCTION, 0x006, 3},                 // 3+0 600
    {kwArraySwapElements, KEX_KW_FUNCTION, 0x3, 11},        // 11+0 30000000000
    {kwAverage, KEX_KW_FUNCTION, 0, 255},                   // any number
    {kwOleObject, KEX_KW_FUNCTION, 0, 255},
    {kwSetViaPointer, KEX_KW_FUNCTION, 0xF1, 2},            // 2+0 1f
    {kwCall, KEX_KW_FUNCTION, 0x61, 2},                     // 2+0 16
    {kwArrDimension, KEX_KW_FUNCTION, 0, 1 | 4 << 8},       // 1+4
    {kwStrInsert, KEX_KW_FUNCTION, 0x555, 2 | 3 << 8},      // 2+3 55500
    {kwFileDigestGetKey, KEX_KW_FUNCTION, 0x011010, 3 | 3 << 8},
    {kwRunWithLogon, KEX_KW_FUNCTION, 0x077700777, 9},      // 9+0 777007770
    {kwWinPlace, KEX_KW_FUNCTION, 0x70000, 5},              // 5+0 00007
    {kwClipGet, KEX_KW_FUNCTION, 0, 0},                     // 0+0
    {kwBinaryIndexBin, KEX_KW_FUNCTION, 0xF00, 5},          // 5+0 00f00
    {kwDrop, KEX_KW_NAME_FUNC, 0, 255},
    {kwMakePointer, KEX_KW_NAME_FUNC, 0, 255},
    {kwPtrPersistent, KEX_KW_NAME_FUNC, 0, 255},
    {kwBy, KEX_KW_OPERATOR, 0, 0},
    {kwMod, KEX_KW_OPERATOR, 0, 0},
    {kwBar, KEX_KW_OPERATOR, 0, 0},
    {kwMinus, KEX_KW_UNARY_OP, 0, 0},
    {kwLessGreater, KEX_KW_COMPARISON, 0, 0},
    {kwYield, KEX_KW_COMMAND, 0, 0},
    {kwYields, KEX_KW_FUNCTION, 0, 1},
    {kwEndSelect, KEX_KW_STRUCTURE, 0, 0},
    {kwAtPi, KEX_KW_CONSTANT, 0, 0xF0F0F000u | 16},
    {kwAtCrLf, KEX_KW_CONSTANT, 0, 0xFFF0F000u},
    {kwAtTab, KEX_KW_CONSTANT, 0, 0xFFF0F001u},
    {kwAtLf, KEX_KW_CONSTANT, 0, 0xFFF0F003u},
    {kwAtRegMachine, KEX_KW_CONSTANT, 0, 0x80000002u},
    {kwAtHidden, KEX_KW_CONSTANT, 0, 0xFFFFFFFFu},
    {kwAtAboveIcons, KEX_KW_CONSTANT, 0, 1000000001u},
};

// Splits the 64-bit case value into its two halves so that a difference in either argument word is
// reported on its own.
TEST(KeywordTable, RowsCarryTheListedClassTypesAndCounts) {
    for (const RowCase& c : kRowCases) {
        const KexKeywordRow& row = keywordRows[c.id];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.cls, c.cls);
        EXPECT_EQ(row.argTypes[0], static_cast<uint32_t>(c.types));
        EXPECT_EQ(row.argTypes[1], static_cast<uint32_t>(c.types >> 32));
        EXPECT_EQ(row.signature, c.signature);
    }
}

// The doubles are compared exactly, so the table must hold these very literals, not values
// computed at run time.
TEST(KeywordTable, FloatConstants) {
    const std::pair<int32_t, double> cases[] = {
        {kwAtPi, 3.141592653589793},   {kwAtE, 2.718281828459045},
        {kwAtDeg2Rad, 0.017453292519943}, {kwAtAmc, 1.66043e-27},
        {kwAtRad2Deg, 57.29577951308232}, {kwAtLightMtps, 299792500.0},
    };
    for (const auto& c : cases) {
        const KexKeywordRow& row = keywordRows[c.first];
        SCOPED_TRACE(row.name);
        // ASSERT first: only a row whose masked code marks a float constant may have its low five
        // bits read as a float-table index.
        ASSERT_EQ(row.signature & kConstantCodeMask, kFloatConstantCode);
        EXPECT_EQ(floatConstant(row.signature & 31), c.second);
    }
}

// ---------------------------------------------------------------------------------------------
// Row checks and the QuickLook index, on small tables that show each fault.

struct FaultCase {
    // Caption shown by SCOPED_TRACE when a case fails.
    const char* what;
    std::vector<KexKeywordRow> rows;
    // The expected captures, in order, each as "caption:name".
    std::vector<std::string> faults;
};

// Each case is a small table built to trip exactly one check, so the expected list names the
// caption and the row that carries it.
std::vector<FaultCase> faultCases() {
    std::vector<FaultCase> cases;
    // Rows in strictly increasing byte order, with ids equal to positions, raise nothing.
    cases.push_back({"sound", {makeRow(0, "("), makeRow(1, "a"), makeRow(2, "ab")}, {}});
    // The fault is reported on the later row, "a", the one that breaks the order, not on "b".
    cases.push_back({"first characters out of order",
                     {makeRow(0, "("), makeRow(1, "b"), makeRow(2, "a")},
                     {"FSOP782:a"}});
    cases.push_back({"same first character out of order",
                     {makeRow(0, "ab"), makeRow(1, "aa")},
                     {"FSOP782:aa"}});
    // A duplicate fails the same order check, because the second "a" is not greater than the
    // first.
    cases.push_back({"duplicate name", {makeRow(0, "a"), makeRow(1, "a")}, {"FSOP782:a"}});
    // Row 1 carries id 5, so it fails the position check under the other caption.
    cases.push_back({"identifier not the position",
                     {makeRow(0, "a"), makeRow(5, "b")},
                     {"FNP983:b"}});
    // nameLength says 3 while strlen gives 2; the same caption covers wrong lengths.
    KexKeywordRow badLength = makeRow(1, "bc");
    badLength.nameLength = 3;
    cases.push_back({"name length wrong", {makeRow(0, "a"), badLength}, {"FNP983:bc"}});
    KexKeywordRow unterminated = makeRow(1, "b");
    // memset fills every byte of the field, the last included, so the name has no terminating zero
    // at all.
    std::memset(unterminated.name, 'b', sizeof unterminated.name);
    unterminated.nameLength = 34;
    // The expected caption has exactly 34 'b's, matching nameLength, so the reported name stops
    // there instead of running on to look for a zero.
    cases.push_back({"name fills the field without its NUL",
                     {makeRow(0, "a"), unterminated},
                     {"FNP983:" + std::string(34, 'b')}});
    return cases;
}

// The returned count must equal the number of captured faults, one per faulty row in these cases.
TEST(QuickLook, VerifyReportsEachFaultyRow) {
    for (const FaultCase& c : faultCases()) {
        SCOPED_TRACE(c.what);
        gFaults.clear();
        const int32_t n = verifyKeywordRows(c.rows.data(), static_cast<int32_t>(c.rows.size()),
                                            captureFault);
        EXPECT_EQ(n, static_cast<int32_t>(c.faults.size()));
        EXPECT_EQ(gFaults, c.faults);
    }
}

// The index maps each byte value c to the position of the first row whose name starts with c or
// any later byte. The rows for c therefore run from index[c] up to, but not including, index[c +
// 1].
TEST(QuickLook, IndexPointsAtFirstRowOfEachCharacter) {
    const KexKeywordRow rows[] = {makeRow(0, "!"), makeRow(1, "("), makeRow(2, "a"),
                                  makeRow(3, "ab"), makeRow(4, "c")};
    uint32_t index[kQuickLookSize];
    uint32_t copy[kQuickLookSize];
    gFaults.clear();
    buildQuickLook(rows, 5, index, copy, captureFault);
    EXPECT_TRUE(gFaults.empty());
    // Worked through rows "!", "(", "a", "ab", "c": bytes up to '!' point at 0; '"' to '(' point
    // at 1; 'a' points at 2; 'b' and 'c' point at 4; 'd' onward point at 5. Index 128 holds 5, the
    // row count, so it serves as the end of the last range.
    EXPECT_EQ(index[0], 0u);
    EXPECT_EQ(index['!'], 0u);
    EXPECT_EQ(index['"'], 1u);
    EXPECT_EQ(index['('], 1u);
    EXPECT_EQ(index['a'], 2u);
    EXPECT_EQ(index['b'], 4u); // no row starts with b: rows of 'a' end here
    EXPECT_EQ(index['c'], 4u);
    EXPECT_EQ(index['d'], 5u);
    EXPECT_EQ(index[128], 5u);
    EXPECT_EQ(std::memcmp(index, copy, sizeof index), 0);

    // Building goes on past a faulty row.
    const KexKeywordRow bad[] = {makeRow(0, "b"), makeRow(7, "a")};
    gFaults.clear();
    buildQuickLook(bad, 2, index, copy, captureFault);
    EXPECT_EQ(gFaults, (std::vector<std::string>{"FSOP782:a", "FNP983:a"}));
    EXPECT_EQ(index[128], 2u);
}

// ---------------------------------------------------------------------------------------------
// Lookup.

struct LookupCase {
    // Text handed to lookup; only a prefix of it may be the keyword.
    const char* text;
    LookupMode mode;
    // Expected id, or -1 when nothing is found.
    int32_t expected;
};

// Short aliases so the case tables stay one case per line.
const LookupMode N = LookupMode::Name;
const LookupMode O = LookupMode::Operator;

// In name mode a keyword must end where a word ends: '*', ':', '(' or a space ends the word, while
// letters, digits, '_' and '@' continue it, so "@pix", "strlen2" and "IF@" find nothing. In
// operator mode the longest operator at the start wins: "<>b" gives <> but "< >b" only <. A word
// directly followed by '.' is taken as an object reference before the table is searched.
const LookupCase kLookupCases[] = {
    // Constants: any case, whole word only.
    {"@PI", N, kwAtPi},
    {"@pi", N, kwAtPi},
    {"@Pi*2", N, kwAtPi},
    {"@pix", N, -1},
    {"@pi_", N, -1},
    {"@crlf", N, kwAtCrLf},
    {"@cr:@lf", N, kwAtCr},
    // A name and a longer name that starts like it.
    {"strlen(a)", N, kwStrLen},
    {"StrLen (a)", N, kwStrLen},
    {"strlenwild(a)", N, kwStrLenWild},
    {"strlenx(a)", N, -1},
    {"strlen2", N, -1},
    {"if x", N, kwIf},
    {"IF@", N, -1},
    {"end", N, kwEnd},
    {"endif", N, kwEndIf},
    {"by 2", N, kwBy},
    {"mod 3", N, kwMod},
    {"varx", N, -1},
    // Operators: longest prefix, no whole-word rule.
    {"<>b", O, kwLessGreater},
    {"< >b", O, kwLess},
    {"<=1", O, kwLessEqual},
    {"<<1", O, kwShiftLeft},
    {"<1", O, kwLess},
    {"**-1", O, kwPower},
    {"*p", O, kwStar},
    {"&&b", O, kwLogicalAnd},
    {"&b", O, kwAmpersand},
    {"||", O, kwLogicalOr},
    {"|x", O, kwBar},
    {"!=", O, kwNotEqual},
    {"==", O, kwEqual},
    {"=a", O, kwAssign},
    {"::", O, kwDoubleColon},
    {"[1]", O, kwBracketOpen},
    {"~x", O, kwTilde},
    {"?oleobject", O, kwOleObject},
    {"\"text\"", O, -1},
    {"#", O, -1},
    {"", O, -1},
    {"", N, -1},
    // Object references decided before the table.
    {"obj.Name", N, kwOleObject},
    {"strlen.x", N, kwOleObject},
    {"_o.x", N, kwOleObject},
    {"@o.x", N, kwOleObject},
    {"o@x.y", N, -1},
    {"obj .x", N, -1},
    {"obj[1].x", N, -1}, // no variable of that name
};

// One shared instance serves every case, so a lookup must not leave state behind that changes a
// later case.
TEST(KeywordLookup, NameAndOperatorMode) {
    auto bds = newInstance();
    for (const LookupCase& c : kLookupCases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lookupKeyword(bds.get(), c.text, c.mode), c.expected);
    }
    // A null text is treated as nothing found, not as an empty word.
    EXPECT_EQ(lookupKeyword(bds.get(), nullptr, N), -1);
}

// A word of 30 characters followed by ".x" is an object reference; at 31 characters it is not, and
// the longer word yields -1 instead.
TEST(KeywordLookup, ObjectReferenceWordOfAtMostThirtyCharacters) {
    auto bds = newInstance();
    const std::string word30(30, 'w');
    EXPECT_EQ(lookupKeyword(bds.get(), (word30 + ".x").c_str(), N), kwOleObject);
    EXPECT_EQ(lookupKeyword(bds.get(), (word30 + "w.x").c_str(), N), -1);
    // A keyword that starts a long dotted word is not found either (whole-word rule).
    EXPECT_EQ(lookupKeyword(bds.get(), ("if" + word30 + ".x").c_str(), N), -1);
}

// Tables of user-defined functions, extender and host functions for one instance.
class OtherTables : public ::testing::Test {
protected:
    // The instance gets three user functions, four extender rows (nNextExtEntry = 4 says how many
    // are filled) and a host table whose third row has an empty name.
    void SetUp() override {
        bds = newInstance();
        addUdf("myfunc", 1);
        addUdf("myfunction", 2);
        addUdf("strlen", 1); // a built-in name: the built-in row wins
        // extenderRows is a global table, not part of the instance, so TearDown must clear it for
        // later tests.
        extenderRows[0] = makeRow(0, "extfn");
        extenderRows[1] = makeRow(1, "extfnlong");
        extenderRows[2] = makeRow(2, "broken");
        extenderRows[2].nameLength = 200; // a bad row from outside is skipped, not followed
        // Same name as row 0. Lookup keeps the first of equally long matches, so this row is never
        // found by name.
        extenderRows[3] = makeRow(3, "extfn"); // a second extender's function of the same name
        bds->nNextExtEntry = 4;
        host = {makeRow(0, "hostout"), makeRow(1, "hostin"), makeRow(2, "")};
        // The instance keeps only a pointer into host, so the vector must live as long as bds,
        // which holds as both are fixture members.
        bds->hostTable = host.data();
    }
    // Zeroes the shared extender rows, so tests that run later see an empty extender table.
    void TearDown() override {
        for (int i = 0; i < 4; ++i) extenderRows[i] = KexKeywordRow{};
    }
    // The record is owned by udfs; the instance holds only the raw pointer in its next free slot.
    // strcpy assumes the name fits the record's name field.
    void addUdf(const char* name, uint16_t params) {
        auto rec = std::make_unique<UdfRecord>();
        rec->paramCount = params;
        rec->nameLength = static_cast<uint16_t>(std::strlen(name));
        std::strcpy(rec->name, name);
        bds->udfs[bds->udfCount++] = rec.get();
        udfs.push_back(std::move(rec));
    }

    std::unique_ptr<BDS> bds;
    std::vector<std::unique_ptr<UdfRecord>> udfs;
    std::vector<KexKeywordRow> host;
};

// Ids encode the table and the position in it: user functions at KEX_UDFSTART + index, extender
// rows at KEX_ADDONSTART + index, host rows at KEX_PARENTSTART + index. The built-in table is
// searched first, so the user "strlen" at index 2 never wins.
TEST_F(OtherTables, LookupOrderAndLongestMatch) {
    const LookupCase cases[] = {
        {"MyFunc(1)", N, KEX_UDFSTART + 0},
        {"myfunction(1, 2)", N, KEX_UDFSTART + 1},
        {"myfuncs(1)", N, -1},
        {"strlen(x)", N, kwStrLen},
        {"extfn()", N, KEX_ADDONSTART + 0}, // the first of equally long names
        {"EXTFN", N, KEX_ADDONSTART + 0},
        {"ExtFnLong()", N, KEX_ADDONSTART + 1},
        {"broken()", N, -1},
        {"hostin(1)", N, KEX_PARENTSTART + 1},
        {"hostout", N, KEX_PARENTSTART + 0},
        {"hostin", O, -1}, // the host table is consulted for names only
        {"extfn", O, KEX_ADDONSTART + 0},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lookupKeyword(bds.get(), c.text, c.mode), c.expected);
    }
}

// itemLength returns the name length of the row or record an id refers to, and 0 for any id that
// refers to nothing: user function 3 (only three exist), extender row 4 (past nNextExtEntry), host
// row 2 (empty name), NKEYTOKENS, -1 and 65535.
TEST_F(OtherTables, ItemLengthAndRowById) {
    const std::pair<int32_t, uint16_t> lengths[] = {
        {kwStrLen, 6},         {kwLessGreater, 2},          {kwAtCrLf, 5},
        {KEX_UDFSTART + 1, 10}, {KEX_UDFSTART + 3, 0},       {KEX_ADDONSTART + 1, 9},
        {KEX_ADDONSTART + 4, 0}, {KEX_PARENTSTART + 1, 6},   {KEX_PARENTSTART + 2, 0},
        {NKEYTOKENS, 0},        {-1, 0},                     {65535, 0},
    };
    for (const auto& c : lengths) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(itemLength(bds.get(), c.first), c.second);
    }
    EXPECT_EQ(rowForId(bds.get(), kwCall), &keywordRows[kwCall]);
    EXPECT_EQ(rowForId(bds.get(), KEX_PARENTSTART), &host[0]);
    EXPECT_EQ(rowForId(bds.get(), KEX_PARENTSTART + 2), nullptr);
    // rowForId still returns the "broken" row, though lookup never matches it by name.
    EXPECT_EQ(rowForId(bds.get(), KEX_ADDONSTART + 2), &extenderRows[2]);
    // User functions live in records, not rows, so their ids have no row.
    EXPECT_EQ(rowForId(bds.get(), KEX_UDFSTART), nullptr);

    // With no host table, host ids resolve to null. With a count past the table's end, lookup must
    // stay inside the table and simply find nothing.
    bds->hostTable = nullptr;
    bds->nNextExtEntry = 100000; // out of range: clamped to the table
    EXPECT_EQ(rowForId(bds.get(), KEX_PARENTSTART), nullptr);
    EXPECT_EQ(lookupKeyword(bds.get(), "hostin(", N), -1);
    EXPECT_EQ(lookupKeyword(bds.get(), "zzunknown", N), -1);
}

// ---------------------------------------------------------------------------------------------
// With a string heap and a variable table: object references through arrays and pointers,
// and constants as values.

class WithVariables : public ::testing::Test {
protected:
    // 64 KiB is ample for the strings and pointers these tests make;
    // StringConstantOnAFullHeapIs3096 rebuilds the heap smaller.
    void SetUp() override { setUpHeap(1u << 16); }
    // The variables hold only byte copies of the VARIANTs, so the fixture destroys the arrays it
    // created and then frees the heap memory.
    void TearDown() override {
        for (SAFEARRAY* a : safeArrays_) SafeArrayDestroy(a);
        std::free(heap_);
    }
    // The instance is set up with no function running, a zeroed heap of the given size, and a
    // table of 50 variables; both the table's pointer and its handle are given the same vector.
    void setUpHeap(uint32_t size) {
        bds = newInstance();
        bds->runningFunction = kNoFunction;
        heap_ = static_cast<uint8_t*>(std::calloc(1, size));
        ASSERT_TRUE(heapFormat(bds.get(), heap_, size));
        table_.assign(50, KexVariable{});
        ASSERT_TRUE(varsAttach(bds.get(), table_.data(), table_.data(), 50)); // any handle
    }
    // Creates the variable and then overwrites its flags directly, so a test can give it any kind
    // without giving it a value.
    uint16_t variable(const char* name, uint32_t flags) {
        const uint16_t slot = varCreate(bds.get(), name);
        EXPECT_NE(slot, kNoSlot);
        bds->vars[slot].flags = flags;
        return slot;
    }
    // A variable holding an automation array of three integers.
    void variantArray(const char* name) {
        SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, 3);
        ASSERT_NE(a, nullptr);
        safeArrays_.push_back(a);
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I4;
        v.parray = a;
        const uint16_t slot = variable(name, KEX_VF_VARIANT);
        std::memcpy(bds->vars[slot].variant, &v, sizeof v);
    }
    // makePointer writes the pointer text for the target's slot into the buffer; storing that text
    // in name makes name a pointer to target.
    void pointerTo(const char* name, const char* target) {
        char pointer[kPointerSize];
        ASSERT_TRUE(makePointer(bds.get(), varLookup(bds.get(), target), pointer, sizeof pointer));
        ASSERT_TRUE(varSetText(bds.get(), name, pointer));
    }

    std::unique_ptr<BDS> bds;
    uint8_t* heap_ = nullptr;
    std::vector<KexVariable> table_;
    std::vector<SAFEARRAY*> safeArrays_;
};

TEST_F(WithVariables, SubscriptedObjectReferences) {
    variable("arr", KEX_VF_ARRAY);
    variable("n", KEX_VF_INT);
    variantArray("va");
    pointerTo("p", "arr");
    pointerTo("q", "n");
    // Text in the form of a pointer that does not resolve to a usable target.
    ASSERT_TRUE(varSetText(bds.get(), "bad", "#VAR$PTR#00ZZ"));
    // A text naming a variable is not a pointer, so s[1].x is not an object reference (the s case
    // below).
    ASSERT_TRUE(varSetText(bds.get(), "s", "arr"));
    // Every lookup below must leave the active frame and the error code as they were, even one
    // that reads through a pointer or fails to.
    const uint16_t frame = bds->activeFrame;

    const LookupCase cases[] = {
        {"arr[1].x", N, kwOleObject},
        {"ARR[1, 2].x", N, kwOleObject},
        {"arr[a[1]].x", N, kwOleObject},      // nested brackets
        {"arr[\"]\"].x", N, kwOleObject},     // a bracket inside quotes does not count
        {"arr['[`'].x", N, kwOleObject},
        {"arr[`]`][2].x", N, -1},             // only one subscript list before the dot
        {"arr[1] .x", N, -1},
        {"arr[1]", N, -1},
        {"arr[1.x", N, -1},                   // never closed
        {"va[0].x", N, kwOleObject},          // automation array
        {"p[1].x", N, kwOleObject},           // pointer to an array
        {"q[1].x", N, -1},                    // pointer to an integer
        {"bad[1].x", N, -1},                  // not a usable pointer: no error either
        {"s[1].x", N, -1},
        {"n[1].x", N, -1},
        {"nosuch[1].x", N, -1},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(lookupKeyword(bds.get(), c.text, c.mode), c.expected);
        EXPECT_EQ(bds->err.code, 0);
        EXPECT_EQ(bds->activeFrame, frame);
    }
}

// String constants are allocated on the instance's heap, so each value is released after its
// checks. Integer constants take their signature as a signed 32-bit value: 0x80000002 is
// 2147483650, minus 2^32 gives -2147483646, and 0xFFFFFFFF gives -1.
TEST_F(WithVariables, ConstantsBecomeValues) {
    struct Case {
        int32_t id;
        uint32_t flags;
        int32_t integer;
        double real;
        const char* text;
    };
    const Case cases[] = {
        {kwAtPi, KEX_VF_FLOAT, 0, 3.141592653589793, nullptr},
        {kwAtGravitation, KEX_VF_FLOAT, 0, 6.67e-11, nullptr},
        {kwAtRegMachine, KEX_VF_INT, -2147483646, 0, nullptr},
        {kwAtHidden, KEX_VF_INT, -1, 0, nullptr},
        {kwAtWholeSection, KEX_VF_INT, 692837, 0, nullptr},
        {kwAtCrLf, KEX_VF_STRING, 0, 0, "\r\n"},
        {kwAtTab, KEX_VF_STRING, 0, 0, "\t"},
        {kwAtCr, KEX_VF_STRING, 0, 0, "\r"},
        {kwAtLf, KEX_VF_STRING, 0, 0, "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(keywordRows[c.id].name);
        Value v{};
        ASSERT_TRUE(materializeConstant(bds.get(), &keywordRows[c.id], &v));
        EXPECT_EQ(v.flags, c.flags);
        if (c.flags == KEX_VF_INT) {
            EXPECT_EQ(v.ival, c.integer);
        } else if (c.flags == KEX_VF_FLOAT) {
            EXPECT_EQ(v.fval, c.real);
        }
        if (c.text != nullptr) {
            ASSERT_NE(v.str, 0u);
            EXPECT_STREQ(heapText(bds.get(), v.str), c.text);
        }
        valueRelease(bds.get(), &v);
    }
    Value v{};
    // A null row fails and sets error 3046 on the instance.
    EXPECT_FALSE(materializeConstant(bds.get(), nullptr, &v));
    EXPECT_EQ(bds->err.code, 3046);
}

// A 256-byte heap is filled with one-character strings until allocation returns 0. The error code
// that filling leaves behind is cleared so that only the constant's own error is checked.
TEST_F(WithVariables, StringConstantOnAFullHeapIs3096) {
    std::free(heap_);
    setUpHeap(256);
    while (heapNewString(bds.get(), "x") != 0) {
    }
    bds->err.code = 0;
    Value v{};
    EXPECT_FALSE(materializeConstant(bds.get(), &keywordRows[kwAtCrLf], &v));
    EXPECT_EQ(bds->err.code, 3096);
    bds->err.code = 0;
    // A float constant takes its value from the float table and allocates nothing, so it still
    // succeeds on the full heap.
    EXPECT_TRUE(materializeConstant(bds.get(), &keywordRows[kwAtPi], &v)); // needs no heap
}

// ---------------------------------------------------------------------------------------------
// Switching functions off and on.

TEST(SwitchFunctions, FoundAndNotFound) {
    struct Case {
        const char* names;
        char separator;
        // Zero switches the names off; any other value (1, 5) switches them on.
        int32_t on;
        // 1 when every name was found, 0 when any name was not.
        int32_t result;
        std::vector<int32_t> off; // rows switched off afterwards
    };
    const Case cases[] = {
        {"strlen|strsub", '|', 0, 1, {kwStrLen, kwStrSub}},
        {"strlen|strsub", '|', 1, 1, {}},
        {"strlen,nosuchfunction", ',', 0, 0, {kwStrLen}}, // found ones switched anyway
        {"strlen", ',', 5, 1, {}},
        {"StrLen", ',', 0, 0, {}},      // names are matched exactly, in lower case
        {"strle", ',', 0, 0, {}},
        {"if|@pi|+", '|', 0, 0, {}},    // not functions
        {"drop|", '|', 0, 1, {kwDrop}}, // empty items are skipped
        {"drop", '|', 1, 1, {}},
        {"", '|', 0, 1, {}},
    };
    // keywordRows is shared global state. After each case the three names that any case touches
    // are switched back on, so every case, and every later test, starts from a table with nothing
    // disabled.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names);
        EXPECT_EQ(switchFunctions(c.names, c.separator, c.on), c.result);
        // Scans the whole table so that a call switching off any row it was not given also fails.
        for (int32_t p = 0; p < NKEYTOKENS; ++p) {
            const bool expectOff =
                std::find(c.off.begin(), c.off.end(), p) != c.off.end();
            EXPECT_EQ((keywordRows[p].cls & KEX_KW_DISABLED) != 0, expectOff)
                << keywordRows[p].name;
        }
        switchFunctions("strlen|strsub|drop", '|', 1);
    }
    // A null list finds nothing and returns 0.
    EXPECT_EQ(switchFunctions(nullptr, '|', 0), 0);
    // A switched-off function is still found, and its class still reads as a function.
    ASSERT_EQ(switchFunctions("strsub", '|', 0), 1);
    auto bds = newInstance();
    EXPECT_EQ(lookupKeyword(bds.get(), "strsub(", N), kwStrSub);
    EXPECT_EQ(rowClass(&keywordRows[kwStrSub]), static_cast<uint32_t>(KEX_KW_FUNCTION));
    switchFunctions("strsub", '|', 1);
}

// ---------------------------------------------------------------------------------------------
// Keyword-lookup debug dump.

std::string gDump;
int gDumpCalls = 0;
// Keeps only the latest dump and counts the calls, so a test can tell "not written" from "written
// with empty text".
void captureDump(BDS*, const char* text, uint32_t length) {
    gDump.assign(text, length);
    ++gDumpCalls;
}

// setDebugFileWriter sets process-wide state, so the test clears it again at the end.
TEST(KeywordDump, WrittenForEveryLookupWhileEnabled) {
    auto bds = newInstance();
    lookupKeyword(bds.get(), "x", N); // the index exists from here on
    setDebugFileWriter(captureDump);
    gDumpCalls = 0;

    lookupKeyword(bds.get(), "strlen(a)", N); // option off: nothing
    EXPECT_EQ(gDumpCalls, 0);

    // The writer (the trace) decides where the dump goes.
    bds->debugOptions = kDebugKeywordLookup;
    // These two values are set only so that they appear, unchanged, in the dump below.
    bds->nNextExtEntry = 2;
    bds->tok.delim_type = 65535;
    EXPECT_EQ(lookupKeyword(bds.get(), "strlen(a)", N), kwStrLen);
    EXPECT_EQ(gDumpCalls, 1);
    // The program line is the looked-up text followed by one space and CRLF.
    const std::string expected =
        "\r\n------- Begin keyword lookup debug dump -------\r\n"
        "QuickLook structure is okay.\r\n"
        "VARNAMESIZE:          30\r\n"
        "PARENTSTART:          1000\r\n"
        "UDFSTART:             4000\r\n"
        "ADDONSTART:           10000\r\n"
        "NKEYTOKENS:           " + std::to_string(NKEYTOKENS) + "\r\n"
        "lpBDS->nNextExtEntry: 2\r\n"
        "lpBDS->delim_type:    65535\r\n"
        "lpBDS->prog:          strlen(a) \r\n"
        "-------- End keyword lookup debug dump --------\r\n";
    EXPECT_EQ(gDump, expected);

    // A full-length line is cut to the buffer, never written past it.
    const std::string longLine(2048, 'q');
    char small[64];
    // Into a 64-byte buffer the dump is cut to 63 characters plus the terminating zero, and the
    // returned count is what was written.
    const uint32_t n = formatKeywordDump(bds.get(), longLine.c_str(), small, sizeof small);
    EXPECT_EQ(n, sizeof small - 1);
    EXPECT_EQ(std::strlen(small), sizeof small - 1);
    // Through lookup itself, the 2048-character line appears in full in the dump.
    lookupKeyword(bds.get(), longLine.c_str(), N);
    EXPECT_NE(gDump.find(longLine + " \r\n"), std::string::npos);

    setDebugFileWriter(nullptr);
}

} // namespace

namespace kex::test {
namespace {

// Every row that is a whole word is found by its name in any case, as a whole word only, in
// name mode, whatever follows it; a longer word never finds it.
TEST(KeywordWords, EveryWordRowIsFoundAsAWholeWordOnly) {
    // The instance is a zeroed block of BDS size, not a constructed object; the lookups below rely
    // on nothing but those zeros.
    std::vector<uint8_t> memory(sizeof(BDS), 0);
    BDS* bds = reinterpret_cast<BDS*>(memory.data());
    for (int32_t id = 0; id < core::NKEYTOKENS; ++id) {
        const std::string name = core::keywordRows[id].name;
        // Only rows that begin with a letter, '@' or '_' are words; operator rows are left to the
        // operator tests.
        if (name.empty() || !(std::isalpha(static_cast<unsigned char>(name[0])) ||
                              name[0] == '@' || name[0] == '_'))
            continue;
        SCOPED_TRACE(name);
        std::string upper = name;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Name followed by '(' : the lower-case stored name is found.
        EXPECT_EQ(core::lookupKeyword(bds, (name + "(").c_str(), core::LookupMode::Name), id);
        // The upper-cased name followed by a space is found too.
        EXPECT_EQ(core::lookupKeyword(bds, (upper + " x").c_str(), core::LookupMode::Name), id);
        // Found with nothing after it: the end of the text also ends the word.
        EXPECT_EQ(core::lookupKeyword(bds, name.c_str(), core::LookupMode::Name), id);
        // Adding "_9" makes a longer word, which must never resolve to this row.
        EXPECT_NE(core::lookupKeyword(bds, (name + "_9").c_str(), core::LookupMode::Name), id);
    }
}

} // namespace
} // namespace kex::test
