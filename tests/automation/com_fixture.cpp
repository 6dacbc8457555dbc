// tests/automation/com_fixture.cpp - a small in-process automation server for the object tests:
// class "KexTest.Server" with members that return every kind of value, fail in the ways a
// server fails, hand out child objects and a collection, show the arguments as they arrive
// (named ones too), keep an indexed default property, and count the objects and heap in use;
// and "KexTest.Control", the same object as a control that a dialog can show in place.
#include <windows.h>
#include <oleauto.h>
#include <ocidl.h>
#include <ole2.h>
#include <olectl.h>

#include <cstring>
#include <cwchar>
#include <new>
#include <utility>

namespace {

// {6A1C3E52-0B7D-4C8E-9E21-5F3A7B9D4C10}
const CLSID kServerClass = {
    0x6a1c3e52, 0x0b7d, 0x4c8e, {0x9e, 0x21, 0x5f, 0x3a, 0x7b, 0x9d, 0x4c, 0x10}};
// The registry path of the server's class under HKEY_LOCAL_MACHINE; its braced text repeats the
// value of kServerClass, and kClasses carries the same text again for the ProgID's CLSID value.
const wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{6A1C3E52-0B7D-4C8E-9E21-5F3A7B9D4C10}";
// The key of the server's programmatic identifier; DllRegisterServer gives it a CLSID subkey that
// points back at the class.
const wchar_t kProgIdKey[] = L"Software\\Classes\\KexTest.Server";

// {6A1C3E55-0B7D-4C8E-9E21-5F3A7B9D4C10}: the control.
const CLSID kControlClass = {
    0x6a1c3e55, 0x0b7d, 0x4c8e, {0x9e, 0x21, 0x5f, 0x3a, 0x7b, 0x9d, 0x4c, 0x10}};
// The control's class key, built the same way as kClassKey but for kControlClass.
const wchar_t kControlKey[] = L"Software\\Classes\\CLSID\\{6A1C3E55-0B7D-4C8E-9E21-5F3A7B9D4C10}";
const wchar_t kControlProgIdKey[] = L"Software\\Classes\\KexTest.Control";
// The window class that registerControlWindow registers and DoVerb creates; controlWindowProc
// handles its messages.
const wchar_t kControlWindowClass[] = L"KexTestControl";
// FireLater posts this to the control's window, and controlWindowProc turns it into firePing on
// the window's thread, so the events reach the sinks only after Invoke has returned and messages
// are pumped.
constexpr UINT kFireMessage = WM_APP + 1; // wParam: the number; the text is kept by the control

// {6A1C3E53-0B7D-4C8E-9E21-5F3A7B9D4C10}: the event interface, with Ping(number, text)
// (identifier 1) and Done() (identifier 2).
const IID kEventsIid = {
    0x6a1c3e53, 0x0b7d, 0x4c8e, {0x9e, 0x21, 0x5f, 0x3a, 0x7b, 0x9d, 0x4c, 0x10}};
// {6A1C3E54-0B7D-4C8E-9E21-5F3A7B9D4C10}: the type library made at run time.
const GUID kLibraryId = {
    0x6a1c3e54, 0x0b7d, 0x4c8e, {0x9e, 0x21, 0x5f, 0x3a, 0x7b, 0x9d, 0x4c, 0x10}};

// Set by DllMain at process attach; used as the instance for the window class and the control's
// window, and to find this module's path when registering.
HMODULE gModule = nullptr;
// Constructors of Server and Numbers increment it and their destructors decrement it;
// DllCanUnloadNow allows unloading only at zero, and the Live member reports it.
LONG gLive = 0; // objects of this library alive (servers and enumerators)

// Only kValue has an explicit value, so every later name takes the next number in order: kEcho is
// 2, kTypeOf 3, and so on. Moving a name here changes the identifier callers get from
// GetIDsOfNames.
enum Member : DISPID {
    kValue = 1, kEcho, kTypeOf, kFail, kFailInfo, kChild, kLive, kNeedInts, kToday, kThree,
    kHalf, kMoney, kSum, kList, kNothing, kText, kMemory, kFire, kListeners, kSwap, kIncrement,
    kShow, kUntyped, kRefs, kHeap,
    kFireLater, kWindow, kHost,
};
// One entry of the name table that GetIDsOfNames searches.
struct MemberName {
    const wchar_t* name;
    DISPID id;
};
// Slot and _NewEnum map to the standard DISPID_VALUE and DISPID_NEWENUM, so Slot serves as the
// default property and _NewEnum hands out the enumerator.
const MemberName kMembers[] = {
    {L"Value", kValue},
    {L"Echo", kEcho},
    {L"TypeOf", kTypeOf},
    {L"Fail", kFail},
    {L"FailInfo", kFailInfo},
    {L"Child", kChild},
    {L"Live", kLive},
    {L"NeedInts", kNeedInts},
    {L"Today", kToday},
    {L"Three", kThree},
    {L"Half", kHalf},
    {L"Money", kMoney},
    {L"Sum", kSum},
    {L"List", kList},
    {L"Nothing", kNothing},
    {L"Text", kText},
    {L"Memory", kMemory},
    {L"Fire", kFire},
    {L"Listeners", kListeners}, {L"Swap", kSwap}, {L"Increment", kIncrement},
    {L"Show", kShow}, {L"Untyped", kUntyped}, {L"Refs", kRefs}, {L"Heap", kHeap},
    {L"FireLater", kFireLater}, {L"Window", kWindow}, {L"Host", kHost},
    {L"Slot", DISPID_VALUE}, {L"_NewEnum", DISPID_NEWENUM},
};
// The parameter names that Show and Slot accept as named arguments, by position.
const wchar_t* const kShowParameters[] = {L"alpha", L"beta", L"gamma"};
// Named argument "index" gets identifier 0, the same position argumentAt looks up for Slot.
const wchar_t* const kSlotParameters[] = {L"index"};
// Invoke rejects an index outside 0 to kSlots-1 with DISP_E_BADINDEX; slots_ has this many
// entries.
constexpr LONG kSlots = 4; // the default property Slot(index), index 0 to 3

// Enumerates the numbers 1 to `count`.
class Numbers final : public IEnumVARIANT {
public:
    // Starts with one reference, owned by the creator, and counts itself as live.
    explicit Numbers(LONG count) : count_(count) { InterlockedIncrement(&gLive); }
    // Both interfaces answer with the same pointer, as Numbers has a single base.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IEnumVARIANT)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Interlocked so the count stays right if references are taken on several threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    // The object deletes itself when the last reference goes; the private destructor keeps
    // anything else from destroying it.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (!left) delete this;
        return left;
    }
    // Fills up to `wanted` slots with the numbers after next_. With count 3, Next(2) gives 1 and 2
    // and S_OK; the next Next(2) gives only 3, sets fetched to 1 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
        ULONG given = 0;
        for (; given < wanted && next_ < count_; ++given) {
            VariantInit(&out[given]);
            out[given].vt = VT_I4;
            out[given].lVal = ++next_;
        }
        // A null `fetched` is tolerated; the count is then only in the return code.
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    // Moves forward without clamping; passing count_ returns S_FALSE, and every later Next then
    // yields nothing because next_ is no longer below count_.
    HRESULT STDMETHODCALLTYPE Skip(ULONG n) override {
        next_ += static_cast<LONG>(n);
        return next_ <= count_ ? S_OK : S_FALSE;
    }
    // The next Next starts again at 1.
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    // Cloning is not offered; the output is cleared so the caller never sees a stale pointer.
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }

private:
    ~Numbers() { InterlockedDecrement(&gLive); }
    // next_ is the last number handed out, 0 before the first call; refs_ starts at the creator's
    // one reference.
    LONG refs_ = 1, count_, next_ = 0;
};

// The description of the server's members that take arguments by reference (the others are
// undescribed): Swap([in, out] VARIANT* a, [in, out] VARIANT* b) and Increment([in, out] long*).
ITypeInfo* describeMembers(ICreateTypeLib2* library) {
    // The dispatch description is created inside the caller's library, which owns it; this
    // function only needs its ITypeInfo view.
    ICreateTypeInfo* members = nullptr;
    if (FAILED(library->CreateTypeInfo(const_cast<LPOLESTR>(L"KexTestServer"), TKIND_DISPATCH,
                                       &members)))
        return nullptr;
    // The pointed-to types of the parameters; the ELEMDESCs below point at these locals, which
    // stay alive through every AddFuncDesc call.
    TYPEDESC variant{}, integer{};
    variant.vt = VT_VARIANT;
    integer.vt = VT_I4;
    // pair describes Swap's two parameters and one describes Increment's single parameter.
    ELEMDESC pair[2] = {}, one[1] = {};
    for (ELEMDESC& e : pair) {
        e.tdesc.vt = VT_PTR;
        e.tdesc.lptdesc = &variant;
        // In and out together mark the parameter as passed by reference for callers reading the
        // description.
        e.paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
    }
    one[0].tdesc.vt = VT_PTR;
    one[0].tdesc.lptdesc = &integer;
    one[0].paramdesc.wParamFlags = PARAMFLAG_FIN | PARAMFLAG_FOUT;
    // Swap as a dispatch method with no return value, identified by kSwap so the description
    // agrees with Invoke.
    FUNCDESC swap = {};
    swap.memid = kSwap;
    swap.funckind = FUNC_DISPATCH;
    swap.invkind = INVOKE_FUNC;
    swap.callconv = CC_STDCALL;
    swap.cParams = 2;
    swap.lprgelemdescParam = pair;
    swap.elemdescFunc.tdesc.vt = VT_VOID;
    // Increment reuses every setting of Swap and replaces only its identifier and parameters.
    FUNCDESC increment = swap;
    increment.memid = kIncrement;
    increment.cParams = 1;
    increment.lprgelemdescParam = one;
    // The first name is the function's, the rest name its parameters in order, so the counts 3 and
    // 2 below match these arrays.
    LPOLESTR swapNames[] = {const_cast<LPOLESTR>(L"Swap"), const_cast<LPOLESTR>(L"a"),
                            const_cast<LPOLESTR>(L"b")};
    LPOLESTR incrementNames[] = {const_cast<LPOLESTR>(L"Increment"), const_cast<LPOLESTR>(L"n")};
    ITypeInfo* made = nullptr;
    // The && chain stops at the first failing step; LayOut must succeed before the finished
    // ITypeInfo is asked for.
    const bool ok = SUCCEEDED(members->AddFuncDesc(0, &swap)) &&
                    SUCCEEDED(members->AddFuncDesc(1, &increment)) &&
                    SUCCEEDED(members->SetFuncAndParamNames(0, swapNames, 3)) &&
                    SUCCEEDED(members->SetFuncAndParamNames(1, incrementNames, 2)) &&
                    SUCCEEDED(members->LayOut()) &&
                    SUCCEEDED(members->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&made)));
    // Drops the creation interface's reference; `made` keeps its own reference from
    // QueryInterface.
    members->Release();
    // On failure nothing is returned and no reference is left behind.
    if (!ok && made) {
        made->Release();
        made = nullptr;
    }
    return made;
}

// Filled while classInfo builds the library and handed out by GetTypeInfo; stays null when
// describing the members failed.
ITypeInfo* gMemberInfo = nullptr; // made with the class description

// The class description that names the event interface as its default source, built once in
// memory (nothing is written or registered), with the description of the members beside it.
ITypeInfo* classInfo() {
    // Cached after the first successful build; a failed build leaves it null, so a later call
    // builds again.
    static ITypeInfo* made = nullptr;
    if (made) return made;
    ICreateTypeLib2* library = nullptr;
    // SYS_WIN32 sets the library's system kind; the library reference is never released here.
    if (FAILED(CreateTypeLib2(SYS_WIN32, L"kextest_events.tlb", &library))) return nullptr;
    library->SetGuid(kLibraryId);
    // Built first in the same library; its failure does not stop the class description, but
    // GetTypeInfoCount then answers 0 because it checks gMemberInfo too.
    gMemberInfo = describeMembers(library);
    ICreateTypeInfo* events = nullptr;
    ICreateTypeInfo* coclass = nullptr;
    ITypeInfo* eventsInfo = nullptr;
    // The event interface, a dispatch type carrying kEventsIid, so a sink's QueryInterface for
    // kEventsIid matches what this describes.
    bool ok = SUCCEEDED(
        library->CreateTypeInfo(const_cast<LPOLESTR>(L"KexTestEvents"), TKIND_DISPATCH, &events));
    if (ok) {
        events->SetGuid(kEventsIid);
        // Declared in call order, number then text; when firing, the arguments are passed
        // reversed, text first.
        ELEMDESC params[2] = {};
        params[0].tdesc.vt = VT_I4;
        params[1].tdesc.vt = VT_BSTR;
        FUNCDESC ping = {};
        ping.memid = 1;
        ping.funckind = FUNC_DISPATCH;
        ping.invkind = INVOKE_FUNC;
        ping.callconv = CC_STDCALL;
        ping.cParams = 2;
        ping.lprgelemdescParam = params;
        ping.elemdescFunc.tdesc.vt = VT_VOID;
        // Done copies Ping's settings with identifier 2 and no parameters.
        FUNCDESC done = ping;
        done.memid = 2;
        done.cParams = 0;
        done.lprgelemdescParam = nullptr;
        LPOLESTR pingNames[] = {const_cast<LPOLESTR>(L"Ping"), const_cast<LPOLESTR>(L"number"),
                                const_cast<LPOLESTR>(L"text")};
        LPOLESTR doneNames[] = {const_cast<LPOLESTR>(L"Done")};
        ok =
            SUCCEEDED(events->AddFuncDesc(0, &ping)) && SUCCEEDED(events->AddFuncDesc(1, &done)) &&
            SUCCEEDED(events->SetFuncAndParamNames(0, pingNames, 3)) &&
            SUCCEEDED(events->SetFuncAndParamNames(1, doneNames, 1)) &&
            SUCCEEDED(events->LayOut()) &&
            SUCCEEDED(events->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&eventsInfo)));
    }
    // The coclass is made only when the event interface succeeded, as it must refer to eventsInfo.
    if (ok)
        ok = SUCCEEDED(
            library->CreateTypeInfo(const_cast<LPOLESTR>(L"Server"), TKIND_COCLASS, &coclass));
    if (ok) {
        // AddRefTypeInfo yields a handle for eventsInfo inside this coclass, which AddImplType
        // then uses.
        HREFTYPE reference = 0;
        coclass->SetGuid(kServerClass);
        // Implemented type 0 is the event interface flagged default and source, which is how the
        // class description names the interface to advise.
        ok =
            SUCCEEDED(coclass->AddRefTypeInfo(eventsInfo, &reference)) &&
            SUCCEEDED(coclass->AddImplType(0, reference)) &&
            SUCCEEDED(coclass->SetImplTypeFlags(0, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE)) &&
            SUCCEEDED(coclass->LayOut()) &&
            SUCCEEDED(coclass->QueryInterface(IID_ITypeInfo, reinterpret_cast<void**>(&made)));
    }
    // Only `made` keeps a reference on return; the creation interfaces and the event description
    // view are let go.
    if (eventsInfo) eventsInfo->Release();
    if (events) events->Release();
    if (coclass) coclass->Release();
    if (!ok && made) {
        made->Release();
        made = nullptr;
    }
    // The library stays alive with its type descriptions.
    return made;
}

// Declared ahead because EventPoint keeps a pointer to its owning server and forwards calls to it.
class Server;

// The server's one connection point: the sinks advised on the event interface.
class EventPoint final : public IConnectionPoint {
public:
    // Has no count of its own; it lives inside the Server that owns it.
    explicit EventPoint(Server* owner) : owner_(owner) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Defined after Server, as they forward to the owner; a reference on the point thus keeps the
    // server alive.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // Always the event interface; this is the only one the server offers.
    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override {
        *iid = kEventsIid;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** out) override;
    // Takes the first empty slot and keeps the sink's event-interface pointer from QueryInterface.
    // The cookie is the slot index plus one, so 0 is never handed out: the first Advise gets 1,
    // the second 2, and a third, with both held, gets CONNECT_E_ADVISELIMIT.
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override {
        for (DWORD i = 0; i < kSinks; ++i) {
            if (sinks_[i]) continue;
            if (FAILED(sink->QueryInterface(kEventsIid, reinterpret_cast<void**>(&sinks_[i]))))
                return CONNECT_E_CANNOTCONNECT;
            *cookie = i + 1;
            return S_OK;
        }
        return CONNECT_E_ADVISELIMIT;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override {
        // Rejects cookie 0, a cookie past the last slot and an already emptied slot; a freed slot
        // is reused by the next Advise.
        if (cookie < 1 || cookie > kSinks || !sinks_[cookie - 1]) return CONNECT_E_NOCONNECTION;
        sinks_[cookie - 1]->Release();
        sinks_[cookie - 1] = nullptr;
        return S_OK;
    }
    // Listing connections is not offered.
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // Calls every sink with event `id` and its arguments (last first, as DISPPARAMS has them).
    void fire(DISPID id, VARIANT* args, UINT count) {
        // Sinks are called in slot order; their return codes are ignored and no result is asked
        // for.
        for (IDispatch* sink : sinks_) {
            if (!sink) continue;
            // No named arguments; every sink gets the same argument array.
            DISPPARAMS params{args, nullptr, count, 0};
            sink->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
        }
    }
    // Counts the filled slots, from 0 to kSinks.
    LONG listeners() const {
        LONG n = 0;
        for (IDispatch* sink : sinks_) n += sink != nullptr;
        return n;
    }
    // Lets go of every sink; the server's destructor calls this.
    void releaseAll() {
        for (IDispatch*& sink : sinks_)
            if (sink) sink->Release(), sink = nullptr;
    }

private:
    // At most two sinks can be advised at once.
    static constexpr DWORD kSinks = 2;
    Server* owner_;
    // A null entry marks a free slot.
    IDispatch* sinks_[kSinks] = {nullptr, nullptr};
};

// One object serves as the automation server, the event container and the class-info provider, and
// as the in-place control when made by the control's factory; each interface is a base subobject
// of the same object.
class Server final : public IDispatch, public IConnectionPointContainer, public IProvideClassInfo,
                     public IOleObject, public IOleInPlaceObject {
public:
    // `control` decides whether the OLE interfaces are offered; value_ starts empty.
    explicit Server(bool control = false) : control_(control) {
        VariantInit(&value_);
        InterlockedIncrement(&gLive);
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // IUnknown and IDispatch share one pointer, so every QueryInterface for IUnknown gives the
        // same identity. IOleWindow is answered through IOleInPlaceObject, which derives from it.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch))
            *out = static_cast<IDispatch*>(this);
        else if (IsEqualIID(iid, IID_IConnectionPointContainer))
            *out = static_cast<IConnectionPointContainer*>(this);
        else if (IsEqualIID(iid, IID_IProvideClassInfo))
            *out = static_cast<IProvideClassInfo*>(this);
        else if (control_ && IsEqualIID(iid, IID_IOleObject))
            *out = static_cast<IOleObject*>(this);
        else if (control_ && (IsEqualIID(iid, IID_IOleInPlaceObject) ||
                              IsEqualIID(iid, IID_IOleWindow)))
            *out = static_cast<IOleInPlaceObject*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        // Each successful query adds one reference, whichever base was returned.
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&refs_); }
    // References taken through point_ land here too, since EventPoint forwards to its owner.
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&refs_);
        if (!left) delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // Only the event interface has a connection point; the reference taken on point_ is counted on
    // the server.
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** out) override {
        *out = nullptr;
        if (!IsEqualIID(iid, kEventsIid)) return CONNECT_E_NOCONNECTION;
        *out = &point_;
        point_.AddRef();
        return S_OK;
    }
    // Every caller gets its own reference on the one shared class description; E_FAIL when it
    // could not be built.
    HRESULT STDMETHODCALLTYPE GetClassInfo(ITypeInfo** out) override {
        *out = classInfo();
        if (!*out) return E_FAIL;
        (*out)->AddRef();
        return S_OK;
    }
    // A server made by Untyped describes nothing: no type information at all.
    static Server* untyped() {
        Server* server = new (std::nothrow) Server();
        if (server) server->described_ = false;
        return server;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        *count = described_ && classInfo() && gMemberInfo ? 1 : 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** out) override {
        *out = described_ && index == 0 && classInfo() ? gMemberInfo : nullptr;
        if (!*out) return DISP_E_BADINDEX;
        (*out)->AddRef();
        return S_OK;
    }
    // The member's identifier first, then those of its parameters named after it (their
    // positions, as type information numbers them).
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        // Every identifier starts as DISPID_UNKNOWN and stays so when unmatched; any unknown name
        // makes the result DISP_E_UNKNOWNNAME while the known ones are still filled.
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
        if (count == 0) return S_OK;
        for (const MemberName& m : kMembers)
            if (_wcsicmp(m.name, names[0]) == 0) ids[0] = m.id;
        if (ids[0] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        // Only Show and Slot have parameter names; for other members parameterCount is 0, so every
        // name after the first stays unknown.
        const wchar_t* const* parameters = ids[0] == kShow          ? kShowParameters
                                           : ids[0] == DISPID_VALUE ? kSlotParameters
                                                                    : nullptr;
        const DISPID parameterCount = ids[0] == kShow ? 3 : ids[0] == DISPID_VALUE ? 1 : 0;
        // Example: names {"show", "Gamma", "alpha"} give {kShow, 2, 0}.
        for (UINT i = 1; i < count; ++i) {
            for (DISPID p = 0; p < parameterCount; ++p)
                if (_wcsicmp(parameters[p], names[i]) == 0) ids[i] = p;
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO* exception,
                                     UINT* badArgument) override;

    // ---- The control: shown in place as a window of its own in the container's window. ----
    HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
        // The new site gets its reference before the old one is let go, so passing the same site
        // again never drops it to zero; null clears the site.
        if (site) site->AddRef();
        if (site_) site_->Release();
        site_ = site;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** out) override {
        *out = site_;
        if (site_) site_->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
    // Closing only takes the window down; the site stays held.
    HRESULT STDMETHODCALLTYPE Close(DWORD) override { return InPlaceDeactivate(); }
    HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    // Every showing verb activates the control in place: its window in the site's window.
    HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent,
                                     LPCRECT area) override {
        // Accepts the verbs from OLEIVERB_INPLACEACTIVATE up to the primary verb 0; positive verbs
        // and anything lower are rejected.
        if (verb > 0 || verb < OLEIVERB_INPLACEACTIVATE) return OLEOBJ_E_INVALIDVERB;
        // Already shown: nothing changes, not even the size.
        if (window_) return S_OK;
        // All three are needed to place the window.
        if (!site || !parent || !area) return E_INVALIDARG;
        IOleInPlaceSite* inPlace = nullptr;
        if (FAILED(site->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&inPlace))))
            return E_NOINTERFACE;
        HRESULT hr = inPlace->CanInPlaceActivate();
        if (hr == S_OK) {
            // `this` goes in as the creation parameter, so controlWindowProc can store the server
            // in the window's user data at WM_NCCREATE; the window fills the given area.
            window_ = CreateWindowExW(0, kControlWindowClass, L"Test control",
                                      WS_CHILD | WS_VISIBLE, area->left, area->top,
                                      area->right - area->left, area->bottom - area->top, parent,
                                      nullptr, gModule, this);
            // The site hears of the activation only once the window exists.
            hr = window_ ? inPlace->OnInPlaceActivate() : E_FAIL;
        } else {
            hr = E_FAIL;
        }
        // DoVerb keeps no hold on its `site`; deactivation later reports to site_, the one from
        // SetClientSite.
        inPlace->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
    // Reached only on a control, since QueryInterface offers IOleObject to controls alone.
    HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* out) override {
        *out = kControlClass;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* cookie) override {
        *cookie = 0;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
        *status = OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE GetWindow(HWND* out) override {
        *out = window_;
        return window_ ? S_OK : E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
        if (!window_) return S_OK;
        // The user data is cleared first, so any message arriving during or after DestroyWindow no
        // longer reaches this server.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
        window_ = nullptr;
        // The site told here is site_, which may differ from the one DoVerb was given.
        IOleInPlaceSite* inPlace = nullptr;
        if (site_ && SUCCEEDED(site_->QueryInterface(IID_IOleInPlaceSite,
                                                     reinterpret_cast<void**>(&inPlace)))) {
            inPlace->OnInPlaceDeactivate();
            inPlace->Release();
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT area, LPCRECT) override {
        // Only the position rectangle is used; the clip rectangle is ignored.
        if (window_ && area)
            MoveWindow(window_, area->left, area->top, area->right - area->left,
                       area->bottom - area->top, TRUE);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

    // Fires Ping(number, text) and Done(), as Fire does; the control's window does it for
    // FireLater and for a click.
    void firePing(LONG number, const wchar_t* text) {
        // Reversed order as DISPPARAMS needs it: args[0] is the text, the last parameter, and
        // args[1] the number.
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        args[0].vt = VT_BSTR;
        args[0].bstrVal = SysAllocString(text);
        args[1].vt = VT_I4;
        args[1].lVal = number;
        AddRef(); // a sink may let go of the object while it is told
        // Ping is identifier 1 and Done identifier 2, as in the event description.
        point_.fire(1, args, 2);
        point_.fire(2, nullptr, 0);
        // Only the text needs freeing; the number holds nothing.
        VariantClear(&args[0]);
        Release();
    }
    // Written by FireLater and read when its message arrives; the server owns it and frees it on
    // replacement and in the destructor. A second FireLater before the first message is handled
    // replaces the text, so both pings carry the newer one.
    BSTR laterText = nullptr;

private:
    // Deactivation runs first, so the window's user data is cleared before this object's memory
    // goes away.
    ~Server() {
        InPlaceDeactivate();
        if (site_) site_->Release();
        SysFreeString(laterText);
        point_.releaseAll();
        VariantClear(&value_);
        for (VARIANT& v : slots_) VariantClear(&v);
        InterlockedDecrement(&gLive);
    }
    // Fixed at construction by the factory that made the server.
    bool control_;
    // Non-null exactly while the control is shown in place.
    HWND window_ = nullptr;
    IOleClientSite* site_ = nullptr;
    LONG refs_ = 1;
    // False only for servers made by Untyped.
    bool described_ = true;
    // The Value property; written with VariantCopyInd and cleared in the destructor.
    VARIANT value_;
    // Zeroed, which is VT_EMPTY for each slot.
    VARIANT slots_[kSlots] = {};
    // Embedded, so the point lives exactly as long as its server.
    EventPoint point_{this};
    friend class EventPoint;
};

// The point's references are the server's, so holding a point keeps its server alive.
ULONG EventPoint::AddRef() { return owner_->AddRef(); }
ULONG EventPoint::Release() { return owner_->Release(); }
// Hands back the owning server as its container, with a reference.
HRESULT EventPoint::GetConnectionPointContainer(IConnectionPointContainer** out) {
    *out = owner_;
    owner_->AddRef();
    return S_OK;
}

// Named arguments count in cArgs too, so a call must pass exactly `count` in all.
HRESULT needArguments(const DISPPARAMS* params, UINT count) {
    return params->cArgs == count ? S_OK : DISP_E_BADPARAMCOUNT;
}

// The argument for parameter `position`: named with that identifier, or positional.
const VARIANT* argumentAt(const DISPPARAMS* params, UINT position) {
    // Named arguments fill the first cNamedArgs entries of rgvarg, each paired with
    // rgdispidNamedArgs at the same index.
    for (UINT i = 0; i < params->cNamedArgs; ++i)
        if (params->rgdispidNamedArgs[i] == static_cast<DISPID>(position)) return &params->rgvarg[i];
    // Positional arguments follow in reverse: with cArgs 2 and one named DISPID_PROPERTYPUT, as in
    // Slot(1) = x, positional is 1 and position 0 is rgvarg[1], the index.
    const UINT positional = params->cArgs - params->cNamedArgs;
    return position < positional ? &params->rgvarg[params->cArgs - 1 - position] : nullptr;
}

// The slots of a call as they arrived: "<count>/<named>:" then " [i]#<id>=<value>" per slot
// (the identifier only for a named one), "&" before the value of one passed by reference.
BSTR describeArguments(const DISPPARAMS* params) {
    // Fixed buffer; the loop stops adding entries once 900 characters are used, and each value is
    // cut to 100 characters.
    wchar_t text[1024];
    int n = swprintf(text, 1024, L"%u/%u:", params->cArgs, params->cNamedArgs);
    for (UINT i = 0; i < params->cArgs && n > 0 && n < 900; ++i) {
        VARIANT shown;
        VariantInit(&shown);
        const VARIANT& arg = params->rgvarg[i];
        // A value that cannot become text shows as "?".
        if (FAILED(VariantChangeType(&shown, const_cast<VARIANT*>(&arg), 0, VT_BSTR))) shown.bstrVal = nullptr;
        else if (shown.vt != VT_BSTR) VariantClear(&shown);
        const wchar_t* value = shown.vt == VT_BSTR && shown.bstrVal ? shown.bstrVal : L"?";
        const wchar_t* reference = (arg.vt & VT_BYREF) ? L"&" : L"";
        // Example: Show(1, gamma:="x") has cArgs 2 and cNamedArgs 1 and gives "2/1: [0]#2=x
        // [1]=1".
        if (i < params->cNamedArgs)
            n += swprintf(text + n, 1024 - n, L" [%u]#%ld=%ls%.100ls", i,
                          params->rgdispidNamedArgs[i], reference, value);
        else
            n += swprintf(text + n, 1024 - n, L" [%u]=%ls%.100ls", i, reference, value);
        VariantClear(&shown);
    }
    // The caller owns the returned string; Invoke puts it in the result.
    return SysAllocString(text);
}

// Bytes in use in every heap of the process.
LONG heapInUse() {
    // At most 64 heaps are walked; GetProcessHeaps returns the total, which may be larger, so the
    // loop also stops at 64.
    HANDLE heaps[64];
    const DWORD count = GetProcessHeaps(64, heaps);
    SIZE_T used = 0;
    for (DWORD h = 0; h < count && h < 64; ++h) {
        // A heap that cannot be locked is skipped; the lock keeps the walk consistent while it
        // runs.
        if (!HeapLock(heaps[h])) continue;
        PROCESS_HEAP_ENTRY entry;
        // A null lpData starts the walk at the heap's first entry.
        entry.lpData = nullptr;
        while (HeapWalk(heaps[h], &entry))
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
        HeapUnlock(heaps[h]);
    }
    // Narrowed to LONG to fit the VT_I4 result.
    return static_cast<LONG>(used);
}

HRESULT Server::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                       EXCEPINFO* exception, UINT* badArgument) {
    // When the caller passes no result, cases still write into scratch, which is cleared at the
    // end.
    VARIANT scratch;
    VariantInit(&scratch);
    if (!result) result = &scratch;
    // PROPERTYPUT and PROPERTYPUTREF are treated alike.
    const bool put = (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    HRESULT hr = S_OK;
    switch (id) {
    case kValue:
        if (put) {
            // A put must carry exactly one named argument, DISPID_PROPERTYPUT, whose value is
            // rgvarg[0].
            if (params->cNamedArgs != 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
            // VariantCopyInd stores the value behind a by-reference argument, so value_ never
            // points into the caller's memory.
            return VariantCopyInd(&value_, &params->rgvarg[0]);
        }
        // A get hands out a copy; value_ stays owned by the server.
        hr = VariantCopy(result, &value_);
        break;
    case kEcho:
        if ((hr = needArguments(params, 1)) == S_OK)
            hr = VariantCopyInd(result, &params->rgvarg[0]);
        break;
    case kTypeOf:
        if ((hr = needArguments(params, 1)) == S_OK) {
            // The type exactly as it arrived, reference bit included: a long passed by reference
            // gives VT_BYREF | VT_I4, 16387.
            result->vt = VT_I4;
            result->lVal = params->rgvarg[0].vt;
        }
        break;
    case kFail: {
        // The argument, converted to text, becomes the description; the EXCEPINFO then owns that
        // string and the source string.
        if ((hr = needArguments(params, 1)) != S_OK) break;
        VARIANT text;
        VariantInit(&text);
        VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR);
        // Zeroing leaves the help fields and the deferred fill-in function empty.
        std::memset(exception, 0, sizeof *exception);
        exception->bstrSource = SysAllocString(L"KexTest.Server");
        exception->bstrDescription = text.bstrVal;
        // DISP_E_EXCEPTION tells the caller to read EXCEPINFO, which carries scode E_FAIL.
        exception->scode = E_FAIL;
        return DISP_E_EXCEPTION;
    }
    case kFailInfo: {
        // Sets the thread's error object, then returns plain E_NOTIMPL rather than
        // DISP_E_EXCEPTION, so the text is available only through GetErrorInfo.
        ICreateErrorInfo* create = nullptr;
        if (SUCCEEDED(CreateErrorInfo(&create))) {
            create->SetSource(const_cast<LPOLESTR>(L"KexTest.Info"));
            create->SetDescription(const_cast<LPOLESTR>(L"The server left an error object"));
            IErrorInfo* info = nullptr;
            if (SUCCEEDED(
                    create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info)))) {
                SetErrorInfo(0, info);
                info->Release();
            }
            create->Release();
        }
        return E_NOTIMPL;
    }
    case kChild:
        // The new server's one reference passes to the caller through the result; it counts in
        // Live.
        result->vt = VT_DISPATCH;
        result->pdispVal = new (std::nothrow) Server();
        if (!result->pdispVal) hr = E_OUTOFMEMORY;
        break;
    case kLive:
        result->vt = VT_I4;
        // The count includes the server running this call.
        result->lVal = gLive;
        break;
    case kNeedInts: // two integers; names the first that is not one
        if ((hr = needArguments(params, 2)) != S_OK) break;
        for (UINT i = 0; i < 2; ++i)
            if (params->rgvarg[i].vt != VT_I4) {
                *badArgument = i;
                return DISP_E_TYPEMISMATCH;
            }
        result->vt = VT_I4;
        // NeedInts(2, 3) gives 5.
        result->lVal = params->rgvarg[0].lVal + params->rgvarg[1].lVal;
        break;
    case kToday: {
        // A fixed moment, so each call returns the same date value.
        SYSTEMTIME st{2000, 1, 6, 1, 13, 5, 9, 0};
        result->vt = VT_DATE;
        SystemTimeToVariantTime(&st, &result->date);
        break;
    }
    case kThree:
        result->vt = VT_R8;
        result->dblVal = 3.0;
        break;
    case kHalf:
        result->vt = VT_R8;
        result->dblVal = 2.5;
        break;
    case kMoney:
        result->vt = VT_CY;
        // Currency holds the value times 10000, so 123400 reads as 12.34.
        result->cyVal.int64 = 123400; // 12.34
        break;
    case kSum: { // the sum of the numbers in an array of variants
        if ((hr = needArguments(params, 1)) != S_OK) break;
        const VARIANT& arg = params->rgvarg[0];
        // Only an array of variants passed by value is accepted.
        if (arg.vt != (VT_ARRAY | VT_VARIANT)) {
            *badArgument = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // If the bounds cannot be read, low 0 and high -1 leave the loop empty and the sum 0; only
        // dimension 1 is read.
        LONG low = 0, high = -1;
        SafeArrayGetLBound(arg.parray, 1, &low);
        SafeArrayGetUBound(arg.parray, 1, &high);
        double sum = 0;
        for (LONG i = low; i <= high; ++i) {
            VARIANT item, number;
            VariantInit(&item);
            VariantInit(&number);
            SafeArrayGetElement(arg.parray, &i, &item);
            // Items that do not convert to a double are left out: an array of 1, "2" and "x" sums
            // to 3.
            if (SUCCEEDED(VariantChangeType(&number, &item, 0, VT_R8))) sum += number.dblVal;
            VariantClear(&item);
        }
        result->vt = VT_R8;
        result->dblVal = sum;
        break;
    }
    case kList: { // "a", 2, 3.5
        // Three elements starting at index 0.
        SAFEARRAYBOUND bound{3, 0};
        SAFEARRAY* list = SafeArrayCreate(VT_VARIANT, 1, &bound);
        VARIANT item;
        LONG i = 0;
        VariantInit(&item);
        item.vt = VT_BSTR;
        item.bstrVal = SysAllocString(L"a");
        // The array stores its own copy, so the string is freed right after; the later items hold
        // plain numbers and need no clearing.
        SafeArrayPutElement(list, &i, &item);
        VariantClear(&item);
        item.vt = VT_I4;
        item.lVal = 2;
        i = 1;
        SafeArrayPutElement(list, &i, &item);
        item.vt = VT_R8;
        item.dblVal = 3.5;
        i = 2;
        SafeArrayPutElement(list, &i, &item);
        // The array passes to the caller with the result.
        result->vt = VT_ARRAY | VT_VARIANT;
        result->parray = list;
        break;
    }
    case kNothing:
        result->vt = VT_DISPATCH;
        // A null object reference, typed VT_DISPATCH rather than VT_EMPTY.
        result->pdispVal = nullptr;
        break;
    case kText: // text outside the ANSI code page
        result->vt = VT_BSTR;
        result->bstrVal = SysAllocString(L"\x3042\x3044");
        break;
    case kMemory: { // committed private memory of the process, in KB
        SIZE_T committed = 0;
        MEMORY_BASIC_INFORMATION info;
        // Walks the address space region by region from address 0; VirtualQuery stops answering
        // past the last address it knows, which ends the loop.
        for (const char* at = nullptr;
             VirtualQuery(at, &info, sizeof info) == sizeof info;
             at = static_cast<const char*>(info.BaseAddress) + info.RegionSize) {
            if (info.State == MEM_COMMIT && info.Type == MEM_PRIVATE) committed += info.RegionSize;
            // Stops if the next address wraps around below the current one.
            if (static_cast<const char*>(info.BaseAddress) + info.RegionSize < at) break;
        }
        result->vt = VT_I4;
        // Rounded down to whole kilobytes.
        result->lVal = static_cast<LONG>(committed / 1024);
        break;
    }
    case kFireLater: // FireLater(number, text): Fire from the control's window, once it gets there
        if ((hr = needArguments(params, 2)) != S_OK) break;
        // Without a shown window there is nowhere to post the message.
        if (!window_) return E_FAIL;
        {
            VARIANT text, number;
            VariantInit(&text);
            VariantInit(&number);
            // rgvarg[0] is the text, the last parameter, and rgvarg[1] the number; either failing
            // to convert ends the call with DISP_E_TYPEMISMATCH.
            if (FAILED(VariantChangeType(&text, &params->rgvarg[0], 0, VT_BSTR)) ||
                FAILED(VariantChangeType(&number, &params->rgvarg[1], 0, VT_I4)))
                return DISP_E_TYPEMISMATCH;
            // The previous pending text, if any, is freed and replaced.
            SysFreeString(laterText);
            laterText = text.bstrVal;
            // Posting returns at once; the events fire when the window's thread handles the
            // message.
            PostMessageW(window_, kFireMessage, static_cast<WPARAM>(number.lVal), 0);
        }
        break;
    case kWindow: // the control's own window, 0 when it is not shown
        result->vt = VT_I4;
        // The handle narrowed to 32 bits for VT_I4.
        result->lVal = static_cast<LONG>(reinterpret_cast<INT_PTR>(window_));
        break;
    case kHost: // the top-level window that shows the control, 0 when it is not shown
        result->vt = VT_I4;
        result->lVal =
            window_ ? static_cast<LONG>(reinterpret_cast<INT_PTR>(GetAncestor(window_, GA_ROOT)))
                    : 0;
        break;
    case kFire: { // Fire(number, text): Ping(number, text) to every sink, then Done()
        if ((hr = needArguments(params, 2)) != S_OK) break;
        VARIANT args[2];
        VariantInit(&args[0]);
        VariantInit(&args[1]);
        // Built in DISPPARAMS order, text first, to match Ping(number, text) as firePing does.
        VariantChangeType(&args[0], &params->rgvarg[0], 0, VT_BSTR);
        VariantChangeType(&args[1], &params->rgvarg[1], 0, VT_I4);
        point_.fire(1, args, 2);
        point_.fire(2, nullptr, 0);
        VariantClear(&args[0]);
        VariantClear(&args[1]);
        break;
    }
    case kSwap: // both arguments must come by reference
        if ((hr = needArguments(params, 2)) != S_OK) break;
        for (UINT i = 0; i < 2; ++i)
            if (params->rgvarg[i].vt != (VT_BYREF | VT_VARIANT)) {
                *badArgument = i;
                return DISP_E_TYPEMISMATCH;
            }
        // Whole VARIANTs are exchanged, so whatever each holds moves with it without copying: a=1,
        // b="x" becomes a="x", b=1.
        std::swap(*params->rgvarg[0].pvarVal, *params->rgvarg[1].pvarVal);
        break;
    case kIncrement:
        if ((hr = needArguments(params, 1)) != S_OK) break;
        // Only a long passed by reference is accepted.
        if (params->rgvarg[0].vt != (VT_BYREF | VT_I4)) {
            *badArgument = 0;
            return DISP_E_TYPEMISMATCH;
        }
        // Writes through the caller's pointer: 41 becomes 42.
        ++*params->rgvarg[0].plVal;
        break;
    case kListeners:
        result->vt = VT_I4;
        result->lVal = point_.listeners();
        break;
    case kShow: // Show([alpha], [beta], [gamma]): the arguments as they arrived
        result->vt = VT_BSTR;
        // Any number of arguments is accepted and shown, not just the three Show has names for.
        result->bstrVal = describeArguments(params);
        break;
    case kUntyped:
        result->vt = VT_DISPATCH;
        result->pdispVal = Server::untyped();
        if (!result->pdispVal) hr = E_OUTOFMEMORY;
        break;
    case kRefs: // the references held on this server (the caller's one for this call included)
        result->vt = VT_I4;
        // A snapshot of the count at this moment.
        result->lVal = refs_;
        break;
    case kHeap:
        result->vt = VT_I4;
        result->lVal = heapInUse();
        break;
    case DISPID_VALUE: { // the default property Slot(index), index 0 to 3
        // The index is parameter 0, named "index" or positional; on a put the value is the
        // DISPID_PROPERTYPUT argument in rgvarg[0].
        const VARIANT* given = argumentAt(params, 0);
        VARIANT index;
        VariantInit(&index);
        // A missing index or one that does not convert to a long is reported as not given.
        if (!given || FAILED(VariantChangeType(&index, const_cast<VARIANT*>(given), 0, VT_I4)))
            return DISP_E_PARAMNOTOPTIONAL;
        // Slot(4) gives DISP_E_BADINDEX.
        if (index.lVal < 0 || index.lVal >= kSlots) return DISP_E_BADINDEX;
        if (put) {
            // Only the first named argument is checked for DISPID_PROPERTYPUT, so an index passed
            // by name can follow it.
            if (params->cNamedArgs < 1 || params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
                return DISP_E_PARAMNOTOPTIONAL;
            // As with Value, the slot keeps the value behind a reference, not the reference.
            return VariantCopyInd(&slots_[index.lVal], &params->rgvarg[0]);
        }
        hr = VariantCopy(result, &slots_[index.lVal]);
        break;
    }
    case DISPID_NEWENUM:
        result->vt = VT_UNKNOWN;
        // A fresh enumerator over 1 to 3 on every call; its one reference passes to the caller.
        result->punkVal = new (std::nothrow) Numbers(3);
        if (!result->punkVal) hr = E_OUTOFMEMORY;
        break;
    default:
        // Any identifier not handled above.
        hr = DISP_E_MEMBERNOTFOUND;
    }
    // Frees anything a case wrote into scratch when the caller wanted no result.
    VariantClear(&scratch);
    return hr;
}

// The control's window: FireLater's message and a click fire the events.
LRESULT CALLBACK controlWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // WM_NCCREATE arrives before the window's other messages, so the server pointer from
    // CreateWindowExW is stored before anything else needs it.
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // Zero once InPlaceDeactivate has cleared it; a message arriving then goes to DefWindowProcW.
    auto* server = reinterpret_cast<Server*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (server && message == kFireMessage) {
        // An empty text when FireLater left none.
        server->firePing(static_cast<LONG>(wParam),
                         server->laterText ? server->laterText : L"");
        return 0;
    }
    if (server && message == WM_LBUTTONUP) {
        // A left click fires Ping(0, "click") and then Done.
        server->firePing(0, L"click");
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registering twice in one process counts as success, so every control creation may call this.
bool registerControlWindow() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = controlWindowProc;
    cls.hInstance = gModule;
    // The arrow cursor and the system window colour as background.
    cls.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    cls.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    cls.lpszClassName = kControlWindowClass;
    return RegisterClassW(&cls) || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Makes servers for one class; the `control` flag passes through to each new Server.
class Factory final : public IClassFactory {
public:
    explicit Factory(bool control) : control_(control) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        // No reference is taken: the factories are static and their counts are fixed.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Constant answers; a factory lives as long as the module.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        *out = nullptr;
        // Aggregation is not offered.
        if (outer) return CLASS_E_NOAGGREGATION;
        // The window class must exist before a control can be shown, so it is registered when a
        // control is created.
        if (control_ && !registerControlWindow()) return E_FAIL;
        Server* server = new (std::nothrow) Server(control_);
        if (!server) return E_OUTOFMEMORY;
        // Gives the caller its requested interface, then drops the constructor's reference: on
        // success only the caller's reference remains, and on failure the server deletes itself.
        const HRESULT hr = static_cast<IDispatch*>(server)->QueryInterface(iid, out);
        server->Release();
        return hr;
    }
    // Locking is ignored; DllCanUnloadNow looks only at gLive.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    bool control_;
};
// One factory per class; DllGetClassObject picks between them.
Factory gFactory(false);
Factory gControlFactory(true);

// Creates or opens the key under HKEY_LOCAL_MACHINE and writes one string value; a null `name`
// writes the key's default value.
bool setKey(const wchar_t* path, const wchar_t* name, const wchar_t* value) {
    HKEY key;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminating null.
    const LONG rc = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                                   static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    // Only the module handle is recorded; other reasons do nothing.
    if (reason == DLL_PROCESS_ATTACH) gModule = module;
    return TRUE;
}

// Each class gets its static factory; any other class is refused.
extern "C" HRESULT WINAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (IsEqualCLSID(clsid, kControlClass)) return gControlFactory.QueryInterface(iid, out);
    if (!IsEqualCLSID(clsid, kServerClass)) return CLASS_E_CLASSNOTAVAILABLE;
    return gFactory.QueryInterface(iid, out);
}

// Factories are not counted; only live servers and enumerators keep the module loaded.
extern "C" HRESULT WINAPI DllCanUnloadNow() { return gLive == 0 ? S_OK : S_FALSE; }

// One class of this library as the registry knows it: its class key, its programmatic
// identifier's key, the identifier's class text and the description.
struct ClassKeys {
    // Both key paths are under HKEY_LOCAL_MACHINE, as setKey uses it.
    const wchar_t* classKey;
    const wchar_t* progIdKey;
    const wchar_t* clsid;
    const wchar_t* description;
};
// Each entry's class text matches the braces in its class key.
const ClassKeys kClasses[] = {
    {kClassKey, kProgIdKey, L"{6A1C3E52-0B7D-4C8E-9E21-5F3A7B9D4C10}", L"KEX test server"},
    {kControlKey, kControlProgIdKey, L"{6A1C3E55-0B7D-4C8E-9E21-5F3A7B9D4C10}",
     L"KEX test control"},
};

// Registered for the whole machine: per-user classes are not seen by every COM activation.
extern "C" HRESULT WINAPI DllRegisterServer() {
    wchar_t path[MAX_PATH];
    // This module's full path, written as the InprocServer32 default value.
    if (!GetModuleFileNameW(gModule, path, MAX_PATH)) return E_FAIL;
    for (const ClassKeys& c : kClasses) {
        wchar_t server[256];
        // Subkey paths built from each entry's keys.
        swprintf(server, 256, L"%ls\\InprocServer32", c.classKey);
        wchar_t progId[256];
        swprintf(progId, 256, L"%ls\\CLSID", c.progIdKey);
        // Written in this order, stopping at the first failure; keys already written stay in
        // place.
        const bool ok = setKey(c.classKey, nullptr, c.description) &&
                        setKey(server, nullptr, path) &&
                        setKey(server, L"ThreadingModel", L"Apartment") &&
                        setKey(c.progIdKey, nullptr, c.description) &&
                        setKey(progId, nullptr, c.clsid);
        if (!ok) return E_FAIL;
    }
    return S_OK;
}

// Subkeys are removed before their parents, since RegDeleteKeyW removes only keys without subkeys;
// each result is ignored and the call always returns S_OK.
extern "C" HRESULT WINAPI DllUnregisterServer() {
    for (const ClassKeys& c : kClasses) {
        wchar_t server[256];
        swprintf(server, 256, L"%ls\\InprocServer32", c.classKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, server);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, c.classKey);
        wchar_t progId[256];
        swprintf(progId, 256, L"%ls\\CLSID", c.progIdKey);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, progId);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, c.progIdKey);
    }
    return S_OK;
}
