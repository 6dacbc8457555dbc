// kexcore/automation/events.cpp - event sinks: one sink per connected object and instance,
// advised on the object's default event interface, that maps event identifiers to the
// user-defined functions a script named, and calls them with the event's arguments.
#include "events.h"

#include "automation.h"

#include <ocidl.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "com_api.h"
#include "com_object.h"
#include "com_errors.h"
#include "core/error_detail.h"
#include "core/os.h"
#include "core/udf_record.h"
#include "frame/instance.h"
#include "frame/user_functions.h"
#include "objects.h"
#include "variant_convert.h"

namespace kex::automation {

namespace {

constexpr uint16_t kErrNoEvents = 1754; // COM: Object does not permit late bound event handlers
constexpr uint16_t kErrUnknownEvent = 1749;
constexpr uint16_t kErrHandlerExists = 1750;
constexpr uint16_t kErrNoHandler = 1751;
constexpr uint16_t kErrNoFunction = 1752;
constexpr int kMaxEventArguments = 16;

struct Handler {
    DISPID id;
    std::string event;                // as the script named it
    std::string function;             // user-defined function to call, or
    EventListener listener = nullptr; // the library's own listener
    void* context = nullptr;          // and what it listens for
};

// Receives the events of one object for one instance.
class Sink final : public DispatchObject<Sink> {
public:
    Sink(Handle instance, const IID& events) : instance_(instance), events_(events) {}

    bool answers(REFIID iid) const {
        return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, events_);
    }

    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* params, VARIANT*,
                                     EXCEPINFO*, UINT*) override {
        try {
            return dispatchEvent(id, params);
        } catch (...) {
            return E_UNEXPECTED; // nothing escapes into the server
        }
    }

    Handle instance() const { return instance_; }
    std::vector<Handler> handlers;
    IUnknown* identity = nullptr;          // the object's IUnknown (compared, not held)
    IConnectionPoint* point = nullptr;     // held while connected
    DWORD cookie = 0;

private:
    friend ComObject<Sink, IDispatch>;
    ~Sink() = default;

    // Calls the event's function, if any, with the event's arguments (first argument first),
    // or hands them all to the library's own listener. A function with fewer parameters
    // receives the leading arguments; parameters beyond the event's arguments stay undefined
    // (IsDefined tells). The script runs only while the instance is in a run; an event fired
    // at any other time finds no script to call.
    HRESULT dispatchEvent(DISPID id, DISPPARAMS* params) {
        const Handler* handler = nullptr;
        for (const Handler& h : handlers)
            if (h.id == id) handler = &h;
        if (!handler) return S_OK;
        // Copied: the handler may be removed while it runs.
        const std::string event = handler->event;
        const EventListener listener = handler->listener;
        void* const context = handler->context;
        frame::InstanceLock bds(static_cast<HGLOBAL>(instance_));
        if (!bds || !bds->activeRun || failed(bds.get())) return S_OK;
        const int delivered = params ? static_cast<int>(params->cArgs) : 0;
        int argc = delivered;
        int32_t function = -1;
        if (!listener) {
            function = frame::findUserFunction(bds.get(), handler->function.c_str());
            if (function < 0) return S_OK; // a handler's function cannot go away, but be safe
            const auto* record = static_cast<const core::UdfRecord*>(bds->udfs[function]);
            if (record->paramCount < argc) argc = record->paramCount;
        }
        if (argc > kMaxEventArguments) return DISP_E_BADPARAMCOUNT;
        core::Value args[kMaxEventArguments];
        int made = 0;
        bool ok = true;
        for (; made < argc && ok; ++made) {
            args[made] = core::emptyValue();
            ok = variantToValue(bds.get(), &params->rgvarg[delivered - 1 - made], &args[made]);
        }
        if (ok && listener) {
            listener(context, event.c_str(), argc, args);
        } else if (ok) {
            core::Value result = core::emptyValue();
            frame::callUserFunction(bds.get(), function, &result, args, argc,
                                    frame::kCallComEvent);
            core::valueRelease(bds.get(), &result);
        }
        for (int i = 0; i < made; ++i) core::valueRelease(bds.get(), &args[i]);
        return S_OK;
    }

    Handle instance_;
    IID events_;
};

std::vector<Sink*> gSinks; // connected sinks of every instance (one thread runs scripts)

// The default event interface of an object and its type description.
bool eventInterfaceOf(BDS* bds, IUnknown* object, IID* iid, ITypeInfo** info) {
    *info = nullptr;
    ComRef<IProvideClassInfo> provider;
    if (FAILED(object->QueryInterface(IID_IProvideClassInfo,
                                      reinterpret_cast<void**>(provider.out()))))
        return setError(bds, kErrNoEvents), false;
    ComRef<ITypeInfo> coclass;
    if (FAILED(provider.p->GetClassInfo(coclass.out())) || !coclass.p)
        return setError(bds, kErrNoEvents), false;
    TYPEATTR* attr = nullptr;
    if (FAILED(coclass.p->GetTypeAttr(&attr)) || !attr) return setError(bds, kErrNoEvents), false;
    const WORD count = attr->cImplTypes;
    coclass.p->ReleaseTypeAttr(attr);
    // The default source interface; a lone source interface will do.
    int chosen = -1;
    for (WORD i = 0; i < count; ++i) {
        INT flags = 0;
        if (FAILED(coclass.p->GetImplTypeFlags(i, &flags)) || !(flags & IMPLTYPEFLAG_FSOURCE))
            continue;
        if (chosen < 0 || (flags & IMPLTYPEFLAG_FDEFAULT)) chosen = i;
    }
    HREFTYPE reference = 0;
    ComRef<ITypeInfo> events;
    if (chosen < 0 ||
        FAILED(coclass.p->GetRefTypeOfImplType(static_cast<UINT>(chosen), &reference)) ||
        FAILED(coclass.p->GetRefTypeInfo(reference, events.out())) || !events.p)
        return setError(bds, kErrNoEvents), false;
    if (FAILED(events.p->GetTypeAttr(&attr)) || !attr) return setError(bds, kErrNoEvents), false;
    *iid = attr->guid;
    events.p->ReleaseTypeAttr(attr);
    *info = events.detach();
    return true;
}

IUnknown* identityOf(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))))
        return nullptr;
    identity->Release(); // compared only; the object stays alive through its connection
    return identity;
}

Sink* sinkFor(BDS* bds, IUnknown* identity) {
    for (Sink* s : gSinks)
        if (s->instance() == bds->instanceHandle && s->identity == identity) return s;
    return nullptr;
}

void disconnect(Sink* sink) {
    if (sink->point) {
        sink->point->Unadvise(sink->cookie);
        sink->point->Release();
        sink->point = nullptr;
    }
    for (std::size_t i = 0; i < gSinks.size(); ++i)
        if (gSinks[i] == sink) gSinks.erase(gSinks.begin() + static_cast<std::ptrdiff_t>(i));
    sink->Release();
}

bool wideName(BDS* bds, const char* text, std::wstring* out) {
    const int needed = os::multiByteToWide(bds->codePage, text, -1, nullptr, 0);
    if (needed <= 0) return setError(bds, 3820), false;
    out->assign(static_cast<std::size_t>(needed), L'\0');
    os::multiByteToWide(bds->codePage, text, -1, reinterpret_cast<char16_t*>(out->data()), needed);
    return true;
}

} // namespace

namespace {

// Adds `handler` for `event` of `unknown`, connecting the instance's sink for the object first
// when it has none.
bool handlerAdd(BDS* bds, IUnknown* unknown, const char* event, Handler handler) {
    IID iid;
    ComRef<ITypeInfo> info;
    if (!eventInterfaceOf(bds, unknown, &iid, info.out())) return false;
    std::wstring name;
    if (!wideName(bds, event, &name)) return false;
    LPOLESTR names[1] = {name.data()};
    MEMBERID id = MEMBERID_NIL;
    if (FAILED(info.p->GetIDsOfNames(names, 1, &id)))
        return core::raiseWithDetail(bds, kErrUnknownEvent, "%s", event), false;

    IUnknown* identity = identityOf(unknown);
    Sink* sink = sinkFor(bds, identity);
    if (!sink) {
        ComRef<IConnectionPointContainer> container;
        if (FAILED(unknown->QueryInterface(IID_IConnectionPointContainer,
                                           reinterpret_cast<void**>(container.out()))))
            return setError(bds, kErrNoEvents), false;
        ComRef<IConnectionPoint> point;
        HRESULT hr = container.p->FindConnectionPoint(iid, point.out());
        if (FAILED(hr)) return reportFailure(bds, hr, "FindConnectionPoint");
        sink = new (std::nothrow) Sink(bds->instanceHandle, iid);
        if (!sink) return setError(bds, 1513), false;
        DWORD cookie = 0;
        hr = point.p->Advise(static_cast<IDispatch*>(sink), &cookie);
        if (FAILED(hr)) {
            sink->Release();
            return reportFailure(bds, hr, "Advise");
        }
        sink->identity = identity;
        sink->point = point.detach();
        sink->cookie = cookie;
        gSinks.push_back(sink);
    }
    for (const Handler& h : sink->handlers)
        if (h.id == id && h.context == handler.context)
            return core::raiseWithDetail(bds, kErrHandlerExists, "%s", event), false;
    handler.id = id;
    handler.event = event;
    sink->handlers.push_back(std::move(handler));
    return true;
}

// Ends the handler of `event` (any event when null) of the object that `context` set
// (null: the script's own); false when there is none.
bool handlerRemove(BDS* bds, IUnknown* unknown, const char* event, void* context) {
    Sink* sink = sinkFor(bds, identityOf(unknown));
    bool removed = false;
    for (std::size_t i = sink ? sink->handlers.size() : 0; i-- > 0;) {
        const Handler& h = sink->handlers[i];
        if (h.context != context || (event && _stricmp(h.event.c_str(), event) != 0)) continue;
        sink->handlers.erase(sink->handlers.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        if (event) break;
    }
    if (sink && sink->handlers.empty()) disconnect(sink);
    return removed;
}

} // namespace

bool eventAdd(BDS* bds, const core::Value* object, const char* event, const char* function) {
    const ComApi* api = comReady(bds);
    if (!api) return false;
    IUnknown* unknown = unknownOf(bds, object);
    if (!unknown) return false;
    if (frame::findUserFunction(bds, function) < 0)
        return core::raiseWithDetail(bds, kErrNoFunction, "%s", function), false;
    Handler handler{};
    handler.function = function;
    return handlerAdd(bds, unknown, event, std::move(handler));
}

bool listenerAdd(BDS* bds, IUnknown* object, const char* event, EventListener listener,
                 void* context) {
    if (!comReady(bds)) return false;
    Handler handler{};
    handler.listener = listener;
    handler.context = context;
    return handlerAdd(bds, object, event, std::move(handler));
}

bool listenerRemove(BDS* bds, IUnknown* object, const char* event, void* context) {
    if (handlerRemove(bds, object, event, context) || !event) return true;
    return core::raiseWithDetail(bds, kErrNoHandler, "%s", event), false;
}

bool eventRemove(BDS* bds, const core::Value* object, const char* event) {
    IUnknown* unknown = unknownOf(bds, object);
    if (!unknown) return false;
    if (handlerRemove(bds, unknown, event, nullptr)) return true;
    return core::raiseWithDetail(bds, kErrNoHandler, "%s", event), false;
}

void eventsRelease(BDS* bds) {
    for (std::size_t i = gSinks.size(); i-- > 0;)
        if (i < gSinks.size() && gSinks[i]->instance() == bds->instanceHandle)
            disconnect(gSinks[i]);
}

} // namespace kex::automation
