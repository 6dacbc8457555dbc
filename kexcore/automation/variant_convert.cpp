// kexcore/automation/variant_convert.cpp - conversions between automation values and script
// values, typed values made from text, variant type names, and the core's variant hooks.
#include "variant_convert.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "builtins/datetime_string.h"
#include "com_api.h"
#include "com_errors.h"
#include "core/arrays.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/variant_bridge.h"
#include "objects.h"

namespace kex::automation {

namespace {

constexpr uint16_t kErrTypeMismatch = 1257;   // Ole: Type mismatch
constexpr uint16_t kErrMemory = 1491;         // Ole: Unable to allocate (or lock) memory
constexpr uint16_t kErrArrayCreate = 1677;    // Ole: Error creating SAFEARRAY
constexpr uint16_t kErrArrayAccess = 1676;    // Ole: Unable to access SAFEARRAY data
constexpr uint16_t kErrCurrencyText = 1648;   // Invalid currency format string
constexpr uint16_t kErrDecimalText = 1649;    // Invalid decimal format string
constexpr uint16_t kErrHeap = 3096;           // Out of memory for strings
constexpr uint16_t kErrNotUnicode = 3820;     // Variable could not be converted to Unicode
constexpr const char* kNoDate = "0000:00:00:00:00:00";

// ---- Text -------------------------------------------------------------------------------

// A heap string of `wide` (length units): single-byte in the run's code page or wide.
uint32_t heapTextOf(BDS* bds, const wchar_t* wide, int length, bool asWide) {
    const char16_t* units = reinterpret_cast<const char16_t*>(wide ? wide : L"");
    if (asWide) return core::heapNewWide(bds, units, length);
    if (length == 0) return core::heapNewString(bds, "", 0);
    const int needed = os::wideToMultiByte(bds->codePage, units, length, nullptr, 0);
    if (needed <= 0) return 0;
    std::string text(static_cast<std::size_t>(needed), '\0');
    os::wideToMultiByte(bds->codePage, units, length, text.data(), needed);
    return core::heapNewString(bds, text.data(), needed);
}

// True when `wide` survives the trip to the run's code page unchanged.
bool fitsCodePage(BDS* bds, const wchar_t* wide, int length) {
    bool plain = true;
    // Pure ASCII text survives in any code page, so it skips the conversion test.
    for (int i = 0; i < length && plain; ++i) plain = wide[i] < 0x80;
    if (plain || bds->codePage == CP_UTF8 || bds->codePage == CP_UTF7) return true;
    BOOL usedDefault = FALSE;
    // WC_NO_BEST_FIT_CHARS stops near-look-alike substitution, so any unit the code page lacks
    // shows up in `usedDefault`. Such text is kept wide.
    const int n = WideCharToMultiByte(bds->codePage, WC_NO_BEST_FIT_CHARS, wide, length, nullptr,
                                      0, nullptr, &usedDefault);
    return n > 0 && !usedDefault;
}

// A new BSTR of script text in the run's code page; null when it cannot be made.
BSTR bstrOfText(BDS* bds, const char* text) {
    // The length includes the terminator because the source length is -1, so the BSTR is given
    // `needed - 1` units.
    const int needed = os::multiByteToWide(bds->codePage, text, -1, nullptr, 0);
    if (needed <= 0) return nullptr;
    std::u16string wide(static_cast<std::size_t>(needed), u'\0');
    if (os::multiByteToWide(bds->codePage, text, -1, wide.data(), needed) <= 0) return nullptr;
    return newBstr(wide.data(), needed - 1);
}

bool heapFailed(BDS* bds) {
    // An error that is already pending is kept; 3096 is only set when nothing else has explained
    // the failure.
    if (!failed(bds)) setError(bds, kErrHeap);
    return false;
}

// A heap string of plain ASCII `text`, single-byte or wide; 0 with 3096 set.
uint32_t heapAsciiText(BDS* bds, const char* text, bool wide) {
    // A single-byte heap string, or each byte widened to one UTF-16 unit; this is only right for
    // ASCII, such as the digits and date text passed here.
    const uint32_t offset =
        wide ? core::heapNewWide(bds, std::u16string(text, text + std::strlen(text)).c_str())
             : core::heapNewString(bds, text);
    if (!offset) heapFailed(bds);
    return offset;
}

// ---- Dates ------------------------------------------------------------------------------

void dateText(const ComApi* api, DATE date, char* out) {
    // `out` must hold builtins::kDateTimeTextSize bytes. A date that cannot be converted to a
    // system time gives the all-zero kNoDate text instead of an error.
    SYSTEMTIME st;
    if (!api->VariantTimeToSystemTime(date, &st)) {
        std::strcpy(out, kNoDate);
        return;
    }
    std::snprintf(out, builtins::kDateTimeTextSize, "%04d:%02d:%02d:%02d:%02d:%02d", st.wYear,
                  st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
}

bool dateOfScriptText(const ComApi* api, const char* text, DATE* out) {
    builtins::DateTime dt;
    // Only text that the script date parser accepts is converted here. Fields are copied into the
    // SYSTEMTIME without a range check, so an out-of-range field makes the conversion fail.
    if (!builtins::parseDateTime(text, builtins::DateLevel::DateTime, true, &dt)) return false;
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(dt.year);
    st.wMonth = static_cast<WORD>(dt.month);
    st.wDay = static_cast<WORD>(dt.day);
    st.wHour = static_cast<WORD>(dt.hour);
    st.wMinute = static_cast<WORD>(dt.minute);
    st.wSecond = static_cast<WORD>(dt.second);
    return api->SystemTimeToVariantTime(&st, out) != 0;
}

// ---- Arrays -----------------------------------------------------------------------------

// Subscripts of element number `k` of a row-major script array with dimensions dims[0..n-1]
// turned into the offset of the same element in a safe array (first subscript fastest).
uint32_t safeOffsetOf(uint32_t k, const int32_t* dims, int n) {
    // Worked case with dims {2,3} and k=4. The first loop peels the last subscript first: 4%3=1,
    // then 1%2=1, so the subscripts are (1,1). The second loop builds s0 + s1*dims[0] = 1 + 1*2 =
    // 3, which is the offset in the first-fastest order.
    int32_t subscript[core::kMaxDims];
    for (int d = n - 1; d >= 0; --d) {
        subscript[d] = static_cast<int32_t>(k % static_cast<uint32_t>(dims[d]));
        k /= static_cast<uint32_t>(dims[d]);
    }
    uint32_t offset = 0;
    for (int d = n - 1; d >= 0; --d)
        offset = offset * static_cast<uint32_t>(dims[d]) + subscript[d];
    return offset;
}

// Element `data` of a safe array of element type `vt` as a borrowed variant.
bool borrowedElement(VARTYPE vt, void* data, VARIANT* out) {
    // The returned variant points into the array's own storage and owns nothing. variantToValue
    // copies through it, so the array keeps its data.
    emptyVariant(out);
    if (vt == VT_VARIANT) {
        out->vt = VT_VARIANT | VT_BYREF;
        out->pvarVal = static_cast<VARIANT*>(data);
        return true;
    }
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_UI1: case VT_UI2: case VT_UI4: case VT_INT:
    case VT_UINT: case VT_R4: case VT_R8: case VT_BOOL: case VT_DATE: case VT_CY: case VT_BSTR:
    case VT_DISPATCH: case VT_UNKNOWN: case VT_ERROR: case VT_DECIMAL: case VT_I8: case VT_UI8:
        out->vt = static_cast<VARTYPE>(vt | VT_BYREF);
        out->byref = data;
        return true;
    // Element types outside the list, such as records, get no view, and safeArrayToValue reports a
    // type mismatch.
    default:
        return false;
    }
}

bool safeArrayToValue(BDS* bds, const ComApi* api, SAFEARRAY* sa, Value* out) {
    const UINT dimCount = sa ? api->SafeArrayGetDim(sa) : 0;
    if (!sa || dimCount == 0 || dimCount > core::kMaxDims)
        return setError(bds, kErrTypeMismatch), false;
    // Dimensions beyond `dimCount` stay 0. If a bound cannot be read, the defaults low 0 and high
    // -1 make that dimension empty, and so does any high bound below the low bound.
    int32_t dims[core::kMaxDims] = {0, 0, 0, 0, 0};
    uint32_t total = 1;
    for (UINT d = 0; d < dimCount; ++d) {
        LONG low = 0, high = -1;
        api->SafeArrayGetLBound(sa, d + 1, &low);
        api->SafeArrayGetUBound(sa, d + 1, &high);
        dims[d] = high >= low ? high - low + 1 : 0;
        total *= static_cast<uint32_t>(dims[d]);
    }
    VARTYPE vt = VT_EMPTY;
    if (FAILED(api->SafeArrayGetVartype(sa, &vt))) return setError(bds, kErrTypeMismatch), false;
    *out = core::emptyValue();
    if (core::createMyArray(bds, out, dims[0], dims[1], dims[2], dims[3], dims[4], 0,
                            static_cast<int32_t>(dimCount)) < 0)
        return false;
    // An array with no elements is returned as an empty script array without locking the safe
    // array's data.
    if (total == 0) return true;
    void* data = nullptr;
    if (FAILED(api->SafeArrayAccessData(sa, &data))) {
        core::arrayRelease(bds, out);
        return setError(bds, kErrArrayAccess), false;
    }
    core::ArrayElement* elements = core::arrayElements(core::arrayOf(out));
    bool ok = true;
    // Elements are visited in script order, and each is read from its place in the safe array. The
    // loop stops at the first failure, and the partly filled array is released below.
    for (uint32_t k = 0; k < total && ok; ++k) {
        void* item = static_cast<uint8_t*>(data) +
                     safeOffsetOf(k, dims, static_cast<int>(dimCount)) * sa->cbElements;
        VARIANT borrowed;
        if (!borrowedElement(vt, item, &borrowed)) {
            ok = (setError(bds, kErrTypeMismatch), false);
            break;
        }
        Value element = core::emptyValue();
        ok = variantToValue(bds, &borrowed, &element);
        // A nested array inside an element cannot be stored in a script array element, so it fails
        // with 3647.
        if (ok && (element.flags & KEX_VF_ARRAY)) ok = (setError(bds, 3647), false);
        if (ok) ok = core::arrayElementStore(bds, &elements[k], &element);
        core::valueRelease(bds, &element);
    }
    api->SafeArrayUnaccessData(sa);
    if (!ok) core::arrayRelease(bds, out);
    return ok;
}

bool arrayToVariant(BDS* bds, const ComApi* api, const Value* value, VARIANT* out) {
    core::ArrayHeader* a = core::arrayChecked(bds, value);
    if (!a) return false;
    const int n = a->dimCount;
    SAFEARRAYBOUND bounds[core::kMaxDims];
    // Every dimension starts at 0, whatever the script's own indexing.
    for (int d = 0; d < n; ++d) {
        bounds[d].lLbound = 0;
        bounds[d].cElements = static_cast<ULONG>(a->dims[d]);
    }
    SAFEARRAYBOUND none{0, 0};
    SAFEARRAY* sa =
        api->SafeArrayCreate(VT_VARIANT, n ? static_cast<UINT>(n) : 1, n ? bounds : &none);
    if (!sa) return setError(bds, kErrArrayCreate), false;
    VARIANT* data = nullptr;
    // Data is only locked when there are elements to write; otherwise `data` stays null and the
    // loop below does nothing.
    if (n && a->count && FAILED(api->SafeArrayAccessData(sa, reinterpret_cast<void**>(&data)))) {
        api->SafeArrayDestroy(sa);
        return setError(bds, kErrArrayAccess), false;
    }
    bool ok = true;
    core::ArrayElement* elements = core::arrayElements(a);
    for (uint32_t k = 0; data && k < a->count && ok; ++k) {
        const core::ArrayElement& e = elements[k];
        if (!(e.flags & core::kValueFlags)) continue; // never assigned: stays empty
        Value element = core::emptyValue();
        std::memcpy(&element, &e, sizeof e);
        element.flags |= core::kVariantView; // borrowed: converting it releases nothing
        // Each element goes to its first-subscript-fastest position. On failure, destroying the
        // safe array frees the variants already written.
        ok = valueToVariant(bds, &element, &data[safeOffsetOf(k, a->dims, n)]);
    }
    if (data) api->SafeArrayUnaccessData(sa);
    if (!ok) {
        api->SafeArrayDestroy(sa);
        return false;
    }
    out->vt = VT_ARRAY | VT_VARIANT;
    out->parray = sa;
    return true;
}

// ---- Typed values from text -------------------------------------------------------------

bool startsWithNoCase(const char16_t* text, const char* prefix, std::size_t* length) {
    // Only the letters of `text` are folded to upper case, so `prefix` must be written in upper
    // case. The terminator of a short `text` never equals a prefix character, so comparison never
    // reads past it. `*length` is set only on a match.
    std::size_t i = 0;
    for (; prefix[i]; ++i) {
        char16_t c = text[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        if (c != static_cast<char16_t>(prefix[i])) return false;
    }
    *length = i;
    return true;
}

bool textToVariantString(BDS* bds, const char16_t* text, VARIANT* out) {
    BSTR b = newBstr(text);
    if (!b) return setError(bds, kErrMemory), false;
    out->vt = VT_BSTR;
    out->bstrVal = b;
    return true;
}

// The UTF-16 units are copied as raw bytes, two per unit, with no terminator: "AB" gives 4 bytes.
// Empty text still gets one zeroed byte.
bool textToBytes(BDS* bds, const ComApi* api, const char16_t* text, VARIANT* out) {
    std::size_t units = 0;
    while (text[units]) ++units;
    const ULONG bytes = units ? static_cast<ULONG>(units * 2) : 1;
    SAFEARRAYBOUND bound{bytes, 0};
    SAFEARRAY* sa = api->SafeArrayCreate(VT_UI1, 1, &bound);
    if (!sa) return setError(bds, kErrArrayCreate), false;
    void* data = nullptr;
    if (FAILED(api->SafeArrayAccessData(sa, &data))) {
        api->SafeArrayDestroy(sa);
        return setError(bds, kErrArrayAccess), false;
    }
    std::memset(data, 0, bytes);
    std::memcpy(data, text, units * 2);
    api->SafeArrayUnaccessData(sa);
    out->vt = VT_ARRAY | VT_UI1;
    out->parray = sa;
    return true;
}

// ---- Core hooks -------------------------------------------------------------------------

const VARIANT* variantOf(const Value* v) { return reinterpret_cast<const VARIANT*>(v->variant); }

bool hookToInteger(BDS* bds, Value* v, bool lenient) {
    (void)lenient;
    // An object's integer form is its handle number, which `ival` already holds, so only the flag
    // is added.
    if (v->flags & KEX_VF_OBJECT) {
        v->flags |= KEX_VF_INT;
        return true;
    }
    const ComApi* api = comApi();
    if (!api) return setError(bds, kErrTypeMismatch), false;
    VariantHolder converted;
    // The variant is converted with the user's locale and kept in place; only the cached integer
    // and its flag are added, and the temporary holder frees what the conversion made.
    if (FAILED(api->VariantChangeTypeEx(&converted.v, const_cast<VARIANT*>(variantOf(v)),
                                        LOCALE_USER_DEFAULT, 0, VT_I4)))
        return setError(bds, kErrTypeMismatch), false;
    v->ival = converted.v.lVal;
    v->flags |= KEX_VF_INT;
    return true;
}

bool hookToFloat(BDS* bds, Value* v) {
    const ComApi* api = comApi();
    // Objects have no floating-point form, unlike the integer hook.
    if (!api || (v->flags & KEX_VF_OBJECT)) return setError(bds, kErrTypeMismatch), false;
    VariantHolder converted;
    if (FAILED(api->VariantChangeTypeEx(&converted.v, const_cast<VARIANT*>(variantOf(v)),
                                        LOCALE_USER_DEFAULT, 0, VT_R8)))
        return setError(bds, kErrTypeMismatch), false;
    v->fval = converted.v.dblVal;
    v->flags |= KEX_VF_FLOAT;
    return true;
}

bool hookText(BDS* bds, Value* v, bool wide) {
    uint32_t offset;
    // An object's text is its handle number in decimal.
    if (v->flags & KEX_VF_OBJECT) {
        char number[16];
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(v->ival));
        offset = heapAsciiText(bds, number, wide);
        if (!offset) return false;
    } else {
        offset = variantText(bds, variantOf(v), wide);
        if (!offset) return false;
    }
    // The heap offset is cached beside the variant and the matching flag added; the variant itself
    // is kept.
    if (wide) {
        v->wstr = offset;
        v->flags |= KEX_VF_WIDE;
    } else {
        v->str = offset;
        v->flags |= KEX_VF_STRING;
    }
    return true;
}

bool hookToText(BDS* bds, Value* v) { return hookText(bds, v, false); }
bool hookToWide(BDS* bds, Value* v) { return hookText(bds, v, true); }

// Replaces the variant by the script value it converts to: a number, a string, an array (of a
// safe array), or an object's handle number.
bool hookToPlain(BDS* bds, Value* v) {
    // An object value becomes a plain integer holding its handle number; its reference is released
    // by valueRelease.
    if (v->flags & KEX_VF_OBJECT) {
        const int32_t handle = v->ival;
        core::valueRelease(bds, v);
        core::valueInitInt(v, handle);
        return true;
    }
    Value plain = core::emptyValue();
    if (!variantToValue(bds, variantOf(v), &plain)) return false;
    // A result that is still a variant, such as an object that came back, cannot be a plain value
    // and is refused.
    if (plain.flags & KEX_VF_VARIANT) {
        core::valueRelease(bds, &plain);
        return setError(bds, kErrTypeMismatch), false;
    }
    // The variable index and frame are saved across valueRelease and restored, so the plain value
    // still names the variable it was read from.
    const uint16_t index = v->varIndex, frame = v->frame;
    core::valueRelease(bds, v);
    *v = plain;
    v->varIndex = index;
    v->frame = frame;
    return true;
}

} // namespace

bool variantToValue(BDS* bds, const VARIANT* source, Value* out) {
    const ComApi* api = comApi();
    if (!api) return setError(bds, kErrTypeMismatch), false;
    VariantHolder direct;
    const VARIANT* v = source;
    // A by-reference variant is first copied into `direct`, which owns the copy and frees it on
    // return. A null by-reference variant reads as empty text.
    if (source->vt & VT_BYREF) {
        if (source->vt == (VT_BYREF | VT_VARIANT) && !source->pvarVal)
            return core::valueInitString(bds, out, "") || heapFailed(bds);
        if (FAILED(api->VariantCopyInd(&direct.v, const_cast<VARIANT*>(source))))
            return setError(bds, kErrTypeMismatch), false;
        v = &direct.v;
    }
    if (v->vt & VT_ARRAY) return safeArrayToValue(bds, api, v->parray, out);
    switch (v->vt) {
    case VT_EMPTY:
    case VT_NULL:
        return core::valueInitString(bds, out, "") || heapFailed(bds);
    case VT_I1: core::valueInitInt(out, v->cVal); return true;
    case VT_UI1: core::valueInitInt(out, v->bVal); return true;
    case VT_I2: core::valueInitInt(out, v->iVal); return true;
    case VT_UI2: core::valueInitInt(out, v->uiVal); return true;
    case VT_I4: case VT_INT: core::valueInitInt(out, v->lVal); return true;
    // Values above INT32_MAX come out negative: 4294967295 gives -1.
    case VT_UI4: case VT_UINT: core::valueInitInt(out, static_cast<int32_t>(v->ulVal)); return true;
    case VT_ERROR: core::valueInitInt(out, v->scode); return true;
    // A true boolean gives -1 and a false one gives 0.
    case VT_BOOL: core::valueInitInt(out, v->boolVal ? -1 : 0); return true;
    case VT_R4: core::valueInitFloat(out, v->fltVal); return true;
    case VT_R8: core::valueInitFloat(out, v->dblVal); return true;
    case VT_I8:
        // 64-bit values that fit in 32 bits stay integers; larger ones become floats, which can
        // round beyond 2^53.
        if (v->llVal >= INT32_MIN && v->llVal <= INT32_MAX)
            core::valueInitInt(out, static_cast<int32_t>(v->llVal));
        else core::valueInitFloat(out, static_cast<double>(v->llVal));
        return true;
    case VT_UI8:
        if (v->ullVal <= INT32_MAX) core::valueInitInt(out, static_cast<int32_t>(v->ullVal));
        else core::valueInitFloat(out, static_cast<double>(v->ullVal));
        return true;
    case VT_DISPATCH:
        return objectValue(bds, v->pdispVal, out);
    case VT_UNKNOWN:
        return objectValue(bds, v->punkVal, out);
    case VT_BSTR: {
        const int length = v->bstrVal ? static_cast<int>(api->SysStringLen(v->bstrVal)) : 0;
        // Text that the run's code page cannot hold unchanged is kept as a wide string.
        const bool wide = !fitsCodePage(bds, v->bstrVal, length);
        const uint32_t offset = heapTextOf(bds, v->bstrVal, length, wide);
        if (!offset) return heapFailed(bds);
        *out = core::emptyValue();
        if (wide) out->wstr = offset;
        else out->str = offset;
        out->flags = wide ? KEX_VF_WIDE : KEX_VF_STRING;
        return true;
    }
    default: {
        // Dates, currency, decimals and the rest travel as their text.
        const uint32_t offset = variantText(bds, v, false);
        if (!offset) return false;
        *out = core::emptyValue();
        out->str = offset;
        out->flags = KEX_VF_STRING;
        return true;
    }
    }
}

uint32_t variantText(BDS* bds, const VARIANT* v, bool wide) {
    const ComApi* api = comApi();
    if (!api) return setError(bds, kErrTypeMismatch), 0;
    const VARTYPE base = static_cast<VARTYPE>(v->vt & ~VT_BYREF);
    const bool byRef = (v->vt & VT_BYREF) != 0;
    auto plainText = [&](const char* text) { return heapAsciiText(bds, text, wide); };
    // Empty and null give empty text; a by-reference empty does not match this test, but falls to
    // the object case below.
    if (v->vt == VT_EMPTY || v->vt == VT_NULL) return plainText("");
    if (base == VT_DATE) {
        char text[builtins::kDateTimeTextSize];
        dateText(api, byRef ? *v->pdate : v->date, text);
        return plainText(text);
    }
    // An object's text is the handle number of a value made just for this and released at once, so
    // each call uses a new number. A bare VT_BYREF has no pointer to read and gives "0", the text
    // of the integer a null object makes.
    if (base == VT_DISPATCH || base == VT_UNKNOWN || v->vt == VT_BYREF) {
        Value object = core::emptyValue();
        if (!objectValue(bds, byRef ? (v->vt == VT_BYREF ? nullptr : *v->ppunkVal) : v->punkVal,
                         &object))
            return 0;
        char number[16];
        std::snprintf(number, sizeof number, "%ld", static_cast<long>(object.ival));
        core::valueRelease(bds, &object);
        return plainText(number);
    }
    VariantHolder text;
    HRESULT hr;
    // Currency goes through VarBstrFromCy. On failure the holder is marked empty first, so it
    // frees no string that was never made.
    if (base == VT_CY) {
        text.v.vt = VT_BSTR;
        hr = api->VarBstrFromCy(byRef ? *v->pcyVal : v->cyVal, LOCALE_USER_DEFAULT, 0,
                                &text.v.bstrVal);
        if (FAILED(hr)) {
            text.v.vt = VT_EMPTY;
            reportFailure(bds, hr, "CResultVar::VariantToString");
            return 0;
        }
    } else {
        hr = api->VariantChangeTypeEx(&text.v, const_cast<VARIANT*>(v), LOCALE_USER_DEFAULT, 0,
                                      VT_BSTR);
        if (FAILED(hr)) return setError(bds, kErrTypeMismatch), 0;
    }
    std::wstring result(text.v.bstrVal ? text.v.bstrVal : L"",
                        text.v.bstrVal ? api->SysStringLen(text.v.bstrVal) : 0);
    // Floating-point text with no '.', ',' or exponent gets ".0": 3 gives "3.0", while "1.5" and
    // "1E+20" are left as they are.
    if ((base == VT_R4 || base == VT_R8) && result.find(L'.') == std::wstring::npos &&
        result.find(L',') == std::wstring::npos && result.find(L'E') == std::wstring::npos)
        result += L".0";
    const uint32_t offset = heapTextOf(bds, result.c_str(), static_cast<int>(result.size()), wide);
    if (!offset) heapFailed(bds);
    return offset;
}

bool valueToVariant(BDS* bds, const Value* value, VARIANT* out) {
    const ComApi* api = comApi();
    if (!api) return setError(bds, kErrMemory), false;
    emptyVariant(out);
    const uint32_t f = value->flags;
    if (f & KEX_VF_VARIANT) {
        // An object value must still be open (unknownOf reports 1724 for a closed one) before its
        // variant is copied.
        if ((f & KEX_VF_OBJECT) && !unknownOf(bds, value)) return false;
        if (FAILED(api->VariantCopy(out, const_cast<VARIANT*>(variantOf(value)))))
            return setError(bds, kErrMemory), false;
        return true;
    }
    // The flags are tested in this order, so a value that carries both a variant and a cached
    // integer or text form goes as its variant, and one with a number and text goes as its number.
    if (f & KEX_VF_ARRAY) return arrayToVariant(bds, api, value, out);
    if (f & KEX_VF_INT) {
        out->vt = VT_I4;
        out->lVal = value->ival;
        return true;
    }
    if (f & KEX_VF_FLOAT) {
        out->vt = VT_R8;
        out->dblVal = value->fval;
        return true;
    }
    BSTR text = nullptr;
    if (f & KEX_VF_WIDE) text = newBstr(core::heapWide(bds, value->wstr));
    else if (f & KEX_VF_STRING) text = bstrOfText(bds, core::heapText(bds, value->str));
    else return true; // no value: an empty variant
    // Only narrow text needs the code page, so a failed narrow conversion reports 3820; a failed
    // wide one can only be memory.
    if (!text) return setError(bds, (f & KEX_VF_WIDE) ? kErrMemory : kErrNotUnicode), false;
    out->vt = VT_BSTR;
    out->bstrVal = text;
    return true;
}

bool textToTypedVariant(BDS* bds, const char16_t* text, VARTYPE vt, VARIANT* out) {
    const ComApi* api = comApi();
    if (!api) return setError(bds, kErrMemory), false;
    const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
    std::size_t prefix = 0;
    // The "#DECIMAL:" or "#CURRENCY:" marker is optional and case-blind: "#currency:12.5" parses
    // "12.5". Unmarked text that does not parse becomes a string; marked text that does not parse
    // is an error.
    if (base == VT_DECIMAL || base == VT_CY) {
        const bool marked =
            startsWithNoCase(text, base == VT_DECIMAL ? "#DECIMAL:" : "#CURRENCY:", &prefix);
        BSTR digits = newBstr(text + (marked ? prefix : 0));
        if (!digits) return setError(bds, kErrMemory), false;
        HRESULT hr = base == VT_DECIMAL
                         ? api->VarDecFromStr(digits, LOCALE_USER_DEFAULT, 0, &out->decVal)
                         : api->VarCyFromStr(digits, LOCALE_USER_DEFAULT, 0, &out->cyVal);
        api->SysFreeString(digits);
        if (SUCCEEDED(hr)) {
            out->vt = base; // set after decVal, which overlaps the type word
            return true;
        }
        emptyVariant(out);
        if (marked)
            return setError(bds, base == VT_DECIMAL ? kErrDecimalText : kErrCurrencyText), false;
        return textToVariantString(bds, text, out);
    }
    if (base == VT_DATE) {
        std::string narrow;
        // Non-ASCII units become '?', so such text fails the script date parser and goes on to the
        // locale parser, which gets the original text.
        for (const char16_t* p = text; *p; ++p) narrow += *p < 0x80 ? static_cast<char>(*p) : '?';
        DATE date;
        if (dateOfScriptText(api, narrow.c_str(), &date)) {
            out->vt = VT_DATE;
            out->date = date;
            return true;
        }
        BSTR whole = newBstr(text);
        if (!whole) return setError(bds, kErrMemory), false;
        const HRESULT hr = api->VarDateFromStr(whole, LOCALE_USER_DEFAULT, 0, &date);
        api->SysFreeString(whole);
        if (SUCCEEDED(hr)) {
            out->vt = VT_DATE;
            out->date = date;
            return true;
        }
        return textToVariantString(bds, text, out);
    }
    // "ARRAY" alone names no element type: it takes the bytes as an array of variants does.
    if (base == VT_ARRAY || base == (VT_ARRAY | VT_VARIANT) || base == (VT_ARRAY | VT_UI1))
        return textToBytes(bds, api, text, out);
    // Other types start as a string and are converted in place with the user's locale; a BSTR or
    // an empty type keeps the string as it is.
    if (!textToVariantString(bds, text, out)) return false;
    if (base == VT_BSTR || base == VT_EMPTY) return true;
    const HRESULT hr = api->VariantChangeTypeEx(out, out, LOCALE_USER_DEFAULT, 0, base);
    if (FAILED(hr)) {
        api->VariantClear(out);
        return setError(bds, kErrTypeMismatch), false;
    }
    return true;
}

// ---- Type names -------------------------------------------------------------------------

namespace {

struct TypeName {
    const char* name;
    int32_t type;
    int32_t category; // for the exported parse: 1 number, 2 text, 0 not offered
};

// `type` holds the variant type number for each name. Category 0 entries are accepted by
// variantTypeOfName, but variantTypeForExport refuses them.
const TypeName kAcceptedTypes[] = {
    {"ARRAY", 0x2000, 0}, {"BOOL", 11, 1}, {"BSTR", 8, 0},  {"CY", 6, 2},
    {"DATE", 7, 2},       {"DECIMAL", 14, 2}, {"DISPATCH", 9, 0}, {"I1", 16, 1},
    {"I2", 2, 1},         {"I4", 3, 1},   {"NULL", 1, 2},   {"R4", 4, 0},
    {"R8", 5, 0},         {"UI1", 17, 1}, {"UI2", 18, 1},   {"UI4", 19, 1},
};

const TypeName* acceptedType(const char* name) {
    if (!name) return nullptr;
    std::size_t length = std::strlen(name);
    // A leading "VT_" is dropped, ignoring case, before the name is matched, also without regard
    // to case: "vt_i4" and "I4" find the same entry.
    if (length >= 3 && _strnicmp(name, "VT_", 3) == 0) name += 3;
    for (const TypeName& t : kAcceptedTypes)
        if (_stricmp(t.name, name) == 0) return &t;
    return nullptr;
}

// Indexed by base type number; the null entry gives "<unknown>".
const char* const kBaseNames[] = {
    "VT_EMPTY", "VT_NULL", "VT_I2", "VT_I4", "VT_R4", "VT_R8", "VT_CY", "VT_DATE", "VT_BSTR",
    "VT_DISPATCH", "VT_ERROR", "VT_BOOL", "VT_VARIANT", "VT_UNKNOWN", "VT_DECIMAL", nullptr,
    "VT_I1", "VT_UI1", "VT_UI2", "VT_UI4", "VT_I8", "VT_UI8", "VT_INT", "VT_UINT", "VT_VOID",
    "VT_HRESULT", "VT_PTR", "VT_SAFEARRAY", "VT_CARRAY", "VT_USERDEFINED", "VT_LPSTR",
    "VT_LPWSTR"};
const char* const kObjectNames[] = {"VT_FILETIME", "VT_BLOB", "VT_STREAM", "VT_STORAGE",
                                    "VT_STREAMED_OBJECT", "VT_STORED_OBJECT", "VT_BLOB_OBJECT",
                                    "VT_CF", "VT_CLSID"};

const char* baseName(uint32_t base) {
    if (base < sizeof kBaseNames / sizeof *kBaseNames && kBaseNames[base]) return kBaseNames[base];
    if (base == 36) return "VT_RECORD";
    // Entries run from 64 to 72, one per name in kObjectNames.
    if (base >= 64 && base <= 72) return kObjectNames[base - 64];
    if (base == 0xFFF) return "VT_BSTR_BLOB";
    return "<unknown>";
}

const char* flagName(uint32_t flags) {
    // Only these exact flag combinations have names: 0x3000, for one, gives "<unknown>".
    switch (flags) {
    case 0x1000: return "VT_VECTOR";
    case 0x2000: return "VT_ARRAY";
    case 0x4000: return "VT_BYREF";
    case 0x6000: return "VT_BYREF|VT_ARRAY";
    case 0x8000: return "VT_RESERVED";
    default: return "<unknown>";
    }
}

void appendName(std::string* out, const char* name, bool bare) {
    if (!out->empty()) *out += '|';
    // A combined flag name has a prefix on each part.
    std::string part = name;
    // With `bare`, the "VT_" prefix is stripped from each piece of a combined name:
    // "VT_BYREF|VT_ARRAY" gives "BYREF|ARRAY".
    if (bare) {
        std::string stripped;
        std::size_t start = 0;
        while (start <= part.size()) {
            std::size_t bar = part.find('|', start);
            std::string piece =
                part.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            if (piece.compare(0, 3, "VT_") == 0) piece.erase(0, 3);
            if (!stripped.empty()) stripped += '|';
            stripped += piece;
            if (bar == std::string::npos) break;
            start = bar + 1;
        }
        part = stripped;
    }
    *out += part;
}

} // namespace

int32_t variantTypeOfName(const char* name) {
    const TypeName* t = acceptedType(name);
    return t ? t->type : -1;
}

int32_t variantTypeForExport(const char* name, int32_t* category) {
    const TypeName* t = acceptedType(name);
    if (!t || t->category == 0) {
        if (category) *category = 0;
        return -1;
    }
    if (category) *category = t->category;
    return t->type;
}

void variantTypeName(uint32_t vt, bool bare, char* out, std::size_t size) {
    std::string name;
    vt &= 0xFFFF;
    if (vt == 0) appendName(&name, "VT_EMPTY", bare);
    else if (vt == 0xFFFF) appendName(&name, "VT_ILLEGAL", bare);
    else if (vt == 0x4000) {
        appendName(&name, "VT_BYREF", bare);
        appendName(&name, "VT_DISPATCH", bare);
    } else {
        // Flag bits are named before the base type: 0x200C gives "VT_ARRAY|VT_VARIANT". snprintf
        // below cuts the text to fit `size`.
        if (vt & 0xF000) appendName(&name, flagName(vt & 0xF000), bare);
        if (vt & 0x0FFF) appendName(&name, baseName(vt & 0x0FFF), bare);
    }
    std::snprintf(out, size, "%s", name.c_str());
}

void installVariantHooks() {
    // The table is static, so the pointer handed to the core stays valid for the life of the
    // program. The hooks are given by position, so their order must follow the member order of
    // VariantHooks.
    static const core::VariantHooks hooks = {hookToInteger, hookToFloat, hookToText, hookToWide,
                                             hookToPlain};
    core::setVariantHooks(&hooks);
}

} // namespace kex::automation
