// kexcore/automation/objects.cpp - object values: the reference each value holds, handle
// numbers, closing, and obtaining objects from class names, running objects and monikers.
#include "objects.h"

#include <atomic>
#include <cwchar>

#include "com_api.h"
#include "com_errors.h"

namespace kex::automation {

namespace {

// Error codes that a failed request can set: a name that is not recognised is reported instead as
// one that could not be initiated.
constexpr uint16_t kErrNotRecognized = 1298;
constexpr uint16_t kErrInitiate = 1129;

// Handle numbers are stamped on an object value when the object crosses into the script;
// copies of the value carry the same number. They only name objects (as text): the value
// itself holds the reference, so a number can never lead to a released object.
std::atomic<int32_t> gNextHandle{1};

// The value's variant storage read as a VARIANT; for an object value it holds the value's own
// interface reference.
VARIANT* variantOf(Value* v) { return reinterpret_cast<VARIANT*>(v->variant); }
const VARIANT* variantOf(const Value* v) { return reinterpret_cast<const VARIANT*>(v->variant); }

// A failed request: "not recognised" becomes "could not initiate", as a script expects of a
// name that leads to no object at all.
bool requestFailed(BDS* bds, HRESULT hr, const char* operation) {
    // reportFailure sets the error code from `hr` first, so the check on the next line sees the
    // code that the failure mapped to. Always returns false, so callers can return its result
    // directly.
    reportFailure(bds, hr, operation);
    if (bds->err.code == kErrNotRecognized) setError(bds, kErrInitiate);
    return false;
}

// Text that starts with '{' is read as a class id string, anything else as a program id. `*hr`
// keeps the result, so the caller can report it under the right operation name.
bool classOf(const ComApi* api, const char16_t* name, CLSID* clsid, HRESULT* hr) {
    const LPCOLESTR text = reinterpret_cast<LPCOLESTR>(name);
    *hr = name[0] == u'{' ? api->CLSIDFromString(text, clsid) : api->CLSIDFromProgID(text, clsid);
    return SUCCEEDED(*hr);
}

// Binds `name` as a display name. The reference is held by `object` only while this call runs;
// objectValue takes its own reference before `object` releases it.
bool bindName(BDS* bds, const ComApi* api, const char16_t* name, Value* out) {
    ComRef<IUnknown> object;
    const HRESULT hr = api->CoGetObject(reinterpret_cast<LPCWSTR>(name), nullptr, IID_IUnknown,
                                        reinterpret_cast<void**>(object.out()));
    if (FAILED(hr)) return requestFailed(bds, hr, "CoGetObject");
    return objectValue(bds, object.p, out);
}

// The sense is inverted: true means the name is null or empty and the error is already set, so the
// caller stops; false means the name can be used.
bool emptyName(BDS* bds, const char16_t* name) {
    if (name && *name) return false;
    requestFailed(bds, CO_E_CLASSSTRING, "CLSIDFromProgID");
    return true;
}

} // namespace

// `out` receives its own reference either way: QueryInterface adds one when it succeeds, and the
// other path calls AddRef. The caller's reference on `unknown` is left untouched. Each call stamps
// a fresh handle number, so two values made from the same pointer get different numbers. A null
// pointer gives an integer 0 with no handle.
bool objectValue(BDS* bds, IUnknown* unknown, Value* out) {
    (void)bds;
    if (!unknown) {
        core::valueInitInt(out, 0);
        return true;
    }
    *out = core::emptyValue();
    VARIANT* v = variantOf(out);
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) &&
        dispatch) {
        v->vt = VT_DISPATCH;
        v->pdispVal = dispatch;
    } else {
        unknown->AddRef();
        v->vt = VT_UNKNOWN;
        v->punkVal = unknown;
    }
    out->ival = gNextHandle.fetch_add(1);
    out->flags = KEX_VF_VARIANT | KEX_VF_OBJECT;
    return true;
}

IUnknown* unknownOf(BDS* bds, const Value* value) {
    if (!(value->flags & KEX_VF_VARIANT)) return setError(bds, kErrNotObject), nullptr;
    const VARIANT* v = variantOf(value);
    IUnknown* unknown = nullptr;
    // By-reference object types are read through the pointer they hold. A null inner pointer falls
    // through to the 3131 error below.
    switch (v->vt) {
    case VT_DISPATCH: unknown = v->pdispVal; break;
    case VT_UNKNOWN: unknown = v->punkVal; break;
    case VT_DISPATCH | VT_BYREF:
    case VT_UNKNOWN | VT_BYREF: unknown = v->ppunkVal ? *v->ppunkVal : nullptr; break;
    case VT_EMPTY:
        // An empty variant still flagged as an object is the marker that closeObjectValue leaves
        // behind, so it reports 1724 instead of 3131.
        if (value->flags & KEX_VF_OBJECT) return setError(bds, kErrClosedObject), nullptr;
        break;
    default: break;
    }
    if (!unknown) setError(bds, kErrNotObject);
    return unknown;
}

IDispatch* dispatchOf(BDS* bds, const Value* value) {
    IUnknown* unknown = unknownOf(bds, value);
    if (!unknown) return nullptr;
    IDispatch* dispatch = nullptr;
    // Unlike unknownOf, this QueryInterface gives the caller a reference of its own, and the
    // caller must release it.
    if (FAILED(unknown->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) ||
        !dispatch) {
        setError(bds, kErrNotObject);
        return nullptr;
    }
    return dispatch;
}

int32_t objectHandle(const Value* value) {
    // Non-object values give 0, and so does a value made from a null pointer, because that one is
    // a plain integer.
    return (value->flags & KEX_VF_OBJECT) ? value->ival : 0;
}

void closeObjectValue(BDS* bds, Value* value) {
    (void)bds;
    if (!(value->flags & KEX_VF_OBJECT)) return;
    // A variant view only borrows its content, so it is emptied without being cleared; clearing it
    // would release a reference the view does not own.
    if (!(value->flags & core::kVariantView)) {
        if (const ComApi* api = comApi()) api->VariantClear(variantOf(value));
    }
    emptyVariant(variantOf(value));
    // The cached integer and text forms and the view flag are dropped. The variant and object
    // flags stay, so unknownOf recognises the closed marker, and `ival` keeps the handle number.
    value->flags =
        (value->flags & ~(KEX_VF_INT | KEX_VF_STRING | KEX_VF_WIDE | core::kVariantView)) |
        KEX_VF_VARIANT | KEX_VF_OBJECT;
}

bool isMonikerName(const char16_t* name) {
    if (!name) return false;
    if (std::wcsstr(reinterpret_cast<const wchar_t*>(name), L"://")) return true;
    static const wchar_t* const kPrefixes[] = {L"ADS:",  L"GC:",     L"IIS:",    L"LDAP:",
                                               L"NDS:",  L"NWCOMPAT:", L"Sample:", L"WinNT:",
                                               L"winmgmts:"};
    for (const wchar_t* prefix : kPrefixes)
        if (_wcsicmp(reinterpret_cast<const wchar_t*>(name), prefix) == 0) return true;
    return false;
}

bool createObject(BDS* bds, const char16_t* name, const char16_t* server, Value* out) {
    const ComApi* api = comReady(bds);
    if (!api || emptyName(bds, name)) return false;
    CLSID clsid;
    HRESULT hr;
    if (!classOf(api, name, &clsid, &hr))
        return requestFailed(bds, hr, name[0] == u'{' ? "CLSIDFromString" : "CLSIDFromProgID");
    ComRef<IUnknown> object;
    // A remote server is asked for one interface through a single MULTI_QI entry. Both the call's
    // result and the entry's own result must succeed, and then the returned pointer's reference
    // passes to `object`.
    if (server && *server) {
        COSERVERINFO info{};
        info.pwszName = const_cast<LPWSTR>(reinterpret_cast<LPCWSTR>(server));
        MULTI_QI query{&IID_IUnknown, nullptr, S_OK};
        hr = api->CoCreateInstanceEx(clsid, nullptr, CLSCTX_SERVER, &info, 1, &query);
        if (SUCCEEDED(hr)) hr = query.hr;
        if (FAILED(hr)) return requestFailed(bds, hr, "CoCreateInstanceEx");
        *object.out() = query.pItf;
    } else {
        // With no server, the class is created through the same server contexts on this machine.
        hr = api->CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IUnknown,
                                   reinterpret_cast<void**>(object.out()));
        if (FAILED(hr)) return requestFailed(bds, hr, "CoCreateInstance");
    }
    return objectValue(bds, object.p, out);
}

bool objectFromName(BDS* bds, const char16_t* name, Value* out) {
    const ComApi* api = comReady(bds);
    if (!api || emptyName(bds, name)) return false;
    // Moniker names are bound; every other name goes to createObject, which resolves the class
    // again.
    if (isMonikerName(name)) return bindName(bds, api, name, out);
    return createObject(bds, name, nullptr, out);
}

bool objectGet(BDS* bds, const char16_t* name, bool fallback, Value* out) {
    const ComApi* api = comReady(bds);
    if (!api || emptyName(bds, name)) return false;
    if (isMonikerName(name)) return bindName(bds, api, name, out);
    CLSID clsid;
    HRESULT hr;
    // A name that resolves to no class is taken to be a document path or another display name and
    // is bound, so `fallback` plays no part for it.
    if (!classOf(api, name, &clsid, &hr)) {
        // Not a class: a document path or another display name.
        return bindName(bds, api, name, out);
    }
    ComRef<IUnknown> running;
    hr = api->GetActiveObject(clsid, nullptr, running.out());
    if (SUCCEEDED(hr) && running.p) return objectValue(bds, running.p, out);
    // A call that succeeds but yields no object is still a failure; E_FAIL stands in for its code.
    if (!fallback) return requestFailed(bds, FAILED(hr) ? hr : E_FAIL, "GetActiveObject");
    return createObject(bds, name, nullptr, out);
}

} // namespace kex::automation
