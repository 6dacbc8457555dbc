// kexcore/automation/com_api.cpp - binds the COM and automation entry points on first use and
// starts COM once per instance and thread.
#include "com_api.h"

#include <mutex>
#include <vector>

#include "os/late_binding.h"

namespace kex::automation {

namespace {

constexpr uint16_t kErrInitiate = 1129; // OleInitiate: Initiate Failed

ComApi gApi;
bool gBound = false;
std::once_flag gBindOnce;

void bindAll() {
    bool complete = true;
#define KEX_COM_BIND(library, name)                                                           \
    gApi.name = reinterpret_cast<decltype(&::name)>(os::late::entryPointByName(library, #name)); \
    complete = complete && gApi.name != nullptr;
    KEX_COM_ENTRIES(KEX_COM_BIND)
#undef KEX_COM_BIND
    gBound = complete;
}

// Instances that started COM on a thread; each start is ended once, on that thread.
struct Started {
    Handle instance;
    DWORD thread;
};
std::vector<Started> gStarted;
std::mutex gStartedLock;

} // namespace

const ComApi* comApi() {
    std::call_once(gBindOnce, bindAll);
    return gBound ? &gApi : nullptr;
}

const ComApi* comReady(BDS* bds) {
    const ComApi* api = comApi();
    if (!api) {
        setError(bds, kErrInitiate);
        return nullptr;
    }
    const DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(gStartedLock);
    for (const Started& s : gStarted)
        if (s.instance == bds->instanceHandle && s.thread == thread) return api;
    const HRESULT hr = api->CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Another mode already chosen by the host is fine: objects work in it; nothing to end.
    if (hr == RPC_E_CHANGED_MODE) return api;
    if (FAILED(hr)) {
        setError(bds, kErrInitiate);
        return nullptr;
    }
    gStarted.push_back({bds->instanceHandle, thread});
    return api;
}

void comRelease(BDS* bds) {
    const ComApi* api = comApi();
    if (!api) return;
    const DWORD thread = GetCurrentThreadId();
    std::lock_guard<std::mutex> lock(gStartedLock);
    for (std::size_t i = 0; i < gStarted.size();) {
        if (gStarted[i].instance == bds->instanceHandle && gStarted[i].thread == thread) {
            api->CoUninitialize();
            gStarted.erase(gStarted.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

BSTR newBstr(const char16_t* text, int length) {
    const ComApi* api = comApi();
    if (!api) return nullptr;
    if (length < 0) {
        length = 0;
        while (text && text[length]) ++length;
    }
    return api->SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text ? text : u""),
                                  static_cast<UINT>(length));
}

} // namespace kex::automation
