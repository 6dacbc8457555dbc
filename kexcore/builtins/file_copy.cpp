// kexcore/builtins/file_copy.cpp - the engine behind FileCopy, FileMove, FileAppend, their
// attribute forms and FileDelete: source lists and patterns, target names derived from a
// pattern, the overwrite modes with the replace dialog, and the free-space check.
#include <windows.h>

#include <memory>
#include <vector>

#include "core/error_detail.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "file_attributes.h"
#include "file_util.h"
#include "file_warn.h"

namespace kex::builtins::files {

namespace {

constexpr uint16_t kErrBackground = 3473; // FileCopy/Move: Cannot specify warning=@TRUE ...
constexpr uint16_t kErrCancel = 9999;     // User requested Cancel
constexpr uint16_t kErrCopyTooLong = 3117; // FileCopy/Move: Buffer Overrun Error
constexpr uint16_t kErrDeleteTooLong = 3115; // FileDelete: Buffer Overrun Error
constexpr DWORD kAppendChunk = 28672;

enum class Action { Copy, Move, Append, Delete };

// Error numbers of one function.
struct Errors {
    uint16_t sourceOpen, failed, space, targetOpen;
};

// Overwrite modes: a single answer holds until the next file asks again; the "all" modes hold
// for the rest of the call.
enum Mode : int { kAsk = 0, kReplace = 1, kNewer = 2, kOlder = 3, kSkip = 4,
                  kReplaceAll = 101, kNewerAll = 102, kOlderAll = 103, kCancelled = 104 };

struct Engine {
    Call& call;
    Action action;
    Errors errors;
    int mode = kReplaceAll;
    Path attributes; // for the attribute forms, "" otherwise
};

bool sameFile(const Path& a, const Path& b) {
    const Path fa = fullPath(a), fb = fullPath(b);
    return !fa.empty() && CompareStringOrdinal(w(fa), static_cast<int>(fa.size()), w(fb),
                                               static_cast<int>(fb.size()), TRUE) == CSTR_EQUAL;
}

// -1, 0, 1 as file a was written before, at the same time as, or after file b.
int compareWriteTimes(const Path& a, const Path& b) {
    FILETIME ta{}, tb{};
    writeTimeOf(a, &ta);
    writeTimeOf(b, &tb);
    return CompareFileTime(&ta, &tb);
}

// Decides whether an existing target is replaced; false with an error for a cancel.
bool decideReplace(Engine& e, const Path& source, const Path& target, bool* replace) {
    const bool sourceNewer = compareWriteTimes(source, target) >= 0;
    switch (e.mode) {
    case kReplaceAll: *replace = true; return true;
    case kCancelled: return e.call.fail(kErrCancel);
    case kNewerAll: *replace = sourceNewer; return true;
    case kOlderAll: *replace = !sourceNewer && compareWriteTimes(target, source) > 0; return true;
    default: break;
    }
    switch (askReplace(e.call.bds, fullPath(target), fullPath(source))) {
    case ReplaceAnswer::Overwrite: e.mode = kReplace; *replace = true; return true;
    case ReplaceAnswer::OverwriteAll: e.mode = kReplaceAll; *replace = true; return true;
    case ReplaceAnswer::Skip: e.mode = kSkip; *replace = false; return true;
    case ReplaceAnswer::Newer: e.mode = kNewer; *replace = sourceNewer; return true;
    case ReplaceAnswer::NewerAll: e.mode = kNewerAll; *replace = sourceNewer; return true;
    case ReplaceAnswer::Older:
        e.mode = kOlder;
        *replace = compareWriteTimes(target, source) > 0;
        return true;
    case ReplaceAnswer::OlderAll:
        e.mode = kOlderAll;
        *replace = compareWriteTimes(target, source) > 0;
        return true;
    case ReplaceAnswer::Cancel: break;
    }
    e.mode = kCancelled;
    return e.call.fail(kErrCancel);
}

// True when the source can be opened for reading (it exists and nobody holds it exclusively).
bool sourceOpens(const Path& source) {
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(source), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    return h.ok() && !isFolder(source);
}

// The free-space check: the source's size, less what the replaced target frees, must fit in
// the free space of the target's drive or share. A drive whose free space cannot be read is
// not refused here: the copy itself reports what goes wrong.
bool spaceSuffices(const Path& source, const Path& target, bool replacing) {
    uint64_t sourceSize = 0, targetSize = 0;
    if (!sizeOf(source, &sourceSize)) return true;
    if (replacing && !sizeOf(target, &targetSize)) replacing = false;
    const Path root = rootOf(target);
    if (root.empty()) return true;
    ULARGE_INTEGER available;
    QuietErrors quiet;
    if (!GetDiskFreeSpaceExW(w(root), &available, nullptr, nullptr)) return true;
    return enoughSpace(sourceSize, replacing, targetSize, available.QuadPart);
}

bool applyAttributes(Engine& e, const Path& target) {
    if (e.attributes.empty()) return true;
    return setAttributeString(e.call, target, e.attributes);
}

bool copyToPort(Engine& e, const Path& source, const Path& target);
bool isPort(const Path& target);

bool copyOrMove(Engine& e, const Path& source, const Path& target) {
    if (e.action == Action::Copy && isPort(target)) return copyToPort(e, source, target);
    if (!sourceOpens(source)) return e.call.fail(e.errors.sourceOpen);
    const bool targetExists = isFile(target);
    if (targetExists && sameFile(source, target)) {
        // A file moved onto itself stays (a new spelling of its name is taken); copied onto
        // itself it cannot be.
        if (e.action == Action::Move) {
            QuietErrors quiet;
            MoveFileW(w(source), w(target));
            return true;
        }
        core::raiseWithDetail(e.call.bds, e.errors.failed, "%s",
                              "The source and the target are the same file");
        return false;
    }
    if (targetExists) {
        bool replace = true;
        if (!decideReplace(e, source, target, &replace)) return false;
        if (!replace) return true;
    }
    if (!spaceSuffices(source, target, targetExists)) return e.call.fail(e.errors.space);
    // A read-only file is never replaced, whatever the file system would allow.
    if (targetExists && (attributesOf(target) & FILE_ATTRIBUTE_READONLY)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return failSystem(e.call, e.errors.failed, e.action == Action::Copy ? "CopyFile" : "MoveFile");
    }
    QuietErrors quiet;
    if (e.action == Action::Copy) {
        if (!CopyFileW(w(source), w(target), FALSE)) {
            failSystem(e.call, e.errors.failed, "CopyFile");
            // A new file that could not be written whole does not stay behind.
            if (!targetExists) DeleteFileW(w(target));
            return false;
        }
    } else {
        // Replacing in one step keeps the old target when the move fails.
        if (!MoveFileExW(w(source), w(target),
                         MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED))
            return failSystem(e.call, e.errors.failed, "MoveFile");
    }
    return applyAttributes(e, target);
}

// Copies the bytes of `in` to `out` from their current positions in buffer-sized chunks.
bool pour(Engine& e, HANDLE in, HANDLE out) {
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kAppendChunk]);
    char fallback[1281];
    char* chunk = buffer ? buffer.get() : fallback;
    const DWORD chunkSize = buffer ? kAppendChunk : sizeof fallback;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in, chunk, chunkSize, &got, nullptr))
            return failSystem(e.call, e.errors.failed, "ReadFile");
        if (got == 0) return true;
        DWORD written = 0;
        if (!WriteFile(out, chunk, got, &written, nullptr) || written != got)
            return failSystem(e.call, e.errors.failed, "WriteFile");
    }
}

HANDLE openSource(const Path& source) {
    return CreateFileW(w(source), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
}

bool append(Engine& e, const Path& source, const Path& target) {
    if (!sourceOpens(source)) return e.call.fail(e.errors.sourceOpen);
    // Appending a file to itself would read what it writes until the disk is full.
    if (isFile(target) && sameFile(source, target)) return e.call.fail(e.errors.targetOpen);
    if (!spaceSuffices(source, target, false)) return e.call.fail(e.errors.space);
    QuietErrors quiet;
    OwnedHandle in(openSource(source));
    if (!in.ok()) return e.call.fail(e.errors.sourceOpen);
    OwnedHandle out(CreateFileW(w(target), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.ok()) return failSystem(e.call, e.errors.targetOpen, "CreateFile");
    LARGE_INTEGER zero{};
    if (!SetFilePointerEx(out.get(), zero, nullptr, FILE_END))
        return failSystem(e.call, e.errors.failed, "SetFilePointer");
    return pour(e, in.get(), out.get());
}

// True for the names of communications and printer ports ("COM1", "lpt2:", "PRN", "AUX"),
// with or without a folder in front.
bool isPort(const Path& target) {
    Path name = namePart(target);
    if (name.empty() && target.size() >= 2 && target.back() == u':') name = target;
    if (!name.empty() && name.back() == u':') name.pop_back();
    for (char16_t& c : name)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    if (name == u"PRN" || name == u"AUX") return true;
    return name.size() == 4 && (name.compare(0, 3, u"COM") == 0 || name.compare(0, 3, u"LPT") == 0) &&
           name[3] >= u'1' && name[3] <= u'9';
}

// A copy to a port: the source's bytes written to the device as they are.
bool copyToPort(Engine& e, const Path& source, const Path& target) {
    if (!sourceOpens(source)) return e.call.fail(e.errors.sourceOpen);
    Path device = namePart(target);
    if (!device.empty() && device.back() == u':') device.pop_back();
    device = u"\\\\.\\" + device;
    QuietErrors quiet;
    OwnedHandle in(openSource(source));
    if (!in.ok()) return e.call.fail(e.errors.sourceOpen);
    OwnedHandle out(CreateFileW(w(device), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!out.ok()) return failSystem(e.call, e.errors.failed, "CreateFile");
    return pour(e, in.get(), out.get());
}

bool remove(Engine& e, const Path& file) {
    QuietErrors quiet;
    if (DeleteFileW(w(file))) return true;
    constexpr uint16_t kStillThere = 1590, kNotFound = 1016;
    return failSystem(e.call, isFile(file) ? kStillThere : kNotFound, "DeleteFile");
}

bool perFile(Engine& e, const Path& source, const Path& target) {
    switch (e.action) {
    case Action::Copy:
    case Action::Move: return copyOrMove(e, source, target);
    case Action::Append: return append(e, source, target);
    case Action::Delete: return remove(e, source);
    }
    return false;
}

// Where the files go: a folder part and a name or name pattern.
struct Target {
    Path folder;
    Path name;
    bool pattern;
};

Target targetOf(const Path& given) {
    Path where = given;
    if (isPort(where)) return {Path(), where, false};
    if (!hasWildcards(where)) {
        if (where.empty() || where.back() == u':' || where.back() == u'\\' || where.back() == u'/')
            where += u"*.*";
        else if (isFolder(where))
            where += u"\\*.*";
    }
    return {folderPart(where), namePart(where), hasWildcards(namePart(where))};
}

// Runs the engine over every entry of the source list.
bool run(Engine& e, const Path& sources, const Path& targetGiven) {
    const uint16_t tooLong = e.action == Action::Delete ? kErrDeleteTooLong : kErrCopyTooLong;
    const Target target = targetOf(targetGiven);
    if (e.action != Action::Delete && target.folder.size() + target.name.size() > kMaxPath)
        return e.call.fail(tooLong);
    BDS* bds = e.call.bds;
    for (const Path& entry : splitFileList(bds, sources)) {
        if (entry.size() > kMaxListEntry) return e.call.fail(kErrBadItem);
        std::vector<Path> names;
        const Path folder = folderPart(entry);
        if (!hasWildcards(entry)) {
            names.push_back(namePart(entry));
        } else {
            std::vector<Found> found;
            if (!enumerate(entry, Want::Files, true, bds->settings.longNameCheck, &found) ||
                found.empty()) {
                if (e.action == Action::Delete) continue;
                return e.call.fail(kErrNoMatch);
            }
            for (Found& f : found) names.push_back(std::move(f.name));
        }
        for (const Path& name : names) {
            const Path source = folder + name;
            Path to;
            if (e.action != Action::Delete)
                to = target.folder + (target.pattern ? deriveName(target.name, name) : target.name);
            if (source.size() > kMaxPath || to.size() > kMaxPath) return e.call.fail(tooLong);
            if (!perFile(e, source, to)) return false;
            // The run ends after this statement; the files not reached stay as they are.
            if (bds->terminate) return e.call.returnInt(0);
        }
    }
    return e.call.returnInt(1);
}

template <Action action>
bool transfer(Call& call) {
    static const Errors kErrors[] = {
        {1009, 1008, 1404, 1008}, // copy
        {1004, 1003, 1405, 1003}, // move
        {1012, 1014, 1406, 1013}, // append
        {1016, 1590, 0, 0},       // delete
    };
    Engine e{call, action, kErrors[static_cast<int>(action)], kReplaceAll, Path()};
    const bool copyOrMove = action == Action::Copy || action == Action::Move;
    if (copyOrMove) {
        const bool warn = call.given(3) && call.integer(3) != 0;
        if (warn && call.bds->settings.background) return call.fail(kErrBackground);
        e.mode = warn ? kAsk : kReplaceAll;
        if (call.argc >= 4) {
            e.attributes = pathArg(call, 4);
            if (!checkAttributeString(call, e.attributes)) return false;
        }
    }
    if (action == Action::Delete) return run(e, pathArg(call, 1), Path());
    return run(e, pathArg(call, 1), pathArg(call, 2));
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using files::Action;

const Entry fileCopyBuiltins[] = {
    {core::kwFileAppend, files::guarded<files::transfer<Action::Append>>},
    {core::kwFileCopy, files::guarded<files::transfer<Action::Copy>>},
    {core::kwFileCopyAttr, files::guarded<files::transfer<Action::Copy>>},
    {core::kwFileDelete, files::guarded<files::transfer<Action::Delete>>},
    {core::kwFileMove, files::guarded<files::transfer<Action::Move>>},
    {core::kwFileMoveAttr, files::guarded<files::transfer<Action::Move>>},
};
const std::size_t fileCopyBuiltinCount = sizeof fileCopyBuiltins / sizeof fileCopyBuiltins[0];

} // namespace kex::builtins
