// kexcore/builtins/file_util.h - what the file, folder and disk families share: path arguments
// and results, file lists split at their delimiters, pattern enumeration with the long-name
// re-check, target-name derivation, system error texts and the error numbers of the families.
// Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builtin.h"
#include "text_util.h"

namespace kex::builtins::files {

using Path = std::u16string;

// Error numbers of the file, folder and disk families.
constexpr uint16_t kErrNoMatch = 1002;        // File List Processing - No Match
constexpr uint16_t kErrRenameFailed = 1080;   // FileRename: Failed
constexpr uint16_t kErrDirMake = 1081;        // DirMake: Unable to create the folder
constexpr uint16_t kErrDirRemove = 1082;      // DirRemove: Unable to remove the folder
constexpr uint16_t kErrDirChange = 1083;      // DirChange: Unable to change to the folder
constexpr uint16_t kErrDirRename = 1084;      // DirRename: Failed
constexpr uint16_t kErrAttrString = 1085;     // File attributes: Invalid attribute string
constexpr uint16_t kErrAttrFailed = 1086;     // File attributes: Unable to read or set ...
constexpr uint16_t kErrNotFound = 1087;       // File functions: File not found
constexpr uint16_t kErrTimeFailed = 1088;     // File times: Unable to read or set ...
constexpr uint16_t kErrBadDrive = 1089;       // Disk functions: Invalid or missing drive
constexpr uint16_t kErrPathTooLong = 1090;    // File functions: File name too long
constexpr uint16_t kErrTempFailed = 1091;     // FileCreateTemp: Unable to create ...
constexpr uint16_t kErrNoVersion = 1092;      // FileVerInfo: No version information
constexpr uint16_t kErrInstall = 1093;        // InstallFile: Failed
constexpr uint16_t kErrFolderNotFound = 1094; // File functions: Folder not found
constexpr uint16_t kErrHashing = 1095;        // FileDigest: Hashing failed
constexpr uint16_t kErrDigestKey = 1096;      // FileDigest: Invalid key
constexpr uint16_t kErrTimeString = 1020;     // Time functions: Time parameter error
constexpr uint16_t kErrRequest = 1809;        // Invalid request number
constexpr uint16_t kErrFileOpen = 1800;       // Error opening file
constexpr uint16_t kErrFileRead = 1801;       // Error reading file
constexpr uint16_t kErrFileWrite = 1802;      // Error writing file
constexpr uint16_t kErrNoMemory = 1588;       // Unable to allocate or lock memory
constexpr uint16_t kErrWildcards = 3322;      // File Name Parsing: Function does not allow ...
constexpr uint16_t kErrListBuffer = 3397;     // List Itemization: Could not allocate ...
constexpr uint16_t kErrBadItem = 3054;        // Unrecognizable item found on line

// Longest entry of a source or pattern list, and the longest path a function takes.
constexpr std::size_t kMaxListEntry = 279;
constexpr std::size_t kMaxPath = MAX_PATH - 1;

// A file built-in run so that running out of memory for its lists and texts fails the call
// with 1588 instead of unwinding through the interpreter.
template <bool (*Impl)(Call&)> bool guarded(Call& call) { return text::guarded(call, Impl); }

// ---- Arguments and results --------------------------------------------------------------------

// Text argument n (narrow or wide) as a wide path; "" when not given.
Path pathArg(const Call& call, int n);
// Returns text in the platform's width.
bool returnPath(Call& call, const Path& text);
// Returns a list joined by `delimiter` in the platform's width.
bool returnList(Call& call, const std::vector<Path>& items, char16_t delimiter);

// The list delimiter of the run (IntControl 29) as a wide character.
char16_t listDelimiter(const BDS* bds);

// Splits a file list at tab, "|" and the list delimiter; runs of delimiters count as one and
// empty entries are dropped.
std::vector<Path> splitFileList(const BDS* bds, const Path& list);

// ---- Paths ------------------------------------------------------------------------------------

bool hasWildcards(const Path& path);
// Offset just past the last "\", "/" or drive colon (0 when the path has no folder part).
std::size_t nameStart(const Path& path);
// The folder part with its trailing separator ("" when none) and the last component.
inline Path folderPart(const Path& path) { return path.substr(0, nameStart(path)); }
inline Path namePart(const Path& path) { return path.substr(nameStart(path)); }
// True for "\\server..." paths.
bool isUnc(const Path& path);
// The full path as the system resolves it against the current folder ("" when it cannot).
Path fullPath(const Path& path);
// True when the path names an existing folder (or a root).
bool isFolder(const Path& path);
// The attributes of a path, INVALID_FILE_ATTRIBUTES when it does not exist.
DWORD attributesOf(const Path& path);
// True when the path names an existing file (not a folder).
bool isFile(const Path& path);
inline const wchar_t* w(const Path& path) { return reinterpret_cast<const wchar_t*>(path.c_str()); }
inline const char16_t* u(const wchar_t* text) { return reinterpret_cast<const char16_t*>(text); }

// The root of the drive or share that holds `path`, with its trailing backslash ("C:\" with the
// letter upper-cased, "\\server\share\"); "" when it cannot be told.
Path rootOf(const Path& path);

// Pattern matching as the long-name re-check does it: name and extension matched separately,
// each in whole ("*" any run, "?" one character), case-insensitive.
bool longNameMatches(const Path& pattern, const Path& name);
// Matches the whole of `name` against `pattern` ("*" any run, "?" one character), ignoring
// case, with no regard to full stops.
bool wholeNameMatches(const Path& pattern, const Path& name);
// Whether a pattern's last component needs the long-name re-check (not for "*", "*.*", "*.").
bool needsLongNameCheck(const Path& patternName);

// Applies a target pattern to a source file name ("*" copies the rest of the part, "?" one
// character, anything else replaces one); name and extension separately.
Path deriveName(const Path& pattern, const Path& sourceName);

// The free-space rule of the copy engine: the source's size, less the size of a target that the
// operation replaces (a target at least as large always fits), against the free bytes.
bool enoughSpace(uint64_t sourceSize, bool replacing, uint64_t targetSize, uint64_t freeBytes);

// ---- Enumeration ------------------------------------------------------------------------------

struct Found {
    Path name; // long name
    DWORD attributes;
    FILETIME written;
    uint64_t size;
};

enum class Want { Files, Folders, Both };

// The directory entries that the system matches with `pattern`, in its order, filtered by kind
// ("." and ".." never), by the hidden rule (`includeHidden`) and by the long-name re-check of
// `longNameCheck` (IntControl 91; -1 none). False when the folder cannot be read at all.
bool enumerate(const Path& pattern, Want want, bool includeHidden, int32_t longNameCheck,
               std::vector<Found>* out);

// ---- System calls -----------------------------------------------------------------------------

// Keeps the system's critical-error and open-file boxes hidden while it lives.
class QuietErrors {
public:
    QuietErrors() : previous_(SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX)) {}
    ~QuietErrors() { SetErrorMode(previous_); }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    UINT previous_;
};

// A system handle closed on every way out.
class OwnedHandle {
public:
    explicit OwnedHandle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
    ~OwnedHandle() {
        if (ok()) CloseHandle(h_);
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
    // Hands the handle to a new owner; this object closes nothing any more.
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_;
};

// Fails the call with `code` and a detail line naming the system call and the system's text
// for its last error (read before anything else can change it).
bool failSystem(Call& call, uint16_t code, const char* systemCall);

// Fails with `code` when the path is longer than the system's limit.
bool checkLength(Call& call, const Path& path, uint16_t code = kErrPathTooLong);

// The last-write time of a file as local time; false when the file cannot be read.
bool writeTimeOf(const Path& path, FILETIME* out);
// The numeric file version (or product version) of a file's version resource, the four parts
// in one number (major in the top 16 bits); false when it has none.
bool fixedVersionOf(const Path& path, bool product, uint64_t* out);

// Total size of a file, false when it cannot be read.
bool sizeOf(const Path& path, uint64_t* out);

} // namespace kex::builtins::files
