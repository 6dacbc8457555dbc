// kexcore/os/late_binding.h - entry points of system libraries that the library binds on first
// use instead of importing them, so that loading kexcore.dll does not load those libraries.
#pragma once

namespace kex::os::late {

// Every entry point bound late. The table in late_binding.cpp names library and function.
enum Entry : int {
    kSHGetFolderPathA,  // shell32 (absent from the oldest systems: a missing one is a fallback)
    kShellExecuteExA,   // shell32
    kPathCompactPathA,  // shlwapi
    kVariantClear,      // oleaut32
    kVariantCopy,       // oleaut32
    kSafeArrayGetDim,   // oleaut32
    kSafeArrayGetLBound, // oleaut32
    kSafeArrayGetUBound, // oleaut32
    kPlaySoundA,        // winmm
    kGetOpenFileNameW,  // comdlg32 (the prompts of kexcore/dialogs)
    kGetSaveFileNameW,  // comdlg32
    kChooseColorW,      // comdlg32
    kChooseFontW,       // comdlg32
    kCommDlgExtendedError, // comdlg32
    kSHBrowseForFolderW,   // shell32
    kSHGetPathFromIDListW, // shell32
    kSHParseDisplayName,   // shell32
    kCoInitializeEx,    // ole32
    kCoUninitialize,    // ole32
    kCoTaskMemFree,     // ole32
    kEntryCount
};

// The address of `entry`, loading its library from the system folder on the first call;
// nullptr when the library or the function is missing (remembered: it is not tried again).
void* entryPoint(Entry entry);

// Typed form: `entry<decltype(&Function)>(kFunction)`.
template <typename Fn>
Fn entry(Entry which) {
    return reinterpret_cast<Fn>(entryPoint(which));
}

} // namespace kex::os::late
