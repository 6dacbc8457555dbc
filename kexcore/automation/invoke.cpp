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
#include "core/variables.h"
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

// The parameters of member `dispid` that its type information declares as passed by reference
// ([out] or a pointer): for each, the type it points to (VT_EMPTY for one taken by value).
void referenceParameters(IDispatch* dispatch, DISPID dispid, VARTYPE* types, int count) {
    for (int i = 0; i < count; ++i) types[i] = VT_EMPTY;
    UINT infoCount = 0;
    ComRef<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfoCount(&infoCount)) || infoCount == 0 ||
        FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())) || !info.p)
        return;
    TYPEATTR* attr = nullptr;
    if (FAILED(info.p->GetTypeAttr(&attr)) || !attr) return;
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* fd = nullptr;
        if (FAILED(info.p->GetFuncDesc(f, &fd)) || !fd) continue;
        const bool callable = fd->invkind & (INVOKE_FUNC | INVOKE_PROPERTYGET);
        for (int i = 0; callable && fd->memid == dispid && i < count && i < fd->cParams; ++i) {
            const ELEMDESC& e = fd->lprgelemdescParam[i];
            if (e.tdesc.vt == VT_PTR && e.tdesc.lptdesc) types[i] = e.tdesc.lptdesc->vt;
            else if (e.paramdesc.wParamFlags & PARAMFLAG_FOUT) types[i] = VT_VARIANT;
        }
        info.p->ReleaseFuncDesc(fd);
    }
    info.p->ReleaseTypeAttr(attr);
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
    // The values that arguments passed by reference point to (by script order), and the
    // variable slot each one goes back to (kNoReference for an argument passed by value).
    VARIANT referenced[kMaxArguments];
    uint16_t target[kMaxArguments];
    int used = 0;
    ArgumentList() {
        for (VARIANT& v : slots) emptyVariant(&v);
        for (VARIANT& v : referenced) emptyVariant(&v);
        for (uint16_t& t : target) t = kNoReference;
    }
    ~ArgumentList() {
        const ComApi* api = comApi();
        for (int i = 0; api && i < used; ++i) api->VariantClear(&slots[i]);
        for (VARIANT& v : referenced) api->VariantClear(&v);
    }
    static constexpr uint16_t kNoReference = 0xFFFF;
};

// Makes `slot` point at a value of type `type` made from `argument` (kept in `held`): the
// server may change it, and the changed value goes back to the argument's variable.
bool referenceArgument(BDS* bds, const Value& argument, VARTYPE type, VARIANT* held,
                       VARIANT* slot) {
    const ComApi* api = comApi();
    if (!valueToVariant(bds, &argument, held)) return false;
    if (type != VT_VARIANT && held->vt != type &&
        FAILED(api->VariantChangeTypeEx(held, held, LOCALE_USER_DEFAULT, 0, type)))
        return reportFailure(bds, DISP_E_TYPEMISMATCH, "BuildParams");
    if (type == VT_VARIANT) {
        slot->vt = VT_BYREF | VT_VARIANT;
        slot->pvarVal = held;
    } else {
        slot->vt = static_cast<VARTYPE>(VT_BYREF | type);
        slot->byref = &held->bVal; // the value's own storage in the variant
    }
    return true;
}

// Stores the values the server left in the arguments passed by reference into their variables.
bool storeReferences(BDS* bds, ArgumentList* list, int argc) {
    for (int i = 0; i < argc; ++i) {
        if (list->target[i] == ArgumentList::kNoReference) continue;
        Value changed = core::emptyValue();
        const bool ok = variantToValue(bds, &list->referenced[i], &changed) &&
                        core::varAssign(bds, list->target[i], &changed);
        core::valueRelease(bds, &changed);
        if (!ok) return false;
    }
    return true;
}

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
    VARTYPE byReference[kMaxArguments];
    referenceParameters(dispatch.p, dispid, byReference, assigned ? 0 : argc);
    for (int i = 0; i < argc; ++i) {
        VARIANT* slot = &list.slots[offset + argc - 1 - i];
        const Value& argument = args[i];
        bool ok;
        if (!assigned && byReference[i] != VT_EMPTY && variableNameOf(bds, argument)) {
            ok = referenceArgument(bds, argument, byReference[i], &list.referenced[i], slot);
            list.target[i] = argument.varIndex;
        } else if (argument.flags & core::kValueFlags) {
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
    return storeReferences(bds, &list, argc) && variantToValue(bds, &value.v, result);
}

} // namespace kex::automation
