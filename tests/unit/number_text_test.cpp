// tests/unit/number_text_test.cpp - text forms of numbers: integers in any radix, decimal
// literals, radix digits of variable pointers, and floats under every decimals setting.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/number_text.h"

using namespace kex::core;

namespace {

TEST(IntToText, RadixForms) {
    static const struct {
        int32_t value;
        int radix;
        const char* text;
    } cases[] = {
        {0, 10, "0"},
        {42, 10, "42"},
        {-7, 10, "-7"},
        {2147483647, 10, "2147483647"},
        {-2147483647 - 1, 10, "-2147483648"},
        {-2147483647 - 1, 16, "-80000000"}, // the magnitude, not the decimal text, in radix 16
        {255, 16, "FF"},
        {-5, 2, "-101"},
        {35, 36, "Z"},
        {1295, 36, "ZZ"},
        {10, 1, ""}, // radix outside 2..36 writes nothing
        {10, 37, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " radix " + std::to_string(c.radix));
        char out[40];
        const int length = intToText(c.value, c.radix, out);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(length, static_cast<int>(std::string(c.text).size()));
        char16_t wide[40];
        ASSERT_EQ(intToTextW(c.value, c.radix, wide), length);
        EXPECT_EQ(std::u16string(wide), std::u16string(c.text, c.text + length));
    }
}

// Leading spaces are skipped but a tab is not, and the sign must touch the digits. Reading stops
// at the first non-digit. Values wrap modulo 2^32: "4294967297" is 2^32 + 1, giving 1, and
// "2147483648" gives INT_MIN.
TEST(TextToInt, DecimalLiterals) {
    static const struct {
        const char* text;
        int32_t value;
    } cases[] = {
        {"42", 42},          {"  42", 42},  {"-7", -7},         {"+3", 3},
        {"12abc", 12},       {"", 0},       {"\t5", 0},         {"- 5", 0},
        {"4294967297", 1},   {"2147483648", -2147483647 - 1},   {"00017", 17},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(textToInt(c.text), c.value);
        std::u16string wide(c.text, c.text + std::string(c.text).size());
        EXPECT_EQ(textToIntW(wide.c_str()), c.value);
    }
}

TEST(TextToIntRadix, DigitsAndRejections) {
    static const struct {
        const char* text;
        int radix;
        int32_t value;
    } cases[] = {
        {"FF", 16, 255}, {"ff", 16, 255}, {"z", 36, 35},  {"101", 2, 5},
        {"", 16, 0},     {"G", 16, -2},   {"2", 2, -2},   {"-1", 10, -2},
        {"12", 1, -1},   {"12", 37, -1},
    };
    // Results: -2 for a digit outside the radix or for a sign, -1 for a radix outside 2..36, and 0
    // for empty text.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " radix " + std::to_string(c.radix));
        EXPECT_EQ(textToIntRadix(c.text, c.radix), c.value);
    }

    // The second argument is the digit count read. All 32 bits survive, a bad digit fails, and a
    // count of 0 fails.
    uint32_t out = 0;
    EXPECT_TRUE(textToUintRadix("FFFFFFFF", 8, 16, &out));
    EXPECT_EQ(out, 0xFFFFFFFFu); // an identity word keeps all 32 bits
    EXPECT_TRUE(textToUintRadix("00AB", 4, 16, &out));
    EXPECT_EQ(out, 0xABu);
    EXPECT_FALSE(textToUintRadix("12G4", 4, 16, &out));
    EXPECT_FALSE(textToUintRadix("1", 0, 16, &out));
}

// With -1, up to 8 decimals, trailing zeros trimmed but ".0" kept, and exponent form from 1e10 up
// and below 0.0001. With -2, ".0" is dropped too. With -3, the exponent form always has 6
// decimals. With 0, halves round away from zero.
TEST(FloatToText, DecimalsSettings) {
    static const struct {
        double value;
        int32_t decimals;
        const char* text;
    } cases[] = {
        {2.5, -1, "2.5"},
        {3.0, -1, "3.0"},
        {-1.5, -1, "-1.5"},
        {0.0, -1, "0.0"},
        {-0.0, -1, "0.0"},
        {0.1 + 0.2, -1, "0.3"},
        {1.0 / 3.0, -1, "0.33333333"},
        {123456789.0, -1, "123456789.0"},
        {999999999.0, -1, "999999999.0"},
        {1e10, -1, "1.00000000e+10"},
        {0.00001, -1, "1.00000000e-05"},
        {0.0001, -1, "0.0001"},
        {2.5, 2, "2.50"},
        {0.5, 4, "0.5000"},
        {100.0, 8, "100.00000000"},
        {0.00001, 2, "0.00"}, // small values use exponent form only with decimals -1
        {1e10, 2, "1.00e+10"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.4, 0, "0"},
        {2147483647.0, 0, "2147483647"},
        {3e9, 0, "3.e+09"},
        {2.5, -2, "2.5"},
        {3.0, -2, "3"},
        {1e20, -2, "1e+20"},
        {0.5, -3, "5.000000e-01"},
        {2.5, 12, "2.50000000"}, // a setting above 8 counts as 8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.value) + " decimals " + std::to_string(c.decimals));
        char out[64];
        ASSERT_TRUE(floatToText(c.value, c.decimals, out, sizeof out));
        EXPECT_STREQ(out, c.text);
    }
}

// NaN fails under either setting and leaves an empty string. A short buffer keeps size - 1
// characters, "123" in 4.
TEST(FloatToText, NanFailsAndShortBuffersAreCut) {
    char out[64] = "x";
    EXPECT_FALSE(floatToText(std::nan(""), -1, out, sizeof out));
    EXPECT_FALSE(floatToText(std::nan(""), 0, out, sizeof out));
    EXPECT_STREQ(out, "");

    char small[4];
    ASSERT_TRUE(floatToText(123.25, -1, small, sizeof small));
    EXPECT_STREQ(small, "123");
}

} // namespace
