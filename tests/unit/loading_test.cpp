// tests/unit/loading_test.cpp - script preparation: UTF-16 text, line ends, #include expansion
// and its markers, the file loader, the line reader and the run-time #include rewrite.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frame/loading.h"
#include "frame/source_lines.h"

using namespace kex;
using namespace kex::frame;

namespace {

// A folder of its own under the temporary folder, removed with everything in it.
class TempFolder {
  public:
    // The name joins the process id with a per-process serial, so folders from one run, or from
    // runs side by side, do not collide; GetTempPathA's result ends in a backslash, so the prefix
    // is appended directly.
    TempFolder() {
        char base[MAX_PATH];
        GetTempPathA(MAX_PATH, base);
        static int serial = 0;
        path_ = std::string(base) + "kexload_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(++serial);
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // The folder is emptied before it is removed, because RemoveDirectoryA only removes an empty
    // folder.
    ~TempFolder() { removeTree(path_); }

    const std::string& path() const { return path_; }
    // A name may hold one backslash for a sub-folder, as write() allows.
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

    // Writes `bytes` to the relative name, creating one level of sub-folder when named.
    std::string write(const std::string& name, const std::string& bytes) const {
        std::string full = file(name);
        size_t slash = name.find('\\');
        if (slash != std::string::npos)
            CreateDirectoryA(file(name.substr(0, slash)).c_str(), nullptr);
        // CREATE_ALWAYS replaces an existing file, so a test may rewrite the same name for each
        // case and the loader sees only the newest content.
        HANDLE h = CreateFileA(full.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        // A failed open is recorded, but the method goes on and still returns the path, so the
        // failure also shows in the later load.
        EXPECT_NE(h, INVALID_HANDLE_VALUE) << full;
        DWORD written = 0;
        WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
        CloseHandle(h);
        return full;
    }

  private:
    // Works depth first: each sub-folder is emptied and removed before the RemoveDirectoryA of its
    // parent at the end.
    static void removeTree(const std::string& dir) {
        WIN32_FIND_DATAA data;
        HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &data);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                std::string name = data.cFileName;
                // The search also lists the folder itself and its parent; recursing into them
                // would walk out of the tree.
                if (name == "." || name == "..")
                    continue;
                std::string full = dir + "\\" + name;
                if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    removeTree(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(find, &data));
            FindClose(find);
        }
        RemoveDirectoryA(dir.c_str());
    }
    std::string path_;
};

// Returns an instance with only the preprocess flags and the script path set; strncpy cuts the
// path to kPathSize - 1 characters.
std::unique_ptr<BDS> newInstance(uint32_t flags = 0, const std::string& scriptPath = "") {
    auto bds = std::make_unique<BDS>();
    bds->preprocessFlags = flags;
    std::strncpy(bds->scriptPath, scriptPath.c_str(), kPathSize - 1);
    return bds;
}

// UTF-16 LE bytes of an ASCII text, with the mark in the given order.
std::string utf16(const std::string& text, bool bigEndian = false) {
    // The first two bytes are the byte-order mark. Each ASCII character then gets a zero high
    // byte, after it for little-endian and before it for big-endian, so "ab" little-endian becomes
    // FF FE 61 00 62 00.
    std::string out = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
    for (char c : text) {
        if (bigEndian)
            out += '\0';
        out += c;
        if (!bigEndian)
            out += '\0';
    }
    return out;
}

// The text of a prepared script, copied out of its block.
std::string textOf(const PreparedScript& script) {
    // Copies exactly script.length bytes, so the string ends where the prepared text ends even
    // when the block is larger.
    auto* p = static_cast<const char*>(GlobalLock(script.buffer));
    std::string text(p, script.length);
    GlobalUnlock(script.buffer);
    return text;
}

// Every line the reader returns, comments (markers among them) left out.
std::vector<std::string> statementLines(const std::string& text) {
    // Uses readLine with its own pending-error slot rather than an instance. Empty lines and every
    // line starting with a semicolon, each marker among them, are dropped, so only script text
    // remains.
    std::vector<std::string> lines;
    char line[kLineSize];
    uint32_t read = 0, at = 0;
    uint16_t pending = 0;
    while (readLine(text.c_str(), static_cast<uint32_t>(text.size()), &read, &at, line, &pending))
        if (line[0] && line[0] != ';')
            lines.push_back(line);
    return lines;
}

SourceLine sourceOf(const std::string& text, const std::string& needle,
                    const std::string& defaultPath = "default.kex") {
    SourceLine where{};
    size_t at = text.find(needle);
    EXPECT_NE(at, std::string::npos) << needle;
    if (at == std::string::npos)
        return where;
    // A second occurrence would make the answer depend on which copy was found, so it is reported
    // as a failure.
    EXPECT_EQ(text.find(needle, at + 1), std::string::npos) << needle << " is not unique";
    findSourceLine(text.c_str(), static_cast<uint32_t>(text.size()), static_cast<uint32_t>(at),
                   defaultPath.c_str(), 1, &where);
    return where;
}

// --- Markers --------------------------------------------------------------------------------

TEST(Markers, EncodeLineNumbersInSixBitGroups) {
    // Each group is '@' plus six bits of the line, most significant first. For example, 4096 is 64
    // squared and gives "@A@@", while 63 gives '@' + 63, which is 0x7F.
    static const struct {
        uint32_t line;
        const char* groups; // the four line-number characters
    } cases[] = {
        {1, "@@@A"},
        {63, "@@@\x7F"},
        {64, "@@A@"},
        {4096, "@A@@"},
        {262144, "A@@@"},
        {0xFFFFFF, "\x7F\x7F\x7F\x7F"},
        {0x1000000, "\x7F\x7F\x7F\x7F"}, // beyond 24 bits: the largest number
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        char out[64];
        uint32_t n = encodeMarker(out, c.line, kMarkerFlagSource, "c:\\s.kex", 8);
        // A marker is ";\x0b", the characters "A@" for kMarkerFlagSource here, four line
        // characters, the path and a line feed. Its size is therefore the path length plus
        // kMarkerOverhead.
        ASSERT_EQ(n, 8u + kMarkerOverhead);
        EXPECT_EQ(std::string(out, n), std::string(";\x0b"
                                                   "A@") +
                                           c.groups + "c:\\s.kex\n");
        Marker m{};
        ASSERT_TRUE(decodeMarker(out, n, 0, &m));
        // A line beyond 24 bits is clamped on encoding, so it decodes as kMaxMarkerLine rather
        // than as the number given.
        EXPECT_EQ(m.line, c.line > kMaxMarkerLine ? kMaxMarkerLine : c.line);
        EXPECT_EQ(m.flag, kMarkerFlagSource);
        EXPECT_EQ(std::string(m.path, m.pathLength), "c:\\s.kex");
        EXPECT_EQ(m.size, n);
    }
}

TEST(Markers, CommentsThatLookAlikeAreNotMarkers) {
    // Each text breaks the marker layout in one place. The faults are: no vertical tab, too few
    // characters before the line feed, a character below '@' in the header or in the line groups,
    // or a blank before the semicolon at offset 0.
    static const char* const texts[] = {
        "; plain comment\n",
        ";\x0b"
        "A@@@\n",
        ";\x0b"
        "A#@@@Ax\n",
        ";\x0b"
        "\x01@@@@Ax\n",
        ";\x0b"
        "A@@\x01@Ax\n",
        " ;\x0b"
        "A@@@@Ax\n",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        // A null Marker pointer is passed, since only the yes-or-no answer is checked.
        EXPECT_FALSE(decodeMarker(t, static_cast<uint32_t>(std::strlen(t)), 0, nullptr));
    }
}

TEST(SourceLines, MarkersSetFileAndLineOfTheFollowingText) {
    char marker[64];
    std::string text = "x\n  y1\n";
    text.append(marker, encodeMarker(marker, 10, 5, "f.src", 5));
    text += "y\nz\n";
    static const struct {
        const char* needle;
        const char* file;
        uint32_t line, bufferLine, flag;
    } cases[] = {
        {"x", "default.kex", 1, 1, 0},
        {"y1", "default.kex", 2, 2, 0},
        {"y\n", "f.src", 10, 3, 5},
        {"z", "f.src", 11, 4, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        SourceLine where = sourceOf(text, c.needle);
        EXPECT_STREQ(where.file, c.file);
        EXPECT_EQ(where.line, c.line);
        EXPECT_EQ(where.bufferLine, c.bufferLine);
        EXPECT_EQ(where.flag, c.flag);
    }

    // The line's text on request, without its leading blanks.
    SourceLine where{};
    char lineText[kLineSize];
    // Offset 4 lies in "  y1". lineStart is that line's first offset, 2, blanks included, while
    // the copied text starts at "y1".
    findSourceLine(text.c_str(), static_cast<uint32_t>(text.size()), 4, "d", 1, &where, lineText);
    EXPECT_STREQ(lineText, "y1");
    EXPECT_EQ(where.lineStart, 2u);

    // Beyond the text: line 0, the file of the last marker.
    findSourceLine(text.c_str(), static_cast<uint32_t>(text.size()),
                   static_cast<uint32_t>(text.size()) + 5, "d", 1, &where, lineText);
    EXPECT_EQ(where.line, 0u);
    EXPECT_STREQ(where.file, "f.src");
    EXPECT_STREQ(lineText, "");

    // A function body counted from the line where it starts in its script.
    const char body[] = "a\nb\nc\n";
    findSourceLine(body, 6, 4, "lib.kex", 20, &where);
    EXPECT_EQ(where.line, 22u);
    EXPECT_EQ(where.bufferLine, 3u);
    EXPECT_STREQ(where.file, "lib.kex");
}

// --- Unicode and line ends ------------------------------------------------------------------

TEST(Unicode, ConvertsMarkedTextOrFails) {
    static const struct {
        const char* name;
        std::string bytes;
        uint32_t capacity; // 0: the byte length
        bool ok;
        const char* text;
    } cases[] = {
        {"little-endian", utf16("Msg(1)\r\nx"), 0, true, "Msg(1)\r\nx"},
        {"big-endian", utf16("Msg(1)\r\nx", true), 0, true, "Msg(1)\r\nx"},
        {"odd last byte ignored", utf16("ab") + "c", 0, true, "ab"},
        {"exact fit", utf16("abcd"), 4, true, "abcd"},
        {"does not fit", utf16("abcd"), 3, false, ""},
        {"mark only", utf16(""), 0, false, ""},
        {"no mark", "plain", 0, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Two zero bytes are appended, so the converter finds a terminator after the UTF-16 text
        // and the check of buffer[length] stays inside the string.
        std::string buffer = c.bytes + std::string(2, '\0');
        uint32_t length = 0;
        // Capacity bounds the converted character count. For example, utf16("abcd") holds 10
        // bytes, yet it converts with capacity 4 and fails with 3.
        uint32_t capacity = c.capacity ? c.capacity : static_cast<uint32_t>(c.bytes.size());
        LoadStatus status =
            convertUnicode(&buffer[0], static_cast<uint32_t>(c.bytes.size()), capacity, &length);
        // A mark with nothing after it fails here, unlike the UTF-8 converter, which turns a lone
        // mark into an empty script.
        ASSERT_EQ(status == LoadStatus::Ok, c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(std::string(buffer.c_str(), length), c.text);
        EXPECT_EQ(buffer[length], '\0');
    }
}

TEST(Unicode, ConvertsUtf8WithMarkOnly) {
    const std::string mark = "\xEF\xBB\xBF";
    static const struct {
        const char* name;
        std::string bytes;
        bool ok;
        const char* text; // in code page 1252, the ANSI code page of the test prefix
    } cases[] = {
        {"ascii", mark + "StdOut(1)\r\nx", true, "StdOut(1)\r\nx"},
        {"two-byte characters become one", mark + "caf\xC3\xA9 \xC3\xBC", true, "caf\xE9 \xFC"},
        {"a character the code page lacks", mark + "\xD0\x96!", true, "?!"},
        {"mark only: an empty script", mark, true, ""},
        {"no mark: not converted", "caf\xC3\xA9", false, ""},
        {"a UTF-16 mark is not UTF-8", utf16("x"), false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One zero byte follows the UTF-8 bytes as the terminator for the in-place conversion.
        std::string buffer = c.bytes + std::string(1, '\0');
        // Length starts at 99, so a success that left it unset cannot pass as an empty result.
        uint32_t length = 99;
        const LoadStatus status =
            convertUtf8(&buffer[0], static_cast<uint32_t>(c.bytes.size()), &length);
        ASSERT_EQ(status == LoadStatus::Ok, c.ok);
        if (!c.ok)
            continue;
        // A two-byte UTF-8 character becomes one code-page byte, and a character outside code page
        // 1252 becomes a single '?'.
        EXPECT_EQ(std::string(buffer.c_str(), length), c.text);
        EXPECT_EQ(buffer[length], '\0');
    }
}

TEST(LineEnds, CarriageReturnsBecomeSpaceOrLineFeedInPlace) {
    static const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"a\r\nb\r\n", "a \nb \n"}, {"a\rb", "a\nb"},   {"\r\r\n", "\n \n"}, {"a\r", "a\n"},
        {"\n\r", "\n\n"},           {"a\r\r", "a\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        std::string text = c.in;
        // The conversion works in place and keeps the length. A carriage return before a line feed
        // becomes a space, and any other becomes a line feed, so "\r\r\n" turns into "\n \n".
        normaliseLineEnds(&text[0], static_cast<uint32_t>(text.size()));
        EXPECT_EQ(text, c.out);
    }
}

// --- Host buffers ---------------------------------------------------------------------------

HGLOBAL hostBlock(const std::string& bytes, size_t extra = 2) {
    // The block is zero-filled with two spare bytes, so the copied text is followed by a
    // terminator wide enough for UTF-16 as well as ANSI text.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes.size() + extra);
    std::memcpy(GlobalLock(h), bytes.data(), bytes.size());
    GlobalUnlock(h);
    return h;
}

TEST(HostBuffer, ConvertsInPlaceOrExpandsIntoOwnBlock) {
    TempFolder dir;
    dir.write("inc.kex", "included\r\n");
    std::string script = dir.file("host.kex");

    // Without expansion the host's own block is prepared in place.
    HGLOBAL h = hostBlock(utf16("a = 1\r\nb = 2\r"));
    auto bds = newInstance(0, script);
    PreparedScript prepared{};
    LoadFailure failure{};
    // The UTF-16 text is converted inside the host's own block. CR LF becomes a space and LF, and
    // the final lone CR becomes LF.
    ASSERT_EQ(prepareHostBuffer(bds.get(), h, &prepared, &failure), LoadStatus::Ok);
    EXPECT_EQ(prepared.buffer, h);
    EXPECT_FALSE(prepared.owned);
    EXPECT_EQ(textOf(prepared), "a = 1 \nb = 2\n");
    // The prepared script does not own h, so the test still frees h itself at the end.
    releaseScript(&prepared);

    // With expansion: a block of our own, markers naming the script path, relative names
    // found beside the script.
    HGLOBAL h2 = hostBlock("one\r\n#include inc.kex\r\ntwo");
    bds = newInstance(kExpandIncludes, script);
    ASSERT_EQ(prepareHostBuffer(bds.get(), h2, &prepared, &failure), LoadStatus::Ok);
    EXPECT_TRUE(prepared.owned);
    EXPECT_NE(prepared.buffer, h2);
    std::string text = textOf(prepared);
    EXPECT_EQ(statementLines(text), (std::vector<std::string>{"one ", "included ", "two"}));
    EXPECT_STREQ(sourceOf(text, "two").file, script.c_str());
    EXPECT_EQ(sourceOf(text, "two").line, 3u);
    EXPECT_STREQ(sourceOf(text, "included").file, dir.file("inc.kex").c_str());
    releaseScript(&prepared);
    // releaseScript frees the expanded copy, while the host's block h2 is freed by the test.
    GlobalFree(h2);

    // A mark and nothing else cannot be converted.
    HGLOBAL h3 = hostBlock(utf16(""));
    // bds still has kExpandIncludes set, but the conversion fails first and leaves no buffer.
    EXPECT_EQ(prepareHostBuffer(bds.get(), h3, &prepared, &failure), LoadStatus::UnicodeFailed);
    EXPECT_EQ(failure.firstMessage, kMsgUnicodeFailed);
    EXPECT_EQ(prepared.buffer, nullptr);
    GlobalFree(h3);
    GlobalFree(h);
}

TEST(HostBuffer, UnterminatedBlockIsCopiedNotOverrun) {
    // No zero bytes are written and no spare bytes are added, so the block holds no terminator
    // anywhere.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 64);
    // GlobalSize may report more than the 64 bytes asked for, so the whole reported size is
    // filled.
    SIZE_T size = GlobalSize(h);
    std::memset(GlobalLock(h), 'k', size);
    GlobalUnlock(h);
    auto bds = newInstance();
    PreparedScript prepared{};
    LoadFailure failure{};
    ASSERT_EQ(prepareHostBuffer(bds.get(), h, &prepared, &failure), LoadStatus::Ok);
    EXPECT_TRUE(prepared.owned);
    // Since nothing ends the host's text, the whole block is copied into an owned block that holds
    // a zero at copy[size].
    EXPECT_EQ(textOf(prepared), std::string(size, 'k'));
    auto* copy = static_cast<const char*>(GlobalLock(prepared.buffer));
    EXPECT_EQ(copy[size], '\0');
    GlobalUnlock(prepared.buffer);
    releaseScript(&prepared);
    GlobalFree(h);

    // A null handle cannot be locked and yields LockFailed.
    EXPECT_EQ(prepareHostBuffer(bds.get(), nullptr, &prepared, &failure), LoadStatus::LockFailed);
}

// --- Script files and #include --------------------------------------------------------------

TEST(LoadFile, NestedIncludesKnowTheirFileAndLine) {
    TempFolder dir;
    std::string mainPath = dir.write("main.kex", "first\r\n"
                                                 "#include \"a.kex\"\r\n"
                                                 "after a\r\n"
                                                 "\t#include `c.kex`\r\n"
                                                 "x = 1 #include \"a.kex\"\r\n"
                                                 "last");
    dir.write("a.kex", "a line 1\r\n#INCLUDE 'sub\\b.kex'\r\na line 3\r\n");
    dir.write("sub\\b.kex", "b line 1\nb line 2");
    dir.write("c.kex", utf16("c line 1\r\n"));

    auto bds = newInstance(kExpandIncludes);
    PreparedScript prepared{};
    LoadFailure failure{};
    ASSERT_EQ(loadScriptFile(bds.get(), mainPath.c_str(), &prepared, &failure), LoadStatus::Ok)
        << failure.name;
    std::string text = textOf(prepared);
    // No zero byte is left inside the expanded text, for instance from the UTF-16 file, so strlen
    // reaches the end.
    EXPECT_EQ(text.size(), std::strlen(text.c_str()));
    // The lines of sub\b.kex end in LF only, so they carry no trailing space, while CR LF lines
    // keep one.
    EXPECT_EQ(
        statementLines(text),
        (std::vector<std::string>{"first ", "a line 1 ", "b line 1", "b line 2", "a line 3 ",
                                  "after a ", "c line 1 ", "x = 1 #include \"a.kex\" ", "last"}));

    static const struct {
        const char* needle;
        const char* file;
        uint32_t line;
    } cases[] = {
        {"first", "main.kex", 1},      {"a line 1", "a.kex", 1}, {"b line 1", "sub\\b.kex", 1},
        {"b line 2", "sub\\b.kex", 2}, {"a line 3", "a.kex", 3}, {"after a", "main.kex", 3},
        {"c line 1", "c.kex", 1},      {"x = 1", "main.kex", 5}, {"last", "main.kex", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        SourceLine where = sourceOf(text, c.needle);
        EXPECT_STREQ(where.file, dir.file(c.file).c_str());
        EXPECT_EQ(where.line, c.line);
        EXPECT_EQ(where.flag, kMarkerFlagSource);
    }
    releaseScript(&prepared);

    // Without the expansion flag the text stays as written, line ends normalised.
    bds->preprocessFlags = 0;
    ASSERT_EQ(loadScriptFile(bds.get(), mainPath.c_str(), &prepared, &failure), LoadStatus::Ok);
    text = textOf(prepared);
    EXPECT_EQ(text.find('\x0b'), std::string::npos);
    EXPECT_EQ(statementLines(text).size(), 6u);
    EXPECT_EQ(sourceOf(text, "last").line, 6u);
    releaseScript(&prepared);
}

TEST(LoadFile, IncludeNamesInEveryQuoteAndBlankLayout) {
    static const struct {
        const char* line;
        bool expanded;
    } cases[] = {
        {"#include \"inc.kex\"", true}, {"#include 'inc.kex'", true},
        {"#include `inc.kex`", true},   {"#include inc.kex", true},
        {"#include\tinc.kex   ", true}, {"  \t #Include \"inc.kex\" ; trailing comment", true},
        {"#INCLUDE 'inc.kex'", true},   {"x = 2 #include \"inc.kex\"", false},
        {"#includex inc.kex", false},   {"; #include \"inc.kex\"", false},
    };
    TempFolder dir;
    dir.write("inc.kex", "from include\r\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // main.kex is rewritten for each case, with the tested line placed between two fixed
        // lines.
        std::string mainPath =
            dir.write("main.kex", std::string("before\r\n") + c.line + "\r\nbehind\r\n");
        auto bds = newInstance(kExpandIncludes);
        PreparedScript prepared{};
        LoadFailure failure{};
        ASSERT_EQ(loadScriptFile(bds.get(), mainPath.c_str(), &prepared, &failure), LoadStatus::Ok)
            << failure.name;
        std::string text = textOf(prepared);
        EXPECT_EQ(text.find("from include") != std::string::npos, c.expanded);
        EXPECT_EQ(sourceOf(text, "behind").line, 3u);
        releaseScript(&prepared);
    }
}

TEST(LoadFile, FailuresNameWhatTheErrorBoxShows) {
    TempFolder dir;
    // self.kex includes itself without end, and outer.kex fails one level down on a file that
    // never exists.
    dir.write("self.kex", "x\r\n#include \"self.kex\"\r\n");
    dir.write("outer.kex", "#include inner.kex\r\n");
    dir.write("inner.kex", "#include \"gone.kex\"\r\n");
    static const struct {
        const char* name;
        const char* file;    // script to load (relative), or text to write into main.kex
        std::string content; // empty: load `file` as it is
        LoadStatus status;
        uint16_t first;
        const char* firstName; // first line when `first` is 0 ("*" = the loaded path)
        uint16_t second;
    } cases[] = {
        {"missing include", "main.kex", "#include \"nothere.kex\"\r\n", LoadStatus::IncludeFailed,
         0, "nothere.kex", kMsgIncludeFailed},
        {"missing nested include", "outer.kex", "", LoadStatus::IncludeFailed, 0, "gone.kex",
         kMsgIncludeFailed},
        {"unterminated quote", "main.kex", "#include \"abc.kex\r\nnext\r\n",
         LoadStatus::IncludeFailed, 0, "abc.kex", kMsgIncludeFailed},
        {"unterminated back quote", "main.kex", "#include `abc.kex'\r\n", LoadStatus::IncludeFailed,
         0, "abc.kex'", kMsgIncludeFailed},
        {"name too long", "main.kex", "#include " + std::string(261, 'n') + "\r\n",
         LoadStatus::IncludeFailed, 0, nullptr, kMsgIncludeFailed},
        {"includes itself", "self.kex", "", LoadStatus::TooDeep, kMsgIncludeTooDeep, "",
         kMsgRunNotStarted},
        {"script missing", "absent.kex", "", LoadStatus::NotFound, 0, "*", kMsgFileNotFound},
        {"unicode mark only", "main.kex", utf16(""), LoadStatus::UnicodeFailed, kMsgUnicodeFailed,
         "", kMsgRunNotStarted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with content write it to main.kex before loading; the others load a file written
        // above or one never created.
        if (!c.content.empty())
            dir.write(c.file, c.content);
        std::string path = dir.file(c.file);
        auto bds = newInstance(kExpandIncludes);
        PreparedScript prepared{};
        LoadFailure failure{};
        // An unterminated quote leaves the name running to the end of the line without the quote.
        // A back quote closed by a single quote keeps that quote in the name.
        EXPECT_EQ(loadScriptFile(bds.get(), path.c_str(), &prepared, &failure), c.status);
        // Every failure leaves no buffer behind.
        EXPECT_EQ(prepared.buffer, nullptr);
        EXPECT_EQ(failure.firstMessage, c.first);
        EXPECT_EQ(failure.secondMessage, c.second);
        if (c.firstName) {
            EXPECT_STREQ(failure.name, std::strcmp(c.firstName, "*") ? c.firstName : path.c_str());
        } else {
            // The 261-character name is stored cut to kMaxIncludeName characters, so only its
            // length is compared.
            EXPECT_EQ(std::strlen(failure.name), kMaxIncludeName);
        }
    }
}

TEST(LoadFile, MainTextAndFifteenLevelsOfIncludesButNoMore) {
    // f0 includes f1 ... f15 includes f16; f16 is the deepest text.
    TempFolder dir;
    // Each of f0 to f15 includes the next file and then adds its own level line; f16 ends the
    // chain with text only.
    for (int i = 0; i < 16; ++i)
        dir.write("f" + std::to_string(i) + ".kex", "#include f" + std::to_string(i + 1) +
                                                        ".kex\r\nlevel " + std::to_string(i) +
                                                        "\r\n");
    dir.write("f16.kex", "deepest\r\n");
    auto bds = newInstance(kExpandIncludes);
    PreparedScript prepared{};
    LoadFailure failure{};

    std::string f1 = dir.file("f1.kex");
    // From f1, the deepest text in f16 is 15 includes down, which is accepted.
    ASSERT_EQ(loadScriptFile(bds.get(), f1.c_str(), &prepared, &failure), LoadStatus::Ok);
    std::string text = textOf(prepared);
    EXPECT_STREQ(sourceOf(text, "deepest").file, dir.file("f16.kex").c_str());
    EXPECT_EQ(sourceOf(text, "level 9").line, 2u);
    // The needle ends in a space because "level 1" is also the start of "level 10" to "level 15",
    // and sourceOf needs a single match; the space comes from the CR LF end.
    EXPECT_STREQ(sourceOf(text, "level 1 ").file, f1.c_str());
    releaseScript(&prepared);

    std::string f0 = dir.file("f0.kex");
    // From f0 the chain is one level deeper, 16 includes, and the load fails as too deep.
    EXPECT_EQ(loadScriptFile(bds.get(), f0.c_str(), &prepared, &failure), LoadStatus::TooDeep);
    EXPECT_EQ(failure.firstMessage, kMsgIncludeTooDeep);
}

// --- Reading lines --------------------------------------------------------------------------

struct ExpectedRead {
    std::string text;
    uint16_t pending;
    uint32_t offset; // where the line's first non-blank character is
};

TEST(ReadLine, LinesBlanksAndTheLengthLimit) {
    // 2048 characters is the longest line kept whole.
    static const std::string full(2048, 'a');
    static const struct {
        const char* name;
        std::string text;
        std::vector<ExpectedRead> reads;
    } cases[] = {
        {"CR LF leaves a trailing space", "abc \nnext", {{"abc ", 0, 0}, {"next", 0, 5}}},
        {"leading blanks skipped", "  \tx = 1\n\n", {{"x = 1", 0, 3}, {"", 0, 9}}},
        {"2,048 characters and CR LF", full + " \nok\n", {{full + " ", 0, 0}, {"ok", 0, 2050}}},
        {"2,048 characters and LF", full + "\nok\n", {{full, 0, 0}, {"ok", 0, 2049}}},
        {"2,049 characters", full + "b\nok\n", {{full, kErrLineTooLong, 0}, {"ok", 0, 2050}}},
        {"long line and CR LF", full + "bc \nok\n", {{full, kErrLineTooLong, 0}, {"ok", 0, 2052}}},
        {"space not before LF", full + " x\nok", {{full, kErrLineTooLong, 0}, {"ok", 0, 2051}}},
        {"blanks do not count", "\t\t" + full + " \n", {{full + " ", 0, 2}}},
        {"character 26 ends the text",
         "ab\x1a"
         "cd\nef\n",
         {{"ab", 0, 0}}},
        {"NUL ends the text", std::string("ab\0cd\n", 6), {{"ab", 0, 0}}},
        {"empty text", "", {}},
        {"blanks only at the end", "x\n   ", {{"x", 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Character 26 or a NUL ends the text even when lines follow it, and blanks after the last
        // line feed give no further line.
        auto bds = newInstance();
        auto length = static_cast<uint32_t>(c.text.size());
        uint32_t read = 0, at = 0;
        for (const auto& r : c.reads) {
            // readNextLine leaves the line in bds->line and any length error in
            // bds->pendingLineError. It sets at to the offset of the line's first non-blank
            // character.
            ASSERT_TRUE(readNextLine(bds.get(), c.text.data(), length, &read, &at));
            EXPECT_EQ(std::string(bds->line), r.text);
            EXPECT_EQ(bds->pendingLineError, r.pending);
            // A single space just before the line feed, left there by CR LF, does not count toward
            // the limit. A longer line is cut to 2048 characters and flagged kErrLineTooLong, and
            // the next line still starts past the whole long line: "ok" is at 2050 after 2048 +
            // "b" + LF.
            EXPECT_EQ(at, r.offset);
        }
        // Nothing more, however often it is asked.
        EXPECT_FALSE(readNextLine(bds.get(), c.text.data(), length, &read, &at));
        EXPECT_FALSE(readNextLine(bds.get(), c.text.data(), length, &read, &at));
        EXPECT_LE(read, length);
    }
}

// --- Run-time #include ----------------------------------------------------------------------

TEST(RuntimeInclude, BecomesACallOfTheFile) {
    TempFolder dir;
    dir.write("inc.kex", "x\r\n");
    // This is the full path of inc.kex, which exists beside the main.kex path given to each
    // instance.
    const std::string here = dir.file("inc.kex");
    const struct {
        const char* line;
        std::string result; // empty: the line is left alone
    } cases[] = {
        {"#include inc.kex", "Call(\"" + here + "\", ``)"},
        {"#include   \"inc.kex\"  ", "Call(\"" + here + "\", ``)"},
        {"#INCLUDE\t'inc.kex'", "Call(\"" + here + "\", ``)"},
        {"#include `inc.kex", "Call(\"" + here + "\", ``)"},
        {"#include 'other.kex'", "Call(\"other.kex\", ``)"},
        {"#include \"inc.kex'", "Call(\"inc.kex'\", ``)"},
        {"#include c:\\lib\\inc.kex", "Call(\"c:\\lib\\inc.kex\", ``)"},
        {"#include \\\\srv\\inc.kex", "Call(\"\\\\srv\\inc.kex\", ``)"},
        {"#include a", "Call(\"a\", ``)"},
        {"#include  ", "Call(\"\", ``)"},
        {"#includeinc.kex", ""},
        {"x = 1 ; #include inc.kex", ""},
    };
    // A name found beside the script gets the script's folder prepended. Names not found there, as
    // well as absolute and UNC paths, stay as written. A missing closing back quote is accepted,
    // but a mismatched quote stays in the name, which is then not found.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        auto bds = newInstance(kIncludeAsCall, dir.file("main.kex"));
        std::strcpy(bds->line, c.line);
        // prepareLine returns 1 both when it rewrites the line and when it leaves it, so only the
        // text tells the two apart.
        EXPECT_EQ(prepareLine(bds.get()), 1);
        EXPECT_EQ(std::string(bds->line), c.result.empty() ? c.line : c.result);
    }

    // Without the flag the line reaches the statement untouched.
    auto bds = newInstance(0, dir.file("main.kex"));
    std::strcpy(bds->line, "#include inc.kex");
    EXPECT_EQ(prepareLine(bds.get()), 1);
    EXPECT_STREQ(bds->line, "#include inc.kex");

    // A script path without a folder leaves relative names as they are.
    bds = newInstance(kIncludeAsCall, "main.kex");
    std::strcpy(bds->line, "#include inc.kex");
    // rewriteIncludeLine is the rewrite step alone, and it returns true for the line it rewrote.
    EXPECT_TRUE(rewriteIncludeLine(bds.get()));
    EXPECT_STREQ(bds->line, "Call(\"inc.kex\", ``)");
}

} // namespace
