// kexcore/builtins/processes.cpp - running programs by name: AppExist, AppWaitClose and
// TerminateApp.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cwchar>
#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "program_start.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrCannotEnd = 1181;
constexpr uint16_t kErrTerminateNameType = 3283;
constexpr uint16_t kErrTerminateSelf = 3284;
constexpr uint16_t kErrAppFlags = 3285;
constexpr uint16_t kErrTerminateFlags = 3286;
constexpr uint32_t kRetryDelayMs = 1000;
constexpr DWORD kEndWaitMs = 5000;

// How a program is named.
enum class NameKind { FileName, ProcessId };

std::u16string lower(std::u16string s) {
    for (char16_t& c : s)
        c = static_cast<char16_t>(towlower(c));
    return s;
}

std::u16string fileNamePart(const std::u16string& path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

bool hasExtension(const std::u16string& name) {
    const std::size_t dot = name.rfind(u'.');
    return dot != std::u16string::npos && dot > 0;
}

std::u16string fullImagePath(DWORD processId) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process)
        return std::u16string();
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = MAX_PATH * 2;
    const bool ok = QueryFullProcessImageNameW(process, 0, path, &size) != FALSE;
    CloseHandle(process);
    return ok ? std::u16string(reinterpret_cast<const char16_t*>(path), size) : std::u16string();
}

// The identifiers of the running processes that a name stands for: a program file name
// (extension optional, case ignored), a full path when the name has a folder part, or a
// process identifier.
std::vector<DWORD> findProcesses(const std::u16string& name, NameKind kind) {
    std::vector<DWORD> found;
    if (kind == NameKind::ProcessId) {
        const DWORD id = static_cast<DWORD>(
            std::wcstoul(reinterpret_cast<const wchar_t*>(name.c_str()), nullptr, 10));
        if (id == 0)
            return found;
        HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
        if (!process)
            return found;
        DWORD code = 0;
        if (GetExitCodeProcess(process, &code) && code == STILL_ACTIVE)
            found.push_back(id);
        CloseHandle(process);
        return found;
    }
    const std::u16string wanted = lower(name);
    const bool byPath = wanted.find_first_of(u"\\/") != std::u16string::npos;
    const bool withExtension = hasExtension(fileNamePart(wanted));
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return found;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        std::u16string candidate;
        if (byPath) {
            candidate = lower(fullImagePath(entry.th32ProcessID));
        } else {
            candidate = lower(fileNamePart(reinterpret_cast<const char16_t*>(entry.szExeFile)));
            if (!withExtension && hasExtension(candidate))
                candidate.resize(candidate.rfind(u'.'));
        }
        if (!candidate.empty() && candidate == wanted)
            found.push_back(entry.th32ProcessID);
    }
    CloseHandle(snapshot);
    return found;
}

bool nameKindArg(Call& c, int n, NameKind* kind) {
    const int32_t flags = c.given(n) ? c.integer(n) : 0;
    if (flags != 0 && flags != 1)
        return c.fail(kErrAppFlags);
    *kind = flags == 1 ? NameKind::ProcessId : NameKind::FileName;
    return true;
}

// Looks for the program, and again up to `retries` more times one second apart.
std::vector<DWORD> findWithRetries(BDS* bds, const std::u16string& name, NameKind kind,
                                   int32_t retries) {
    std::vector<DWORD> found = findProcesses(name, kind);
    for (int32_t k = 0; found.empty() && k < retries && !bds->terminate; ++k) {
        frame::timedWait(bds, kRetryDelayMs);
        found = findProcesses(name, kind);
    }
    return found;
}

// AppExist(program [, flags, retries]): 1 when a program of that name runs. flags 0 a file
// name (or a full path), 1 a process identifier; retries: further looks one second apart.
bool appExist(Call& c) {
    NameKind kind = NameKind::FileName;
    if (!nameKindArg(c, 2, &kind))
        return false;
    const int32_t retries = c.given(3) ? c.integer(3) : 0;
    return c.returnInt(findWithRetries(c.bds, nameArg(c, 1), kind, retries).empty() ? 0 : 1);
}

// AppWaitClose(program [, flags, retries]): waits until no program of that name runs. 1 when
// it ran and has ended, 0 when it was not found or the wait was stopped.
bool appWaitClose(Call& c) {
    NameKind kind = NameKind::FileName;
    if (!nameKindArg(c, 2, &kind))
        return false;
    const std::u16string name = nameArg(c, 1);
    const int32_t retries = c.given(3) ? c.integer(3) : 0;
    std::vector<DWORD> running = findWithRetries(c.bds, name, kind, retries);
    if (running.empty())
        return c.returnInt(0);
    while (!running.empty()) {
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, running.front());
        if (process) {
            const bool ended = programs::waitForProcess(c.bds, process);
            CloseHandle(process);
            if (!ended)
                return c.returnInt(0);
        }
        running = findProcesses(name, kind);
    }
    return c.returnInt(1);
}

// TerminateApp(name, name type, flags): ends a program at once. Name types: 0 a window name
// (its program), 2 a program file name, 3 a process identifier; flags 0 the first program
// found, 1 every program of that file name. Result: 1 when ended, 0 when none was found.
bool terminateApp(Call& c) {
    const int32_t nameType = c.integer(2), flags = c.integer(3);
    if (flags != 0 && flags != 1)
        return c.fail(kErrTerminateFlags);
    std::vector<DWORD> targets;
    if (nameType == 0) {
        const std::u16string name = nameArg(c, 1);
        if (HWND window = findWindow(c.bds, name.c_str())) {
            DWORD id = 0;
            GetWindowThreadProcessId(window, &id);
            if (id)
                targets.push_back(id);
        }
    } else if (nameType == 2 || nameType == 3) {
        targets =
            findProcesses(nameArg(c, 1), nameType == 3 ? NameKind::ProcessId : NameKind::FileName);
        if (flags == 0 && targets.size() > 1)
            targets.resize(1);
    } else {
        return c.fail(kErrTerminateNameType);
    }
    if (targets.empty())
        return c.returnInt(0);
    for (DWORD id : targets)
        if (id == GetCurrentProcessId())
            return c.fail(kErrTerminateSelf);
    for (DWORD id : targets) {
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        const bool ended = process && TerminateProcess(process, 0) &&
                           WaitForSingleObject(process, kEndWaitMs) == WAIT_OBJECT_0;
        if (process)
            CloseHandle(process);
        if (!ended)
            return c.fail(kErrCannotEnd);
    }
    return c.returnInt(1);
}

} // namespace

const Entry processesBuiltins[] = {
    {core::kwAppExist, guarded<appExist>},
    {core::kwAppWaitClose, guarded<appWaitClose>},
    {core::kwTerminateApp, guarded<terminateApp>},
};
const std::size_t processesBuiltinCount = sizeof processesBuiltins / sizeof processesBuiltins[0];

} // namespace kex::builtins
