// tests/commands/block_log_test.cpp - registration of block descriptions in a block log.
#include "block_log.h"

#include "test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kex::commands {
namespace {

// registerDescription appends "DtaFileN=<name>" to the Data section. N is one above the highest
// DtaFile number present: 4 then 3 gives 5, and keys of other forms are ignored. With no log or no
// section, a "Data" section is added at the end with number 1. Sections that were loaded are
// written back upper-cased with CRLF line ends and a blank line after each.
TEST(BlockLog, NumbersFollowTheLastEntryAndNeverRepeat) {
    test::ScratchFolder folder;
    const std::string log = folder.file("apps.log");
    const struct {
        const char* before;
        const char* fileName;
        const char* after;
    } cases[] = {
        {"", "a.dta", "[Data]\r\nDtaFile1=a.dta\r\n\r\n"},
        {"[data]\nDtaFile1=x.dta\nDtaFile3=y.dta\n", "a.dta",
         "[DATA]\r\nDtaFile1=x.dta\r\nDtaFile3=y.dta\r\nDtaFile4=a.dta\r\n\r\n"},
        {"[Data]\nDtaFile4=x.dta\nDtaFile3=y.dta\n", "a.dta",
         "[DATA]\r\nDtaFile4=x.dta\r\nDtaFile3=y.dta\r\nDtaFile5=a.dta\r\n\r\n"},
        {"[Data]\nDtaFile1=x.dta\nOther=y.dta\n", "a.dta",
         "[DATA]\r\nDtaFile1=x.dta\r\nOther=y.dta\r\nDtaFile2=a.dta\r\n\r\n"},
        {"[Other]\nk=v\n", "a.dta", "[OTHER]\r\nk=v\r\n\r\n[Data]\r\nDtaFile1=a.dta\r\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Every case starts with no log. The first case writes nothing, so it exercises the
        // missing file.
        DeleteFileA(log.c_str());
        if (*c.before != '\0') {
            test::writeFile(log, c.before);
        }
        EXPECT_TRUE(registerDescription(log, c.fileName));
        EXPECT_EQ(test::readFile(log), c.after);
    }
}

// The name is matched without regard to case ("app00001.DTA" against "App00001.dta"). A match
// still returns true, and the file is not rewritten: its LF endings and section case stay as they
// were.
TEST(BlockLog, RegisteredFileIsLeftAlone) {
    test::ScratchFolder folder;
    const std::string log = folder.file("apps.log");
    const std::string content = "[Data]\nDtaFile7=App00001.dta\n";
    test::writeFile(log, content);
    EXPECT_TRUE(registerDescription(log, "app00001.DTA"));
    EXPECT_EQ(test::readFile(log), content);
}

} // namespace
} // namespace kex::commands
