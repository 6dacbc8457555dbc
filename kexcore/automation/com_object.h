// kexcore/automation/com_object.h - the IUnknown (and IDispatch type-information) part shared by
// the library's own COM objects: constants, event sinks and array enumerators. Private to
// kexcore/automation.
#pragma once

#include <windows.h>

#include <oaidl.h>

namespace kex::automation {

// Derived implements Interface and `bool answers(REFIID) const`, the interfaces it gives out
// besides IUnknown. The count starts at 1 for the creator; the last Release deletes the object.
template <class Derived, class Interface>
class ComObject : public Interface {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || static_cast<const Derived*>(this)->answers(iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const LONG left = InterlockedDecrement(&references_);
        if (left == 0) delete static_cast<Derived*>(this);
        return static_cast<ULONG>(left);
    }

private:
    LONG references_ = 1;
};

// An IDispatch of the library's own that offers no type information.
template <class Derived>
class DispatchObject : public ComObject<Derived, IDispatch> {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo** out) override {
        if (out) *out = nullptr;
        return E_NOTIMPL;
    }
};

} // namespace kex::automation
