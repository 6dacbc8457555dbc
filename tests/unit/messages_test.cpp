// tests/unit/messages_test.cpp - the message list, the string table that kexcore.dll carries
// for it, and message lookup: language files, the ~ and | conversion, bounded copies.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/instance.h"
#include "core/os.h"
#include "frame/messages.h"
#include "frame/module.h"

namespace {

// ---------------------------------------------------------------------------------------------
// The list: "number<TAB>text" lines, '#' comments and blank lines, sorted, each number once.

struct ListEntry {
    // Parsed from the digits before the tab; checkList stores it even when it is above 65535 or
    // out of order.
    unsigned number;
    std::string text; // UTF-8
};

// entries holds every line that parsed, including those that also earned a problem such as a
// duplicate; problems holds one "line N: ..." text per fault found.
struct ListCheck {
    std::vector<ListEntry> entries;
    std::vector<std::string> problems;
};

// Reads the list one line at a time and skips blank and '#' lines. A good line is one to five
// digits, a tab, then at least one character of text, kept with its leading and trailing blanks.
// Each number is compared only with the line before it: in "230, 230" the second line is a
// duplicate, and in "300, 100, 200" only the 100 line is out of order.
ListCheck checkList(const std::string& content) {
    ListCheck result;
    std::istringstream in(content);
    std::string line;
    int lineNumber = 0;
    // Starting at -1 lets a first line numbered 0 pass the order check.
    long previous = -1;
    while (std::getline(in, line)) {
        ++lineNumber;
        // Strips the carriage return so CRLF files parse the same as LF files; "730\t popup
        // menu\r" keeps its leading blank.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        std::string where = "line " + std::to_string(lineNumber) + ": ";
        std::size_t tab = line.find('\t');
        // tab > 0 rejects a line that starts with the tab, and tab <= 5 caps the number at five
        // digits. So strtol never overflows, and 99999 is the largest value that can reach the
        // range check.
        bool digits = tab != std::string::npos && tab > 0 && tab <= 5;
        for (std::size_t i = 0; digits && i < tab; ++i) digits = line[i] >= '0' && line[i] <= '9';
        // tab + 1 >= size means nothing follows the tab, so "230\t" counts as malformed rather
        // than as an empty message.
        if (!digits || tab + 1 >= line.size()) {
            result.problems.push_back(where + "malformed");
            continue;
        }
        long number = std::strtol(line.substr(0, tab).c_str(), nullptr, 10);
        std::string text = line.substr(tab + 1);
        // A number above 65535 is reported but still stored and still checked for order, so
        // "70000\tx" yields exactly one problem.
        if (number > 65535) result.problems.push_back(where + "number above 65535");
        // else-if: a repeated number is reported as a duplicate only, never also as out of order.
        if (number == previous) {
            result.problems.push_back(where + std::to_string(number) + " appears twice");
        } else if (number < previous) {
            result.problems.push_back(where + std::to_string(number) + " out of order");
        }
        // Unsigned bytes, so UTF-8 bytes of 0x80 and above pass. Any byte below 0x20, a tab inside
        // the text included, gives one problem per line.
        for (unsigned char c : text) {
            if (c < 0x20 || c == 0x7F) {
                result.problems.push_back(where + "control character in the text");
                break;
            }
        }
        // Updated even after an order problem, so the next line is checked against this one and
        // not against the largest number so far.
        previous = number;
        result.entries.push_back({static_cast<unsigned>(number), text});
    }
    return result;
}

// Tries the configured path as given, then with "Z:" in front. Returns an empty string when
// neither opens, which the tests treat as an unreadable list. Binary mode keeps CRs, and checkList
// strips them.
std::string readListFile() {
    const std::string path = KEX_MESSAGE_LIST;
    // Under Wine a Unix path resolves through the current drive; Z: is the root of the host.
    for (const std::string& candidate : {path, "Z:" + path}) {
        std::ifstream in(candidate, std::ios::binary);
        if (in) {
            std::ostringstream text;
            text << in.rdbuf();
            return text.str();
        }
    }
    return std::string();
}

// Two calls: the first asks only for the length in wide units, the second converts into a string
// of that length. Empty input returns early, since a zero input length makes MultiByteToWideChar
// fail.
std::wstring fromUtf8(const std::string& text) {
    if (text.empty()) return std::wstring();
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                     nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &wide[0], length);
    return wide;
}

// Each bad case must produce exactly one problem that contains the expected words. So a fault must
// not set off a second report, such as an order problem after a malformed line.
TEST(MessageList, CheckerCatchesBadLists) {
    struct Case {
        const char* name;
        const char* content;
        const char* problem; // nullptr: the list is good
    };
    static const Case cases[] = {
        {"good", "# comment\n\n100\tA\n230\tError:\n3033\tGoTo label not found\n", nullptr},
        {"crlf and blanks kept", "730\t popup menu\r\n731\t menu item \r\n", nullptr},
        {"number twice", "100\tA\n230\tB\n230\tC\n", "230 appears twice"},
        {"not sorted", "230\tB\n100\tA\n", "100 out of order"},
        {"no tab", "230 Error:\n", "malformed"},
        {"no text", "230\t\n", "malformed"},
        {"not a number", "23x\tError:\n", "malformed"},
        {"tab in the text", "230\tError:\tx\n", "control character"},
        {"number too large", "70000\tx\n", "above 65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListCheck check = checkList(c.content);
        if (!c.problem) {
            // The streamed message is evaluated only when the expectation fails, so front() is
            // never called on an empty vector.
            EXPECT_TRUE(check.problems.empty()) << check.problems.front();
        } else {
            ASSERT_EQ(check.problems.size(), 1u);
            EXPECT_NE(check.problems[0].find(c.problem), std::string::npos) << check.problems[0];
        }
    }
}

// Each problem in the real list becomes its own failure. The spot checks then take one message
// from several number ranges, and operator[] turns a missing number into an empty string, so a gap
// fails as a mismatch.
TEST(MessageList, IsSortedUniqueAndWellFormed) {
    std::string content = readListFile();
    ASSERT_FALSE(content.empty()) << "cannot read " << KEX_MESSAGE_LIST;
    ListCheck check = checkList(content);
    for (const std::string& problem : check.problems) ADD_FAILURE() << "messages.txt " << problem;
    // Every class of message is there.
    std::map<unsigned, std::string> byNumber;
    for (const ListEntry& e : check.entries) byNumber[e.number] = e.text;
    EXPECT_EQ(byNumber[120], "&Ok");
    EXPECT_EQ(byNumber[1016], "FileDelete: File not found");
    EXPECT_EQ(byNumber[2214], "Cmd Extender: Moderate Error Occurred");
    EXPECT_EQ(byNumber[3033], "GoTo label not found");
    EXPECT_EQ(byNumber[9512], "Not a global variable");
}

// ---------------------------------------------------------------------------------------------
// kexcore.dll beside the test program.

std::wstring programDirectory() {
    // The result keeps everything up to and including the last backslash or slash. With neither
    // present, npos + 1 wraps to 0, the result is empty, and names resolve against the current
    // directory.
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path);
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

// The string table as the DLL stores it, read with the system's own loader (LoadStringW with a
// zero size hands out the text in place, without the ~ and | conversion).
bool tableText(HMODULE module, unsigned number, std::wstring* text) {
    const wchar_t* in = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the read-only resource text in the
    // buffer argument and returns its length. The text is not null-terminated, so it is copied by
    // length. A zero length is reported as missing.
    int length = LoadStringW(module, number, reinterpret_cast<LPWSTR>(&in), 0);
    if (length <= 0 || !in) return false;
    text->assign(in, static_cast<std::size_t>(length));
    return true;
}

// Called once per string table block. Only integer block names are recorded, and returning TRUE
// lets the enumeration continue.
BOOL CALLBACK collectBlock(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) {
    if (IS_INTRESOURCE(name)) {
        reinterpret_cast<std::vector<unsigned>*>(param)->push_back(
            static_cast<unsigned>(reinterpret_cast<uintptr_t>(name)));
    }
    return TRUE;
}

// Checks both directions: every list entry must be in the DLL's table with the same text, and
// every string the table holds must have a list entry.
TEST(MessageTable, DllStringTableMatchesTheList) {
    ListCheck check = checkList(readListFile());
    ASSERT_FALSE(check.entries.empty()) << "cannot read " << KEX_MESSAGE_LIST;
    // Loaded as a data file, so only resources can be read and the DLL's code does not run.
    HMODULE dll = LoadLibraryExW((programDirectory() + L"kexcore.dll").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(dll, nullptr) << "kexcore.dll not found beside the test";

    std::map<unsigned, std::wstring> listed;
    for (const ListEntry& e : check.entries) {
        listed[e.number] = fromUtf8(e.text);
        std::wstring stored;
        EXPECT_TRUE(tableText(dll, e.number, &stored)) << "message " << e.number << " missing";
        EXPECT_TRUE(stored == listed[e.number])
            << "message " << e.number << " differs (run cmake -P tools/gen_messages_rc.cmake)";
    }
    // Nothing in the table that the list does not hold.
    std::vector<unsigned> blocks;
    // Resource type 6 is RT_STRING; each name found is a block number.
    EnumResourceNamesW(dll, MAKEINTRESOURCEW(6), collectBlock, reinterpret_cast<LONG_PTR>(&blocks));
    EXPECT_FALSE(blocks.empty());
    for (unsigned block : blocks) {
        // Block b holds the 16 strings numbered (b-1)*16 to b*16-1. For example, block 15 holds
        // 224 to 239, so message 230 lives there.
        for (unsigned number = (block - 1) * 16; number < block * 16; ++number) {
            std::wstring stored;
            if (tableText(dll, number, &stored)) {
                EXPECT_TRUE(listed.count(number)) << "message " << number << " is not in the list";
            }
        }
    }
    FreeLibrary(dll);
}

// ---------------------------------------------------------------------------------------------
// Lookup through LoadMyString/LoadMyStringW of a loaded kexcore.dll, or, while the DLL does not
// export them, through the library functions they forward to.

using ExportA = int(WINAPI*)(void*, HINSTANCE, UINT, char*, int);
using ExportW = int(WINAPI*)(void*, HINSTANCE, UINT, WCHAR*, int);

// Routes every lookup either to the two exports of the loaded DLL or to the library functions
// linked into this program. bind decides which, once per load.
struct Loader {
    HMODULE module = nullptr;
    ExportA exportA = nullptr;
    ExportW exportW = nullptr;

    void bind(HMODULE dll) {
        module = dll;
        exportA = reinterpret_cast<ExportA>(reinterpret_cast<void*>(GetProcAddress(dll, "LoadMyString")));
        exportW = reinterpret_cast<ExportW>(reinterpret_cast<void*>(GetProcAddress(dll, "LoadMyStringW")));
        // If only one export is present, both are dropped, so narrow and wide lookups always share
        // one language state.
        if (!exportA || !exportW) {
            // Both or neither: the DLL and this program each keep their own language state.
            exportA = nullptr;
            exportW = nullptr;
            // The library functions look for language files beside the module DllMain names.
            kex::frame::setLibraryModule(dll);
        }
    }
    // Returns whatever the lookup returns, which the tests treat as the count of characters
    // written without the terminator.
    int narrow(unsigned number, char* out, int size) const {
        return exportA ? exportA(nullptr, module, number, out, size)
                       : kex::frame::loadMyString(nullptr, module, number, out, size);
    }
    int wide(unsigned number, wchar_t* out, int size) const {
        return exportW ? exportW(nullptr, module, number, out, size)
                       : kex::frame::loadMyStringW(nullptr, module, number, out, size);
    }
    // A 4096-byte buffer. The reported length must match strlen, so it counts characters and not
    // the terminator.
    std::string narrow(unsigned number) const {
        char out[4096];
        int length = narrow(number, out, sizeof out);
        EXPECT_EQ(length, static_cast<int>(std::strlen(out))) << "message " << number;
        return out;
    }
    // The same as the narrow form, in 16-bit units: the length must equal wcslen of what was
    // written.
    std::wstring wide(unsigned number) const {
        wchar_t out[4096];
        int length = wide(number, out, 4096);
        EXPECT_EQ(length, static_cast<int>(std::wcslen(out))) << "message " << number;
        return out;
    }
    // Message 0 has no text; looking it up makes the lookup re-read the Language setting and its
    // file.
    void rereadLanguage() const { narrow(0u); }
};

// CREATE_ALWAYS replaces any earlier file. A failed ASSERT returns only from this helper, so the
// calling test carries on.
void writeFile(const std::wstring& path, const std::string& bytes) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_EQ(written, bytes.size());
}

// A private copy of kexcore.dll in a folder of its own, a second folder put first on PATH, and
// [MAIN] Language=zqt in QUORVANE.INI; everything is put back afterwards. Other programs that
// read Language meanwhile find no PLWDLANG.zqt: both folders are private to this process.
class LanguageFileTest : public ::testing::Test {
protected:
    // The process id plus a per-process counter gives every test its own root. The library copy
    // goes into lib\, so "beside the library" means libDir_, not the program's folder.
    void SetUp() override {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // New folders for every test: the system caches profile files by name and write time.
        static int serial = 0;
        root_ = std::wstring(temp) + L"kexmsg" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(++serial) + L"\\";
        libDir_ = root_ + L"lib\\";
        pathDir_ = root_ + L"path\\";
        CreateDirectoryW(root_.c_str(), nullptr);
        CreateDirectoryW(libDir_.c_str(), nullptr);
        CreateDirectoryW(pathDir_.c_str(), nullptr);
        ASSERT_TRUE(CopyFileW((programDirectory() + L"kexcore.dll").c_str(),
                              (libDir_ + L"kexcore.dll").c_str(), FALSE));
        dll_ = LoadLibraryW((libDir_ + L"kexcore.dll").c_str());
        ASSERT_NE(dll_, nullptr);
        // Bound after loading the copy, so when the exports are absent the library functions look
        // beside libDir_.
        loader_.bind(dll_);

        // 32768 wide characters is the largest environment value, so the old PATH is read whole
        // before pathDir_ is put in front.
        wchar_t path[32768] = {};
        GetEnvironmentVariableW(L"PATH", path, 32768);
        oldPath_ = path;
        SetEnvironmentVariableW(L"PATH", (pathDir_ + L";" + oldPath_).c_str());

        char language[64] = {};
        // The "\x01" default is copied back only when the key is absent, so an unchanged buffer
        // tells "no Language key" apart from an empty value.
        kex::os::settingsText("MAIN", "Language", "\x01", language, sizeof language);
        hadLanguage_ = std::strcmp(language, "\x01") != 0;
        oldLanguage_ = language;
        kex::os::settingsWrite("MAIN", "Language", "zqt");
    }

    // The old setting and PATH are put back before the re-read, so the language state is rebuilt
    // from the user's own setting before the DLL is freed.
    void TearDown() override {
        kex::os::settingsWrite("MAIN", "Language", hadLanguage_ ? oldLanguage_.c_str() : nullptr);
        SetEnvironmentVariableW(L"PATH", oldPath_.c_str());
        if (dll_) {
            loader_.rereadLanguage();
            FreeLibrary(dll_);
        }
        // Clears the module the library searches beside, since dll_ has just been freed.
        kex::frame::setLibraryModule(nullptr);
        // Deletes every file a test may have made. Deleting an absent file just fails, and the
        // folders can be removed only once they are empty.
        for (const std::wstring& file : {libDir_ + L"PLWDLANG.zqt", pathDir_ + L"PLWDLANG.zqt",
                                         pathDir_ + L"PLWDLANG", libDir_ + L"kexcore.dll"}) {
            DeleteFileW(file.c_str());
        }
        RemoveDirectoryW(libDir_.c_str());
        RemoveDirectoryW(pathDir_.c_str());
        RemoveDirectoryW(root_.c_str());
    }

    std::wstring root_, libDir_, pathDir_, oldPath_;
    std::string oldLanguage_;
    bool hadLanguage_ = false;
    HMODULE dll_ = nullptr;
    Loader loader_;
};

// The file sits only on PATH. Keys are "X" plus the message number in [MAIN]. In a value, ~
// becomes a newline and | a tab, and the value "XXX" falls back to the English text.
TEST_F(LanguageFileTest, TranslatedMissingAndInternalMessages) {
    writeFile(pathDir_ + L"PLWDLANG.zqt",
              "[MAIN]\r\n"
              "X230=Fehler:\r\n"
              "X3051=Variable~inconnue|ou fonction\r\n"
              "X3052=XXX\r\n"
              "X50=internal\r\n"
              "X848=only~here\r\n");
    // The file is written first and then re-read, so the lookup state picks up its contents.
    loader_.rereadLanguage();
    struct Case {
        unsigned number;
        const char* text;
    };
    static const Case cases[] = {
        {230, "Fehler:"},                                // replaced
        {3051, "Variable\ninconnue\tou fonction"},        // replaced, ~ and | converted
        {3033, "GoTo label not found"},                   // no key: the English text
        {3052, "Uninitialized variable, undefined function, or unquoted string"}, // "XXX"
        {50, ""},                                         // below 100: never from the file
        {848, "only\nhere"},                              // a number the table lacks
        {120, "&Ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        // Each case is checked through both forms, and the wide result must equal the UTF-8 text
        // converted.
        EXPECT_EQ(loader_.narrow(c.number), c.text);
        EXPECT_EQ(loader_.wide(c.number), fromUtf8(c.text));
    }
}

// Search order: the .zqt file beside the library, then the .zqt file on PATH, then plain PLWDLANG
// on PATH, then the English table. Each step removes the file that won the step before.
TEST_F(LanguageFileTest, FileBesideTheLibraryThenOnThePathThenPlainName) {
    writeFile(pathDir_ + L"PLWDLANG.zqt", "[MAIN]\r\nX230=on the path\r\nX3051=path 3051\r\n");
    writeFile(libDir_ + L"PLWDLANG.zqt", "[MAIN]\r\nX230=beside\r\n");
    writeFile(pathDir_ + L"PLWDLANG", "[MAIN]\r\nX230=plain\r\n");

    loader_.rereadLanguage();
    EXPECT_EQ(loader_.narrow(230), "beside");
    // The file beside the library has no X3051, and the path file's 3051 is not consulted, so the
    // English text is used.
    EXPECT_EQ(loader_.narrow(3051), "Undefined variable or function"); // one file, no merging

    DeleteFileW((libDir_ + L"PLWDLANG.zqt").c_str());
    loader_.rereadLanguage();
    EXPECT_EQ(loader_.narrow(230), "on the path");
    EXPECT_EQ(loader_.narrow(3051), "path 3051");

    DeleteFileW((pathDir_ + L"PLWDLANG.zqt").c_str());
    loader_.rereadLanguage();
    EXPECT_EQ(loader_.narrow(230), "plain");

    DeleteFileW((pathDir_ + L"PLWDLANG").c_str());
    loader_.rereadLanguage();
    EXPECT_EQ(loader_.narrow(230), "Error:");
}

TEST_F(LanguageFileTest, UnicodeFileAndCutsThatKeepCharactersWhole) {
    // A UTF-16 language file: X230 = "Fehler 日本" followed by U+1F600 (a surrogate pair).
    std::wstring text = L"\xFEFF[MAIN]\r\nX230=Fehler \x65E5\x672C\xD83D\xDE00\r\n";
    // The wide string is written as its raw 2-byte units, BOM first, giving a UTF-16 little-endian
    // file.
    writeFile(pathDir_ + L"PLWDLANG.zqt",
              std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2));
    loader_.rereadLanguage();
    EXPECT_EQ(loader_.wide(230), L"Fehler \x65E5\x672C\xD83D\xDE00");

    wchar_t out[16];
    // A size of 11 leaves room for 10 units plus the terminator. "Fehler " (7) plus two kanji is
    // 9, and the pair would make 11, so the cut stops at 9 rather than leave half a pair.
    EXPECT_EQ(loader_.wide(230, out, 11), 9); // room for 10: the pair does not fit whole
    EXPECT_EQ(std::wstring(out), L"Fehler \x65E5\x672C");

    // The run's code page 932: each of the two kanji takes two bytes; a cut never splits one.
    std::unique_ptr<kex::BDS> bds(new kex::BDS());
    // The code page is set on the run, and the narrow lookup below converts into it.
    bds->codePage = 932;
    if (!IsValidCodePage(932)) GTEST_SKIP() << "code page 932 not installed";
    kex::frame::setLibraryModule(dll_);
    kex::frame::loadMessage(bds.get(), 0, nullptr, 0); // the library state reads the language
    char bytes[32];
    // Filling with 0x7F makes an unwritten terminator visible as a wrong string.
    memset(bytes, 0x7F, sizeof bytes);
    // Size 10: "Fehler " (7) plus the first kanji (2) is 9 bytes, and the terminator fits. Size 11
    // cannot take the second kanji plus a terminator (11 + 1), so it stays at 9. Size 12 gives 11.
    EXPECT_EQ(kex::frame::loadMessage(bds.get(), 230, bytes, 10), 9);
    EXPECT_EQ(std::string(bytes), std::string("Fehler \x93\xFA"));
    EXPECT_EQ(kex::frame::loadMessage(bds.get(), 230, bytes, 11), 9); // 10 would split the 2nd
    EXPECT_EQ(kex::frame::loadMessage(bds.get(), 230, bytes, 12), 11);
    EXPECT_EQ(std::string(bytes), std::string("Fehler \x93\xFA\x96\x7B"));
}

// ---------------------------------------------------------------------------------------------
// The English table through the export, and buffers of every size.

class MessageLookupTest : public ::testing::Test {
protected:
    // Loads the DLL from the program's folder, with no private language file set up.
    void SetUp() override {
        dll_ = LoadLibraryW((programDirectory() + L"kexcore.dll").c_str());
        ASSERT_NE(dll_, nullptr);
        loader_.bind(dll_);
    }
    void TearDown() override {
        kex::frame::setLibraryModule(nullptr);
        if (dll_) FreeLibrary(dll_);
    }
    HMODULE dll_ = nullptr;
    Loader loader_;
};

// Every case goes through both the narrow and the wide lookup. An unknown number, 0 and a number
// above 16 bits all give an empty text.
TEST_F(MessageLookupTest, EnglishTexts) {
    struct Case {
        unsigned number;
        const char* text;
    };
    static const Case cases[] = {
        {3033, "GoTo label not found"},
        {3051, "Undefined variable or function"},
        {230, "Error:"},
        {120, "&Ok"},
        {730, " popup menu"},                      // leading blank kept
        {503, "Undefined error code -> "},         // trailing blank kept
        {3049, "No variables exist?\?!!"},         // not read as trigraphs
        {3048, "Substitution %Variable% not followed by a % (Use %% for %)"},
        {3386, "IniItemize: Operation not supported; WIN.INI is a mapped INI file"},
        {1402, "REG Functions: Bad Data Item [name]"},
        {9500, "Function may need more parameters, or a period was used when a comma was expected"},
        {9999, "User requested Cancel"},
        {8888, ""},                                // no such message
        {0, ""},                                   // re-reads the language, has no text
        {70000, ""},                               // beyond 16-bit message numbers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(loader_.narrow(c.number), c.text);
        EXPECT_EQ(loader_.wide(c.number), fromUtf8(c.text));
    }
}

// The result is the smaller of size - 1 and 20, and 0 for sizes 0 and 1. For example, size 5 gives
// 4 and the text "GoTo". No byte at index size or beyond may change.
TEST_F(MessageLookupTest, SmallBuffersAreCutAndNeverOverrun) {
    const std::string full = "GoTo label not found"; // 3033, 20 characters
    struct Case {
        int size;
        int length; // expected result
    };
    static const Case cases[] = {{0, 0}, {1, 0}, {2, 1}, {5, 4}, {20, 19}, {21, 20}, {64, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        char narrow[80];
        memset(narrow, 0x7F, sizeof narrow);
        EXPECT_EQ(loader_.narrow(3033, narrow, c.size), c.length);
        // A size-0 buffer gets no terminator, so it is not read as a string.
        if (c.size > 0) {
            EXPECT_EQ(std::string(narrow), full.substr(0, static_cast<std::size_t>(c.length)));
        }
        for (std::size_t i = static_cast<std::size_t>(c.size); i < sizeof narrow; ++i) {
            ASSERT_EQ(narrow[i], 0x7F) << "byte " << i << " written";
        }

        wchar_t wide[80];
        for (wchar_t& w : wide) w = 0x7F7F;
        EXPECT_EQ(loader_.wide(3033, wide, c.size), c.length);
        if (c.size > 0) {
            EXPECT_EQ(std::wstring(wide), fromUtf8(full.substr(0, static_cast<std::size_t>(c.length))));
        }
        for (std::size_t i = static_cast<std::size_t>(c.size); i < 80; ++i) {
            ASSERT_EQ(wide[i], 0x7F7F) << "unit " << i << " written";
        }
    }
    // A null buffer, or a negative size, returns 0, and nothing in the buffer is written.
    EXPECT_EQ(loader_.narrow(3033, nullptr, 10), 0);
    EXPECT_EQ(loader_.wide(3033, nullptr, 10), 0);
    char one[4] = {'x', 'x', 'x', 'x'};
    EXPECT_EQ(loader_.narrow(3033, one, -5), 0);
    EXPECT_EQ(one[0], 'x');
}

} // namespace
