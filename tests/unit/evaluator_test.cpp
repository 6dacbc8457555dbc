// tests/unit/evaluator_test.cpp - expressions from the token stream: every operator and its
// precedence, integer and float arithmetic, comparisons, concatenation, assignments, array
// elements, pointers and the function-call protocol with its errors.
#include <cmath>
#include <cstring>
#include <string>

#include "core/arrays.h"
#include "core/evaluator.h"
#include "core/tokenizer.h"
#include "value_fixture.h"

namespace kex::test {
namespace {

// Each test runs its lines against one instance, so variables assigned by one run call are still
// defined in the next.
class Evaluator : public CoreInstance {
protected:
    // Runs one statement line; returns the error code (0 = success) and leaves the value.
    uint16_t run(const std::string& line, bool assignment = true) {
        // Releases the previous result before zeroing it, so a string or array from the last line
        // is given back first. The error code and detail are cleared because the evaluator reports
        // failure only through bds->err.
        core::valueRelease(bds, &value);
        std::memset(&value, 0, sizeof value);
        bds->err.code = 0;
        bds->err.detail[0] = '\0';
        // Copies at most sizeof line - 1 bytes, so a longer line is cut.
        std::strncpy(bds->line, line.c_str(), sizeof bds->line - 1);
        // Restarts the tokenizer on the new line with its class and delimiter state reset, then
        // fetches the first token so evaluation starts on it. A tokenizer error returns before any
        // evaluation.
        bds->tok.prog = bds->line;
        bds->tok.tokenClass = 0;
        bds->tok.delim_type = 0;
        core::get_token(bds);
        if (bds->err.code) return bds->err.code;
        // With assignment false, a line that assigns fails with 3069 (see "q = 1").
        core::ProcessSubExpression(bds, &value, assignment, 0, nullptr);
        return bds->err.code;
    }
    // Gives a marker for non-string results, which no expected string equals.
    std::string text() {
        if (value.flags & KEX_VF_STRING) return core::heapText(bds, value.str);
        return "<not a string>";
    }
    // The last value must be released while the instance in bds still exists, so this runs before
    // the base TearDown.
    void TearDown() override {
        core::valueRelease(bds, &value);
        CoreInstance::TearDown();
    }
    core::Value value{};
};

struct IntCase {
    const char* expression;
    int32_t expected;
};

TEST_F(Evaluator, IntegerResults) {
    // Per these cases, / and mod truncate toward zero, and mod takes the dividend's sign (-7 mod 3
    // = -1). ** groups from the left (2 ** 3 ** 2 = 8 ** 2 = 64) and binds looser than unary minus
    // (-2 ** 2 = 4). Shift counts wrap (1 << 33 = 2), and overflow wraps to INT32_MIN. == binds
    // tighter than & (1 & (3 == 1) = 0). Numeric strings compare as numbers ("10" < "9" is 0).
    static const IntCase cases[] = {
        {"7 / 2", 3},          {"-7 mod 3", -1},        {"7 mod -3", 1},
        {"2 ** 10", 1024},     {"2 ** 3 ** 2", 64},     {"1 << 33", 2},
        {"-8 >> 1", -4},       {"\"12\" + 3", 15},      {"1 & 3 == 1", 0},
        {"6 | 1", 7},          {"6 ^ 3", 5},            {"~0", -1},
        {"!0", 1},             {"!7", 0},               {"-(3)", -3},
        {"+4", 4},             {"2 + 3 * 4", 14},       {"(2 + 3) * 4", 20},
        {"10 - 2 - 3", 5},     {"2147483647 + 1", INT32_MIN},
        {"0 && 1", 0},         {"2 || 0", 1},           {"0.5 && 1", 1},
        {"1 < 2 && 3 > 2", 1}, {"\"10\" < \"9\"", 0},   {"\"abc\" < \"abd\"", 1},
        {"2147483647 > -1", 1}, {"1 <> 2", 1},          {"1 != 1", 0},
        {"0.1 + 0.2 == 0.3", 1}, {"3 >= 3", 1},         {"3 <= 2", 0},
        {"@true + @yes", 2},   {"@regmachine", static_cast<int32_t>(0x80000002u)},
        {"-2147483647 - 1", INT32_MIN}, {"(-2147483647 - 1) / -1", INT32_MIN},
        {"3 ** 0", 1},         {"2 ** 31", INT32_MIN},  {"3 ** 2000000001", 1897082883},
        // Levels mixed in one expression: tighter levels group first, equal ones from the left.
        {"1 + 2 << 1", 6},     {"8 >> 1 + 1", 2},       {"2 * 3 ** 2", 18},
        {"10 - 2 * 3 - 1", 3}, {"7 mod 4 * 2", 6},      {"-2 ** 2", 4},
        {"1 | 2 == 2", 1},     {"0 || 1 && 0", 0},      {"1 < 2 == 1", 1},
        {"1 + 2 * 3 == 7 && 2 ** 2 << 1 == 8", 1},      {"(1 + 2) * (3 - 1) ** 2", 12},
    };
    // Each expression must succeed and yield an integer before its value is compared.
    for (const IntCase& c : cases) {
        SCOPED_TRACE(c.expression);
        ASSERT_EQ(run(c.expression), 0);
        ASSERT_TRUE(value.flags & KEX_VF_INT) << value.flags;
        EXPECT_EQ(value.ival, c.expected);
    }
}

struct FloatCase {
    const char* expression;
    double expected;
};

TEST_F(Evaluator, FloatResults) {
    // Per these cases, mod on floats keeps the dividend's sign (-7.5 mod 2 = -1.5), numeric
    // strings convert to floats, and a product as small as 1e-301 comes back as 0.0.
    static const FloatCase cases[] = {
        {"7.0 / 2", 3.5},    {"2.0 ** -1", 0.5}, {"\"1.5\" + 1", 2.5}, {"-7.5 mod 2", -1.5},
        {"1e-301 * 1", 0.0}, {"-2.5", -2.5},     {".5 + 5.", 5.5},     {"@pi", 3.141592653589793},
    };
    for (const FloatCase& c : cases) {
        SCOPED_TRACE(c.expression);
        ASSERT_EQ(run(c.expression), 0);
        ASSERT_TRUE(value.flags & KEX_VF_FLOAT) << value.flags;
        EXPECT_DOUBLE_EQ(value.fval, c.expected);
    }
}

TEST_F(Evaluator, Concatenation) {
    // ':' turns numbers into text, so 5 : 6 gives "56" and 1.5 keeps its written form. A doubled
    // single quote inside single quotes stands for one quote, and backquotes delimit strings too.
    ASSERT_EQ(run("5 : 6"), 0);
    EXPECT_EQ(text(), "56");
    ASSERT_EQ(run("\"a\" : 1.5 : \"b\""), 0);
    EXPECT_EQ(text(), "a1.5b");
    ASSERT_EQ(run("'It''s' : `x`"), 0);
    EXPECT_EQ(text(), "It'sx");
    ASSERT_EQ(run("\"ab\" : @crlf"), 0);
    EXPECT_EQ(text(), "ab\r\n");
    ASSERT_EQ(run("1 + 2 : 3"), 0); // `:` binds looser than `+`
    EXPECT_EQ(text(), "33");
}

struct ErrorCase {
    const char* expression;
    uint16_t error;
};

TEST_F(Evaluator, Errors) {
    // "b = 1" returns 0 and shows that a plain assignment is accepted. The same 3069 covers a
    // chained assignment and an assignment to a literal. Integer and float division by zero share
    // one code.
    static const ErrorCase cases[] = {
        {"7 mod 0", 3062},     {"7 / 0", 3062},       {"7.0 / 0", 3062},
        {"2 ** -1", 1351},     {"\"abc\" + 1", 3057}, {"1.5 & 1", 3063},
        {"~1.5", 3064},        {"(1 + 2", 3065},      {"1e300 * 1e10", 1342},
        {"b = 1", 0},          {"a = b = 3", 3069},   {"1 = 2", 3069},       {"x = 1 2", 3074},
        {"undefinedxyz", 3052}, {"abs(1, 2)", 3066},  {"abs 1", 3067},
        {"strsub(\"abc\" 1, 2)", 3068}, {"strsub(\"abc\")", 3068},
        {"&5", 3818},          {"*\"nothing\"", 3813}, {")", 3061},
        {"abs(\"x\")", 3057},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(run(c.expression), c.error);
    }
}

TEST_F(Evaluator, AssignmentStoresCopiesAndIsRefusedInExpressions) {
    // t receives a copy of the concatenated text, so giving s a number afterwards leaves t as
    // "hello world". s then holds 5, so s * 2 is 10.
    ASSERT_EQ(run("s = \"hello\""), 0);
    ASSERT_EQ(run("t = s : \" world\""), 0);
    ASSERT_EQ(run("s = 5"), 0);
    ASSERT_EQ(run("t"), 0);
    EXPECT_EQ(text(), "hello world");
    ASSERT_EQ(run("s * 2"), 0);
    EXPECT_EQ(value.ival, 10);
    EXPECT_EQ(run("q = 1", false), 3069);
    // Var and VAR are one variable.
    ASSERT_EQ(run("Var = 3"), 0);
    ASSERT_EQ(run("VAR + 1"), 0);
    EXPECT_EQ(value.ival, 4);
}

TEST_F(Evaluator, ArrayElementsAndFunctionCalls) {
    // ArrDimension(3, 2) gives indices 0..2 by 0..1, so a[3,0] is out of range, a[0] has too few
    // subscripts, and the never-assigned a[1,1] has its own error.
    ASSERT_EQ(run("a = ArrDimension(3, 2)"), 0);
    ASSERT_EQ(run("a[2, 1] = \"x\" : 7"), 0);
    ASSERT_EQ(run("a[0,0] = 41"), 0);
    ASSERT_EQ(run("a[0, 0] + 1"), 0);
    EXPECT_EQ(value.ival, 42);
    ASSERT_EQ(run("a[2,1]"), 0);
    EXPECT_EQ(text(), "x7");
    EXPECT_EQ(run("a[1,1]"), 1640);
    EXPECT_EQ(run("a[3,0]"), 1636);
    EXPECT_EQ(run("a[0] = 1"), 1635);
    // An array argument survives the call; the variable keeps its reference.
    ASSERT_EQ(run("ArrInfo(a, 6)"), 0);
    EXPECT_EQ(value.ival, 6);
    // b = a shares the array rather than copying it, so after Drop(a) the array is still reachable
    // through b and b[0,0] reads 41.
    ASSERT_EQ(run("b = a"), 0);
    ASSERT_EQ(run("Drop(a)"), 0);
    ASSERT_EQ(run("b[0,0]"), 0);
    EXPECT_EQ(value.ival, 41);
}

TEST_F(Evaluator, NameFunctionsAndPointers) {
    ASSERT_EQ(run("v = 12"), 0);
    // VarType gives 1 for this integer variable, 0 for an undefined name and -1 for an argument
    // that is not a name.
    ASSERT_EQ(run("VarType(v)"), 0);
    EXPECT_EQ(value.ival, 1);
    ASSERT_EQ(run("VarType(nothere)"), 0);
    EXPECT_EQ(value.ival, 0);
    ASSERT_EQ(run("VarType(5)"), 0);
    EXPECT_EQ(value.ival, -1);
    ASSERT_EQ(run("IsDefined(v)"), 0);
    EXPECT_EQ(value.ival, 1);
    // &v yields a pointer to v, and *p reads through it, so *p + 1 gives 13.
    ASSERT_EQ(run("p = &v"), 0);
    ASSERT_EQ(run("*p + 1"), 0);
    EXPECT_EQ(value.ival, 13);
    // Drop returns 1 even when one of its names is undefined, but a non-name argument such as 5 is
    // error 3102.
    ASSERT_EQ(run("Drop(v, nothere)"), 0);
    EXPECT_EQ(value.ival, 1);
    EXPECT_EQ(run("IsDefined(v)"), 0);
    EXPECT_EQ(value.ival, 0);
    EXPECT_EQ(run("Drop(5)"), 3102);
}

} // namespace
} // namespace kex::test
