// kexcore/frame/module.cpp - remembers the library's module handle; activates the library's own
// manifest around its dialogs.
#include "frame/module.h"

#include <atomic>

namespace kex::frame {

namespace {
std::atomic<HMODULE> g_module{nullptr};

// A program's manifest is resource 1, a DLL's own is resource 2.
constexpr WORD kLibraryManifestId = 2;

// The activation context of the library's manifest, made on first use and kept for the life of
// the process; INVALID_HANDLE_VALUE when there is none.
HANDLE libraryActivationContext() {
    static const HANDLE context = [] {
        HMODULE module = libraryModule();
        if (!FindResourceW(module, MAKEINTRESOURCEW(kLibraryManifestId),
                           MAKEINTRESOURCEW(24 /* RT_MANIFEST */))) {
            return INVALID_HANDLE_VALUE;
        }
        wchar_t path[MAX_PATH];
        const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
        ACTCTXW request{};
        request.cbSize = sizeof request;
        request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
        request.lpSource = path;
        request.hModule = module;
        request.lpResourceName = MAKEINTRESOURCEW(kLibraryManifestId);
        return CreateActCtxW(&request);
    }();
    return context;
}
} // namespace

void setLibraryModule(HMODULE module) { g_module.store(module); }

HMODULE libraryModule() {
    HMODULE module = g_module.load();
    if (module) return module;
    // Without DllMain (a program linking the static library) the module is the one whose image
    // holds this function.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&libraryModule), &module)) {
        module = GetModuleHandleW(nullptr);
    }
    g_module.store(module);
    return module;
}

ThemedControlsScope::ThemedControlsScope() {
    const HANDLE context = libraryActivationContext();
    if (context != INVALID_HANDLE_VALUE) active_ = ActivateActCtx(context, &cookie_) != FALSE;
}

ThemedControlsScope::~ThemedControlsScope() {
    if (active_) DeactivateActCtx(0, cookie_);
}

} // namespace kex::frame
