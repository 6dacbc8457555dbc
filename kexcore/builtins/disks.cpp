// kexcore/builtins/disks.cpp - drives and volumes: which drives exist and of what kind, their
// free and total space, cluster geometry, volume information, and the current drive.
#include <windows.h>

#include <cstdio>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_util.h"

namespace kex::builtins::files {

namespace {

constexpr uint16_t kErrIllegalDrive = 3026; // LogDisk: Illegal disk drive

// The root of a drive argument: "C", "c:", "C:\" and "C:\folder" all give "C:\"; a UNC path
// gives its share root. "" when the text names no drive.
Path driveRoot(const Path& given) {
    if (given.empty()) return Path();
    char16_t letter = given[0];
    if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
    if (letter >= u'A' && letter <= u'Z' && (given.size() == 1 || given[1] == u':'))
        return Path{letter, u':', u'\\'};
    if (isUnc(given)) return rootOf(given);
    return Path();
}

bool driveExists(const Path& root) {
    if (root.empty()) return false;
    const UINT type = GetDriveTypeW(w(root));
    return type != DRIVE_NO_ROOT_DIR && type != DRIVE_UNKNOWN;
}

// The drive of argument n, or "" with 1089.
Path driveArg(Call& call, int n) {
    const Path root = driveRoot(pathArg(call, n));
    if (!driveExists(root)) {
        call.fail(kErrBadDrive);
        return Path();
    }
    return root;
}

bool returnBytes(Call& call, uint64_t bytes, int32_t format) {
    if (format == 1 || bytes > INT32_MAX) return call.returnFloat(static_cast<double>(bytes));
    return call.returnInt(static_cast<int32_t>(bytes));
}

// DiskExist(drive): 1 when the drive exists (and, for removable drives, holds a medium).
bool diskExist(Call& call) {
    const Path root = driveRoot(pathArg(call, 1));
    if (!driveExists(root)) return call.returnInt(0);
    QuietErrors quiet;
    return call.returnInt(GetVolumeInformationW(w(root), nullptr, 0, nullptr, nullptr, nullptr,
                                                nullptr, 0)
                              ? 1
                              : 0);
}

// DiskFree / DiskSize(drive list [, format]): the free or total bytes of the drives together.
template <bool total> bool diskSpace(Call& call) {
    uint64_t sum = 0;
    for (const Path& entry : splitFileList(call.bds, pathArg(call, 1))) {
        const Path root = driveRoot(entry);
        if (!driveExists(root)) return call.fail(kErrBadDrive);
        ULARGE_INTEGER available, size;
        QuietErrors quiet;
        if (!GetDiskFreeSpaceExW(w(root), &available, &size, nullptr))
            return failSystem(call, kErrBadDrive, "GetDiskFreeSpaceEx");
        sum += total ? size.QuadPart : available.QuadPart;
    }
    return returnBytes(call, sum, text::intOr(call, 2, 0));
}

// DiskInfo(drive, request): 1 sectors per cluster, 2 bytes per sector, 3 free clusters,
// 4 total clusters.
bool diskInfo(Call& call) {
    const int32_t request = call.integer(2);
    if (request < 1 || request > 4) return call.fail(kErrRequest);
    const Path root = driveArg(call, 1);
    if (root.empty()) return false;
    DWORD values[4] = {};
    QuietErrors quiet;
    if (!GetDiskFreeSpaceW(w(root), &values[0], &values[1], &values[2], &values[3]))
        return failSystem(call, kErrBadDrive, "GetDiskFreeSpace");
    return call.returnInt(static_cast<int32_t>(values[request - 1]));
}

// DiskScan(kinds): the drives of the kinds asked for, "C:" style, in the list delimiter:
// 1 removable, 2 fixed, 4 network, 8 CD-ROM, 16 RAM disk (added together).
bool diskScan(Call& call) {
    const int32_t kinds = call.integer(1);
    if (kinds < 0 || kinds > 31) return call.fail(kErrRequest);
    std::vector<Path> drives;
    const DWORD mask = GetLogicalDrives();
    for (int d = 0; d < 26; ++d) {
        if (!(mask & (1u << d))) continue;
        const Path root{static_cast<char16_t>(u'A' + d), u':', u'\\'};
        int bit = 0;
        switch (GetDriveTypeW(w(root))) {
        case DRIVE_REMOVABLE: bit = 1; break;
        case DRIVE_FIXED: bit = 2; break;
        case DRIVE_REMOTE: bit = 4; break;
        case DRIVE_CDROM: bit = 8; break;
        case DRIVE_RAMDISK: bit = 16; break;
        default: break;
        }
        if (bit & kinds) drives.push_back(root.substr(0, 2));
    }
    return returnList(call, drives, listDelimiter(call.bds));
}

// DiskVolInfo(drive, request): 1 volume label, 2 file system, 3 serial number (as
// "XXXX-XXXX"), 4 longest name, 5 the file system's flags, 6 the serial number as a number.
bool diskVolInfo(Call& call) {
    const int32_t request = call.integer(2);
    if (request < 1 || request > 6) return call.fail(kErrRequest);
    const Path root = driveArg(call, 1);
    if (root.empty()) return false;
    wchar_t label[MAX_PATH + 1] = L"", system[MAX_PATH + 1] = L"";
    DWORD serial = 0, longest = 0, flags = 0;
    QuietErrors quiet;
    if (!GetVolumeInformationW(w(root), label, MAX_PATH + 1, &serial, &longest, &flags, system,
                               MAX_PATH + 1))
        return failSystem(call, kErrBadDrive, "GetVolumeInformation");
    switch (request) {
    case 1: return returnPath(call, Path(u(label)));
    case 2: return returnPath(call, Path(u(system)));
    case 3: {
        char text[16];
        std::snprintf(text, sizeof text, "%04lX-%04lX", static_cast<unsigned long>(serial >> 16),
                      static_cast<unsigned long>(serial & 0xFFFF));
        return call.returnText(text);
    }
    case 4: return call.returnInt(static_cast<int32_t>(longest));
    case 5: return call.returnInt(static_cast<int32_t>(flags));
    default: return call.returnInt(static_cast<int32_t>(serial));
    }
}

// LogDisk(drive): makes the drive current (its current folder there); 3026 for a drive that
// does not exist.
bool logDisk(Call& call) {
    const Path given = pathArg(call, 1);
    const Path root = driveRoot(given);
    if (root.empty() || isUnc(given) || !driveExists(root)) return call.fail(kErrIllegalDrive);
    const Path drive = root.substr(0, 2);
    QuietErrors quiet;
    if (!SetCurrentDirectoryW(w(drive)) && !SetCurrentDirectoryW(w(root)))
        return call.fail(kErrIllegalDrive);
    return call.returnInt(1);
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry disksBuiltins[] = {
    {core::kwDiskExist, guarded<diskExist>},
    {core::kwDiskFree, guarded<diskSpace<false>>},
    {core::kwDiskInfo, guarded<diskInfo>},
    {core::kwDiskScan, guarded<diskScan>},
    {core::kwDiskSize, guarded<diskSpace<true>>},
    {core::kwDiskVolInfo, guarded<diskVolInfo>},
    {core::kwLogDisk, guarded<logDisk>},
};
const std::size_t disksBuiltinCount = sizeof disksBuiltins / sizeof disksBuiltins[0];

} // namespace kex::builtins
