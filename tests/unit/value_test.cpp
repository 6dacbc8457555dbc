// tests/unit/value_test.cpp - value records: the conversions between integer, float, string
// and wide string with their strict and lenient rules, copying and releasing, the variant
// hooks, the decimals setting, and the comparison of two values of any kinds.
#include <cmath>

#include "core/arrays.h"
#include "core/number_text.h"
#include "core/variant_bridge.h"
#include "value_fixture.h"

using namespace kex;
using namespace kex::core;

namespace {

// Exercises the core value record through a fixture whose bds instance holds the error slot and
// the decimals setting, and whose text, wide, number and integer helpers build values. The
// conversion tests feed tables of inputs through toInteger, toFloat, toText or toWide, then check
// the result, the kind flags left set and the error code. Most tests end with heapEmpty to show
// that releases, copies and failed conversions returned every string they took. The later tests
// cover copy ownership, the variant hooks installed with setVariantHooks, and compareValues, which
// replaces its left operand with an integer 0 or 1.
class Values : public kex::test::CoreInstance {};

TEST_F(Values, StringToIntegerAcceptsOnlyBlanksSignAndDigits) {
    // A leading blank is accepted, but a tab, a trailing blank, a doubled sign or a point is not.
    // 4294967297 is 2^32 + 1, so a 32-bit accumulation of its digits leaves 1, and that case
    // succeeds with value 1.
    static const struct {
        const char* text;
        bool ok;
        int32_t value;
    } cases[] = {
        {"42", true, 42},       {"  42", true, 42},     {"-7", true, -7},
        {"+8", true, 8},        {"42 ", false, 0},      {"+-4", false, 0},
        {"- 8", false, 0},      {"\t5", false, 0},      {"", false, 0},
        {"  ", false, 0},       {"abc", false, 0},      {"12abc", false, 0},
        {"1.0", false, 0},      {"4294967297", true, 1}, // accumulated with wrap-around
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        // Each text is parsed under both settings, and every row expects the same outcome from
        // both.
        for (bool lenient : {false, true}) {
            Value v = text(c.text);
            EXPECT_EQ(toInteger(bds, &v, lenient), c.ok);
            if (c.ok) {
                EXPECT_EQ(v.ival, c.value);
                EXPECT_EQ(v.flags, KEX_VF_STRING | KEX_VF_INT); // the string stays
            }
            // A string that fails to parse is only refused and leaves no error code.
            EXPECT_EQ(bds->err.code, 0);
            valueRelease(bds, &v);
        }
    }
    // The wide input has the same leading blanks; after conversion textOf reads a single-byte
    // string, so the record now carries narrow text as well.
    Value w = wide(u"  42");
    ASSERT_TRUE(toInteger(bds, &w, false));
    EXPECT_EQ(w.ival, 42);
    EXPECT_EQ(textOf(w), "  42"); // made single-byte on the way
    valueRelease(bds, &w);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(Values, FloatToIntegerRoundsHalfAwayFromZeroOnlyWhenLenient) {
    // Lenient conversion accepts magnitudes up to 2147483645 and refuses 2147483646 of either
    // sign, 1e300 and NaN. Worked rounding: 2.5 gives 3, -2.5 gives -3, 2.4999 gives 2 and -0.4
    // gives 0.
    static const struct {
        double value;
        bool ok;
        int32_t result;
    } cases[] = {
        {2.5, true, 3},           {-2.5, true, -3},          {2.4999, true, 2},
        {-0.4, true, 0},          {2147483645.0, true, 2147483645},
        {2147483646.0, false, 0}, {-2147483645.0, true, -2147483645},
        {-2147483646.0, false, 0}, {1e300, false, 0},         {std::nan(""), false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        Value strict = number(c.value);
        // A float is refused by the strict form whatever its value, even 2.5.
        EXPECT_FALSE(toInteger(bds, &strict, false));
        Value v = number(c.value);
        ASSERT_EQ(toInteger(bds, &v, true), c.ok);
        if (c.ok) {
            EXPECT_EQ(v.ival, c.result);
            EXPECT_EQ(v.flags, KEX_VF_INT); // integer only
        }
    }
    // A float that also carries its text loses that text to the heap, not to a leak.
    Value both = number(2.5);
    // toText first gives the float a string on the heap, so the conversion below has text to give
    // back.
    ASSERT_TRUE(toText(bds, &both));
    ASSERT_TRUE(toInteger(bds, &both, true));
    EXPECT_EQ(both.flags, KEX_VF_INT);
    EXPECT_EQ(both.str, 0u);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(Values, StringToFloatWantsOneWholeDecimalLiteral) {
    // A literal is optional blanks or tabs, a sign, digits with at most one point and an e or E
    // exponent that has digits. A d exponent, hex, inf, nan and trailing blanks fail without an
    // error code, while the underflow 1e-999 gives 0.
    static const struct {
        const char* text;
        bool ok;
        double value;
    } cases[] = {
        {"2.5", true, 2.5},     {" \t2.5", true, 2.5},  {"-3", true, -3.0},
        {".5", true, 0.5},      {"5.", true, 5.0},      {"+.5e+1", true, 5.0},
        {"1e5", true, 1e5},     {"1E-2", true, 0.01},   {"1e-999", true, 0.0},
        {"1d5", false, 0},      {"1D5", false, 0},      {"2.5 ", false, 0},
        {".", false, 0},        {"e5", false, 0},       {"1e", false, 0},
        {"0x10", false, 0},     {"inf", false, 0},      {"nan", false, 0},
        {"", false, 0},         {"1.2.3", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "'");
        Value v = text(c.text);
        ASSERT_EQ(toFloat(bds, &v), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(v.fval, c.value);
            EXPECT_TRUE(v.flags & KEX_VF_FLOAT);
        }
        EXPECT_EQ(bds->err.code, 0);
        valueRelease(bds, &v);
    }
    // Overflow is the parse failure that does set an error, kErrFpTooLarge; the code is cleared so
    // later checks start from 0.
    Value huge = text("1e999");
    EXPECT_FALSE(toFloat(bds, &huge));
    EXPECT_EQ(bds->err.code, kErrFpTooLarge);
    valueRelease(bds, &huge);
    bds->err.code = 0;

    Value i = integer(-12);
    ASSERT_TRUE(toFloat(bds, &i));
    EXPECT_EQ(i.fval, -12.0);
    // Converting an integer keeps its INT flag beside the new FLOAT one.
    EXPECT_EQ(i.flags, KEX_VF_INT | KEX_VF_FLOAT);
}

TEST_F(Values, ToTextAndToWideAddTheirRepresentation) {
    // Written as -2147483647 - 1 because the literal 2147483648 does not fit an int32_t before
    // negation.
    Value i = integer(-2147483647 - 1);
    ASSERT_TRUE(toText(bds, &i));
    EXPECT_EQ(textOf(i), "-2147483648");
    EXPECT_EQ(i.flags, KEX_VF_INT | KEX_VF_STRING);

    Value f = number(2.5);
    ASSERT_TRUE(toWide(bds, &f));
    EXPECT_EQ(std::u16string(heapWide(bds, f.wstr)), u"2.5");
    EXPECT_EQ(f.flags, KEX_VF_FLOAT | KEX_VF_WIDE);

    // Conversions between the widths use the run's code page (1252 here).
    Value s = text("caf\xE9");
    ASSERT_TRUE(toWide(bds, &s));
    EXPECT_EQ(std::u16string(heapWide(bds, s.wstr)), u"caf\u00E9");
    Value w = wide(u"\u00C0 la");
    ASSERT_TRUE(toText(bds, &w));
    EXPECT_EQ(textOf(w), "\xC0 la");

    // NaN has no text form, and the failure sets kErrNan.
    Value nan = number(std::nan(""));
    EXPECT_FALSE(toText(bds, &nan));
    EXPECT_EQ(bds->err.code, kErrNan);
    bds->err.code = 0;

    Value arr;
    // createMyArray reports success as 1; an array has neither a text nor an integer form.
    ASSERT_EQ(createMyArray(bds, &arr, 2, 0, 0, 0, 0, 0, 1), 1);
    EXPECT_FALSE(toText(bds, &arr));
    EXPECT_FALSE(toInteger(bds, &arr, true));
    for (Value* v : {&i, &f, &s, &w, &arr}) valueRelease(bds, v);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(Values, CopiesOwnTheirStringsAndArrayReferences) {
    Value src = text("shared?");
    ASSERT_TRUE(toWide(bds, &src));
    // varIndex is set to show that the copy carries it over.
    src.varIndex = 7;
    src.frame = 0;
    Value copy;
    ASSERT_TRUE(valueCopy(bds, &copy, &src));
    // Different offsets show that the copy has its own heap strings, so releasing the source
    // leaves it readable.
    EXPECT_NE(copy.str, src.str);
    EXPECT_NE(copy.wstr, src.wstr);
    EXPECT_EQ(copy.varIndex, 7);
    valueRelease(bds, &src);
    EXPECT_EQ(textOf(copy), "shared?");
    EXPECT_EQ(std::u16string(heapWide(bds, copy.wstr)), u"shared?");
    valueRelease(bds, &copy);
    EXPECT_TRUE(heapEmpty());

    Value arr, second;
    ASSERT_EQ(createMyArray(bds, &arr, 3, 0, 0, 0, 0, 0, 1), 1);
    ASSERT_TRUE(valueCopy(bds, &second, &arr));
    // A copied array is shared, not duplicated: the count rises to 2, and each release drops it by
    // one.
    EXPECT_EQ(arrayRefCount(&arr), 2u);
    valueRelease(bds, &arr);
    EXPECT_EQ(arrayRefCount(&second), 1u);
    EXPECT_EQ(arrayOf(&second)->count, 3u); // still alive for the second holder
    valueRelease(bds, &second);
    EXPECT_EQ(second.flags, 0u);
}

TEST_F(Values, CopyFailsWholeWhenTheHeapIsFull) {
    // The heap is 64 KiB; two 25000-byte strings take most of it, so a third one for the copy
    // cannot fit.
    makeHeap(64 * 1024, 64 * 1024);
    Value src = text(std::string(25000, 'a').c_str());
    Value other = text(std::string(25000, 'b').c_str());
    Value copy;
    // A non-zero sentinel shows that a failed copy resets its destination to 0 rather than leaving
    // garbage to release.
    copy.flags = 0xDEAD;
    EXPECT_FALSE(valueCopy(bds, &copy, &src));
    EXPECT_EQ(bds->err.code, kErrOutOfStrings);
    EXPECT_EQ(copy.flags, 0u); // nothing half-made to release
    valueRelease(bds, &src);
    valueRelease(bds, &other);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(Values, SetDecimalsClampsAndReturnsThePrevious) {
    // Each step gives the value to set, what setDecimals returns and what it stores. The instance
    // starts at -1; 12 is clamped to 8 and -7 to -1, so the kept range is -1 to 8.
    static const struct {
        int32_t set, previous, now;
    } steps[] = {{12, -1, 8}, {-7, 8, -1}, {-3, -1, -3}, {0, -3, 0}, {5, 0, 5}};
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set);
        EXPECT_EQ(setDecimals(bds, s.set), s.previous);
        EXPECT_EQ(bds->decimals, s.now);
    }
}

// ---- Variants ---------------------------------------------------------------------------

int g_plainCalls = 0;
// Acts as the variant-to-text hook by putting "17" on the heap; it reports failure when the heap
// gives offset 0.
bool fakeText(BDS* bds, KexValue* v) {
    v->str = heapNewString(bds, "17");
    v->flags |= KEX_VF_STRING;
    return v->str != 0;
}
// Acts as the integer hook and always gives 99, so a different result shows that another path was
// taken.
bool fakeInteger(BDS*, KexValue* v, bool) {
    v->ival = 99;
    v->flags |= KEX_VF_INT;
    return true;
}
// Counts its calls and turns the value into integer 5, which lets the compare below find the two
// sides equal.
bool fakePlain(BDS*, KexValue* v) {
    ++g_plainCalls;
    v->flags = KEX_VF_INT;
    v->ival = 5;
    return true;
}

// The variant type code is stored in two bytes, low byte first.
Value variantOf(uint16_t type) {
    Value v;
    valueInitInt(&v, 0);
    v.variant[0] = static_cast<uint8_t>(type);
    v.variant[1] = static_cast<uint8_t>(type >> 8);
    v.flags = KEX_VF_VARIANT | kVariantView; // borrowed: releasing it clears nothing real
    return v;
}

TEST_F(Values, VariantsGoThroughTheBridgeHooks) {
    // Without a bridge every variant conversion fails; integer conversion leaves no error.
    Value v = variantOf(3); // VT_I4
    // With no bridge installed, integer conversion fails without an error code, but text
    // conversion sets kErrNotAvailable.
    EXPECT_FALSE(toInteger(bds, &v, true));
    EXPECT_EQ(bds->err.code, 0);
    EXPECT_FALSE(toText(bds, &v));
    EXPECT_EQ(bds->err.code, kErrNotAvailable);
    bds->err.code = 0;

    // Hooks are positional; a null entry leaves that conversion unset, and the toFloat call below
    // falls to the default failure.
    const VariantHooks hooks = {fakeInteger, nullptr, fakeText, nullptr, fakePlain};
    setVariantHooks(&hooks);
    Value number = variantOf(3);
    ASSERT_TRUE(toInteger(bds, &number, false));
    EXPECT_EQ(number.ival, 99);
    // The text variant reaches an integer through fakeText's "17", not through fakeInteger's 99.
    Value textual = variantOf(kVtBstr); // a text variant is parsed as its string
    ASSERT_TRUE(toInteger(bds, &textual, false));
    EXPECT_EQ(textual.ival, 17);
    Value real = variantOf(kVtR8); // a floating variant is refused unless lenient
    EXPECT_FALSE(toInteger(bds, &real, false));
    ASSERT_TRUE(toInteger(bds, &real, true));
    EXPECT_FALSE(toFloat(bds, &number)); // hook left out: the default failure
    bds->err.code = 0;

    Value left = variantOf(3), right = integer(5);
    g_plainCalls = 0;
    // The compare calls the plain hook once, so left becomes 5 and equals right's 5, giving 1.
    ASSERT_TRUE(compareValues(bds, &left, &right, CompareOp::Equal));
    EXPECT_EQ(g_plainCalls, 1);
    EXPECT_EQ(left.ival, 1);
    // The hooks are cleared so that later tests run with no bridge.
    setVariantHooks(nullptr);
    for (Value* x : {&v, &number, &textual, &real, &left}) valueRelease(bds, x);
    EXPECT_TRUE(heapEmpty());
}

// ---- Comparison -------------------------------------------------------------------------

enum Kind { I, F, S, W, A };
// A tagged operand where only the field matching kind is read.
struct Operand {
    Kind kind;
    int32_t i;
    double f;
    const char* s;
};
Operand in(int32_t n) { return {I, n, 0, nullptr}; }
Operand fl(double d) { return {F, 0, d, nullptr}; }
Operand st(const char* s) { return {S, 0, 0, s}; }
Operand wi(const char* s) { return {W, 0, 0, s}; }

class Comparisons : public kex::test::CoreInstance {
protected:
    // Turns an operand description into a real value that the compare can consume.
    Value make(const Operand& o) {
        switch (o.kind) {
        case I: return integer(o.i);
        case F: return number(o.f);
        case S: return text(o.s);
        case W: {
            // Each byte is widened to one char16_t unit, so only ASCII text gives the intended
            // wide string.
            std::u16string w(o.s, o.s + std::strlen(o.s));
            return wide(w.c_str());
        }
        case A: {
            Value arr;
            createMyArray(bds, &arr, 1, 0, 0, 0, 0, 0, 1);
            return arr;
        }
        }
        // Reached only if kind holds a value outside the listed kinds.
        return integer(0);
    }
};

TEST_F(Comparisons, ModeFollowsTheKindsOfBothOperands) {
    // Two strings that parse as integers compare as integers, so "10" < "9" is 0, while 5 against
    // "abc" falls back to text. The floats 0.1+0.2 and 0.3 are Equal because they print alike, yet
    // Less and Greater still go by value and find the left greater. "1e999" overflows as a float
    // and compares as text, "1" before "5".
    static const struct {
        const char* name;
        Operand left, right;
        CompareOp op;
        int32_t result;
    } cases[] = {
        {"\"10\" < \"9\" compares integers", st("10"), st("9"), CompareOp::Less, 0},
        {"\"abc\" < \"abd\"", st("abc"), st("abd"), CompareOp::Less, 1},
        {"\" 10\" == \"10\" as integers", st(" 10"), st("10"), CompareOp::Equal, 1},
        {"2147483647 > -1", in(2147483647), in(-1), CompareOp::Greater, 1},
        {"0.1+0.2 == 0.3 prints alike", fl(0.1 + 0.2), fl(0.3), CompareOp::Equal, 1},
        {"0.1+0.2 < 0.3 by value", fl(0.1 + 0.2), fl(0.3), CompareOp::Less, 0},
        {"0.1+0.2 > 0.3 by value", fl(0.1 + 0.2), fl(0.3), CompareOp::Greater, 1},
        {"1.5 != 1.25", fl(1.5), fl(1.25), CompareOp::NotEqual, 1},
        {"5 == \"5\"", in(5), st("5"), CompareOp::Equal, 1},
        {"5 == \"5.0\" as floats", in(5), st("5.0"), CompareOp::Equal, 1},
        {"\"1e2\" == 100 as floats", st("1e2"), in(100), CompareOp::Equal, 1},
        {"5 < \"abc\" as strings", in(5), st("abc"), CompareOp::Less, 1},
        {"2.5 == \"2.5\"", fl(2.5), st("2.5"), CompareOp::Equal, 1},
        {"2.5 >= 2", fl(2.5), in(2), CompareOp::GreaterEqual, 1},
        {"\"abc\" == \"ABC\" is case-sensitive", st("abc"), st("ABC"), CompareOp::Equal, 0},
        {"\"a\" < \"B\" in the locale's order", st("a"), st("B"), CompareOp::Less, 1},
        {"wide \"abc\" < \"abd\"", wi("abc"), st("abd"), CompareOp::Less, 1},
        {"wide \"10\" < 9 as integers", wi("10"), in(9), CompareOp::Less, 0},
        {"wide \"x\" <= wide \"x\"", wi("x"), wi("x"), CompareOp::LessEqual, 1},
        {"\"1e999\" < \"5\" falls back to text", st("1e999"), in(5), CompareOp::Less, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Value left = make(c.left), right = make(c.right);
        ASSERT_TRUE(compareValues(bds, &left, &right, c.op));
        EXPECT_EQ(bds->err.code, 0);
        // Whatever the kinds, the left operand ends as a bare integer holding 0 or 1.
        EXPECT_EQ(left.flags, KEX_VF_INT);
        EXPECT_EQ(left.ival, c.result);
        valueRelease(bds, &right);
    }
    EXPECT_TRUE(heapEmpty()); // the left operand's strings went with it
}

TEST_F(Comparisons, EveryOperatorReadsTheSign) {
    static const struct {
        CompareOp op;
        int32_t less, equal, greater;
    } ops[] = {
        {CompareOp::Equal, 0, 1, 0},     {CompareOp::NotEqual, 1, 0, 1},
        {CompareOp::Less, 1, 0, 0},      {CompareOp::LessEqual, 1, 1, 0},
        {CompareOp::Greater, 0, 0, 1},   {CompareOp::GreaterEqual, 0, 1, 1},
    };
    for (const auto& o : ops) {
        SCOPED_TRACE(static_cast<int>(o.op));
        // A left of 1 against rights of 2, 1 and 0 gives the less, equal and greater results in
        // turn.
        for (int32_t right : {2, 1, 0}) {
            Value l = integer(1), r = integer(right);
            ASSERT_TRUE(compareValues(bds, &l, &r, o.op));
            EXPECT_EQ(l.ival, right == 2 ? o.less : right == 1 ? o.equal : o.greater);
        }
    }
}

TEST_F(Comparisons, UncomparableKindsAndNansFail) {
    // An array against an integer has no common mode, so the compare fails with kErrNotNumber.
    Value arr = make({A, 0, 0, nullptr}), one = integer(1);
    EXPECT_FALSE(compareValues(bds, &one, &arr, CompareOp::Equal));
    EXPECT_EQ(bds->err.code, kErrNotNumber);
    bds->err.code = 0;
    Value none;
    valueInitInt(&none, 0);
    // Clearing every flag leaves a value of no kind, which fails the same way.
    none.flags = 0;
    Value two = integer(2);
    EXPECT_FALSE(compareValues(bds, &none, &two, CompareOp::Less));
    EXPECT_EQ(bds->err.code, kErrNotNumber);
    bds->err.code = 0;

    Value nan = number(std::nan("")), zero = number(0.0);
    EXPECT_FALSE(compareValues(bds, &nan, &zero, CompareOp::Equal));
    EXPECT_EQ(bds->err.code, kErrNan);
    bds->err.code = 0;
    valueRelease(bds, &arr);

    // An error already standing survives the trial conversions of a compare.
    bds->err.code = 1234;
    Value big = text("1e999"), five = integer(5);
    ASSERT_TRUE(compareValues(bds, &big, &five, CompareOp::Less));
    EXPECT_EQ(bds->err.code, 1234);
    bds->err.code = 0;
}

} // namespace
