// kexcore/dialogs/themed.cpp - the activation context made once per process from the library's
// manifest; a library without the resource runs its dialogs unthemed.
#include "themed.h"

#include <commctrl.h>

#include "frame/module.h"

namespace kex::dialogs {

namespace {

HANDLE themedContext() {
    static HANDLE context = [] {
        ACTCTXW actctx{};
        actctx.cbSize = sizeof actctx;
        actctx.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        actctx.hModule = frame::libraryModule();
        actctx.lpResourceName = MAKEINTRESOURCEW(2);
        return CreateActCtxW(&actctx);
    }();
    return context;
}

} // namespace

ThemedScope::ThemedScope() {
    HANDLE context = themedContext();
    if (context != INVALID_HANDLE_VALUE)
        active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

ThemedScope::~ThemedScope() {
    if (active_)
        DeactivateActCtx(0, cookie_);
}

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
