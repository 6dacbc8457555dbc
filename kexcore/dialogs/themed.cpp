// kexcore/dialogs/themed.cpp - loads the themed common-controls library while the library's
// manifest is active; a library without the manifest runs its dialogs unthemed.
#include "themed.h"

#include <commctrl.h>

namespace kex::dialogs {

bool initCommonControls(DWORD classes) {
    // Loaded while the manifest is active, the library is the themed version; it comes from
    // the system folder only, never from the program's folder.
    static HMODULE library = [] {
        ThemedScope themed;
        return LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }();
    using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
    auto init = library ? reinterpret_cast<Init>(reinterpret_cast<void*>(
                              GetProcAddress(library, "InitCommonControlsEx")))
                        : nullptr;
    if (!init)
        return false;
    INITCOMMONCONTROLSEX request{sizeof request, classes};
    return init(&request) != FALSE;
}

} // namespace kex::dialogs
