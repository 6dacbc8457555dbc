// kexcore/builtins/file_times.cpp - the times of files: read as display text, as the script's
// date-time string or as a comparable code; set from a date-time string or to the present.
#include <windows.h>

#include "core/keyword_ids.h"
#include "datetime_string.h"
#include "families.h"
#include "file_util.h"
#include "time_format.h"

namespace kex::builtins::files {

namespace {

// Which of a file's times: 1 creation, 2 last write, 3 last access.
enum Which : int32_t { kCreated = 1, kWritten = 2, kAccessed = 3 };

bool validWhich(int32_t which) { return which >= kCreated && which <= kAccessed; }

// The time `which` of an existing file or folder, as local time; 1087 when it is missing.
bool timeOf(Call& call, const Path& path, int32_t which, SYSTEMTIME* out) {
    if (!checkLength(call, path)) return false;
    if (hasWildcards(path)) return call.fail(kErrWildcards);
    WIN32_FILE_ATTRIBUTE_DATA data;
    QuietErrors quiet;
    if (path.empty() || !GetFileAttributesExW(w(path), GetFileExInfoStandard, &data))
        return call.fail(kErrNotFound);
    const FILETIME& t = which == kCreated   ? data.ftCreationTime
                        : which == kWritten ? data.ftLastWriteTime
                                            : data.ftLastAccessTime;
    FILETIME local;
    if (!FileTimeToLocalFileTime(&t, &local) || !FileTimeToSystemTime(&local, out))
        return call.fail(kErrTimeFailed);
    return true;
}

bool returnYmdHms(Call& call, const SYSTEMTIME& t) {
    DateTime value{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, 4};
    char text[kDateTimeTextSize];
    formatDateTime(value, call.bds->settings.fourDigitYear != 0, text);
    return call.returnText(text);
}

// FileTimeGet(file): the last-write time as the user's locale shows a date and time.
bool fileTimeGet(Call& call) {
    SYSTEMTIME t;
    if (!timeOf(call, pathArg(call, 1), kWritten, &t)) return false;
    return call.returnText(localeDateTime(t).c_str());
}

// FileYmdHms(file): the last-write time as "YYYY:MM:DD:HH:MM:SS".
bool fileYmdHms(Call& call) {
    SYSTEMTIME t;
    if (!timeOf(call, pathArg(call, 1), kWritten, &t)) return false;
    return returnYmdHms(call, t);
}

// FileTimeGetEx(file [, which]): time 1 creation, 2 last write (default), 3 last access as
// "YYYY:MM:DD:HH:MM:SS".
bool fileTimeGetEx(Call& call) {
    const int32_t which = text::intOr(call, 2, kWritten);
    if (!validWhich(which)) return call.fail(kErrRequest);
    SYSTEMTIME t;
    if (!timeOf(call, pathArg(call, 1), which, &t)) return false;
    return returnYmdHms(call, t);
}

// FileTimeCode(file): the last-write time as a number that orders files by age: the packed
// date (year since 1980, month, day) in the high 16 bits and the time (hour, minute, second
// halved) in the low 16 bits.
bool fileTimeCode(Call& call) {
    SYSTEMTIME t;
    if (!timeOf(call, pathArg(call, 1), kWritten, &t)) return false;
    if (t.wYear < 1980) return call.returnInt(0);
    const uint32_t date = static_cast<uint32_t>(((t.wYear - 1980) << 9) | (t.wMonth << 5) | t.wDay);
    const uint32_t time = static_cast<uint32_t>((t.wHour << 11) | (t.wMinute << 5) | (t.wSecond / 2));
    return call.returnInt(static_cast<int32_t>((date << 16) | time));
}

// Sets time `which` (0 = all three) of every file of a list to `when` (UTC).
bool setTimes(Call& call, const Path& list, const FILETIME& when, int32_t which) {
    for (const Path& entry : splitFileList(call.bds, list)) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrBadItem);
        std::vector<Path> names;
        if (hasWildcards(entry)) {
            std::vector<Found> found;
            enumerate(entry, Want::Files, true, call.bds->settings.longNameCheck, &found);
            if (found.empty()) return call.fail(kErrNoMatch);
            for (const Found& f : found) names.push_back(folderPart(entry) + f.name);
        } else {
            names.push_back(entry);
        }
        for (const Path& name : names) {
            if (!checkLength(call, name)) return false;
            QuietErrors quiet;
            if (attributesOf(name) == INVALID_FILE_ATTRIBUTES) return call.fail(kErrNotFound);
            OwnedHandle h(CreateFileW(w(name), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                      nullptr));
            if (!h.ok()) return failSystem(call, kErrTimeFailed, "CreateFile");
            const FILETIME* created = (which == 0 || which == kCreated) ? &when : nullptr;
            const FILETIME* accessed = (which == 0 || which == kAccessed) ? &when : nullptr;
            const FILETIME* written = (which == 0 || which == kWritten) ? &when : nullptr;
            if (!SetFileTime(h.get(), created, accessed, written))
                return failSystem(call, kErrTimeFailed, "SetFileTime");
        }
    }
    return call.returnInt(1);
}

// A date-time string (local time) as a file time; 1020 when it is no valid date and time.
bool parseFileTime(Call& call, int n, FILETIME* out) {
    const Path given = pathArg(call, n);
    std::string narrow(given.begin(), given.end());
    for (char16_t c : given)
        if (c > 0x7F) return call.fail(kErrTimeString);
    DateTime value;
    if (!parseDateTime(narrow.c_str(), DateLevel::DateTime, true, &value) || value.year < 1601 ||
        value.year > 9999)
        return call.fail(kErrTimeString);
    SYSTEMTIME local{};
    local.wYear = static_cast<WORD>(value.year);
    local.wMonth = static_cast<WORD>(value.month);
    local.wDay = static_cast<WORD>(value.day);
    local.wHour = static_cast<WORD>(value.hour);
    local.wMinute = static_cast<WORD>(value.minute);
    local.wSecond = static_cast<WORD>(value.second);
    FILETIME localTime;
    if (!SystemTimeToFileTime(&local, &localTime) || !LocalFileTimeToFileTime(&localTime, out))
        return call.fail(kErrTimeString);
    return true;
}

// FileTimeSet(list, datetime): the last-write time of every file.
bool fileTimeSet(Call& call) {
    FILETIME when;
    if (!parseFileTime(call, 2, &when)) return false;
    return setTimes(call, pathArg(call, 1), when, kWritten);
}

// FileTimeSetEx(list, datetime [, which]): time 1 creation, 2 last write (default), 3 last
// access, 0 all three.
bool fileTimeSetEx(Call& call) {
    const int32_t which = text::intOr(call, 3, kWritten);
    if (which != 0 && !validWhich(which)) return call.fail(kErrRequest);
    FILETIME when;
    if (!parseFileTime(call, 2, &when)) return false;
    return setTimes(call, pathArg(call, 1), when, which);
}

// FileTimeTouch(list): the last-write time of every file becomes the present.
bool fileTimeTouch(Call& call) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return setTimes(call, pathArg(call, 1), now, kWritten);
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileTimesBuiltins[] = {
    {core::kwFileTimeCode, guarded<fileTimeCode>},
    {core::kwFileTimeGet, guarded<fileTimeGet>},
    {core::kwFileTimeGetEx, guarded<fileTimeGetEx>},
    {core::kwFileTimeSet, guarded<fileTimeSet>},
    {core::kwFileTimeSetEx, guarded<fileTimeSetEx>},
    {core::kwFileTimeTouch, guarded<fileTimeTouch>},
    {core::kwFileYmdHms, guarded<fileYmdHms>},
};
const std::size_t fileTimesBuiltinCount = sizeof fileTimesBuiltins / sizeof fileTimesBuiltins[0];

} // namespace kex::builtins
