// tests/unit/automation_test.cpp - the automation bridge's tables and conversions: failure
// codes to messages, variant type names both ways, moniker names, and the text forms of
// automation values (dates, floats, currency) and typed values made from text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "automation/com_api.h"
#include "automation/com_errors.h"
#include "automation/objects.h"
#include "automation/variant_convert.h"
#include "value_fixture.h"

namespace kex::automation {
namespace {

// Each row pairs a failure code with the message number messageForFailure must return. Several
// codes share message 1298, including 0x80020002, 0x80020012, 0x80004005 and 0, so the table also
// pins which codes end up on that shared message.
TEST(AutomationFailures, CodesMapToTheirMessages) {
    static const struct {
        uint32_t code;
        uint16_t message;
    } cases[] = {
        {0x80020001u, 1254}, {0x80020002u, 1298}, {0x80020003u, 1255}, {0x80020005u, 1257},
        {0x80020009u, 1261}, {0x80020011u, 1269}, {0x80020012u, 1298}, {0x80028016u, 1275},
        {0x80028018u, 1277}, {0x80028019u, 1278}, {0x8002801Cu, 1281}, {0x8002801Du, 1282},
        {0x80028027u, 1286}, {0x8002802Cu, 1291}, {0x8002802Fu, 1293}, {0x800288BDu, 1294},
        {0x80028CA0u, 1292}, {0x80028CA2u, 1270}, {0x80028CA3u, 1272}, {0x80029C4Au, 1297},
        {0x800401F3u, 1727}, {0x80040201u, 1755}, {0x80040202u, 1754}, {0x80070005u, 1728},
        {0x8007000Eu, 1513}, {0x80070057u, 1570}, {0x80004005u, 1298}, {0u, 1298},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(messageForFailure(static_cast<HRESULT>(c.code)), c.message);
    }
}

// A name is found regardless of case, with or without the "vt_" prefix: "vt_i4" and "I4" both give
// 3. A bare "VT" or "VT_", "I8" and the empty name give -1. The exported parse reports category 0
// for names it does not export even when variantTypeOfName knows them, as with "bstr" and "R8".
TEST(AutomationTypes, NamesAcceptedWhereAScriptNamesAType) {
    static const struct {
        const char* name;
        int32_t type;
        int32_t category; // of the exported parse
    } cases[] = {
        {"vt_i4", 3, 1},   {"I4", 3, 1},      {"VT", -1, 0},      {"VT_", -1, 0},
        {"vt_ui4", 19, 1}, {"BOOL", 11, 1},   {"bstr", 8, 0},     {"Array", 0x2000, 0},
        {"CY", 6, 2},      {"VT_DATE", 7, 2}, {"decimal", 14, 2}, {"NULL", 1, 2},
        {"R8", 5, 0},      {"dispatch", 9, 0}, {"I8", -1, 0},     {"", -1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(variantTypeOfName(c.name), c.type);
        // Seeded with 99 so the check shows that variantTypeForExport writes the category on every
        // path, including names it rejects.
        int32_t category = 99;
        const int32_t exported = variantTypeForExport(c.name, &category);
        EXPECT_EQ(category, c.category);
        // With category 0 the export gives -1 whatever the type is; for example "bstr" has type 8
        // but exports -1.
        EXPECT_EQ(exported, c.category ? c.type : -1);
    }
}

// Flag names come before the base type, joined by '|'. Each part carries "VT_" unless bare is set,
// so 0x6011 gives "VT_BYREF|VT_ARRAY|VT_UI1" or "BYREF|ARRAY|UI1". Type 15 has no name and reads
// "<unknown>", while 0xFFF, 0x8000 and 0xFFFF have whole names of their own.
TEST(AutomationTypes, NamesProducedForAValue) {
    static const struct {
        uint32_t type;
        bool bare;
        const char* name;
    } cases[] = {
        {0, false, "VT_EMPTY"},
        {3, false, "VT_I4"},
        {0x200C, false, "VT_ARRAY|VT_VARIANT"},
        {0x200C, true, "ARRAY|VARIANT"},
        {0x4000, false, "VT_BYREF|VT_DISPATCH"},
        {0x4008, false, "VT_BYREF|VT_BSTR"},
        {0x6011, false, "VT_BYREF|VT_ARRAY|VT_UI1"},
        {0x6011, true, "BYREF|ARRAY|UI1"},
        {0x1003, false, "VT_VECTOR|VT_I4"},
        {15, false, "<unknown>"},
        {36, false, "VT_RECORD"},
        {72, false, "VT_CLSID"},
        {0xFFF, false, "VT_BSTR_BLOB"},
        {0x8000, false, "VT_RESERVED"},
        {0xFFFF, false, "VT_ILLEGAL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        char name[64];
        variantTypeName(c.type, c.bare, name, sizeof name);
        EXPECT_STREQ(name, c.name);
    }
}

// A scheme ending in ':' counts as a moniker, matched without regard to case, whether it stands
// alone or is followed by "//". Text after the colon without the slashes, a dotted program name
// and an empty name do not count.
TEST(AutomationNames, MonikerStyleNames) {
    static const struct {
        const char16_t* name;
        bool moniker;
    } cases[] = {
        {u"LDAP:", true},          {u"ldap:", true},
        {u"winmgmts:", true},      {u"WinNT:", true},
        {u"LDAP://server/o=x", true}, {u"http://host/doc.xml", true},
        {u"LDAP:CN=x,DC=y", false}, {u"Word.Application", false},
        {u"winmgmts:\\\\.\\root", false}, {u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        EXPECT_EQ(isMonikerName(c.name), c.moniker);
    }
}

// Text forms need the string heap and the automation library.
class AutomationText : public test::CoreInstance {
protected:
    // variantText stores the text on the string heap and returns its offset. A zero offset is
    // treated as failure and turned into "<error N>" from bds->err, so a failed conversion shows
    // up in the string comparison.
    std::string textOf(const VARIANT& v) {
        const uint32_t offset = variantText(bds, &v, false);
        return offset ? core::heapText(bds, offset) : std::string("<error ") +
                                                          std::to_string(bds->err.code) + ">";
    }
    // The text a value of type `type` made from `text` reads as, or "<error N>".
    std::string typed(const char16_t* text, VARTYPE type) {
        VariantHolder made;
        // Cleared first so that a code left by an earlier call cannot appear in this call's error
        // text.
        bds->err.code = 0;
        if (!textToTypedVariant(bds, text, type, &made.v))
            return "<error " + std::to_string(bds->err.code) + ">";
        // The leading number is the variant type the conversion chose, so "8 abc" below means the
        // text stayed a string.
        return std::to_string(made.v.vt) + " " + textOf(made.v);
    }
};

// One VARIANT is reused by switching vt and the matching field. An initialised, empty variant
// reads as empty text, and whole floats keep ".0". A date reads as
// year:month:day:hour:minute:second, and a date beyond the calendar reads as all zeros.
TEST_F(AutomationText, FloatsDatesAndEmptyValues) {
    ASSERT_NE(comApi(), nullptr);
    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(textOf(v), "");
    v.vt = VT_R8;
    v.dblVal = 3.0;
    EXPECT_EQ(textOf(v), "3.0");
    v.dblVal = 2.5;
    EXPECT_EQ(textOf(v), "2.5");
    v.vt = VT_R4;
    v.fltVal = -7.0f;
    EXPECT_EQ(textOf(v), "-7.0");
    v.vt = VT_DATE;
    // SYSTEMTIME fields run year, month, day of week, day, hour, minute, second, milliseconds, so
    // this is 1 January 2000 at 13:05:09.
    SYSTEMTIME st{2000, 1, 6, 1, 13, 5, 9, 0};
    SystemTimeToVariantTime(&st, &v.date);
    EXPECT_EQ(textOf(v), "2000:01:01:13:05:09");
    v.date = 1e12; // far beyond the calendar
    EXPECT_EQ(textOf(v), "0000:00:00:00:00:00");
    v.vt = VT_I4;
    v.lVal = -12;
    EXPECT_EQ(textOf(v), "-12");
}

// Currency and decimal requests fail only when the "#CURRENCY:" or "#DECIMAL:" marker carries a
// bad value. Plain text that does not fit the currency or date type stays a string, type 8. Text
// that is not a number fails an integer request with 1257.
TEST_F(AutomationText, TypedValuesFromText) {
    ASSERT_NE(comApi(), nullptr);
    EXPECT_EQ(typed(u"#CURRENCY:abc", VT_CY), "<error 1648>");
    EXPECT_EQ(typed(u"abc", VT_CY), "8 abc"); // stays a string
    EXPECT_EQ(typed(u"#DECIMAL:x1", VT_DECIMAL), "<error 1649>");
    EXPECT_EQ(typed(u"2000:01:01:13:05:09", VT_DATE), "7 2000:01:01:13:05:09");
    EXPECT_EQ(typed(u"no date", VT_DATE), "8 no date");
    EXPECT_EQ(typed(u"42", VT_I2), "2 42");
    EXPECT_EQ(typed(u"forty", VT_I4), "<error 1257>");
    EXPECT_EQ(typed(u"", VT_BSTR), "8 ");
    VariantHolder bytes;
    ASSERT_TRUE(textToTypedVariant(bds, u"", VT_ARRAY | VT_VARIANT, &bytes.v));
    EXPECT_EQ(bytes.v.vt, VT_ARRAY | VT_UI1);
    LONG high = -1;
    // high starts at -1, so a call that leaves it unwritten cannot match the expected bound 0.
    SafeArrayGetUBound(bytes.v.parray, 1, &high);
    EXPECT_EQ(high, 0); // one byte for the empty string
}

} // namespace
} // namespace kex::automation
