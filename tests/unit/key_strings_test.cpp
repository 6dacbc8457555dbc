// tests/unit/key_strings_test.cpp - the key-string language: items, prefixes, names, counts and
// syntax errors, the extended-key ranges and the order of the events that type one key.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "builtins/key_strings.h"

using namespace kex::builtins::keys;

namespace {

// A parsed item written compactly: "c:a" a character, "k:13" a named key, then "/mods" and
// "*repeat" when they are not the defaults, "!ext" for the extended mark.
std::string describe(const KeyItem& item) {
    std::string s = item.isCharacter ? "c:" + std::string(1, static_cast<char>(item.character))
                                     : "k:" + std::to_string(item.virtualKey);
    if (item.modifiers)
        s += "/" + std::to_string(item.modifiers);
    if (item.repeat != 1)
        s += "*" + std::to_string(item.repeat);
    if (item.forceExtended)
        s += "!ext";
    return s;
}

std::string describe(const ParsedKeys& parsed) {
    std::string s;
    for (const KeyItem& item : parsed.items)
        s += (s.empty() ? "" : " ") + describe(item);
    if (parsed.syntaxError)
        s += s.empty() ? "ERROR" : " ERROR";
    return s;
}

std::u16string wide(const char* s) {
    return std::u16string(s, s + std::char_traits<char>::length(s));
}

TEST(KeyStrings, ParsesItemsPrefixesNamesAndCounts) {
    struct Case {
        const char* keys;
        const char* items;
    };
    static const Case kCases[] = {
        {"ab", "c:a c:b"},
        {"+a", "c:a/1"}, // Shift held for the next key only
        {"+ab", "c:a/1 c:b"},
        {"^!+x", "c:x/7"}, // prefixes accumulate
        {"~", "k:13"},
        {"+~", "k:13/1"},
        {"{+}", "c:+"}, // the special characters in braces
        {"{~}{^}{!}{{}{}}", "c:~ c:^ c:! c:{ c:}"},
        {"{ENTER 3}", "k:13*3"},
        {"{enter}{Tab}{bS}", "k:13 k:9 k:8"}, // names ignore case
        {"{TAB 0}", "k:9*0"},                 // nothing to send, no error
        {"{TAB -2}", "k:9*-2"},
        {"{TAB x}", "k:9*0"},
        {"{a 3}", "c:a*3"},
        {"{} 2}", "c:}*2"},
        {"{F1}{F13}{F16}", "k:112 k:124 k:127"},
        {"{numpad~}", "k:13!ext"}, // the keypad Enter
        {"{NUMPAD*}{NUMPAD.}{NUMPAD9}", "k:106 k:110 k:105"},
        {"{SHIFT}{ALT}{MENU}{XYZ}", "k:16 k:18 k:18 k:255"},
        {"{*LSHIFT}a", "c:a/128"}, // the specific modifier key
        {"{*RCONTROL}{*LALT}{DEL}", "k:46/72"},
        {"{*APPS}+{*LWIN}z", "c:z/2561"},
        {"{LSHIFT}a", "k:160 c:a"}, // unstarred: the key itself
        {"", ""},
        {"abc{XYZZY}def", "c:a c:b c:c ERROR"}, // keys before an error are kept
        {"abc{ENTER", "c:a c:b c:c ERROR"},
        {"{", "ERROR"},
        {"{}", "ERROR"},
        {"{**LSHIFT}", "ERROR"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.keys);
        EXPECT_EQ(describe(parseKeyString(wide(c.keys), true)), c.items);
    }
}

TEST(KeyStrings, StarredSidesHoldThePlainModifierOutsideTheNtFamily) {
    EXPECT_EQ(describe(parseKeyString(u"{*LSHIFT}{*RCONTROL}{*LALT}{*LWIN}a", false)), "c:a/519");
}

TEST(KeyStrings, NameTableHasEveryName) {
    EXPECT_EQ(keyNameCount(), 82);
    uint32_t modifier = 99;
    EXPECT_EQ(keyNameCode(u"pgdn", &modifier), 34);
    EXPECT_EQ(modifier, 0u);
    EXPECT_EQ(keyNameCode(u"*rwin", &modifier), 92);
    EXPECT_EQ(modifier, static_cast<uint32_t>(kRightWin));
    EXPECT_EQ(keyNameCode(u"F17", nullptr), -1);
    EXPECT_EQ(keyNameCode(u"ENTE", nullptr), -1);
}

TEST(KeyStrings, ExtendedMarkOutsideThePlainRanges) {
    struct Case {
        int vk;
        bool extended;
    };
    static const Case kCases[] = {
        {3, true},   {7, true},    {8, false},   {13, false},  {32, false},  {33, true},
        {37, true},  {46, true},   {47, true},   {48, false},  {90, false},  {91, true},
        {96, true},  {111, true},  {112, false}, {135, false}, {136, true},  {160, true},
        {185, true}, {186, false}, {192, false}, {193, true},  {219, false}, {222, false},
        {223, true}, {255, true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.vk);
        EXPECT_EQ(isExtendedKey(static_cast<uint8_t>(c.vk)), c.extended);
    }
}

TEST(KeyStrings, AltGroupIsReleasedBeforeTheKeyAndTheRestAfter) {
    const std::vector<KeyEvent> plain = keyEvents(65, 0);
    EXPECT_EQ(plain, (std::vector<KeyEvent>{{65, true}, {65, false}}));

    const std::vector<KeyEvent> events =
        keyEvents(65, kShift | kCtrl | kAlt | kRightAlt | kLeftShift | kApps);
    const std::vector<KeyEvent> expected = {
        {16, true},   {160, true}, {17, true},  {93, true},  {18, true},  {165, true},  {65, true},
        {165, false}, {18, false}, {65, false}, {93, false}, {17, false}, {160, false}, {16, false},
    };
    EXPECT_EQ(events, expected);
}

} // namespace
