// tests/unit/dialog_description_test.cpp - the small grammars of dialog descriptions: fields of
// a control definition (quotes, doubled quotes, tabs), colours, fonts and the tab order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialogs/description.h"

using namespace kex::dialogs;

namespace {

// Splits a control definition into fields by calling nextField until it returns false, with pos
// carrying the scan position between calls. The fourth argument is true only when six fields are
// already collected, so it marks the seventh field. The fifth argument marks the field whose index
// equals itemTextField, and the default of -1 never matches.
std::vector<std::string> fields(const std::string& value, int itemTextField = -1) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    std::string field;
    while (nextField(value, &pos, &field, out.size() == 6,
                     static_cast<int>(out.size()) == itemTextField)) {
        out.push_back(field);
        // Stops after 21 fields, so a nextField that keeps returning true cannot spin the loop
        // forever.
        if (out.size() > 20)
            break;
    }
    return out;
}

TEST(DialogFields, Splitting) {
    struct Case {
        const char* value;
        std::vector<std::string> want;
        int itemText;
    };
    // Per these cases, blanks and tabs around an unquoted field are trimmed, an empty field
    // between commas is kept, and a trailing comma adds nothing. A tab inside quotes is dropped
    // ("ab") unless that field is the item-text field (index 6), where it stays ("a\tb").
    const Case cases[] = {
        {"8, 16 ,44,32", {"8", "16", "44", "32"}, -1},
        {"", {}, -1},
        {"a,", {"a"}, -1}, // nothing after the last comma
        {"a,,b", {"a", "", "b"}, -1},
        {"1,2,3,4,T,v,\"x, y\",5", {"1", "2", "3", "4", "T", "v", "x, y", "5"}, -1},
        {"1,2,3,4,T,v,\"say \"\"hi\"\"\"", {"1", "2", "3", "4", "T", "v", "say \"hi\""}, -1},
        {"1,2,3,4,T,v,\"a\tb\"", {"1", "2", "3", "4", "T", "v", "ab"}, -1},
        {"1,2,3,4,T,v,\"a\tb\"", {"1", "2", "3", "4", "T", "v", "a\tb"}, 6},
        {"\"x\"\"y\"", {"xy"}, -1}, // doubled quotes count only in the text field
        {"a\t,b  ", {"a", "b"}, -1},
    };
    // SCOPED_TRACE tags each failure with its input, because all cases share one assertion.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(fields(c.value, c.itemText), c.want);
    }
}

TEST(DialogFields, Colours) {
    struct Case {
        const char* text;
        bool ok;
        COLORREF rgb;
    };
    // A colour is three '|'-separated integers from 0 to 255, with blanks allowed around each. Too
    // few parts, a trailing '|', 256, a minus sign, letters or empty text all fail. rgb is
    // compared only when parsing succeeded.
    const Case cases[] = {
        {"0|128|255", true, RGB(0, 128, 255)},
        {" 1 | 2 | 3 ", true, RGB(1, 2, 3)},
        {"1|2", false, 0},
        {"1|2|3|", false, 0},
        {"1|2|256", false, 0},
        {"-1|2|3", false, 0},
        {"a|b|c", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Colour colour;
        EXPECT_EQ(parseColour(c.text, &colour), c.ok);
        if (c.ok) {
            EXPECT_EQ(colour.rgb, c.rgb);
        }
    }
}

TEST(DialogFields, Fonts) {
    struct Case {
        const char* text;
        bool ok;
        int weight;
        bool italic, underline, strikeOut;
        int pitch, charSet;
    };
    // The third field packs the style into digits. Its last two digits times ten give the weight
    // (40→400, 70→700), and the hundreds, thousands and ten-thousands digits set italic, underline
    // and strikeOut (11040 → underline, strike, weight 400). The fourth field splits into pitch
    // and charset: 290 = 256 + 34 gives charset 1 and pitch 34. The face may be empty but not
    // longer than 31 characters.
    const Case cases[] = {
        {"Arial|8192|40|34", true, 400, false, false, false, 34, 0},
        {"Arial|8192|170|0", true, 700, true, false, false, 0, 0},
        {"|8192|1070|0", true, 700, false, true, false, 0, 0},
        {"Arial|8192|11040|290", true, 400, false, true, true, 34, 1},
        {"Arial|8192|40", false, 0, false, false, false, 0, 0},
        {"Arial|big|40|0", false, 0, false, false, false, 0, 0},
        {"AVeryLongFaceNameOfMoreThan31Chars|8192|40|0", false, 0, false, false, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        FontSpec font;
        EXPECT_EQ(parseFont(c.text, &font), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(font.weight, c.weight);
        EXPECT_EQ(font.italic, c.italic);
        EXPECT_EQ(font.underline, c.underline);
        EXPECT_EQ(font.strikeOut, c.strikeOut);
        EXPECT_EQ(font.pitchAndFamily, c.pitch);
        EXPECT_EQ(font.charSet, c.charSet);
    }
}

TEST(DialogFields, TabOrderKeepsDefinitionOrderOnTies) {
    DialogSpec def;
    // Equal tab orders keep insertion order: order 1 holds controls 2 and 5, order 2 holds control
    // 4, and order 3 holds controls 1 and 3, which gives {2, 5, 4, 1, 3}.
    const int orders[] = {3, 1, 3, 2, 1};
    for (int i = 0; i < 5; ++i) {
        ControlSpec c;
        c.number = i + 1;
        c.tabOrder = orders[i];
        insertInTabOrder(&def, std::move(c));
    }
    std::vector<int> numbers;
    for (const ControlSpec& c : def.controls)
        numbers.push_back(c.number);
    EXPECT_EQ(numbers, (std::vector<int>{2, 5, 4, 1, 3}));
}

TEST(DialogFields, CaptionsAreCutBetweenCharacters) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC" "b"; // a, e acute, euro sign, b
    // The limit counts characters, not bytes. 2 keeps "a" and the two-byte e acute, and 3 adds the
    // three-byte euro sign. A limit past the end returns the whole text, and 0 returns it empty.
    EXPECT_EQ(clipCharacters(text, 2), "a\xC3\xA9");
    EXPECT_EQ(clipCharacters(text, 3), "a\xC3\xA9\xE2\x82\xAC");
    EXPECT_EQ(clipCharacters(text, 10), text);
    EXPECT_EQ(clipCharacters(text, 0), "");
}

TEST(DialogFields, Numbers) {
    int32_t n = 0;
    // parseNumber trims surrounding blanks but rejects trailing characters, empty text and values
    // that do not fit in 32 bits.
    EXPECT_TRUE(parseNumber(" -12 ", &n));
    EXPECT_EQ(n, -12);
    EXPECT_FALSE(parseNumber("12x", &n));
    EXPECT_FALSE(parseNumber("", &n));
    EXPECT_FALSE(parseNumber("99999999999", &n));
    EXPECT_TRUE(isDefault("default"));
    EXPECT_FALSE(isDefault("DEFAULTS"));
}

} // namespace
