// tests/unit/menu_parse_test.cpp - menu files read into entries: the grammar of levels, code
// lines and titles, each error message with its line, and hot-key codes with their texts.
#include <gtest/gtest.h>

#include <string>

#include "menus/menus.h"

namespace {

using kex::menus::HotKey;
using kex::menus::MenuError;
using kex::menus::MenuFile;
using kex::menus::parseHotKey;
using kex::menus::parseMenuText;

// The string's size is passed explicitly, so the parser gets the text without relying on a
// terminator.
bool parse(const std::string& text, MenuFile* file, MenuError* error) {
    return parseMenuText(text.data(), static_cast<uint32_t>(text.size()), file, error);
}

struct ErrorCase {
    const char* name;
    const char* text;
    uint16_t message; // 0: the file is valid
    uint32_t line;
};

const ErrorCase kErrorCases[] = {
    {"valid two levels", "File\n Open\n\tx = 1\n Close\n    y = 2\n", 0, 0},
    {"code under the first title", "Run\n\tx = 1\n", 0, 0},
    {"comments and blank lines anywhere", "; head\n\nA\n ' note\n\tx = 1\n   \n", 0, 0},
    {"auto-run code before the first title", "\tx = 1\nA\n\ty = 1\n", 0, 0},
    {"a tab in the first four positions makes code", "A\nTa\tb\n", 0, 0},
    {"four levels", "A\n B\n  C\n   D\n\tx = 1\n", 0, 0},
    {"level 2 title first", " Open\n\tx = 1\n", 512, 1},
    {"no title at all", "; nothing\n", 512, 1},
    {"level 1 skips to level 3", "A\n  C\n\tx = 1\n", 514, 2},
    {"level 2 skips to level 4", "A\n B\n   D\n\tx = 1\n", 519, 3},
    {"level 3 followed by level 1", "A\n B\n  C\nE\n\tx = 1\n", 521, 4},
    {"level 4 without code", "A\n B\n  C\n   D\nE\n", 580, 5},
    {"deeper title after level-1 code", "A\n\tx = 1\n B\n\ty = 1\n", 515, 3},
    {"deeper title after level-2 code", "A\n B\n\tx = 1\n  C\n", 520, 4},
    {"deeper title after level-3 code", "A\n B\n  C\n\tx = 1\n   D\n", 579, 5},
    {"file ends after a title", "A\n\tx = 1\nB\n", 527, 3},
};

TEST(MenuGrammar, ErrorsNameTheExpectedTitleAndLine) {
    for (const ErrorCase& c : kErrorCases) {
        SCOPED_TRACE(c.name);
        MenuFile file;
        MenuError error;
        const bool ok = parse(c.text, &file, &error);
        EXPECT_EQ(ok, c.message == 0);
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.line, c.line);
    }
}

TEST(MenuGrammar, EntriesKeepLevelsPopupsCodeAndNumbers) {
    // The first line is auto-run code before any title. "&Open\\^O" has a hot key after the
    // backslash and menu text after the semicolon. The three leading marks of " _|@Secret" set the
    // separator, column-break and hidden flags.
    const std::string text = "\tauto = 1\n"
                             "&File\n"
                             " &Open\\^O ;Opens a file\n"
                             "\tx = 1\n"
                             "    y = 2\n"
                             " _|@Secret\n"
                             "\tz = 3\n"
                             "Run\n"
                             "\tw = 4\n";
    MenuFile file;
    MenuError error;
    ASSERT_TRUE(parse(text, &file, &error)) << error.message;
    // Auto-run code is kept as a range rather than an entry, so four titles give four entries.
    // Command numbers count non-popup entries from 0, hence three commands.
    ASSERT_EQ(file.entries.size(), 4u);
    EXPECT_EQ(file.commandCount, 3u);
    EXPECT_EQ(text.substr(file.autoRunStart, file.autoRunEnd - file.autoRunStart), "\tauto = 1\n");

    const auto& top = file.entries[0];
    EXPECT_TRUE(top.popup);
    EXPECT_EQ(top.text, "&File");
    EXPECT_EQ(top.popupNumber, 1u);

    const auto& open = file.entries[1];
    EXPECT_FALSE(open.popup);
    EXPECT_EQ(open.level, 2);
    EXPECT_EQ(open.parent, 0);
    EXPECT_EQ(open.text, "&Open");
    EXPECT_EQ(open.hotKey.code, 0x4000 + 'O');
    EXPECT_EQ(open.hotKey.shown, "Ctrl+O");
    EXPECT_TRUE(open.hasVariableText);
    EXPECT_EQ(open.variableText, "Opens a file");
    EXPECT_EQ(open.command, 0u);
    // codeLine is the first code line, 4, and the code range covers both lines, including the one
    // indented by four spaces.
    EXPECT_EQ(open.codeLine, 4u);
    EXPECT_EQ(text.substr(open.codeStart, open.codeEnd - open.codeStart), "\tx = 1\n    y = 2\n");

    const auto& secret = file.entries[2];
    EXPECT_TRUE(secret.separator);
    EXPECT_TRUE(secret.columnBreak);
    EXPECT_TRUE(secret.hidden);
    EXPECT_EQ(secret.text, "Secret");
    EXPECT_EQ(secret.command, 1u);

    const auto& run = file.entries[3];
    EXPECT_EQ(run.level, 1);
    EXPECT_EQ(run.command, 2u);
    // A command's name adds its number to the base, 100 + 2 giving "%MB102", while a popup uses
    // its popupNumber alone, giving "%PA1".
    EXPECT_EQ(kex::menus::menuVariableName(run, 'B', 100), "%MB102");
    EXPECT_EQ(kex::menus::menuVariableName(top, 'A', 100), "%PA1");
}

TEST(MenuGrammar, TitleTextIsCutAndCleaned) {
    MenuFile file;
    MenuError error;
    // A tab past the first four positions stays in the title as a blank.
    ASSERT_TRUE(
        parse("Tabs\there   \n\tx = 1\n" + std::string(50, 'W') + "\n\tx = 1\n", &file, &error));
    ASSERT_EQ(file.entries.size(), 2u);
    EXPECT_EQ(file.entries[0].text, "Tabs here");
    EXPECT_EQ(file.entries[1].text, std::string(38, 'W'));
}

struct HotKeyCase {
    const char* text;
    bool ok;
    uint16_t code;
    const char* shown;
};

// Letters are upper-cased, so "^o" and "^O" give the same code, and {ENTER} without a prefix gives
// 13. F17, unknown names, two plain characters and empty text are rejected.
const HotKeyCase kHotKeys[] = {
    {"^O", true, 0x404F, "Ctrl+O"},
    {"^o", true, 0x404F, "Ctrl+O"},
    {"!x", true, 0x3058, "Alt+X"},
    {"+a", true, 0x8041, "Shift+A"},
    {"^1", true, 0x5031, "Ctrl+1"},
    {"{F1}", true, 0x1070, "F1"},
    {"{f16}", true, 0x107F, "F16"},
    {"+{DEL}", true, 0x902E, "Shift+DEL"},
    {"{ENTER}", true, 13, "ENTER"},
    {"{NUMPAD7}", true, 0x1067, "NUMPAD7"},
    {"{NUMPAD/}", true, 0x106F, "NUMPAD/"},
    {"!^{PGDN}", true, 0x7022, "Alt+Ctrl+PGDN"},
    {"{F17}", false, 0, ""},
    {"{NOSUCH}", false, 0, ""},
    {"ab", false, 0, ""},
    {"", false, 0, ""},
};

TEST(MenuHotKeys, CodesAndTextsFollowTheNotation) {
    for (const HotKeyCase& c : kHotKeys) {
        SCOPED_TRACE(c.text);
        HotKey hot;
        EXPECT_EQ(parseHotKey(c.text, &hot), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(hot.code, c.code);
        EXPECT_EQ(hot.shown, c.shown);
    }
}

// A title whose backslash part is no hot key keeps it as text.
TEST(MenuHotKeys, BackslashWithoutAHotKeyStaysInTheText) {
    MenuFile file;
    MenuError error;
    // "Temp" after the backslash is no hot key, so the backslash stays in the title and the code
    // remains 0.
    ASSERT_TRUE(parse("C:\\Temp\n\tx = 1\n", &file, &error));
    EXPECT_EQ(file.entries[0].text, "C:\\Temp");
    EXPECT_EQ(file.entries[0].hotKey.code, 0);
}

} // namespace
