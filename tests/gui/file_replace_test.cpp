// tests/gui/file_replace_test.cpp - the replace confirmation of FileCopy and FileMove: what the
// dialog shows, and what each of its answers does to the files that follow, driven from a
// helper thread while the script runs in this process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "dialog_driver.h"
#include "resources/file_dialog_ids.h"
#include "script_host.h"

using kex::test::DialogDriver;
using kex::test::itemText;
using kex::test::windowText;

namespace {

// The driver waits for windows with this caption, and the first dialog's caption is compared with
// it.
constexpr char kCaption[] = "Confirm File Replace";

// A folder of its own under the temporary folder with the files of one case.
class Folder {
public:
    // The folder name is fixed, so clear() first removes files left from an earlier run. It
    // deletes files only, and RemoveDirectoryA succeeds only on an empty folder.
    Folder() {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        path_ = std::string(temp) + "kex-file-replace\\";
        clear();
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    ~Folder() { clear(); }
    const std::string& path() const { return path_; }

    // Writes a file with a last-write time of 2001-01-01 plus `day` days.
    void write(const std::string& name, const std::string& text, int day) {
        const std::string file = path_ + name;
        HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        DWORD done = 0;
        WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &done, nullptr);
        // The fields are year, month, day of week (ignored by SystemTimeToFileTime), day, and hour
        // 12. For example, day 5 gives 2001-01-06 12:00.
        SYSTEMTIME s{2001, 1, 0, static_cast<WORD>(1 + day), 12, 0, 0, 0};
        FILETIME t;
        SystemTimeToFileTime(&s, &t);
        // The last-write time is set after WriteFile so that the write does not replace it.
        SetFileTime(h, nullptr, nullptr, &t);
        CloseHandle(h);
    }
    std::string read(const std::string& name) const {
        HANDLE h = CreateFileA((path_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        // The expected texts never equal this marker, so a missing file fails the comparison.
        if (h == INVALID_HANDLE_VALUE) return "<missing>";
        char buffer[256] = {};
        DWORD got = 0;
        ReadFile(h, buffer, sizeof buffer - 1, &got, nullptr);
        CloseHandle(h);
        return std::string(buffer, got);
    }

private:
    void clear() {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((path_ + "*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = data.cFileName;
                if (name != "." && name != "..") DeleteFileA((path_ + name).c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(path_.c_str());
    }
    std::string path_;
};

// What the first dialog showed.
struct Shown {
    // dialogs counts every replace dialog, including one past the answers; the texts come from the
    // first dialog only.
    std::string caption, target, targetInfo, source, sourceInfo;
    int dialogs = 0;
};

// A driver that answers each replace dialog with the next button of `answers` (and records
// the first one); a dialog beyond the answers is left to the sweep, which cancels it.
DialogDriver::Script answer(std::vector<int> answers, Shown* shown) {
    // The answers are captured by value, because the script runs on the helper thread after this
    // function has returned.
    return [answers, shown](DialogDriver& d) {
        HWND previous = nullptr;
        for (int button : answers) {
            // Each wait passes the dialog just answered and allows 10 seconds; a null result ends
            // the script, so the test sees too few dialogs.
            HWND box = d.waitFor(kCaption, previous, 10000);
            if (!box) return;
            // The post-increment records texts only while the count is still 0.
            if (shown->dialogs++ == 0) {
                shown->caption = windowText(box);
                shown->target = itemText(box, IDC_WARN_TARGET);
                shown->targetInfo = itemText(box, IDC_WARN_TARGET_INFO);
                shown->source = itemText(box, IDC_WARN_SOURCE);
                shown->sourceInfo = itemText(box, IDC_WARN_SOURCE_INFO);
            }
            kex::test::press(box, button);
            // The test waits for the answered dialog to go before looking for the next, so the
            // same window is not counted twice.
            d.waitGone(box);
            previous = box;
        }
        // Count a dialog that should not have come.
        if (HWND extra = d.waitFor(kCaption, previous, 1500)) {
            ++shown->dialogs;
            kex::test::press(extra, IDCANCEL);
        }
    };
}

struct Case {
    const char* name;
    std::vector<int> answers;
    // Sources a (day 5), b (day 1), c (day 5) copied over targets a (day 3), b (day 3), c (day 3).
    const char* expectA;
    const char* expectB;
    const char* expectC;
    // The count includes any extra dialog the sweep caught, so a row with too few answers shows up
    // here.
    int dialogs;
    long error;
};

class FileReplace : public ::testing::TestWithParam<Case> {};

TEST_P(FileReplace, AnswersDecideWhichFilesAreReplaced) {
    REQUIRE_DISPLAY();
    const Case& c = GetParam();
    Folder folder;
    for (const char* name : {"a", "b", "c"}) {
        // Source b is the only one older than its target: day 1 against day 3, while a and c are
        // day 5. Every file is 5 bytes long, such as "new a".
        folder.write(std::string("new-") + name + ".txt", std::string("new ") + name,
                     name[0] == 'b' ? 1 : 5);
        folder.write(std::string("old-") + name + ".txt", std::string("old ") + name, 3);
    }
    kex::test::ScriptHost host;
    Shown shown;
    long error;
    {
        // The braces end the driver's life with the run, before the files are read.
        DialogDriver driver(answer(c.answers, &shown));
        // The target pattern old-*.* maps each new-x.txt onto old-x.txt, and the third argument
        // @TRUE asks before replacing (the quiet test passes @FALSE).
        error = host.run("DirChange('" + folder.path() + "')\r\n" +
                         "FileCopy('new-a.txt|new-b.txt|new-c.txt', 'old-*.*', @TRUE)\r\n");
    }
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(shown.dialogs, c.dialogs) << c.name;
    EXPECT_EQ(folder.read("old-a.txt"), c.expectA) << c.name;
    EXPECT_EQ(folder.read("old-b.txt"), c.expectB) << c.name;
    EXPECT_EQ(folder.read("old-c.txt"), c.expectC) << c.name;
    // Both first-dialog files are a's, and each holds 5 bytes.
    if (shown.dialogs > 0) {
        EXPECT_EQ(shown.caption, kCaption);
        EXPECT_NE(shown.target.find("old-a.txt"), std::string::npos) << shown.target;
        EXPECT_NE(shown.source.find("new-a.txt"), std::string::npos) << shown.source;
        EXPECT_NE(shown.targetInfo.find("5 bytes"), std::string::npos) << shown.targetInfo;
        EXPECT_NE(shown.sourceInfo.find("5 bytes"), std::string::npos) << shown.sourceInfo;
    }
}

// Newer all replaces a and c (source day 5 beats target day 3) and keeps b (day 1). Older all does
// the reverse. A one-time Newer or Older covers a single file, so the next file asks again. In
// "use newer once", b is older and kept, then c is skipped.
const Case kCases[] = {
    {"overwrite each", {IDC_WARN_OVERWRITE, IDC_WARN_OVERWRITE, IDC_WARN_OVERWRITE}, "new a",
     "new b", "new c", 3, 0},
    {"overwrite all", {IDC_WARN_OVERWRITE_ALL}, "new a", "new b", "new c", 1, 0},
    {"skip, then overwrite", {IDC_WARN_SKIP, IDC_WARN_OVERWRITE, IDC_WARN_SKIP}, "old a",
     "new b", "old c", 3, 0},
    {"use newer all", {IDC_WARN_NEWER_ALL}, "new a", "old b", "new c", 1, 0},
    {"use newer once asks again", {IDC_WARN_NEWER, IDC_WARN_NEWER, IDC_WARN_SKIP}, "new a",
     "old b", "old c", 3, 0},
    {"use older all", {IDC_WARN_OLDER_ALL}, "old a", "new b", "old c", 1, 0},
    {"use older once", {IDC_WARN_OLDER, IDC_WARN_OLDER, IDC_WARN_OVERWRITE}, "old a", "new b",
     "new c", 3, 0},
    {"cancel stops the call", {IDCANCEL}, "old a", "old b", "old c", 1, 9999},
};

// Each case name becomes the test name with every non-alphanumeric character turned into '_'; for
// example, "skip, then overwrite" becomes "skip__then_overwrite".
INSTANTIATE_TEST_SUITE_P(Answers, FileReplace, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return name;
                         });

// Here the source (day 1) is older than the target (day 5) and still replaces it. With no answers,
// the driver only runs its 1.5-second sweep, which must find no dialog.
TEST(FileReplaceQuiet, WarningOffReplacesWithoutAsking) {
    REQUIRE_DISPLAY();
    Folder folder;
    folder.write("new.txt", "new", 1);
    folder.write("old.txt", "old", 5);
    kex::test::ScriptHost host;
    Shown shown;
    long error;
    {
        DialogDriver driver(answer({}, &shown));
        error = host.run("FileCopy('" + folder.path() + "new.txt', '" + folder.path() +
                         "old.txt', @FALSE)\r\n");
    }
    EXPECT_EQ(error, 0);
    EXPECT_EQ(shown.dialogs, 0);
    EXPECT_EQ(folder.read("old.txt"), "new");
}

} // namespace
