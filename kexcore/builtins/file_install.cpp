// kexcore/builtins/file_install.cpp - InstallFile: puts a file in place unless the file already
// there is newer (by version resource, else by date), replacing it in one step so that a failed
// installation leaves the old file whole.
#include <windows.h>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_util.h"

namespace kex::builtins::files {

namespace {

constexpr int32_t kMoveSource = 1; // flag: the source goes away once installed

// True when the existing file is newer than the source: by their file versions when both have
// one, else by their last-write times.
bool existingIsNewer(const Path& source, const Path& existing) {
    uint64_t sourceVersion = 0, existingVersion = 0;
    if (fixedVersionOf(source, false, &sourceVersion) &&
        fixedVersionOf(existing, false, &existingVersion))
        return existingVersion > sourceVersion;
    FILETIME s{}, e{};
    if (!writeTimeOf(source, &s) || !writeTimeOf(existing, &e)) return false;
    return CompareFileTime(&e, &s) > 0;
}

// InstallFile(source, target name, folder, replace newer, flags): installs the source as the
// target name ("" its own name) in the folder ("" the current one). An existing file that is
// newer stays unless `replace newer` is set. Flag 1 removes the source afterwards. Returns 1
// when the file was installed, 0 when the existing one was kept.
bool installFile(Call& call) {
    const Path source = pathArg(call, 1);
    Path name = pathArg(call, 2), folder = pathArg(call, 3);
    const bool replaceNewer = call.integer(4) != 0;
    const int32_t flags = call.integer(5);
    if (flags & ~kMoveSource) return call.fail(kErrRequest);
    if (!checkLength(call, source) || !checkLength(call, name) || !checkLength(call, folder))
        return false;
    if (hasWildcards(source) || hasWildcards(name) || hasWildcards(folder))
        return call.fail(kErrWildcards);
    if (!isFile(source)) return call.fail(kErrNotFound);
    if (name.empty()) name = namePart(source);
    if (!folder.empty()) {
        if (!isFolder(folder)) return call.fail(kErrFolderNotFound);
        if (folder.back() != u'\\' && folder.back() != u'/') folder += u'\\';
    }
    const Path target = folder + name;
    if (!checkLength(call, target)) return false;
    const Path fullSource = fullPath(source), fullTarget = fullPath(target);
    if (CompareStringOrdinal(w(fullSource), -1, w(fullTarget), -1, TRUE) == CSTR_EQUAL)
        return call.fail(kErrInstall);
    if (isFile(target) && !replaceNewer && existingIsNewer(source, target))
        return call.returnInt(0);

    // Copy beside the target first, then swap it in.
    const Path targetFolder = folderPart(fullTarget);
    wchar_t staging[MAX_PATH + 1];
    QuietErrors quiet;
    if (!GetTempFileNameW(w(targetFolder), L"kex", 0, staging))
        return failSystem(call, kErrInstall, "GetTempFileName");
    if (!CopyFileW(w(fullSource), staging, FALSE)) {
        failSystem(call, kErrInstall, "CopyFile");
        DeleteFileW(staging);
        return false;
    }
    if (!MoveFileExW(staging, w(fullTarget), MOVEFILE_REPLACE_EXISTING)) {
        failSystem(call, kErrInstall, "MoveFile");
        DeleteFileW(staging);
        return false;
    }
    if ((flags & kMoveSource) && !DeleteFileW(w(fullSource)))
        return failSystem(call, kErrInstall, "DeleteFile");
    return call.returnInt(1);
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

const Entry fileInstallBuiltins[] = {
    {core::kwInstallFile, files::guarded<files::installFile>},
};
const std::size_t fileInstallBuiltinCount =
    sizeof fileInstallBuiltins / sizeof fileInstallBuiltins[0];

} // namespace kex::builtins
