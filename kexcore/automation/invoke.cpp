// kexcore/automation/invoke.cpp - member calls through IDispatch: the member and argument names
// looked up, the argument list built (named arguments first, then the positional ones, each
// group last argument first), the call flags chosen, the result converted, arguments passed by
// reference written back, and a failure reported with the server's exception or the argument.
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

// What the type information of `dispatch` says about member `dispid`'s parameters: for each
// (by position) declared as passed by reference ([out] or a pointer), the type it points to
// (VT_EMPTY for one taken by value). `described` is false when the object has no type
// information at all.
struct ParameterShape {
    bool described = false;
    VARTYPE byReference[kMaxArguments];
    ParameterShape() {
        for (VARTYPE& t : byReference) t = VT_EMPTY;
    }
};

void readParameterShape(IDispatch* dispatch, DISPID dispid, ParameterShape* shape) {
    UINT infoCount = 0;
    ComRef<ITypeInfo> info;
    if (FAILED(dispatch->GetTypeInfoCount(&infoCount)) || infoCount == 0 ||
        FAILED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())) || !info.p)
        return;
    shape->described = true;
    TYPEATTR* attr = nullptr;
    if (FAILED(info.p->GetTypeAttr(&attr)) || !attr) return;
    for (UINT f = 0; f < attr->cFuncs; ++f) {
        FUNCDESC* fd = nullptr;
        if (FAILED(info.p->GetFuncDesc(f, &fd)) || !fd) continue;
        const bool callable = fd->invkind & (INVOKE_FUNC | INVOKE_PROPERTYGET);
        for (int i = 0; callable && fd->memid == dispid && i < kMaxArguments && i < fd->cParams;
             ++i) {
            const ELEMDESC& e = fd->lprgelemdescParam[i];
            if (e.tdesc.vt == VT_PTR && e.tdesc.lptdesc) shape->byReference[i] = e.tdesc.lptdesc->vt;
            else if (e.paramdesc.wParamFlags & PARAMFLAG_FOUT) shape->byReference[i] = VT_VARIANT;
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
// argument the object refused (`origin` gives the script argument of each slot, -1 for none);
// then the code mapped to the pending error.
bool callFailed(BDS* bds, HRESULT hr, EXCEPINFO* exception, UINT badArgument, int slots,
                const int* origin, const Value* args, bool assignment) {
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
    if (!reported && !assignment && (hr == DISP_E_TYPEMISMATCH || hr == DISP_E_PARAMNOTFOUND) &&
        badArgument < static_cast<UINT>(slots) && origin[badArgument] >= 0) {
        const int index = origin[badArgument];
        reportParameter(bds, variableNameOf(bds, args[index]), index + 1);
    }
    return reportFailure(bds, hr, "InvokeMember");
}

// Whether two automation values are the same: same type and the same content (strings by
// their text, objects and arrays by identity).
bool sameVariant(const VARIANT& a, const VARIANT& b) {
    if (a.vt != b.vt) return false;
    if (a.vt == VT_BSTR) {
        const ComApi* api = comApi();
        const UINT length = api->SysStringLen(a.bstrVal);
        return length == api->SysStringLen(b.bstrVal) &&
               (length == 0 || std::memcmp(a.bstrVal, b.bstrVal, length * sizeof(OLECHAR)) == 0);
    }
    if (a.vt == VT_DECIMAL) // fills the whole record but its type word
        return std::memcmp(reinterpret_cast<const char*>(&a) + sizeof a.vt,
                           reinterpret_cast<const char*>(&b) + sizeof b.vt,
                           sizeof a - sizeof a.vt) == 0;
    return std::memcmp(&a.llVal, &b.llVal, sizeof a.llVal) == 0;
}

// The argument list of one call. Slots hold the arguments as IDispatch takes them: the assigned
// value first (named as the property-put argument), then the named arguments, then the
// positional ones, each group last argument first.
struct ArgumentList {
    VARIANT slots[kMaxArguments + 1];
    DISPID names[kMaxArguments + 1]; // the named slots' identifiers
    int origin[kMaxArguments + 1];   // the script argument of each slot, -1 for the assigned
    // The values that arguments passed by reference point to (by script order), the variable
    // slot each one goes back to (kNoReference for an argument passed by value), and, for a
    // server without type information, the value as it went out: it goes back only if changed.
    VARIANT referenced[kMaxArguments];
    VARIANT sent[kMaxArguments];
    uint16_t target[kMaxArguments];
    bool onlyIfChanged[kMaxArguments];
    int used = 0;
    ArgumentList() {
        for (VARIANT& v : slots) emptyVariant(&v);
        for (VARIANT& v : referenced) emptyVariant(&v);
        for (VARIANT& v : sent) emptyVariant(&v);
        for (uint16_t& t : target) t = kNoReference;
        for (bool& c : onlyIfChanged) c = false;
        for (int& o : origin) o = -1;
    }
    ~ArgumentList() {
        const ComApi* api = comApi();
        for (int i = 0; api && i < used; ++i) api->VariantClear(&slots[i]);
        for (VARIANT& v : referenced) api->VariantClear(&v);
        for (VARIANT& v : sent) api->VariantClear(&v);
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

// Puts script argument `index` into `slot`: by reference when the member declares the
// parameter at `position` so (or, with no type information at all, whenever the argument is a
// script variable), by value otherwise; an argument left out is the member's default.
bool placeArgument(BDS* bds, ArgumentList* list, const ParameterShape& shape, int position,
                   const Value* args, int index, VARIANT* slot) {
    const Value& argument = args[index];
    const bool variable = variableNameOf(bds, argument) != nullptr;
    VARTYPE type = VT_EMPTY;
    if (variable && shape.described && position >= 0 && position < kMaxArguments)
        type = shape.byReference[position];
    else if (variable && !shape.described)
        type = VT_VARIANT;
    if (type != VT_EMPTY) {
        if (!referenceArgument(bds, argument, type, &list->referenced[index], slot)) return false;
        list->target[index] = argument.varIndex;
        if (!shape.described) {
            list->onlyIfChanged[index] = true;
            if (FAILED(comApi()->VariantCopy(&list->sent[index], &list->referenced[index])))
                return reportFailure(bds, E_OUTOFMEMORY, "BuildParams");
        }
        return true;
    }
    if (argument.flags & core::kValueFlags) return valueToVariant(bds, &argument, slot);
    slot->vt = VT_ERROR;
    slot->scode = DISP_E_PARAMNOTFOUND;
    return true;
}

// Stores the values the server left in the arguments passed by reference into their variables.
bool storeReferences(BDS* bds, ArgumentList* list, int argc) {
    for (int i = 0; i < argc; ++i) {
        if (list->target[i] == ArgumentList::kNoReference) continue;
        if (list->onlyIfChanged[i] && sameVariant(list->sent[i], list->referenced[i])) continue;
        Value changed = core::emptyValue();
        const bool ok = variantToValue(bds, &list->referenced[i], &changed) &&
                        core::varAssign(bds, list->target[i], &changed);
        core::valueRelease(bds, &changed);
        if (!ok) return false;
    }
    return true;
}

// The name of the default member (DISPID_VALUE) from the object's type information, which
// named arguments of a default-member call need; null when there is none.
BSTR defaultMemberName(IDispatch* dispatch) {
    UINT count = 0;
    ComRef<ITypeInfo> info;
    BSTR name = nullptr;
    UINT found = 0;
    if (SUCCEEDED(dispatch->GetTypeInfoCount(&count)) && count > 0 &&
        SUCCEEDED(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out())) && info.p &&
        SUCCEEDED(info.p->GetNames(DISPID_VALUE, &name, 1, &found)) && found == 1)
        return name;
    return nullptr;
}

// Converts `text` to a new BSTR in `*out` (freed by the caller); false with 3820 set.
bool wideName(BDS* bds, const char* text, BSTR* out) {
    const int length = os::multiByteToWide(bds->codePage, text, -1, nullptr, 0);
    if (length <= 0) return setError(bds, kErrNotUnicode), false;
    *out = comApi()->SysAllocStringLen(nullptr, static_cast<UINT>(length - 1));
    if (!*out) return setError(bds, 1513), false;
    os::multiByteToWide(bds->codePage, text, -1, reinterpret_cast<char16_t*>(*out), length);
    return true;
}

// The identifiers of the member and of its named arguments: ids[0] the member, ids[1 + j] the
// j-th named argument. An unknown name is reported with the name in the detail.
bool memberIdentifiers(BDS* bds, IDispatch* dispatch, const core::MemberCall& call, int named,
                       DISPID* ids) {
    const ComApi* api = comApi();
    const int first = call.argc - named; // the first named argument
    if (!*call.name && named == 0) {
        ids[0] = DISPID_VALUE;
        return true;
    }
    BSTR names[kMaxArguments + 1] = {};
    bool ok = true;
    if (*call.name) ok = wideName(bds, call.name, &names[0]);
    else if (!(names[0] = defaultMemberName(dispatch))) {
        // Without a name for the default member its arguments cannot be named.
        reportFailure(bds, DISP_E_UNKNOWNNAME, "GetIDsOfNames");
        char detail[300];
        std::snprintf(detail, sizeof detail, "Named argument: %s", call.argNames[first]);
        core::appendErrorDetail(bds, detail);
        ok = false;
    }
    for (int j = 0; ok && j < named; ++j) ok = wideName(bds, call.argNames[first + j], &names[1 + j]);
    if (ok) {
        for (int j = 0; j <= named; ++j) ids[j] = DISPID_UNKNOWN;
        const HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, static_cast<UINT>(1 + named),
                                                   LOCALE_USER_DEFAULT, ids);
        if (FAILED(hr)) {
            reportFailure(bds, hr, "GetIDsOfNames");
            int unknown = 0; // the member, unless it was found and an argument was not
            for (int j = 1; ids[0] != DISPID_UNKNOWN && j <= named && !unknown; ++j)
                if (ids[j] == DISPID_UNKNOWN) unknown = j;
            if (unknown) {
                char detail[300];
                std::snprintf(detail, sizeof detail, "Named argument: %s",
                              call.argNames[first + unknown - 1]);
                core::appendErrorDetail(bds, detail);
            } else {
                core::appendErrorDetail(bds, *call.name ? call.name : "(default member)");
            }
            ok = false;
        }
    }
    for (BSTR& n : names) api->SysFreeString(n);
    if (ok && !*call.name) ids[0] = DISPID_VALUE;
    return ok;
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

bool invokeMember(BDS* bds, const Value* object, const core::MemberCall& call, Value* result) {
    const ComApi* api = comReady(bds);
    if (!api) return false;
    const int argc = call.argc;
    if (argc > kMaxArguments) return setError(bds, 3247), false;
    ComRef<IDispatch> dispatch(dispatchOf(bds, object));
    if (!dispatch.p) return false;

    // The member's identifier and those of its named arguments (the last `named` ones).
    int named = 0;
    for (int i = 0; call.argNames && i < argc; ++i) named += call.argNames[i] != nullptr;
    const int positional = argc - named;
    DISPID ids[kMaxArguments + 1];
    if (!memberIdentifiers(bds, dispatch.p, call, named, ids)) return false;
    const DISPID dispid = ids[0];

    // The assigned value first, as the named property-put argument; then the named arguments
    // and the positional ones, each group last first.
    ArgumentList list;
    const Value* assigned = call.assigned;
    const int offset = assigned ? 1 : 0;
    if (assigned) {
        list.names[0] = DISPID_PROPERTYPUT;
        if (!valueToVariant(bds, assigned, &list.slots[0])) {
            if (!failed(bds)) reportFailure(bds, E_INVALIDARG, "BuildParams");
            return false;
        }
        list.used = 1;
    }
    ParameterShape shape;
    if (!assigned) readParameterShape(dispatch.p, dispid, &shape);
    else shape.described = true; // an assignment passes its arguments by value
    for (int i = 0; i < argc; ++i) {
        const bool isNamed = i >= positional;
        const int slot = isNamed ? offset + (argc - 1 - i) : offset + named + (positional - 1 - i);
        const int position = isNamed ? static_cast<int>(ids[1 + i - positional]) : i;
        if (isNamed) list.names[slot] = ids[1 + i - positional];
        list.origin[slot] = i;
        list.used = offset + argc;
        if (!placeArgument(bds, &list, shape, position, call.args, i, &list.slots[slot])) {
            if (!failed(bds)) reportFailure(bds, E_INVALIDARG, "BuildParams");
            return false;
        }
    }
    list.used = offset + argc;
    DISPPARAMS params{list.slots, offset + named ? list.names : nullptr,
                      static_cast<UINT>(offset + argc), static_cast<UINT>(offset + named)};
    const WORD flags = assigned ? putFlagsFor(dispatch.p, dispid, assigned)
                                : static_cast<WORD>(DISPATCH_METHOD | DISPATCH_PROPERTYGET);

    VariantHolder value;
    EXCEPINFO exception{};
    UINT badArgument = 0;
    const HRESULT hr = dispatch.p->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &params,
                                          assigned ? nullptr : &value.v, &exception, &badArgument);
    const bool ok = SUCCEEDED(hr);
    if (!ok)
        callFailed(bds, hr, &exception, badArgument, offset + argc, list.origin, call.args,
                   assigned != nullptr);
    api->SysFreeString(exception.bstrSource);
    api->SysFreeString(exception.bstrDescription);
    api->SysFreeString(exception.bstrHelpFile);
    if (!ok) return false;
    if (!storeReferences(bds, &list, argc)) return false;
    return assigned || variantToValue(bds, &value.v, result);
}

} // namespace kex::automation
