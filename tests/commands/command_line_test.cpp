// tests/commands/command_line_test.cpp - parsing of the switches and pass-through arguments.
#include "command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace kex::commands {
namespace {

// argv[0] is prepended because parse takes argc and argv as main receives them. The vector is a
// by-value copy, so the caller's list is unchanged.
CCommandsCommandLine parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "commands.exe");
    return CCommandsCommandLine::parse(static_cast<int>(arguments.size()), arguments.data());
}

// Entry 0 is reserved and skipped here. A leading "-" becomes "/", and arguments holding a space
// are wrapped in quotes. A bare "/" and an empty argument pass unchanged, while /LW: and /WW are
// consumed rather than passed on.
TEST(CommandLine, PassThroughArgumentsAreQuotedWhenTheyHoldASpace) {
    const struct {
        std::vector<const char*> given;
        std::vector<std::string> passed; // after the reserved entry 0
    } cases[] = {
        {{"/c", "dir", "c:\\my dir"}, {"/c", "dir", "\"c:\\my dir\""}},
        {{"-k", "-E:1024", "plain"}, {"/k", "/E:1024", "plain"}},
        {{"/"}, {"/"}},
        {{""}, {""}},
        {{"-LW:c:\\vars.ini", "/ww", "x"}, {"x"}},
    };
    for (const auto& c : cases) {
        const CCommandsCommandLine line = parse(c.given);
        ASSERT_FALSE(line.arguments.empty());
        EXPECT_EQ(std::vector<std::string>(line.arguments.begin() + 1, line.arguments.end()),
                  c.passed);
    }
}

// /LW: takes the rest of its argument as the file, spaces and all, without needing quotes. /WW
// clears oemCodePage, which defaults to true. /? sets help and /DELBLOCK: sets articleCode, and
// both are consumed, whereas /E: sets sizeGiven yet stays among the passed arguments.
TEST(CommandLine, SwitchesAreRecognisedWithoutRegardToCase) {
    const CCommandsCommandLine line =
        parse({"-lw:c:\\my files\\v.ini", "/Ww", "/?", "/DELBLOCK:Abc-1", "/e:512"});
    EXPECT_EQ(line.variableFile, "c:\\my files\\v.ini");
    EXPECT_FALSE(line.oemCodePage);
    EXPECT_TRUE(line.help);
    EXPECT_EQ(line.articleCode, "Abc-1");
    EXPECT_TRUE(line.sizeGiven);
    EXPECT_EQ(line.arguments, (std::vector<std::string>{"", "/e:512"}));

    const CCommandsCommandLine plain = parse({"/c", "ver"});
    EXPECT_TRUE(plain.oemCodePage);
    EXPECT_FALSE(plain.help);
    EXPECT_FALSE(plain.sizeGiven);
    EXPECT_TRUE(plain.articleCode.empty());
    // "delblock" needs its colon, "WW" must match whole.
    const CCommandsCommandLine near = parse({"/delblock", "/WWX"});
    EXPECT_TRUE(near.articleCode.empty());
    EXPECT_TRUE(near.oemCodePage);
    // Unrecognised switches are passed on unchanged, after the empty reserved entry.
    EXPECT_EQ(near.arguments, (std::vector<std::string>{"", "/delblock", "/WWX"}));
}

// 25 arguments plus the reserved entry must give 26, so no fixed count caps the list.
TEST(CommandLine, KeepsEveryArgumentBeyondTen) {
    std::vector<std::string> storage;
    for (int i = 1; i <= 25; ++i) {
        storage.push_back("a" + std::to_string(i));
    }
    std::vector<const char*> given;
    for (const std::string& s : storage) {
        given.push_back(s.c_str());
    }
    const CCommandsCommandLine line = parse(given);
    ASSERT_EQ(line.arguments.size(), 26u);
    EXPECT_EQ(line.arguments.back(), "a25");
}

} // namespace
} // namespace kex::commands
