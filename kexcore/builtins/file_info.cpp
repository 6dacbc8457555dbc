// kexcore/builtins/file_info.cpp - facts about files and whole-file work: existence, sizes,
// renaming, comparing, reading and writing a whole file as one string, version resources,
// executable types, and tables of file and folder details.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>

#include "core/arrays.h"
#include "core/keyword_ids.h"
#include "core/value.h"
#include "datetime_string.h"
#include "families.h"
#include "file_attributes.h"
#include "file_util.h"
#include "os/late_binding.h"

namespace kex::builtins::files {

namespace {

constexpr uint16_t kErrSizeTooLong = 3114;   // FileSize: Buffer Overrun Error
constexpr uint16_t kErrRenameTooLong = 3116; // FileRename: Buffer Overrun Error
constexpr uint16_t kErrNullChar = 1803;      // Invalid 'null-char'
constexpr uint16_t kErrHasNul = 1806;        // File contains NULL character(s)
constexpr uint32_t kMaxWholeFile = 0x3FFFFFF0u; // the longest string a file can become

// FileExist(name): 0 missing (or a folder), 1 a file, 2 a file that another program holds so
// that it cannot be opened for reading. A pattern asks whether any file matches.
bool fileExist(Call& call) {
    const Path name = pathArg(call, 1);
    if (name.empty() || name.size() > kMaxPath) return call.returnInt(0);
    if (hasWildcards(name)) {
        std::vector<Found> found;
        enumerate(name, Want::Files, true, call.bds->settings.longNameCheck, &found);
        return call.returnInt(found.empty() ? 0 : 1);
    }
    if (!isFile(name)) return call.returnInt(0);
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok() && GetLastError() == ERROR_SHARING_VIOLATION) return call.returnInt(2);
    return call.returnInt(1);
}

// FileSize / FileSizeEx(list [, format]): the bytes of every file of the list together; an
// integer while it fits, else (and always with format 1) a float.
bool fileSize(Call& call) {
    uint64_t total = 0;
    for (const Path& entry : splitFileList(call.bds, pathArg(call, 1))) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrSizeTooLong);
        if (hasWildcards(entry)) {
            std::vector<Found> found;
            enumerate(entry, Want::Files, true, call.bds->settings.longNameCheck, &found);
            if (found.empty()) return call.fail(kErrNoMatch);
            for (const Found& f : found) total += f.size;
            continue;
        }
        uint64_t size = 0;
        if (!isFile(entry) || !sizeOf(entry, &size)) return call.fail(kErrNotFound);
        total += size;
    }
    if (text::intOr(call, 2, 0) == 1 || total > INT32_MAX)
        return call.returnFloat(static_cast<double>(total));
    return call.returnInt(static_cast<int32_t>(total));
}

// FileRename(from, to): renames files (a pattern with a target mask renames each match); an
// existing target is never replaced.
bool fileRename(Call& call) {
    const Path target = pathArg(call, 2);
    if (target.size() > kMaxPath) return call.fail(kErrRenameTooLong);
    for (const Path& entry : splitFileList(call.bds, pathArg(call, 1))) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrRenameTooLong);
        std::vector<Path> names;
        if (hasWildcards(entry)) {
            std::vector<Found> found;
            enumerate(entry, Want::Files, true, call.bds->settings.longNameCheck, &found);
            if (found.empty()) return call.fail(kErrNoMatch);
            for (const Found& f : found) names.push_back(f.name);
        } else {
            names.push_back(namePart(entry));
        }
        for (const Path& name : names) {
            const Path from = folderPart(entry) + name;
            const Path to = hasWildcards(namePart(target))
                                ? folderPart(target) + deriveName(namePart(target), name)
                                : target;
            if (to.size() > kMaxPath) return call.fail(kErrRenameTooLong);
            if (!isFile(from)) return call.fail(kErrNotFound);
            QuietErrors quiet;
            if (!MoveFileW(w(from), w(to))) return failSystem(call, kErrRenameFailed, "MoveFile");
        }
    }
    return call.returnInt(1);
}

// Reads a whole file into `out`; 1800 when it cannot be opened, 1801 when it cannot be read.
bool readWholeFile(Call& call, const Path& name, std::string* out) {
    if (!checkLength(call, name)) return false;
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(name), GENERIC_READ,
                              static_cast<DWORD>(call.bds->settings.readShareMode), nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h.ok()) return failSystem(call, kErrFileOpen, "CreateFile");
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(h.get(), &size)) return failSystem(call, kErrFileRead, "GetFileSize");
    if (static_cast<uint64_t>(size.QuadPart) > kMaxWholeFile) return call.fail(kErrNoMemory);
    out->resize(static_cast<std::size_t>(size.QuadPart));
    std::size_t done = 0;
    while (done < out->size()) {
        DWORD got = 0;
        if (!ReadFile(h.get(), &(*out)[done], static_cast<DWORD>(out->size() - done), &got,
                      nullptr))
            return failSystem(call, kErrFileRead, "ReadFile");
        if (got == 0) break;
        done += got;
    }
    out->resize(done);
    return true;
}

bool writeWholeFile(Call& call, const Path& name, const void* data, std::size_t n) {
    if (!checkLength(call, name)) return false;
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(name), GENERIC_WRITE,
                              static_cast<DWORD>(call.bds->settings.writeShareMode), nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return failSystem(call, kErrFileOpen, "CreateFile");
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n) {
        DWORD done = 0;
        if (!WriteFile(h.get(), bytes, static_cast<DWORD>(n), &done, nullptr) || done == 0)
            return failSystem(call, kErrFileWrite, "WriteFile");
        bytes += done;
        n -= done;
    }
    return true;
}

// The replacement of NUL characters: argument n, at most one character; none = NUL is 1806.
template <typename Ch>
bool replaceNuls(Call& call, int n, std::basic_string<Ch>* content) {
    const Path given = call.given(n) ? pathArg(call, n) : Path();
    if (given.size() > 1) return call.fail(kErrNullChar);
    for (Ch& c : *content) {
        if (c != 0) continue;
        if (given.empty()) return call.fail(kErrHasNul);
        c = static_cast<Ch>(given[0]);
    }
    return true;
}

// FileGet(file [, null character]): the whole file as one string; NUL bytes become the null
// character (a file that holds one without it is 1806).
bool fileGet(Call& call) {
    std::string content;
    if (!readWholeFile(call, pathArg(call, 1), &content)) return false;
    if (!replaceNuls(call, 2, &content)) return false;
    return call.returnText(content.data(), static_cast<int>(content.size()));
}

// FileGetW(file [, null character]): the whole file as a wide string: a UTF-16 file (by its
// byte-order mark) as it stands, any other file converted from the run's code page.
bool fileGetW(Call& call) {
    std::string content;
    if (!readWholeFile(call, pathArg(call, 1), &content)) return false;
    std::u16string wide;
    const auto* b = reinterpret_cast<const uint8_t*>(content.data());
    const bool le = content.size() >= 2 && b[0] == 0xFF && b[1] == 0xFE;
    const bool be = content.size() >= 2 && b[0] == 0xFE && b[1] == 0xFF;
    if (le || be) {
        for (std::size_t i = 2; i + 1 < content.size(); i += 2)
            wide += static_cast<char16_t>(le ? (b[i] | (b[i + 1] << 8)) : ((b[i] << 8) | b[i + 1]));
    } else {
        if (!replaceNuls(call, 2, &content)) return false;
        wide = text::widen(call.bds, {content.data(), static_cast<int>(content.size())});
    }
    if (!replaceNuls(call, 2, &wide)) return false;
    return call.returnWide(wide.data(), static_cast<int>(wide.size()));
}

// FilePut(file, text): writes the text as the whole file; returns the bytes written.
bool filePut(Call& call) {
    const char* content = call.text(2);
    const std::size_t n = std::strlen(content);
    if (!writeWholeFile(call, pathArg(call, 1), content, n)) return false;
    return call.returnInt(static_cast<int32_t>(n));
}

// FilePutW(file, text): writes the text as a UTF-16 file with its byte-order mark; returns the
// bytes written.
bool filePutW(Call& call) {
    const char16_t* text = call.wideText(2);
    std::string bytes = "\xFF\xFE";
    for (const char16_t* c = text; *c; ++c) {
        bytes += static_cast<char>(*c & 0xFF);
        bytes += static_cast<char>(*c >> 8);
    }
    if (!writeWholeFile(call, pathArg(call, 1), bytes.data(), bytes.size())) return false;
    return call.returnInt(static_cast<int32_t>(bytes.size()));
}

// FileCompare(file1, file2): -1, 0 or 1 as file 1 was written before, at the same time as, or
// after file 2; files of the same time whose contents differ give 2.
bool fileCompare(Call& call) {
    const Path a = pathArg(call, 1), b = pathArg(call, 2);
    if (!checkLength(call, a) || !checkLength(call, b)) return false;
    FILETIME ta, tb;
    if (!isFile(a) || !writeTimeOf(a, &ta)) return call.fail(kErrNotFound);
    if (!isFile(b) || !writeTimeOf(b, &tb)) return call.fail(kErrNotFound);
    const LONG order = CompareFileTime(&ta, &tb);
    if (order != 0) return call.returnInt(order < 0 ? -1 : 1);
    std::string ca, cb;
    if (!readWholeFile(call, a, &ca) || !readWholeFile(call, b, &cb)) return false;
    return call.returnInt(ca == cb ? 0 : 2);
}

// ---- Version resources --------------------------------------------------------------------------

// FileVerInfo(file, language, item): a string of the file's version resource; the language
// as four hex digits of language and four of code page ("040904E4"), "" for the first one the
// file has. Items starting with "#" read the fixed part: "#FileVersion", "#ProductVersion"
// give "a.b.c.d".
bool fileVerInfo(Call& call) {
    using SizeFn = DWORD(WINAPI*)(LPCWSTR, LPDWORD);
    using InfoFn = BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID);
    using QueryFn = BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT);
    auto getSize = os::late::entry<SizeFn>(os::late::kGetFileVersionInfoSizeW);
    auto getInfo = os::late::entry<InfoFn>(os::late::kGetFileVersionInfoW);
    auto query = os::late::entry<QueryFn>(os::late::kVerQueryValueW);
    const Path file = pathArg(call, 1), language = pathArg(call, 2), item = pathArg(call, 3);
    if (!checkLength(call, file)) return false;
    if (!isFile(file)) return call.fail(kErrNotFound);
    if (!getSize || !getInfo || !query) return call.fail(kErrNoVersion);
    DWORD ignored = 0;
    const DWORD size = getSize(w(file), &ignored);
    if (size == 0) return call.fail(kErrNoVersion);
    std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
    if (!getInfo(w(file), 0, size, block.get())) return call.fail(kErrNoVersion);
    void* value = nullptr;
    UINT length = 0;
    if (!item.empty() && item[0] == u'#') {
        const bool product = item == u"#ProductVersion";
        uint64_t version = 0;
        if ((!product && item != u"#FileVersion") || !fixedVersionOf(file, product, &version))
            return call.fail(kErrNoVersion);
        char text[64];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(version >> 48),
                      static_cast<unsigned>((version >> 32) & 0xFFFF),
                      static_cast<unsigned>((version >> 16) & 0xFFFF),
                      static_cast<unsigned>(version & 0xFFFF));
        return call.returnText(text);
    }
    Path lang = language;
    if (lang.empty()) {
        struct Translation {
            WORD language, codePage;
        };
        if (!query(block.get(), L"\\VarFileInfo\\Translation", &value, &length) ||
            length < sizeof(Translation))
            return call.fail(kErrNoVersion);
        const auto* t = static_cast<const Translation*>(value);
        wchar_t text[16];
        swprintf(text, 16, L"%04x%04x", t->language, t->codePage);
        lang = u(text);
    }
    const Path key = u"\\StringFileInfo\\" + lang + u"\\" + item;
    if (!query(block.get(), w(key), &value, &length) || !value) return call.fail(kErrNoVersion);
    Path result(static_cast<const char16_t*>(value));
    return returnPath(call, result);
}

// ExeTypeInfo(file): 0 not a program, 1 MS-DOS, 2 16-bit Windows, 3 Windows graphical,
// 4 Windows console, 5 other 32/64-bit Windows (drivers, native).
bool exeTypeInfo(Call& call) {
    const Path file = pathArg(call, 1);
    if (!checkLength(call, file)) return false;
    if (!isFile(file)) return call.fail(kErrNotFound);
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(file), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return failSystem(call, kErrFileOpen, "CreateFile");
    auto readAt = [&](LONG offset, void* to, DWORD n) {
        DWORD got = 0;
        return SetFilePointer(h.get(), offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
               ReadFile(h.get(), to, n, &got, nullptr) && got == n;
    };
    IMAGE_DOS_HEADER dos;
    if (!readAt(0, &dos, sizeof dos) || dos.e_magic != IMAGE_DOS_SIGNATURE) return call.returnInt(0);
    uint8_t header[0x60] = {};
    if (dos.e_lfanew <= 0 || !readAt(dos.e_lfanew, header, 4)) return call.returnInt(1);
    if (header[0] == 'N' && header[1] == 'E') return call.returnInt(2);
    if (!(header[0] == 'P' && header[1] == 'E' && header[2] == 0 && header[3] == 0))
        return call.returnInt(1);
    // The subsystem word sits at the same offset of the 32- and 64-bit optional headers.
    WORD subsystem = 0;
    if (!readAt(dos.e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER) + 68, &subsystem, 2))
        return call.returnInt(5);
    switch (subsystem) {
    case IMAGE_SUBSYSTEM_WINDOWS_GUI: return call.returnInt(3);
    case IMAGE_SUBSYSTEM_WINDOWS_CUI: return call.returnInt(4);
    default: return call.returnInt(5);
    }
}

// ---- Detail tables ----------------------------------------------------------------------------

bool storeCell(BDS* bds, core::ArrayElement* e, core::Value* v) {
    const bool ok = core::arrayElementStore(bds, e, v);
    core::valueRelease(bds, v);
    return ok;
}

std::string ymdHms(BDS* bds, const FILETIME& t) {
    FILETIME local;
    SYSTEMTIME s{};
    FileTimeToLocalFileTime(&t, &local);
    FileTimeToSystemTime(&local, &s);
    DateTime value{s.wYear, s.wMonth, s.wDay, s.wHour, s.wMinute, s.wSecond, 4};
    char text[kDateTimeTextSize];
    formatDateTime(value, bds->settings.fourDigitYear != 0, text);
    return text;
}

// FileInfoToArray / DirInfoToArray(list [, flags]): a table of the matching files (folders)
// with one row each: 0 name (full path; flags 1 the name alone), 1 size, 2 last write,
// 3 creation, 4 last access (date-time strings), 5 attribute string. Row 0 holds the count in
// column 0 and the total size in column 1.
template <bool folders> bool infoToArray(Call& call) {
    BDS* bds = call.bds;
    const int32_t flags = text::intOr(call, 2, 0);
    if (flags < 0 || flags > 1) return call.fail(kErrRequest);
    struct Row {
        Path name;
        WIN32_FILE_ATTRIBUTE_DATA data;
    };
    std::vector<Row> rows;
    for (const Path& entry : splitFileList(bds, pathArg(call, 1))) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrBadItem);
        std::vector<Path> names;
        if (hasWildcards(entry)) {
            std::vector<Found> found;
            enumerate(entry, folders ? Want::Folders : Want::Files, bds->settings.listHidden != 0,
                      bds->settings.longNameCheck, &found);
            for (const Found& f : found) names.push_back(folderPart(entry) + f.name);
        } else {
            names.push_back(entry);
        }
        for (const Path& name : names) {
            Row r;
            QuietErrors quiet;
            if (!GetFileAttributesExW(w(name), GetFileExInfoStandard, &r.data) ||
                static_cast<bool>(r.data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != folders)
                continue;
            r.name = flags == 1 ? namePart(name) : fullPath(name);
            rows.push_back(std::move(r));
        }
    }
    constexpr int32_t kColumns = 6;
    const int32_t count = static_cast<int32_t>(rows.size());
    if (core::createMyArray(bds, call.result, count + 1, kColumns, 0, 0, 0, 0, 2) < 0) return false;
    core::ArrayElement* cells = core::arrayElements(core::arrayOf(call.result));
    uint64_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        const Row& r = rows[static_cast<std::size_t>(i)];
        core::ArrayElement* row = cells + (i + 1) * kColumns;
        const uint64_t size = folders ? 0
                                      : (static_cast<uint64_t>(r.data.nFileSizeHigh) << 32) |
                                            r.data.nFileSizeLow;
        total += size;
        core::Value v{};
        const Path attributes = attributeString(r.data.dwFileAttributes);
        const std::string times[3] = {ymdHms(bds, r.data.ftLastWriteTime),
                                      ymdHms(bds, r.data.ftCreationTime),
                                      ymdHms(bds, r.data.ftLastAccessTime)};
        bool ok = core::valueInitWide(bds, &v, r.name.c_str(), static_cast<int>(r.name.size())) &&
                  storeCell(bds, row + 0, &v);
        if (size > INT32_MAX)
            core::valueInitFloat(&v, static_cast<double>(size));
        else
            core::valueInitInt(&v, static_cast<int32_t>(size));
        ok = ok && storeCell(bds, row + 1, &v);
        for (int k = 0; k < 3 && ok; ++k)
            ok = core::valueInitString(bds, &v, times[k].c_str()) && storeCell(bds, row + 2 + k, &v);
        ok = ok && core::valueInitWide(bds, &v, attributes.c_str()) && storeCell(bds, row + 5, &v);
        if (!ok) return false;
    }
    core::Value v{};
    core::valueInitInt(&v, count);
    storeCell(bds, cells + 0, &v);
    if (total > INT32_MAX)
        core::valueInitFloat(&v, static_cast<double>(total));
    else
        core::valueInitInt(&v, static_cast<int32_t>(total));
    storeCell(bds, cells + 1, &v);
    return !failed(bds);
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileInfoBuiltins[] = {
    {core::kwDirInfoToArray, guarded<infoToArray<true>>},
    {core::kwExeTypeInfo, guarded<exeTypeInfo>},
    {core::kwFileCompare, guarded<fileCompare>},
    {core::kwFileExist, guarded<fileExist>},
    {core::kwFileGet, guarded<fileGet>},
    {core::kwFileGetW, guarded<fileGetW>},
    {core::kwFileInfoToArray, guarded<infoToArray<false>>},
    {core::kwFilePut, guarded<filePut>},
    {core::kwFilePutW, guarded<filePutW>},
    {core::kwFileRename, guarded<fileRename>},
    {core::kwFileSize, guarded<fileSize>},
    {core::kwFileSizeEx, guarded<fileSize>},
    {core::kwFileVerInfo, guarded<fileVerInfo>},
};
const std::size_t fileInfoBuiltinCount = sizeof fileInfoBuiltins / sizeof fileInfoBuiltins[0];

} // namespace kex::builtins
