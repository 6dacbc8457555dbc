// kexcore/extenders/call_protocol.cpp - call contexts, argument records with text addresses,
// the result callback and the host function calls.
#include "call_protocol.h"

#include <windows.h>

#include <cstring>

#include "core/arrays.h"
#include "core/error_detail.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "frame/module.h"

namespace kex::extenders {

namespace {

constexpr uint16_t kErrExtenderCall = 3210;
constexpr uint16_t kErrMinor = 1213;
constexpr uint16_t kErrModerate = 2214;
constexpr uint16_t kErrSevere = 3215;
constexpr uint16_t kErrCancel = 9999;
constexpr uint16_t kErrStop = 9012;
constexpr uint16_t kErrArray = 1643;
constexpr uint16_t kErrUndefinedExtenderError = 866;
constexpr uint32_t kWideInInteger = 0x1000;

void* exportAddress(const char* name) {
    HMODULE module = static_cast<HMODULE>(frame::libraryModule());
    return module ? reinterpret_cast<void*>(GetProcAddress(module, name)) : nullptr;
}

std::size_t wideLength(const char16_t* text) {
    std::size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

// The number before the first ':' of an extender's error text (at most 10 characters), or 999.
uint16_t leadingErrorNumber(const char* text) {
    const char* colon = std::strchr(text, ':');
    if (!colon || colon == text || colon - text > 10)
        return 999;
    long number = 0;
    for (const char* p = text; p < colon; ++p) {
        if (*p < '0' || *p > '9')
            return 999;
        number = number * 10 + (*p - '0');
    }
    return number > 0 && number <= 65535 ? static_cast<uint16_t>(number) : 999;
}

} // namespace

void makeArgumentViews(BDS* bds, const core::Value* slots, int argc, core::Value* views) {
    // The callee sees texts by address, not by heap offset.
    for (int n = 1; n <= argc && n <= 16; ++n) {
        views[n - 1] = slots[n];
        if (slots[n].flags & KEX_VF_STRING)
            views[n - 1].str = static_cast<uint32_t>(
                reinterpret_cast<uintptr_t>(core::heapText(bds, slots[n].str)));
        if (slots[n].flags & KEX_VF_WIDE)
            views[n - 1].wstr = static_cast<uint32_t>(
                reinterpret_cast<uintptr_t>(core::heapWide(bds, slots[n].wstr)));
    }
}

// The export addresses that every context carries, looked up once per process: the library's
// own exports do not move while it is loaded.
struct ServiceAddresses {
    void* dllServices = exportAddress("DLLServices");
    void* varHandler = exportAddress("DllVarHandler");
    void* arrHandler = exportAddress("DllArrHandler");
    void* arrayServices = exportAddress("DllArrayServices");
    void* storeErrorInfo = exportAddress("DllStoreErrorInfo");
    void* binaryServices = exportAddress("DllBinaryServices");
    void* varHandlerW = exportAddress("DllVarHandlerW");
    void* stringsToAnsi = exportAddress("DllArrayStringsToAnsi");
    void* stringsToUnicode = exportAddress("DllArrayStringsToUnicode");
    void* swapElements = exportAddress("DllArraySwapElements");
};

void makeContext(BDS* bds, core::Value* result, CallContext* context) {
    static const ServiceAddresses services;
    std::memset(context, 0, sizeof *context);
    context->instance = bds;
    context->result = result;
    context->version = 1010;
    context->size = sizeof(CallContext);
    context->dllServices = services.dllServices;
    context->instanceHandle = bds->instanceHandle;
    context->ownerWindow = bds->ownerWindow;
    context->varHandler = services.varHandler;
    context->arrHandler = services.arrHandler;
    context->arrayServices = services.arrayServices;
    context->storeErrorInfo = services.storeErrorInfo;
    context->binaryServices = services.binaryServices;
    context->varHandlerW = services.varHandlerW;
    context->stringsToAnsi = services.stringsToAnsi;
    context->stringsToUnicode = services.stringsToUnicode;
    context->swapElements = services.swapElements;
}

namespace {

long deliverResult(long code, void* contextPointer, KexValue* value) {
    auto* context = static_cast<CallContext*>(contextPointer);
    if (!context || !context->instance || !context->result || !value)
        return -4;
    BDS* bds = context->instance;
    core::Value* out = context->result;
    if ((value->flags & KEX_VF_VARIANT) && (value->flags & KEX_VF_OBJECT))
        return -4;

    if (code < 0) {
        const char* text = (value->flags & KEX_VF_STRING) && value->str
                               ? reinterpret_cast<const char*>(static_cast<uintptr_t>(value->str))
                               : nullptr;
        char fallback[256];
        if (!text && os::loadMessage(bds, kErrUndefinedExtenderError, fallback, sizeof fallback))
            text = fallback;
        if (text) {
            std::strncpy(bds->err.extraText, text, sizeof bds->err.extraText - 1);
            bds->err.extraText[sizeof bds->err.extraText - 1] = '\0';
        }
        return code;
    }

    core::valueRelease(bds, out);
    std::memset(out, 0, sizeof *out);
    out->varIndex = out->frame = KEX_NO_VARIABLE;
    const uint32_t flags = value->flags;
    bool ok = true;
    if (flags & KEX_VF_VARIANT) {
        ok = os::variantCopy(out->variant, value->variant);
        if (ok)
            out->flags = KEX_VF_VARIANT;
    } else if (flags & KEX_VF_ARRAY) {
        out->flags = KEX_VF_ARRAY; // the reference is taken over as it is
        out->str = value->str;
    } else if (flags & KEX_VF_WIDE) {
        auto* text = reinterpret_cast<const char16_t*>(static_cast<uintptr_t>(value->wstr));
        ok = text && core::valueInitWide(bds, out, text, static_cast<int>(wideLength(text)));
    } else if (flags & KEX_VF_FLOAT) {
        core::valueInitFloat(out, value->fval);
    } else if (flags & KEX_VF_INT) {
        core::valueInitInt(out, value->ival);
    } else if (flags & KEX_VF_STRING) {
        auto* text = reinterpret_cast<const char*>(static_cast<uintptr_t>(value->str));
        ok = text && core::valueInitString(bds, out, text);
    } else if (flags & kWideInInteger) {
        auto* text = reinterpret_cast<const char16_t*>(
            static_cast<uintptr_t>(static_cast<uint32_t>(value->ival)));
        ok = text && core::valueInitWide(bds, out, text, static_cast<int>(wideLength(text)));
    } else {
        return -4;
    }
    if (!ok) {
        bds->err.code = 0; // heap exhaustion is reported as -4 to the caller
        return -4;
    }
    return code;
}

} // namespace

long KEX_CALL resultCallback(long code, long, void* context, KexValue* value) {
    try {
        return deliverResult(code, context, value);
    } catch (...) {
        return -4; // nothing may unwind into the extender
    }
}

void mapNegativeResult(BDS* bds, long answer) {
    uint16_t code;
    switch (answer) {
    case -1:
        code = kErrMinor;
        break;
    case -2:
        code = kErrModerate;
        break;
    case -3:
        code = kErrSevere;
        break;
    case -4:
        if (!failed(bds))
            setError(bds, kErrExtenderCall);
        return;
    case -5:
        code = kErrCancel;
        break;
    case -6:
        code = kErrStop;
        break;
    case -7:
        code = kErrArray;
        break;
    default:
        code = kErrSevere;
        break;
    }
    // LastError() gives the number that the error text starts with ("123: ..."), else 999.
    bds->err.secondary = code == kErrMinor || code == kErrModerate || code == kErrSevere
                             ? leadingErrorNumber(bds->err.extraText)
                             : kErrExtenderCall;
    setError(bds, code);
    if (bds->err.extraText[0])
        core::appendErrorDetail(bds, bds->err.extraText);
}

bool callHostFunction(BDS* bds, int32_t id, int argc, core::Value* result, core::Value* slots) {
    auto callback = reinterpret_cast<KexHostCallback>(bds->hostCallback);
    if (!callback) {
        setError(bds, 3046);
        return false;
    }
    core::Value args[17];
    makeArgumentViews(bds, slots, argc, args);
    CallContext context;
    makeContext(bds, result, &context);
    bds->err.extraText[0] = '\0';
    uint32_t word = 0;
    long answer =
        callback(static_cast<HWND>(bds->mainWindow), static_cast<HINSTANCE>(bds->hostModule),
                 KEX_CALL_MAGIC, id, resultCallback, &context, &word, args, argc, nullptr);
    if (answer >= 0)
        return !failed(bds);
    mapNegativeResult(bds, answer);
    return false;
}

} // namespace kex::extenders
