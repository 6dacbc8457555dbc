// kexcore/automation/constants.cpp - gathers the constants of a type library into an object
// of the bridge's own (a late-bound dispatch interface over name and value pairs), and turns
// such an object into an array.
#include "constants.h"

#include <cwchar>
#include <new>
#include <string>
#include <vector>

#include "com_api.h"
#include "com_object.h"
#include "com_errors.h"
#include "core/arrays.h"
#include "objects.h"
#include "variant_convert.h"

namespace kex::automation {

namespace {


// {5E0F7A31-9C42-4D1B-8B67-2A9C3F1D7E01}: asked of an object to find a constants object.
const IID kConstantsIid = {
    0x5e0f7a31, 0x9c42, 0x4d1b, {0x8b, 0x67, 0x2a, 0x9c, 0x3f, 0x1d, 0x7e, 0x01}};

// Each value is owned by its Constants object and cleared only by its destructor.
struct Constant {
    std::wstring name;
    VARIANT value;
};

// The constants as properties: member identifiers count from 1 in the order of the library.
class Constants final : public DispatchObject<Constants> {
public:
    // The private identifier lets constantsToArray tell a Constants object apart from any other
    // dispatch object.
    bool answers(REFIID iid) const {
        return IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, kConstantsIid);
    }

    // Names are matched case-insensitively in library order, so with duplicate names the first one
    // wins; a name at index k gets identifier k + 1.
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID,
                                            DISPID* ids) override {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            for (std::size_t k = 0; k < items.size() && ids[i] == DISPID_UNKNOWN; ++k)
                if (_wcsicmp(items[k].name.c_str(), names[i]) == 0)
                    ids[i] = static_cast<DISPID>(k + 1);
            // An unmatched name makes the whole call fail, but the other names are still resolved.
            if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params,
                                     VARIANT* result, EXCEPINFO*, UINT*) override {
        // With three constants only identifiers 1, 2 and 3 pass; 0, negatives and 4 are rejected.
        if (id < 1 || static_cast<std::size_t>(id) > items.size()) return DISP_E_MEMBERNOTFOUND;
        // Any call without the property-get flag, such as a put or a method call, is refused.
        if (!(flags & DISPATCH_PROPERTYGET)) return DISP_E_MEMBERNOTFOUND; // read-only
        if (params && params->cArgs) return DISP_E_BADPARAMCOUNT;
        // A caller that wants no result gets success without a copy.
        if (!result) return S_OK;
        // The caller receives its own copy; the stored value stays with the object.
        return comApi()->VariantCopy(result, &items[static_cast<std::size_t>(id - 1)].value);
    }

    std::vector<Constant> items;

private:
    friend ComObject<Constants, IDispatch>;
    // The destructor is private, so the object is deleted only by the last Release in ComObject.
    ~Constants() {
        for (Constant& c : items) comApi()->VariantClear(&c.value);
    }
};

// Adds the constants of one type description (an enumeration or a module).
void collect(const ComApi* api, ITypeInfo* info, Constants* into) {
    TYPEATTR* attr = nullptr;
    // A type description without attributes adds nothing.
    if (FAILED(info->GetTypeAttr(&attr)) || !attr) return;
    const bool holdsConstants = attr->typekind == TKIND_ENUM || attr->typekind == TKIND_MODULE;
    // Variables of any other type kind are skipped, such as the members of a record.
    const WORD count = holdsConstants ? attr->cVars : 0;
    // The count is read first because the attributes are released before the loop.
    info->ReleaseTypeAttr(attr);
    for (WORD i = 0; i < count; ++i) {
        VARDESC* var = nullptr;
        if (FAILED(info->GetVarDesc(i, &var)) || !var) continue;
        BSTR name = nullptr;
        UINT names = 0;
        // Only true constants that carry a value and have exactly one name are kept.
        if (var->varkind == VAR_CONST && var->lpvarValue &&
            SUCCEEDED(info->GetNames(var->memid, &name, 1, &names)) && names == 1 && name) {
            Constant c{name, {}};
            // The value is made empty first, because VariantCopy clears its destination before
            // copying.
            emptyVariant(&c.value);
            // A constant whose value cannot be copied is left out.
            if (SUCCEEDED(api->VariantCopy(&c.value, var->lpvarValue))) into->items.push_back(c);
        }
        // The name is freed whether or not the constant was kept.
        api->SysFreeString(name);
        info->ReleaseVarDesc(var);
    }
}

} // namespace

bool constantsOf(BDS* bds, const core::Value* object, core::Value* out) {
    const ComApi* api = comReady(bds);
    if (!api) return false;
    ComRef<IDispatch> dispatch(dispatchOf(bds, object));
    if (!dispatch.p) return false;
    ComRef<ITypeInfo> info;
    HRESULT hr = dispatch.p->GetTypeInfo(0, LOCALE_USER_DEFAULT, info.out());
    // A success that yields no type information still reports a failure code, so the error always
    // has a message.
    if (FAILED(hr) || !info.p)
        return reportFailure(bds, FAILED(hr) ? hr : TYPE_E_ELEMENTNOTFOUND, "GetTypeInfo");
    ComRef<ITypeLib> library;
    UINT index = 0;
    hr = info.p->GetContainingTypeLib(library.out(), &index);
    if (FAILED(hr) || !library.p)
        return reportFailure(bds, FAILED(hr) ? hr : TYPE_E_ELEMENTNOTFOUND, "GetContainingTypeLib");
    Constants* constants = new (std::nothrow) Constants();
    // Message 1513 is the one that messageForFailure gives for an out-of-memory code.
    if (!constants) return setError(bds, 1513), false;
    const UINT count = library.p->GetTypeInfoCount();
    for (UINT i = 0; i < count; ++i) {
        ComRef<ITypeInfo> described;
        // Type descriptions that cannot be read are skipped, not treated as failures.
        if (SUCCEEDED(library.p->GetTypeInfo(i, described.out())) && described.p)
            collect(api, described.p, constants);
    }
    const bool ok = objectValue(bds, static_cast<IDispatch*>(constants), out);
    // The reference the object started with is given back on success and failure alike.
    constants->Release();
    return ok;
}

bool constantsToArray(BDS* bds, const core::Value* constants, core::Value* out) {
    IUnknown* unknown = unknownOf(bds, constants);
    if (!unknown) return false;
    ComRef<IDispatch> own;
    // Only a Constants object answers this identifier, which makes the static_cast below sound;
    // own keeps the object alive while it is read.
    if (FAILED(unknown->QueryInterface(kConstantsIid, reinterpret_cast<void**>(own.out()))))
        return setError(bds, kErrNotObject), false;
    const Constants* list = static_cast<const Constants*>(own.p);
    const int32_t rows = static_cast<int32_t>(list->items.size());
    *out = core::emptyValue();
    if (core::createMyArray(bds, out, rows, 2, 0, 0, 0, 0, rows ? 2 : 0) < 0) return false;
    // An object without constants yields an empty array and succeeds.
    if (rows == 0) return true;
    core::ArrayElement* elements = core::arrayElements(core::arrayOf(out));
    // The elements run row by row: row r keeps its name at r * 2 and its value at r * 2 + 1, so
    // row 2 uses elements 4 and 5.
    for (int32_t r = 0; r < rows; ++r) {
        const Constant& c = list->items[static_cast<std::size_t>(r)];
        VariantHolder name;
        name.v.bstrVal = newBstr(reinterpret_cast<const char16_t*>(c.name.c_str()));
        if (!name.v.bstrVal) {
            core::arrayRelease(bds, out);
            // Message 1491 is raised when the name string cannot be made.
            return setError(bds, 1491), false;
        }
        name.v.vt = VT_BSTR;
        core::Value cell[2] = {core::emptyValue(), core::emptyValue()};
        bool ok = variantToValue(bds, &name.v, &cell[0]) &&
                  variantToValue(bds, &c.value, &cell[1]) &&
                  core::arrayElementStore(bds, &elements[r * 2], &cell[0]) &&
                  core::arrayElementStore(bds, &elements[r * 2 + 1], &cell[1]);
        // The temporary cells are released whether or not they were stored.
        core::valueRelease(bds, &cell[0]);
        core::valueRelease(bds, &cell[1]);
        if (!ok) {
            // One failed row discards the whole array, so no partly filled array is returned.
            core::arrayRelease(bds, out);
            return false;
        }
    }
    return true;
}

} // namespace kex::automation
