// kexcore/automation/com_api.h - the COM and automation library entry points the bridge uses,
// bound on first use (kexcore.dll imports neither library), and the per-thread COM start.
// Private to kexcore/automation.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <cstring>

#include "core/instance.h"

namespace kex::automation {

#define KEX_COM_ENTRIES(X)                                                                    \
    X("ole32.dll", CoInitializeEx)                                                            \
    X("ole32.dll", CoUninitialize)                                                            \
    X("ole32.dll", CoCreateInstance)                                                          \
    X("ole32.dll", CoCreateInstanceEx)                                                        \
    X("ole32.dll", CoGetObject)                                                               \
    X("ole32.dll", CLSIDFromProgID)                                                           \
    X("ole32.dll", CLSIDFromString)                                                           \
    X("oleaut32.dll", SysAllocStringLen)                                                      \
    X("oleaut32.dll", SysFreeString)                                                          \
    X("oleaut32.dll", SysStringLen)                                                           \
    X("oleaut32.dll", VariantClear)                                                           \
    X("oleaut32.dll", VariantCopy)                                                            \
    X("oleaut32.dll", VariantCopyInd)                                                         \
    X("oleaut32.dll", VariantChangeTypeEx)                                                    \
    X("oleaut32.dll", GetActiveObject)                                                        \
    X("oleaut32.dll", GetErrorInfo)                                                           \
    X("oleaut32.dll", SafeArrayCreate)                                                        \
    X("oleaut32.dll", SafeArrayDestroy)                                                       \
    X("oleaut32.dll", SafeArrayAccessData)                                                    \
    X("oleaut32.dll", SafeArrayUnaccessData)                                                  \
    X("oleaut32.dll", SafeArrayGetDim)                                                        \
    X("oleaut32.dll", SafeArrayGetLBound)                                                     \
    X("oleaut32.dll", SafeArrayGetUBound)                                                     \
    X("oleaut32.dll", SafeArrayGetVartype)                                                    \
    X("oleaut32.dll", VarDecFromStr)                                                          \
    X("oleaut32.dll", VarCyFromStr)                                                           \
    X("oleaut32.dll", VarDateFromStr)                                                         \
    X("oleaut32.dll", VarBstrFromCy)                                                          \
    X("oleaut32.dll", VariantTimeToSystemTime)                                                \
    X("oleaut32.dll", SystemTimeToVariantTime)

struct ComApi {
#define KEX_COM_FIELD(library, name) decltype(&::name) name;
    KEX_COM_ENTRIES(KEX_COM_FIELD)
#undef KEX_COM_FIELD
};

// The bound entry points, nullptr when a library or any entry point is missing.
const ComApi* comApi();

// Makes sure COM is started on the calling thread for this instance (a single-threaded
// apartment, as late-bound servers expect) and returns the entry points; on failure sets 1129
// ("OleInitiate: Initiate Failed") and returns nullptr.
const ComApi* comReady(BDS* bds);

// Ends what comReady started for the instance (at the instance's release).
void comRelease(BDS* bds);

// A new BSTR of `length` UTF-16 units (-1: up to the NUL); nullptr when out of memory.
BSTR newBstr(const char16_t* text, int length = -1);

// Makes a variant empty without the automation library (whose VariantInit would be an import).
inline void emptyVariant(VARIANT* v) { std::memset(v, 0, sizeof *v); }

// Owns a VARIANT for the length of a scope.
struct VariantHolder {
    VARIANT v;
    VariantHolder() { emptyVariant(&v); }
    ~VariantHolder() {
        if (const ComApi* api = comApi()) api->VariantClear(&v);
    }
    VariantHolder(const VariantHolder&) = delete;
    VariantHolder& operator=(const VariantHolder&) = delete;
};

// Holds one reference on an interface for the length of a scope.
template <typename T> struct ComRef {
    T* p = nullptr;
    ComRef() = default;
    explicit ComRef(T* taken) : p(taken) {}
    ~ComRef() {
        if (p) p->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T** out() {
        if (p) p->Release();
        p = nullptr;
        return &p;
    }
    T* detach() {
        T* taken = p;
        p = nullptr;
        return taken;
    }
};

} // namespace kex::automation
