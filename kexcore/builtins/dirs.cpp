// kexcore/builtins/dirs.cpp - folders: the current folder, the interpreter's and the system's
// folders, making, removing and renaming folders, and the size of a folder tree.
#include <windows.h>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_util.h"
#include "frame/module.h"

namespace kex::builtins::files {

namespace {

Path withBackslash(Path path) {
    if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
    return path;
}

// The folders that a list of names and patterns stands for (patterns match folders only).
bool folderList(Call& call, const Path& list, std::vector<Path>* out) {
    for (const Path& entry : splitFileList(call.bds, list)) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrBadItem);
        if (!hasWildcards(entry)) {
            out->push_back(entry);
            continue;
        }
        std::vector<Found> found;
        enumerate(entry, Want::Folders, true, call.bds->settings.longNameCheck, &found);
        if (found.empty()) return call.fail(kErrNoMatch);
        for (const Found& f : found) out->push_back(folderPart(entry) + f.name);
    }
    return true;
}

// DirChange(folder): makes the folder (and its drive) current.
bool dirChange(Call& call) {
    const Path folder = pathArg(call, 1);
    if (!checkLength(call, folder)) return false;
    QuietErrors quiet;
    if (folder.empty() || !SetCurrentDirectoryW(w(folder)))
        return failSystem(call, kErrDirChange, "SetCurrentDirectory");
    return call.returnInt(1);
}

// DirExist(folder): 1 when the folder exists, else 0.
bool dirExist(Call& call) {
    const Path folder = pathArg(call, 1);
    if (folder.size() > kMaxPath || hasWildcards(folder)) return call.returnInt(0);
    return call.returnInt(isFolder(folder) ? 1 : 0);
}

// DirGet(): the current folder with a trailing backslash.
bool dirGet(Call& call) { return returnPath(call, withBackslash(fullPath(u"."))); }

// DirHome(): the folder that holds the interpreter's library, with a trailing backslash.
bool dirHome(Call& call) {
    wchar_t path[MAX_PATH * 2];
    const DWORD n = GetModuleFileNameW(frame::libraryModule(), path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return failSystem(call, kErrFolderNotFound, "GetModuleFileName");
    return returnPath(call, folderPart(Path(u(path), n)));
}

// DirWindows(request): 0 the Windows folder, 1 the system folder, with a trailing backslash.
bool dirWindows(Call& call) {
    wchar_t path[MAX_PATH + 1];
    UINT n;
    switch (call.integer(1)) {
    case 0: n = GetWindowsDirectoryW(path, MAX_PATH + 1); break;
    case 1: n = GetSystemDirectoryW(path, MAX_PATH + 1); break;
    default: return call.fail(kErrRequest);
    }
    if (n == 0 || n > MAX_PATH) return failSystem(call, kErrFolderNotFound, "GetWindowsDirectory");
    return returnPath(call, withBackslash(Path(u(path), n)));
}

// DirMake(folder): creates the folder and every missing folder above it; 1 also when it
// exists already.
bool dirMake(Call& call) {
    const Path folder = pathArg(call, 1);
    if (!checkLength(call, folder)) return false;
    if (folder.empty() || hasWildcards(folder)) return call.fail(kErrDirMake);
    const Path full = fullPath(folder);
    if (full.empty()) return call.fail(kErrDirMake);
    QuietErrors quiet;
    // Every separator after the root ends a folder to create when missing.
    const std::size_t rootLength = rootOf(full).size();
    for (std::size_t i = rootLength; i <= full.size(); ++i) {
        if (i < full.size() && full[i] != u'\\' && full[i] != u'/') continue;
        if (i == 0 || full[i - 1] == u'\\' || full[i - 1] == u'/') continue;
        const Path part = full.substr(0, i);
        if (isFolder(part)) continue;
        if (!CreateDirectoryW(w(part), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return failSystem(call, kErrDirMake, "CreateDirectory");
    }
    if (!isFolder(full)) return call.fail(kErrDirMake);
    return call.returnInt(1);
}

// DirRemove(list): removes every (empty) folder of the list.
bool dirRemove(Call& call) {
    std::vector<Path> folders;
    if (!folderList(call, pathArg(call, 1), &folders)) return false;
    for (const Path& folder : folders) {
        if (!checkLength(call, folder)) return false;
        QuietErrors quiet;
        if (!RemoveDirectoryW(w(folder))) return failSystem(call, kErrDirRemove, "RemoveDirectory");
    }
    return call.returnInt(1);
}

// DirRename(from, to): renames (or moves on the same drive) a folder; an existing target is
// never replaced.
bool dirRename(Call& call) {
    const Path from = pathArg(call, 1), to = pathArg(call, 2);
    if (!checkLength(call, from) || !checkLength(call, to)) return false;
    if (hasWildcards(from) || hasWildcards(to)) return call.fail(kErrWildcards);
    if (!isFolder(from)) return call.fail(kErrFolderNotFound);
    QuietErrors quiet;
    if (!MoveFileW(w(from), w(to))) return failSystem(call, kErrDirRename, "MoveFile");
    return call.returnInt(1);
}

// Adds the sizes of every file below `folder` (hidden ones too); with `onDisk` each file counts
// whole clusters. Depth-limited so that a loop of links cannot run without end.
bool addFolderSize(const Path& folder, uint64_t cluster, int depth, uint64_t* total) {
    if (depth > 64) return true;
    std::vector<Found> found;
    if (!enumerate(withBackslash(folder) + u"*", Want::Both, true, 1, &found)) return false;
    for (const Found& f : found) {
        if (f.attributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (f.attributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            addFolderSize(withBackslash(folder) + f.name, cluster, depth + 1, total);
        } else {
            *total += cluster ? (f.size + cluster - 1) / cluster * cluster : f.size;
        }
    }
    return true;
}

// DirSize(folder, flags [, format]): the bytes of every file in the folder tree; flag 1 counts
// the space they take on the disk. The result is an integer while it fits, else (and always
// with format 1) a float.
bool dirSize(Call& call) {
    const Path folder = pathArg(call, 1);
    if (!checkLength(call, folder)) return false;
    const int32_t flags = call.integer(2);
    if (flags < 0 || flags > 1) return call.fail(kErrRequest);
    if (!isFolder(folder)) return call.fail(kErrFolderNotFound);
    uint64_t cluster = 0;
    if (flags == 1) {
        DWORD sectors = 0, bytes = 0, freeClusters = 0, clusters = 0;
        const Path root = rootOf(folder);
        QuietErrors quiet;
        if (GetDiskFreeSpaceW(w(root), &sectors, &bytes, &freeClusters, &clusters))
            cluster = static_cast<uint64_t>(sectors) * bytes;
    }
    uint64_t total = 0;
    addFolderSize(folder, cluster, 0, &total);
    if (text::intOr(call, 3, 0) == 1 || total > INT32_MAX)
        return call.returnFloat(static_cast<double>(total));
    return call.returnInt(static_cast<int32_t>(total));
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry dirsBuiltins[] = {
    {core::kwDirChange, guarded<dirChange>},
    {core::kwDirExist, guarded<dirExist>},
    {core::kwDirGet, guarded<dirGet>},
    {core::kwDirHome, guarded<dirHome>},
    {core::kwDirMake, guarded<dirMake>},
    {core::kwDirRemove, guarded<dirRemove>},
    {core::kwDirRename, guarded<dirRename>},
    {core::kwDirSize, guarded<dirSize>},
    {core::kwDirWindows, guarded<dirWindows>},
};
const std::size_t dirsBuiltinCount = sizeof dirsBuiltins / sizeof dirsBuiltins[0];

} // namespace kex::builtins
