// kexcore/os/late_binding.h - entry points of system libraries that the library binds on first
// use instead of importing them, so that loading kexcore.dll does not load those libraries.
#pragma once

namespace kex::os::late {

// Every entry point bound late. The table in late_binding.cpp names library and function.
enum Entry : int {
    kSHGetFolderPathA,  // shell32 (absent from the oldest systems: a missing one is a fallback)
    kShellExecuteExA,   // shell32
    kShellExecuteExW,   // shell32
    kFindExecutableW,   // shell32
    kPathCompactPathA,  // shlwapi
    kVariantClear,      // oleaut32
    kVariantCopy,       // oleaut32
    kSafeArrayGetDim,   // oleaut32
    kSafeArrayGetLBound, // oleaut32
    kSafeArrayGetUBound, // oleaut32
    kPlaySoundA,        // winmm
    kPathMatchSpecW,    // shlwapi
    kPathCompactPathW,  // shlwapi
    kGetFileVersionInfoSizeW, // version
    kGetFileVersionInfoW,     // version
    kVerQueryValueW,          // version
    kCoInitializeEx,    // ole32 (shortcuts, the audio endpoint)
    kCoUninitialize,    // ole32
    kCoCreateInstance,  // ole32
    kSHGetFolderPathW,  // shell32
    kIsUserAnAdmin,     // shell32
    kWNetGetUserW,      // mpr
    kMciSendStringW,    // winmm
    kMciGetErrorStringW, // winmm
    kPlaySoundW,        // winmm
    kWaveOutGetVolume,  // winmm
    kWaveOutSetVolume,  // winmm
    kGetOpenFileNameW,  // comdlg32 (the prompts of kexcore/dialogs)
    kGetSaveFileNameW,  // comdlg32
    kChooseColorW,      // comdlg32
    kChooseFontW,       // comdlg32
    kCommDlgExtendedError, // comdlg32
    kSHBrowseForFolderW,   // shell32
    kSHGetPathFromIDListW, // shell32
    kSHParseDisplayName,   // shell32
    kCoTaskMemFree,     // ole32
    kEntryCount
};

// The address of `entry`, loading its library from the system folder on the first call;
// nullptr when the library or the function is missing (remembered: it is not tried again).
void* entryPoint(Entry entry);

// The address of `function` in the system library `library` (loaded from the system folder and
// kept loaded), nullptr when either is missing. Callers with many entry points cache them.
void* entryPointByName(const char* library, const char* function);

// Typed form: `entry<decltype(&Function)>(kFunction)`.
template <typename Fn>
Fn entry(Entry which) {
    return reinterpret_cast<Fn>(entryPoint(which));
}

} // namespace kex::os::late
