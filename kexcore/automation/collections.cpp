// kexcore/automation/collections.cpp - enumerators of collections (the object's own, or one
// over the elements of a script array), their items, and ForEach over them.
#include "collections.h"

#include <cstring>
#include <new>
#include <vector>

#include "com_api.h"
#include "com_object.h"
#include "com_errors.h"
#include "core/arrays.h"
#include "core/variables.h"
#include "frame/statements.h"
#include "invoke.h"
#include "objects.h"
#include "variant_convert.h"

namespace kex::automation {

namespace {

// Set when the enumerator returned by an object does not answer to IEnumVARIANT.
constexpr uint16_t kErrNotCollection = 1269; // Ole: Not a collection

// An enumerator over copies of a script array's elements, in the order of the array.
class ArrayEnumerator final : public ComObject<ArrayEnumerator, IEnumVARIANT> {
public:
    // Takes over the variants, which the destructor clears.
    explicit ArrayEnumerator(std::vector<VARIANT>&& items) : items_(std::move(items)) {}

    bool answers(REFIID iid) const { return IsEqualIID(iid, IID_IEnumVARIANT); }

    // Hands out copies, so Reset can replay the same items. Each slot is emptied before
    // VariantCopy, which clears its destination first. Example: with 3 items and next_ at 2,
    // Next(2) gives 1 and returns S_FALSE.
    HRESULT STDMETHODCALLTYPE Next(ULONG wanted, VARIANT* out, ULONG* fetched) override {
        const ComApi* api = comApi();
        ULONG given = 0;
        while (given < wanted && next_ < items_.size()) {
            // The caller's slot may hold anything, so it is zeroed before VariantCopy clears it.
            emptyVariant(&out[given]);
            // A failed copy stops the loop, and the shortfall shows in *fetched and in S_FALSE.
            if (FAILED(api->VariantCopy(&out[given], &items_[next_]))) break;
            ++given;
            ++next_;
        }
        if (fetched) *fetched = given;
        return given == wanted ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Skip(ULONG count) override {
        // Clamps at the end. Example: with 5 items and next_ at 3, Skip(4) sets next_ to 5 and
        // returns S_FALSE; Skip(1) gives 4 and S_OK.
        next_ = next_ + count < items_.size() ? next_ + count : items_.size();
        return next_ < items_.size() ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IEnumVARIANT** out) override {
        // Cloning is not supported, and the out pointer is cleared so the caller never reads
        // garbage.
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }

private:
    friend ComObject<ArrayEnumerator, IEnumVARIANT>;
    // The destructor is private, and ComObject is its friend, so deletion goes only through
    // ComObject.
    ~ArrayEnumerator() {
        const ComApi* api = comApi();
        for (VARIANT& v : items_) api->VariantClear(&v);
    }
    std::vector<VARIANT> items_;
    std::size_t next_ = 0;
};

// Takes a snapshot of the elements: later changes to the array are not seen by the enumerator.
bool arrayEnumerator(BDS* bds, const Value* array, Value* out) {
    core::ArrayHeader* a = core::arrayChecked(bds, array);
    if (!a) return false;
    std::vector<VARIANT> items;
    core::ArrayElement* elements = core::arrayElements(a);
    // An array with no dimensions gives an enumerator with no items.
    for (uint32_t k = 0; a->dimCount && k < a->count; ++k) {
        VARIANT item;
        Value element = core::emptyValue();
        // Each element is read byte by byte as a value record and marked with kVariantView before
        // conversion.
        std::memcpy(&element, &elements[k], sizeof elements[k]);
        element.flags |= core::kVariantView;
        if (!valueToVariant(bds, &element, &item)) {
            // Variants already made are cleared when a later element fails.
            for (VARIANT& v : items) comApi()->VariantClear(&v);
            return false;
        }
        items.push_back(item);
    }
    ArrayEnumerator* enumerator = new (std::nothrow) ArrayEnumerator(std::move(items));
    if (!enumerator) return setError(bds, 1513), false;
    const bool ok = objectValue(bds, enumerator, out);
    // The enumerator's own reference is dropped whether or not objectValue succeeded.
    enumerator->Release();
    return ok;
}

// Replaces the collection in the holder variable with its enumerator. Both temporaries are
// released on every path.
bool forEachBegin(BDS* bds, uint16_t holder) {
    Value collection = core::emptyValue(), enumerator = core::emptyValue();
    bool ok = core::varRead(bds, holder, &collection) &&
              enumeratorOf(bds, &collection, &enumerator) &&
              core::varAssign(bds, holder, &enumerator);
    core::valueRelease(bds, &collection);
    core::valueRelease(bds, &enumerator);
    return ok;
}

int forEachNext(BDS* bds, uint16_t holder, Value* item) {
    Value enumerator = core::emptyValue();
    // Reads the enumerator with kShareVariant, and returns enumeratorNext's 1, 0 or -1 unchanged.
    if (!core::varRead(bds, holder, &enumerator, core::kShareVariant)) return -1;
    const int got = enumeratorNext(bds, &enumerator, item);
    core::valueRelease(bds, &enumerator);
    return got;
}

} // namespace

bool enumeratorOf(BDS* bds, const Value* collection, Value* out) {
    const ComApi* api = comReady(bds);
    if (!api) return false;
    // Arrays need no IDispatch; objects are asked for their DISPID_NEWENUM member.
    if (collection->flags & KEX_VF_ARRAY) return arrayEnumerator(bds, collection, out);
    ComRef<IDispatch> dispatch(dispatchOf(bds, collection));
    if (!dispatch.p) return false;
    VariantHolder result;
    if (!invokeDispid(bds, dispatch.p, DISPID_NEWENUM, &result.v, "GetEnumerator")) return false;
    IUnknown* unknown =
        result.v.vt == VT_UNKNOWN || result.v.vt == VT_DISPATCH ? result.v.punkVal : nullptr;
    ComRef<IEnumVARIANT> items;
    if (!unknown ||
        FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(items.out()))))
        return setError(bds, kErrNotCollection), false;
    return objectValue(bds, items.p, out);
}

int enumeratorNext(BDS* bds, const Value* enumerator, Value* item) {
    const ComApi* api = comReady(bds);
    if (!api) return -1;
    IUnknown* unknown = unknownOf(bds, enumerator);
    if (!unknown) return -1;
    ComRef<IEnumVARIANT> items;
    if (FAILED(unknown->QueryInterface(IID_IEnumVARIANT, reinterpret_cast<void**>(items.out()))))
        return setError(bds, kErrNotCollection), -1;
    VariantHolder next;
    ULONG fetched = 0;
    const HRESULT hr = items.p->Next(1, &next.v, &fetched);
    if (FAILED(hr)) return reportFailure(bds, hr, "IEnumVARIANT::Next"), -1;
    // S_FALSE, or a count other than 1, means no item is left.
    if (hr != S_OK || fetched != 1) return 0;
    return variantToValue(bds, &next.v, item) ? 1 : -1;
}

void installForEach() {
    frame::ForEachEnumerator hooks;
    hooks.begin = forEachBegin;
    hooks.next = forEachNext;
    // ForEach needs no end hook.
    hooks.end = nullptr; // the holder variable, dropped with the frame, releases the enumerator
    frame::setForEachEnumerator(hooks);
}

} // namespace kex::automation
