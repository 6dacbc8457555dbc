// kexcore/os/late_binding.cpp - binds entry points of the shell, shell utility, automation and
// multimedia libraries on first use, and the operating-system helpers built on them. An empty
// run never needs these libraries; importing them made every start load them (and what they
// load in turn: COM, the audio compression manager...).
#include "os/late_binding.h"

#include <windows.h>
#include <mmsystem.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <cstring>

#include "core/os.h"

namespace kex::os {

namespace late {

namespace {

struct EntryName {
    const char* library;
    const char* function;
};

// In the order of `Entry`.
constexpr EntryName kEntries[kEntryCount] = {
    {"shell32.dll", "SHGetFolderPathA"},
    {"shell32.dll", "ShellExecuteExA"},
    {"shell32.dll", "ShellExecuteExW"},
    {"shell32.dll", "FindExecutableW"},
    {"shlwapi.dll", "PathCompactPathA"},
    {"oleaut32.dll", "VariantClear"},
    {"oleaut32.dll", "VariantCopy"},
    {"oleaut32.dll", "SafeArrayGetDim"},
    {"oleaut32.dll", "SafeArrayGetLBound"},
    {"oleaut32.dll", "SafeArrayGetUBound"},
    {"winmm.dll", "PlaySoundA"},
    {"shlwapi.dll", "PathMatchSpecW"},
    {"shlwapi.dll", "PathCompactPathW"},
    {"version.dll", "GetFileVersionInfoSizeW"},
    {"version.dll", "GetFileVersionInfoW"},
    {"version.dll", "VerQueryValueW"},
    {"ole32.dll", "CoInitializeEx"},
    {"ole32.dll", "CoUninitialize"},
    {"ole32.dll", "CoCreateInstance"},
    {"shell32.dll", "SHGetFolderPathW"},
    {"shell32.dll", "IsUserAnAdmin"},
    {"mpr.dll", "WNetGetUserW"},
    {"winmm.dll", "mciSendStringW"},
    {"winmm.dll", "mciGetErrorStringW"},
    {"winmm.dll", "PlaySoundW"},
    {"winmm.dll", "waveOutGetVolume"},
    {"winmm.dll", "waveOutSetVolume"},
    {"comdlg32.dll", "GetOpenFileNameW"},
    {"comdlg32.dll", "GetSaveFileNameW"},
    {"comdlg32.dll", "ChooseColorW"},
    {"comdlg32.dll", "ChooseFontW"},
    {"comdlg32.dll", "CommDlgExtendedError"},
    {"shell32.dll", "SHBrowseForFolderW"},
    {"shell32.dll", "SHGetPathFromIDListW"},
    {"shell32.dll", "SHParseDisplayName"},
    {"ole32.dll", "CoTaskMemFree"},
};

// An entry that was looked up and is missing; never a real address.
void* const kMissing = reinterpret_cast<void*>(static_cast<uintptr_t>(1));

// Found addresses, kMissing, or nullptr before the first look-up. A race between threads only
// repeats a look-up; the result is the same.
void* volatile gEntries[kEntryCount];

// Loads a system library by its full path in the system folder, so that a file of the same
// name in the current or the program's folder is never taken instead. The library stays
// loaded for the life of the process (its entry points are kept).
HMODULE loadSystemLibrary(const char* name) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    const std::size_t nameLength = std::strlen(name);
    if (length == 0 || length + 1 + nameLength >= MAX_PATH) return LoadLibraryA(name);
    path[length] = '\\';
    std::memcpy(path + length + 1, name, nameLength + 1);
    return LoadLibraryA(path);
}

} // namespace

void* entryPoint(Entry entry) {
    if (entry < 0 || entry >= kEntryCount) return nullptr;
    void* address = gEntries[entry];
    if (!address) {
        const EntryName& e = kEntries[entry];
        HMODULE module = loadSystemLibrary(e.library);
        address = module ? reinterpret_cast<void*>(GetProcAddress(module, e.function)) : nullptr;
        if (!address) address = kMissing;
        InterlockedExchangePointer(const_cast<void**>(&gEntries[entry]), address);
    }
    return address == kMissing ? nullptr : address;
}

void* entryPointByName(const char* library, const char* function) {
    HMODULE module = loadSystemLibrary(library);
    return module ? reinterpret_cast<void*>(GetProcAddress(module, function)) : nullptr;
}

} // namespace late

const char* missingLateEntry() {
    for (int i = 0; i < late::kEntryCount; ++i) {
        if (!late::entryPoint(static_cast<late::Entry>(i))) return late::kEntries[i].function;
    }
    return nullptr;
}

bool playSoundAlias(const char* alias) {
    auto play = late::entry<decltype(&PlaySoundA)>(late::kPlaySoundA);
    return play && alias && play(alias, nullptr, SND_ALIAS | SND_ASYNC | SND_NODEFAULT);
}

bool compactPath(void* dc, char* path, unsigned width) {
    auto compact = late::entry<decltype(&PathCompactPathA)>(late::kPathCompactPathA);
    return compact && dc && path && compact(static_cast<HDC>(dc), path, width);
}

bool shellOpen(void* ownerWindow, const char* file) {
    auto execute = late::entry<decltype(&ShellExecuteExA)>(late::kShellExecuteExA);
    if (!execute) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return false;
    }
    SHELLEXECUTEINFOA info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.hwnd = static_cast<HWND>(ownerWindow);
    info.lpVerb = "open";
    info.lpFile = file;
    info.nShow = SW_SHOWNORMAL;
    return execute(&info) != FALSE;
}

bool createFolderPath(const char* path) {
    if (!path || !*path) return false;
    const std::size_t length = std::strlen(path);
    if (length >= MAX_PATH) return false;
    char folder[MAX_PATH];
    std::memcpy(folder, path, length + 1);
    // The root is never created: skip "X:\" or "\\server\share\".
    std::size_t start = 0;
    if (length >= 3 && folder[1] == ':' && (folder[2] == '\\' || folder[2] == '/')) {
        start = 2;
    } else if (length >= 2 && folder[0] == '\\' && folder[1] == '\\') {
        int separators = 0;
        for (start = 2; start < length && separators < 2; ++start)
            if (folder[start] == '\\') ++separators;
        if (separators < 2) return false; // no folder below the share
    } else {
        return false; // a relative path: the current folder must not decide where it goes
    }
    for (std::size_t i = start; i <= length; ++i) {
        const char c = folder[i];
        if (c != '\\' && c != '/' && c != '\0') continue;
        if (i == start || folder[i - 1] == '\\' || folder[i - 1] == '/') continue; // "X:\" or "\\"
        folder[i] = '\0';
        if (!CreateDirectoryA(folder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        folder[i] = c;
    }
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace kex::os
