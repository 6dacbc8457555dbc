// tests/extenders/test_instance.h - what the extender tests share: kexcore.dll loaded as a host
// loads it, its exports by name, and one instance set up in the documented order.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "kex/kexext.h"
#include "kex/kexhost.h"

namespace kex::test {

struct Api {
    HMODULE module = nullptr;
    decltype(&DoDaDllInit) init = nullptr;
    decltype(&ProcessDaBatBuffer) run = nullptr;
    decltype(&DLLServices) services = nullptr;
    KexDllVarHandler var = nullptr;
    KexDllVarHandlerW varW = nullptr;
    KexDllArrHandler element = nullptr;
    KexDllArrayServices arrays = nullptr;
    KexDllArraySwapElements swap = nullptr;
    KexDllArrayStrings toAnsi = nullptr;
    KexDllArrayStrings toUnicode = nullptr;
    KexDllBinaryServices binary = nullptr;
    KexDllStoreErrorInfo storeErrorInfo = nullptr;
};
inline Api gApi;

template <typename T> inline void lookUp(const char* name, T* out) {
    *out = reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(gApi.module, name)));
    ASSERT_NE(*out, nullptr) << name;
}

inline uint32_t addressOf(const void* p) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
inline const char* textAt(uint32_t field) {
    return reinterpret_cast<const char*>(uintptr_t{field});
}

// One instance set up as a host does (modes 0 to 3); unless `boxes`, errors are written to
// standard error instead of boxes so that no test waits for a click.
class Instance {
  public:
    explicit Instance(bool boxes = false) {
        instance = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, KEX_INSTANCE_SIZE);
        table = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, 200 * sizeof(KexVariable));
        heap = static_cast<uint8_t*>(
            VirtualAlloc(nullptr, KEX_HEAP_RESERVE, MEM_RESERVE, PAGE_READWRITE));
        VirtualAlloc(heap, KEX_HEAP_INITIAL, MEM_COMMIT, PAGE_READWRITE);
        gApi.init(nullptr, nullptr, 0x1300, KEX_INIT_CHECK_VERSION, 0, nullptr, nullptr);
        gApi.init(nullptr, instance, 0, KEX_INIT_INSTANCE, addressOf(GetModuleHandleA(nullptr)),
                  nullptr, nullptr);
        gApi.init(nullptr, instance, addressOf(table), KEX_INIT_VARIABLES, 200, nullptr, nullptr);
        gApi.init(nullptr, instance, addressOf(heap), KEX_INIT_STRING_HEAP, KEX_HEAP_INITIAL,
                  nullptr, nullptr);
        gApi.services(instance, KEX_SVC_CONSOLE_ERRORS, nullptr, nullptr, boxes ? 0 : 1, 0);
    }
    ~Instance() {
        gApi.init(nullptr, instance, 0, KEX_INIT_RELEASE, 0, nullptr, nullptr);
        VirtualFree(heap, 0, MEM_RELEASE);
        GlobalFree(table);
        GlobalFree(instance);
    }
    // Runs `text` as a script; the run's error code (0 when clean).
    long run(const char* text) {
        const size_t n = std::strlen(text);
        HGLOBAL script = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, n + 2);
        std::memcpy(GlobalLock(script), text, n);
        GlobalUnlock(script);
        gApi.run(nullptr, instance, script, nullptr, nullptr);
        GlobalFree(script);
        return gApi.services(instance, KEX_SVC_LAST_ERROR, nullptr, nullptr, 0, 0);
    }
    HGLOBAL instance = nullptr;
    HGLOBAL table = nullptr;
    uint8_t* heap = nullptr;
};

// Loads kexcore.dll from the test program's folder and looks up every export the tests use.
inline void loadLibrary() {
    if (gApi.module)
        return;
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string dll(path);
    dll = dll.substr(0, dll.find_last_of("\\/") + 1) + "kexcore.dll";
    gApi.module = LoadLibraryA(dll.c_str());
    ASSERT_NE(gApi.module, nullptr) << dll;
    lookUp("DoDaDllInit", &gApi.init);
    lookUp("ProcessDaBatBuffer", &gApi.run);
    lookUp("DLLServices", &gApi.services);
    lookUp("DllVarHandler", &gApi.var);
    lookUp("DllVarHandlerW", &gApi.varW);
    lookUp("DllArrHandler", &gApi.element);
    lookUp("DllArrayServices", &gApi.arrays);
    lookUp("DllArraySwapElements", &gApi.swap);
    lookUp("DllArrayStringsToAnsi", &gApi.toAnsi);
    lookUp("DllArrayStringsToUnicode", &gApi.toUnicode);
    lookUp("DllBinaryServices", &gApi.binary);
    lookUp("DllStoreErrorInfo", &gApi.storeErrorInfo);
}

} // namespace kex::test
