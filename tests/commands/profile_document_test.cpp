// tests/commands/profile_document_test.cpp - the in-memory INI document: loading, lookups,
// changes and saving, on small fixture files.
#include "profile_document.h"

#include "test_files.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace kex::commands {
namespace {

using test::readFile;
using test::ScratchFolder;
using test::writeFile;

// Loading upper-cases section names but keeps key case. An empty key is allowed, the value is
// split at the first "=", and lookups ignore the case of both section and key. Saving writes CRLF
// line ends and a blank line after each section.
TEST(ProfileDocument, LoadsSectionsInOrderWithUpperCaseNamesAndSavesThemBack) {
    ScratchFolder folder;
    const std::string path = folder.file("mixed.ini");
    writeFile(path,
              "[Data]\r\nDtaFile1=a.dta\r\n=x\r\nno equals sign\r\nEmpty=\r\n[App]\r\nKey=v=w\r\n");

    CProfileDocument document;
    ASSERT_TRUE(document.load(path));
    ASSERT_EQ(document.sections().size(), 2u);
    EXPECT_EQ(document.sections()[0].name, "DATA");
    EXPECT_EQ(document.sections()[1].name, "APP");
    EXPECT_EQ(document.valueByKey("data", ""), "x");
    EXPECT_EQ(document.valueByKey("App", "key"), "v=w"); // split at the first "="
    EXPECT_TRUE(document.hasEntry("Data", "Empty"));
    EXPECT_EQ(document.sections()[0].entries.size(), 3u); // the line without "=" is skipped

    // save writes back to the path remembered from load.
    ASSERT_TRUE(document.save());
    EXPECT_EQ(readFile(path),
              "[DATA]\r\nDtaFile1=a.dta\r\n=x\r\nEmpty=\r\n\r\n[APP]\r\nKey=v=w\r\n\r\n");
}

// load returns false both for an absent file and for an empty one. The path is still remembered,
// though, so entries added afterwards can be saved there. A section created by addEntry keeps the
// case given ("Data"), and a document never loaded has no path, so save fails.
TEST(ProfileDocument, MissingOrEmptyFileLoadsAsEmptyDocumentThatCanBeWritten) {
    ScratchFolder folder;
    CProfileDocument document;
    EXPECT_FALSE(document.load(folder.file("absent.ini")));
    EXPECT_TRUE(document.sections().empty());
    document.addEntry("Data", "DtaFile1", "x.dta");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(readFile(folder.file("absent.ini")), "[Data]\r\nDtaFile1=x.dta\r\n\r\n");

    writeFile(folder.file("empty.ini"), "");
    EXPECT_FALSE(document.load(folder.file("empty.ini")));

    CProfileDocument unnamed;
    EXPECT_FALSE(unnamed.save());
}

// keyByValue treats each value as a comma list and matches a whole item without regard to case.
// "d" is only part of an item, and "de,at" is the whole list rather than one item. An empty text
// never matches, not even "Empty=" or the empty item after "fr,". An unknown section gives "".
TEST(ProfileDocument, KeyByValueSearchesCommaListsWithoutRegardToCase) {
    ScratchFolder folder;
    const std::string path = folder.file("map.ini");
    writeFile(path, "[Mapping]\nSwiss=ch\nGerman=de,at\nEmpty=\nTrailing=fr,\n");
    CProfileDocument document;
    ASSERT_TRUE(document.load(path));

    const struct {
        const char* text;
        const char* key;
    } cases[] = {
        {"at", "German"}, {"DE", "German"}, {"CH", "Swiss"}, {"fr", "Trailing"},
        {"d", ""},        {"de,at", ""},    {"", ""},        {"it", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(document.keyByValue("mapping", c.text), c.key);
    }
    EXPECT_EQ(document.keyByValue("NoSuchSection", "at"), "");
}

// setExistingValue only changes an entry that already exists and never adds one. addEntry always
// appends, even for a key already present, and creates a missing section at the end. addSection
// refuses any name equal, ignoring case, to an existing one.
TEST(ProfileDocument, ChangesKeepOrderAndNewSectionsGoToTheEnd) {
    ScratchFolder folder;
    const std::string path = folder.file("edit.ini");
    writeFile(path, "[APP]\nSourceDir=APPS\\APP1\nExe_File=a.exe\nCmdLine=/auto\n");
    CProfileDocument document;
    ASSERT_TRUE(document.load(path));

    document.setExistingValue("app", "sourcedir", "APPS\\NEW");
    document.setExistingValue("APP", "Missing", "ignored");
    document.removeEntry("APP", "EXE_FILE");
    document.addEntry("APP", "CmdLine", "second"); // appended, the first is kept
    document.addEntry("Data", "DtaFile1", "x.dta");
    EXPECT_FALSE(document.addSection("data")); // one section per name, whatever the case
    ASSERT_TRUE(document.save());
    EXPECT_EQ(readFile(path),
              "[APP]\r\nSourceDir=APPS\\NEW\r\nCmdLine=/auto\r\nCmdLine=second\r\n\r\n"
              "[Data]\r\nDtaFile1=x.dta\r\n\r\n");

    // forEachEntry visits the entries in stored order, duplicates included, with their keys as
    // written.
    std::string seen;
    document.forEachEntry("App", [&seen](const std::string& key, const std::string& value) {
        seen += key + "=" + value + ";";
    });
    EXPECT_EQ(seen, "SourceDir=APPS\\NEW;CmdLine=/auto;CmdLine=second;");
}

// save clears the read-only attribute before writing. Each CR and LF in a value becomes a space,
// so "\r\n" gives two spaces and a value can never start a new line or section.
TEST(ProfileDocument, SaveClearsReadOnlyAndKeepsLineBreaksOutOfEntries) {
    ScratchFolder folder;
    const std::string path = folder.file("locked.dta");
    writeFile(path, "[APP]\nDescription=old\n");
    SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    CProfileDocument document;
    ASSERT_TRUE(document.load(path));
    document.setExistingValue("APP", "Description", "two\nlines\r\n[DRV]");
    ASSERT_TRUE(document.save());
    EXPECT_EQ(readFile(path), "[APP]\r\nDescription=two lines  [DRV]\r\n\r\n");
}

TEST(ProfileDocument, ReadsNoMoreThanTheLimitsAndNeverHalfAnEntry) {
    ScratchFolder folder;
    const std::string path = folder.file("long.ini");
    std::string content = "[Default]\n";
    for (int i = 0; i < 400; ++i) {
        char line[64];
        // Each generated line is "Vnnn=" plus 20 characters plus a newline, which fits the 64-byte
        // buffer.
        std::snprintf(line, sizeof line, "V%03d=%s\n", i, std::string(20, 'x').c_str());
        content += line;
    }
    writeFile(path, content);
    CProfileDocument document;
    ASSERT_TRUE(document.load(path));
    const auto& entries = document.sections().at(0).entries;
    // Each entry takes 25 characters and its null; 8192 characters hold 315 of them.
    EXPECT_EQ(entries.size(), 315u);
    // The last kept entry has its full value, so the cut falls between entries, never inside one.
    EXPECT_EQ(entries.back().value, std::string(20, 'x'));
    ASSERT_EQ(document.truncationNotes().size(), 1u);
    // Each truncated section gets one note, and the note names that section.
    EXPECT_NE(document.truncationNotes()[0].find("[Default]"), std::string::npos);

    // Section names: 40 names of 28 characters and their nulls take 1160 characters; 35 fit.
    std::string names;
    for (int i = 0; i < 40; ++i) {
        char header[64];
        std::snprintf(header, sizeof header, "[Section_with_a_long_name_%03d]\nk=%d\n", i, i);
        names += header;
    }
    writeFile(path, names);
    ASSERT_TRUE(document.load(path));
    // The 35 kept sections are the first ones in the file, ending with number 034.
    EXPECT_EQ(document.sections().size(), 35u);
    EXPECT_EQ(document.sections().back().name, "SECTION_WITH_A_LONG_NAME_034");
    // Still one note after the second load: loading discards the notes of the previous document.
    EXPECT_EQ(document.truncationNotes().size(), 1u);
}

} // namespace
} // namespace kex::commands
