// tests/commands/shell_launch_test.cpp - the /E: argument and the shell's command line.
#include "shell_launch.h"

#include <gtest/gtest.h>

namespace kex::commands {
namespace {

using Arguments = std::vector<std::string>;

// insertSizeArgument puts "/E:<n>" before the first argument after entry 0 that starts with "/",
// or at the end if none does. Entry 0 is never considered, and "x" is not a switch, so the size
// goes just before "/k".
TEST(ShellLaunch, SizeArgumentGoesBeforeTheFirstSwitchOrAtTheEnd) {
    const struct {
        Arguments before;
        Arguments after;
    } cases[] = {
        {{"", "/c", "dir"}, {"", "/E:900", "/c", "dir"}},
        {{"", "x", "y"}, {"", "x", "y", "/E:900"}},
        {{""}, {"", "/E:900"}},
        {{"", "x", "/k", "/c"}, {"", "x", "/E:900", "/k", "/c"}},
    };
    for (const auto& c : cases) {
        Arguments arguments = c.before;
        insertSizeArgument(arguments, 900);
        EXPECT_EQ(arguments, c.after);
    }
}

// joinCommandLine quotes the shell path only when it holds a space and is not already quoted, and
// it turns empty arguments into "". Other arguments, like the already quoted "a b", are joined as
// given with single spaces.
TEST(ShellLaunch, CommandLineQuotesTheShellPathAndEmptyArguments) {
    EXPECT_EQ(joinCommandLine({"C:\\Program Files\\sh.exe", "/c", "\"a b\""}),
              "\"C:\\Program Files\\sh.exe\" /c \"a b\"");
    EXPECT_EQ(joinCommandLine({"c:\\cmd.exe", "", "x"}), "c:\\cmd.exe \"\" x");
    EXPECT_EQ(joinCommandLine({"\"c:\\a b\\cmd.exe\""}), "\"c:\\a b\\cmd.exe\"");
}

} // namespace
} // namespace kex::commands
