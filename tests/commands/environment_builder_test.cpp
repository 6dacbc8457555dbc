// tests/commands/environment_builder_test.cpp - %name% expansion and the set-variable
// routine against the real process environment.
#include "environment_builder.h"

#include "process_environment.h"

#include <gtest/gtest.h>

namespace kex::commands {
namespace {

// putEnvironment changes this process's real environment, so these variables stay visible to later
// tests in the same run. Names match without regard to case, and an unset variable expands to
// nothing. A "%" with no closing "%" stays literal, and "%%" expands to nothing. Text brought in
// is not rescanned, so the "%" from ZKT_PCT does not pair with the next reference.
TEST(Expansion, ReplacesReferencesAndAlwaysEnds) {
    ASSERT_TRUE(putEnvironment("ZKT_DIR=C:\\Program Files"));
    ASSERT_TRUE(putEnvironment("ZKT_SELF=%ZKT_SELF%%ZKT_SELF%"));
    ASSERT_TRUE(putEnvironment("ZKT_PCT=100%"));
    // The result goes unchecked; the call only makes sure that ZKT_UNSET has no value.
    putEnvironment("ZKT_UNSET=");
    const struct {
        const char* value;
        const char* expanded;
    } cases[] = {
        {"%zkt_dir%\\Tools", "C:\\Program Files\\Tools"},
        {"[%ZKT_UNSET%]", "[]"},
        {"50% off", "50% off"},
        {"a%ZKT_DIR", "a%ZKT_DIR"},
        {"%%", ""},
        {"%ZKT_SELF%", "%ZKT_SELF%%ZKT_SELF%"}, // brought-in text is not expanded again
        {"%ZKT_PCT% and %ZKT_DIR%", "100% and C:\\Program Files"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(expandReferences(c.value, false), c.expanded);
    }
}

// CODEPAGE in the environment selects the conversion: with ANSI the bytes are stored unchanged,
// with OEM they are converted. Names are upper-cased; "+" alone means ZKLOCALE, and otherwise a
// leading "+" is dropped. An empty value removes the variable, and a name holding "=" is refused.
TEST(SetVariable, UpperCasesNamesHandlesPlusAndConvertsToOem) {
    CCommandsLog noLog("");
    const RunContext run{noLog, "1", false};
    CEnvironmentBuilder builder(run);

    putEnvironment("CODEPAGE=ANSI");
    builder.setVariable("zkt_Name", "Caf\xe9");
    EXPECT_EQ(environmentValue("ZKT_NAME").value_or("<unset>"), "Caf\xe9");
    builder.setVariable("+", "Alpine");
    EXPECT_EQ(environmentValue("ZKLOCALE").value_or("<unset>"), "Alpine");
    builder.setVariable("+zkt_region", "EU");
    EXPECT_EQ(environmentValue("ZKT_REGION").value_or("<unset>"), "EU");
    builder.setVariable("zkt_name", "");
    EXPECT_FALSE(environmentValue("ZKT_NAME").has_value());
    builder.setVariable("ZKT_A=B", "x"); // refused: it would set ZKT_A
    EXPECT_FALSE(environmentValue("ZKT_A").has_value());

    putEnvironment("CODEPAGE=OEM");
    builder.setVariable("zkt_name", "Caf\xe9");
    const std::string oem = environmentValue("ZKT_NAME").value_or("<unset>");
    EXPECT_NE(oem, "Caf\xe9");
    // ansiVariable converts the stored OEM value back, recovering the original non-ASCII byte.
    EXPECT_EQ(ansiVariable("ZKT_NAME"), "Caf\xe9");
    // A reference to an OEM-held variable is read back as ANSI before the whole is converted.
    builder.setVariable("zkt_copy", "%ZKT_NAME%!");
    EXPECT_EQ(environmentValue("ZKT_COPY").value_or("<unset>"), oem + "!");
    // CODEPAGE is cleared so later tests do not inherit OEM conversion.
    putEnvironment("CODEPAGE=");
}

} // namespace
} // namespace kex::commands
