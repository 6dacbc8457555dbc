// kexcore/frame/module.cpp - remembers the library's module handle.
#include "frame/module.h"

#include <atomic>

namespace kex::frame {

namespace {
std::atomic<HMODULE> g_module{nullptr};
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

} // namespace kex::frame
