// kexcore/builtins/file_util.cpp - shared helpers of the file, folder and disk families: paths,
// file lists, pattern enumeration with the long-name re-check, target-name derivation.
#include "file_util.h"

#include <shlwapi.h>

#include <cstdio>
#include <cstring>

#include "core/error_detail.h"
#include "os/late_binding.h"
#include "text_util.h"
#include "window_calls.h"

namespace kex::builtins::files {

Path pathArg(const Call& call, int n) { return windows::nameArg(call, n); }

bool returnPath(Call& call, const Path& text) { return windows::returnText(call, text); }

bool returnList(Call& call, const std::vector<Path>& items, char16_t delimiter) {
    return windows::returnList(call, items, delimiter);
}

// The wide setting wins when it is non-zero. Otherwise the narrow setting is widened through
// unsigned char, so a byte such as 0xA6 becomes U+00A6 instead of sign-extending. With neither
// set, tab is used.
char16_t listDelimiter(const BDS* bds) {
    const char16_t d = bds->settings.listDelimiterWide;
    if (d) return d;
    return bds->settings.listDelimiter ? static_cast<unsigned char>(bds->settings.listDelimiter)
                                       : u'\t';
}

// Tab and "|" always separate entries, whatever the delimiter setting, and empty pieces are
// skipped. For example "a||b\t" gives {"a", "b"}, and an empty list gives an empty vector.
std::vector<Path> splitFileList(const BDS* bds, const Path& list) {
    const char16_t delimiter = listDelimiter(bds);
    std::vector<Path> entries;
    Path current;
    for (char16_t c : list) {
        if (c == u'\t' || c == u'|' || c == delimiter) {
            if (!current.empty()) entries.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) entries.push_back(current);
    return entries;
}

bool hasWildcards(const Path& path) { return path.find_first_of(u"*?") != Path::npos; }

// Examples: "dir\x.txt" gives 4, "C:foo" gives 2, and "x" gives 0.
std::size_t nameStart(const Path& path) {
    const std::size_t at = path.find_last_of(u"\\/:");
    return at == Path::npos ? 0 : at + 1;
}

// Either slash kind counts in both positions, so "//server" and "\/server" are UNC too.
bool isUnc(const Path& path) {
    return path.size() >= 2 && (path[0] == u'\\' || path[0] == u'/') &&
           (path[1] == u'\\' || path[1] == u'/');
}

// GetFullPathNameW returns the needed size, terminator included, when the buffer is too small. So
// n at or above the buffer length means the result did not fit, and "" is returned.
Path fullPath(const Path& path) {
    if (path.empty()) return Path();
    wchar_t buffer[MAX_PATH * 4];
    const DWORD n = GetFullPathNameW(w(path), MAX_PATH * 4, buffer, nullptr);
    if (n == 0 || n >= MAX_PATH * 4) return Path();
    return Path(u(buffer), n);
}

DWORD attributesOf(const Path& path) {
    if (path.empty()) return INVALID_FILE_ATTRIBUTES;
    QuietErrors quiet;
    return GetFileAttributesW(w(path));
}

bool isFolder(const Path& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

bool isFile(const Path& path) {
    const DWORD a = attributesOf(path);
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Only an ASCII drive letter is upper-cased (subtracting 32 maps 'a' to 'A'). For
// "\\srv\share\dir" the server separator is at 5 and the share separator at 11, giving
// "\\srv\share\". "\\srv" alone gives "".
Path rootOf(const Path& path) {
    const Path full = fullPath(path);
    if (full.size() >= 2 && full[1] == u':') {
        char16_t letter = full[0];
        if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
        return Path{letter, u':', u'\\'};
    }
    if (isUnc(full)) {
        // "\\server\share\": up to the separator after the share name.
        std::size_t server = full.find_first_of(u"\\/", 2);
        if (server == Path::npos) return Path();
        std::size_t share = full.find_first_of(u"\\/", server + 1);
        Path root = share == Path::npos ? full : full.substr(0, share);
        return root + u'\\';
    }
    return Path();
}

namespace {

// CharUpperW treats a pointer whose high word is zero as one character and returns its upper-case
// form in the low word. That lets the single character be folded without a buffer.
char16_t folded(char16_t c) {
    return static_cast<char16_t>(reinterpret_cast<uintptr_t>(
        CharUpperW(reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(c)))));
}

// Matches the whole of `text` against `pattern` ("*" any run, "?" one character).
bool wholeMatch(const char16_t* p, std::size_t pn, const char16_t* t, std::size_t tn) {
    // Greedy matching with backtracking to the latest "*": starP is that star and starT is the
    // text position it currently absorbs up to. On a mismatch the star takes one more character.
    // For "a*c" against "abc", 'c' fails on 'b', the star takes 'b', and 'c' then matches.
    std::size_t pi = 0, ti = 0, starP = Path::npos, starT = 0;
    while (ti < tn) {
        // "?" matches any one character, a full stop included, so callers that need extensions
        // kept apart split them first.
        if (pi < pn && (p[pi] == u'?' || folded(p[pi]) == folded(t[ti]))) {
            ++pi;
            ++ti;
        } else if (pi < pn && p[pi] == u'*') {
            starP = pi++;
            starT = ti;
        } else if (starP != Path::npos) {
            pi = starP + 1;
            ti = ++starT;
        } else {
            return false;
        }
    }
    while (pi < pn && p[pi] == u'*') ++pi;
    return pi == pn;
}

// Splits a file name at its last full stop: name and extension (without the stop).
void splitExtension(const Path& name, Path* base, Path* extension, bool* hasStop) {
    // The last stop decides: "a.b.c" gives base "a.b" and extension "c". "x." has a stop and an
    // empty extension, which lets a pattern "*." match only names without one.
    const std::size_t dot = name.rfind(u'.');
    *hasStop = dot != Path::npos;
    *base = *hasStop ? name.substr(0, dot) : name;
    *extension = *hasStop ? name.substr(dot + 1) : Path();
}

} // namespace

// A pattern without wildcards is accepted as the system matched it. Example: "*.tx?" against
// "a.b.txt" compares "*" with "a.b" and "tx?" with "txt", so it matches. "*.t" against "x.txt"
// fails on the extension.
bool longNameMatches(const Path& pattern, const Path& name) {
    if (!hasWildcards(pattern)) return true;
    Path pb, pe, nb, ne;
    bool pStop, nStop;
    splitExtension(pattern, &pb, &pe, &pStop);
    splitExtension(name, &nb, &ne, &nStop);
    // A pattern without a stop matches names with any extension only through a "*" at its end.
    if (!pStop) return wholeMatch(pattern.data(), pattern.size(), name.data(), name.size());
    return wholeMatch(pb.data(), pb.size(), nb.data(), nb.size()) &&
           wholeMatch(pe.data(), pe.size(), ne.data(), ne.size());
}

bool wholeNameMatches(const Path& pattern, const Path& name) {
    return wholeMatch(pattern.data(), pattern.size(), name.data(), name.size());
}

// Both of these match every name under longNameMatches, so re-checking them would drop nothing.
// The comparison is literal, so "*.*." still gets checked.
bool needsLongNameCheck(const Path& patternName) {
    return !(patternName == u"*" || patternName == u"*.*");
}

// The source index advances with each pattern character, so a literal replaces the source
// character at its position. Example: "a?c.*" on "xyz.doc" builds "ayc" and then "doc", giving
// "ayc.doc". A "?" past the source's end adds nothing.
Path deriveName(const Path& pattern, const Path& sourceName) {
    Path pb, pe, sb, se;
    bool pStop, sStop;
    splitExtension(pattern, &pb, &pe, &pStop);
    splitExtension(sourceName, &sb, &se, &sStop);
    auto apply = [](const Path& p, const Path& s) {
        Path out;
        std::size_t si = 0;
        for (std::size_t k = 0; k < p.size(); ++k) {
            if (p[k] == u'*') {
                if (si < s.size()) out += s.substr(si);
                si = s.size(); // later pattern characters are copied as they stand
                continue;
            }
            if (p[k] == u'?') {
                if (si < s.size()) out += s[si];
            } else {
                out += p[k];
            }
            if (si < s.size()) ++si;
        }
        return out;
    };
    Path name = apply(pb, sb);
    const Path extension = apply(pe, se);
    // An empty derived extension adds no stop, so "*." applied to "x.txt" yields "x".
    if (!extension.empty()) name += u'.' + extension;
    return name;
}

// Example: a 100-byte source replacing a 40-byte target needs 60 bytes, so 70 free bytes suffice.
bool enoughSpace(uint64_t sourceSize, bool replacing, uint64_t targetSize, uint64_t freeBytes) {
    if (replacing) {
        if (targetSize >= sourceSize) return true;
        sourceSize -= targetSize;
    }
    return freeBytes >= sourceSize;
}

// Found entries are appended to *out without clearing it. The re-check runs only for settings
// other than 1 and non-negative, and only on a wildcard name other than "*" or "*.*".
bool enumerate(const Path& pattern, Want want, bool includeHidden, int32_t longNameCheck,
               std::vector<Found>* out) {
    const Path patternName = namePart(pattern);
    const bool recheck = longNameCheck != 1 && longNameCheck >= 0 &&
                         needsLongNameCheck(patternName) && hasWildcards(patternName);
    WIN32_FIND_DATAW data;
    QuietErrors quiet;
    HANDLE find = FindFirstFileW(w(pattern), &data);
    // No matching entry is an empty, successful result; any other failure to start the search
    // returns false.
    if (find == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_NO_MORE_FILES;
    }
    do {
        const Path name = u(data.cFileName);
        const bool folder = data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
        // Each continue in this do-while still reaches the FindNextFileW condition, so skipping an
        // entry advances the search.
        if (want == Want::Files && folder) continue;
        if (want == Want::Folders && !folder) continue;
        if (name == u"." || name == u"..") continue;
        if (!includeHidden &&
            (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)))
            continue;
        if (recheck) {
            // Setting 2 asks the shell utility library, when it is there.
            auto systemMatcher = longNameCheck == 2 ? os::late::entry<decltype(&PathMatchSpecW)>(
                                                          os::late::kPathMatchSpecW)
                                                    : nullptr;
            const bool match = systemMatcher ? systemMatcher(w(name), w(patternName)) != FALSE
                                             : longNameMatches(patternName, name);
            if (!match) continue;
        }
        Found f;
        f.name = name;
        f.attributes = data.dwFileAttributes;
        f.written = data.ftLastWriteTime;
        f.size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
        out->push_back(std::move(f));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

bool failSystem(Call& call, uint16_t code, const char* systemCall) {
    // The error is taken before FormatMessageA, which may change it. If no text is found, the
    // buffer stays the empty string set here.
    const DWORD error = GetLastError();
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, sizeof text, nullptr);
    // The system's texts end with a line break.
    for (std::size_t n = std::strlen(text); n && (text[n - 1] == '\n' || text[n - 1] == '\r');)
        text[--n] = 0;
    // Once failed(call.bds) holds, no second error is raised over the first; false is returned
    // either way.
    if (failed(call.bds)) return false;
    core::raiseWithDetail(call.bds, code, "%s: %s (%lu)", systemCall, text,
                          static_cast<unsigned long>(error));
    return false;
}

bool checkLength(Call& call, const Path& path, uint16_t code) {
    // kMaxPath is MAX_PATH - 1, so a path of 259 characters passes and one of 260 fails.
    if (path.size() <= kMaxPath) return true;
    return call.fail(code);
}

// Unlike timeOf in the time built-ins, a failure raises nothing here; the caller decides what it
// means.
bool writeTimeOf(const Path& path, FILETIME* out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    QuietErrors quiet;
    if (!GetFileAttributesExW(w(path), GetFileExInfoStandard, &data)) return false;
    *out = data.ftLastWriteTime;
    return true;
}

bool fixedVersionOf(const Path& path, bool product, uint64_t* out) {
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    // The version functions are looked up when needed, and if any of the three is absent the
    // answer is simply false.
    auto getSize = os::late::entry<SizeFn>(os::late::kGetFileVersionInfoSizeW);
    auto getInfo = os::late::entry<InfoFn>(os::late::kGetFileVersionInfoW);
    auto query = os::late::entry<QueryFn>(os::late::kVerQueryValueW);
    if (!getSize || !getInfo || !query) return false;
    QuietErrors quiet;
    DWORD ignored = 0;
    const DWORD size = getSize(w(path), &ignored);
    if (size == 0) return false;
    // value ends up pointing inside block, so block must live until the fields are read.
    std::vector<uint8_t> block(size);
    void* value = nullptr;
    UINT length = 0;
    // The root query "\" yields the fixed information; the length check makes sure the block
    // really holds a whole VS_FIXEDFILEINFO.
    if (!getInfo(w(path), 0, size, block.data()) ||
        !query(block.data(), L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
        return false;
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    const DWORD ms = product ? fixed->dwProductVersionMS : fixed->dwFileVersionMS;
    const DWORD ls = product ? fixed->dwProductVersionLS : fixed->dwFileVersionLS;
    *out = (static_cast<uint64_t>(ms) << 32) | ls;
    return true;
}

bool sizeOf(const Path& path, uint64_t* out) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    QuietErrors quiet;
    if (!GetFileAttributesExW(w(path), GetFileExInfoStandard, &data)) return false;
    *out = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return true;
}

} // namespace kex::builtins::files
