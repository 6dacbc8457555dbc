// kexcore/automation/invoke.cpp - member calls through IDispatch: the name looked up, the
// argument list built (last argument first), the call flags chosen, the result converted, and
// a failure reported with the server's exception or the offending argument.
#include "invoke.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "com_api.h"
#include "com_errors.h"
#include "core/error_detail.h"
#include "core/os.h"
#include "objects.h"
#include "variant_convert.h"

namespace kex::automation {

namespace {

constexpr int kMaxArguments = 16;
constexpr uint16_t kErrNotUnicode = 3820;

// The put kinds that the type information of `dispatch` records for member `dispid`;
// put and put-by-reference together when it records none.
WORD putFlags(IDispatch* dispatch, DISPID dispid) {
    WORD flags = 0;
    UINT count = 0;
    ComRef<ITypeInfo> info;
    if (SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0 &&
        SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())) && info.p) {
        TYPEATTR* attr = nullptr;
        if (SUCCEEDED(info.p->GetTypeAttr(&attr)) && attr) {
            for (UINT i = 0; i < attr->cFuncs; ++i) {
                FUNCDESC* fd = nullptr;
                if (FAILED(info.p->GetFuncDesc(i, &fd)) || !fd) continue;
                if (fd->memid == dispid)
                    flags |= fd->invkind & (INVOKE_PROPERTYPUT | INVOKE_PROPERTYPUTREF);
                info.p->ReleaseFuncDesc(fd);
            }
            for (UINT i = 0; i < attr->cVars; ++i) {
                VARDESC* vd = nullptr;
                if (FAILED(info.p->GetVarDesc(i, &vd)) || !vd) continue;
                if (vd->memid == dispid) flags |= DISPATCH_PROPERTYPUT;
                info.p->ReleaseVarDesc(vd);
            }
            info.p->ReleaseTypeAttr(attr);
        }
    }
    return flags ? flags : DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
}

// A member that takes both kinds of assignment gets the one that fits the value: by reference
// for an object, by value for anything else (the choice a script writer expects).
WORD putFlagsFor(IDispatch* dispatch, DISPID dispid, const Value* assigned) {
    const WORD recorded = putFlags(dispatch, dispid);
    constexpr WORD both = DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF;
    if (recorded != both) return recorded;
    const bool object = (assigned->flags & KEX_VF_OBJECT) != 0;
    return object ? DISPATCH_PROPERTYPUTREF : DISPATCH_PROPERTYPUT;
}

// The name of the script variable an argument was read from, or null.
const char* variableNameOf(BDS* bds, const Value& argument) {
    if (argument.varIndex >= KEX_FROM_ELEMENT || argument.frame != bds->activeFrame) return nullptr;
    if (!bds->vars || argument.varIndex >= bds->varCount) return nullptr;
    return bds->vars[argument.varIndex].name;
}

// The report of a failed call: the server's exception, else its error object, else the
// argument the object refused; then the code mapped to the pending error.
bool callFailed(BDS* bds, HRESULT hr, EXCEPINFO* exception, UINT badArgument, int argc,
                const Value* args, bool assignment) {
    const ComApi* api = comApi();
    bool reported = false;
    if (hr == DISP_E_EXCEPTION) {
        if (exception->pfnDeferredFillIn) exception->pfnDeferredFillIn(exception);
        reportException(bds, exception->bstrSource, exception->bstrDescription);
        reported = true;
    } else {
        ComRef<IErrorInfo> info;
        if (api->GetErrorInfo(0, info.out()) == S_OK && info.p) {
            BSTR source = nullptr, description = nullptr;
            info.p->GetSource(&source);
            info.p->GetDescription(&description);
            reportException(bds, source, description);
            api->SysFreeString(source);
            api->SysFreeString(description);
            reported = true;
        }
    }
    if (!reported && !assignment && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND)) {
        const int position = argc - static_cast<int>(badArgument);
        if (position >= 1 && position <= argc)
            reportParameter(bds, variableNameOf(bds, args[position - 1]), position);
    }
    return reportFailure(bds, hr, "InvokeMember");
}

struct ArgumentList {
    VARIANT slots[kMaxArguments + 1];
    int used = 0;
    ArgumentList() {
        for (VARIANT& v : slots) emptyVariant(&v);
    }
    ~ArgumentList() {
        const ComApi* api = comApi();
        for (int i = 0; api && i < used; ++i) api->VariantClear(&slots[i]);
    }
};

} // namespace

bool invokeDispid(BDS* bds, IDispatch* dispatch, DISPID dispid, VARIANT* out,
                  const char* operation) {
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT hr = dispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT,
                                        DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params, out,
                                        &exception, &badArgument);
    const ComApi* api = comApi();
    if (FAILED(hr)) {
        if (hr == DISP_E_EXCEPTION) {
            if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
            reportException(bds, exception.bstrSource, exception.bstrDescription);
        }
        reportFailure(bds, hr, operation);
    }
    api->SysFreeString(exception.bstrSource);
    api->SysFreeString(exception.bstrDescription);
    api->SysFreeString(exception.bstrHelpFile);
    return SUCCEEDED(hr);
}

bool invokeMember(BDS* bds, const Value* object, const char* name, int argc, const Value* args,
                  const Value* assigned, Value* result) {
    const ComApi* api = comReady(bds);
    if (!api) return false;
    if (argc > kMaxArguments) return setError(bds, 3247), false;
    ComRef<IDispatch> dispatch(dispatchOf(bds, object));
    if (!dispatch.p) return false;

    // The member's identifier.
    wchar_t wideName[256];
    if (os::multiByteToWide(bds->codePage, name, -1, reinterpret_cast<char16_t*>(wideName), 256) <=
        0)
        return setError(bds, kErrNotUnicode), false;
    LPOLESTR names[1] = {wideName};
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = dispatch.p->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
    if (FAILED(hr)) {
        reportFailure(bds, hr, "GetIDsOfNames");
        core::appendErrorDetail(bds, name);
        return false;
    }

    // Arguments, last first; an assigned value goes first as the named property-put argument.
    ArgumentList list;
    const int offset = assigned ? 1 : 0;
    if (assigned) {
        if (!valueToVariant(bds, assigned, &list.slots[0])) {
            if (!failed(bds)) reportFailure(bds, E_INVALIDARG, "BuildParams");
            return false;
        }
        list.used = 1;
    }
    for (int i = 0; i < argc; ++i) {
        VARIANT* slot = &list.slots[offset + argc - 1 - i];
        const Value& argument = args[i];
        bool ok;
        if (argument.flags & core::kValueFlags) {
            ok = valueToVariant(bds, &argument, slot);
        } else { // an argument left out: the member's default
            slot->vt = VT_ERROR;
            slot->scode = DISP_E_PARAMNOTFOUND;
            ok = true;
        }
        list.used = offset + argc;
        if (!ok) {
            if (!failed(bds)) reportFailure(bds, E_INVALIDARG, "BuildParams");
            return false;
        }
    }
    list.used = offset + argc;
    DISPID putName = DISPID_PROPERTYPUT;
    DISPPARAMS params{list.slots, assigned ? &putName : nullptr,
                      static_cast<UINT>(offset + argc), assigned ? 1u : 0u};
    const WORD flags = assigned ? putFlagsFor(dispatch.p, dispid, assigned)
                                : static_cast<WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET);

    VariantHolder value;
    EXCEPINFO exception{};
    UINT badArgument = 0;
    hr = dispatch.p->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                            assigned ? nullptr : &value.v, &exception, &badArgument);
    bool ok = SUCCEEDED(hr);
    if (!ok) callFailed(bds, hr, &exception, badArgument, argc, args, assigned != nullptr);
    api->SysFreeString(exception.bstrSource);
    api->SysFreeString(exception.bstrDescription);
    api->SysFreeString(exception.bstrHelpFile);
    if (!ok || assigned) return ok;
    return variantToValue(bds, &value.v, result);
}

} // namespace kex::automation
