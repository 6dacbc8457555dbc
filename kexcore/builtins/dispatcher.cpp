// kexcore/builtins/dispatcher.cpp - argument conversion by type code, call width, dispatch by
// identifier to the family tables, forwarding, and the tidy-up of results and math errors.
#include "dispatcher.h"

#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/variant_bridge.h"
#include "extenders/call_protocol.h"
#include "registry.h"

namespace kex::builtins {

using core::Value;

namespace {

constexpr uint16_t kNotDefined = 3046;
constexpr uint16_t kNotInThisBuild = 3472;
constexpr uint16_t kNotANumber = 3057;
constexpr uint16_t kNotAString = 3056;
constexpr uint16_t kNotAFloat = 3340;
constexpr uint16_t kNotAnArray = 3650;
constexpr uint16_t kNotAVariant = 3732;
constexpr uint16_t kNotUnicode = 3820;
constexpr uint16_t kTooManyDefined = 3070;

Forwarders g_forwarders;
MathError g_pendingMath = MathError::None; // process-wide, like the math library's hook

// VARIANT type words that make a code-6 argument count as wide text.
constexpr uint16_t kVtBstr = 8;
constexpr uint16_t kVtByRef = 0x4000;

bool isWideArgument(const Value& v) {
    if (v.flags & KEX_VF_WIDE) return true;
    if (v.flags & KEX_VF_VARIANT) {
        uint16_t vt;
        std::memcpy(&vt, v.variant, sizeof vt);
        return vt == kVtBstr || vt == (kVtBstr | kVtByRef);
    }
    return false;
}

int typeCode(const KexKeywordRow& row, int argumentNumber) {
    int shift = (argumentNumber - 1) * 4;
    uint32_t word = row.argTypes[shift / 32];
    return static_cast<int>((word >> (shift % 32)) & 0xF);
}

// Sets `code` unless the conversion already set an error of its own (heap exhaustion...).
bool conversionFailed(BDS* bds, uint16_t code) {
    if (!failed(bds)) setError(bds, code);
    return false;
}

bool convertArgument(BDS* bds, Value* v, int code, bool wideCall, int argumentNumber) {
    const bool nt = os::isNtFamily();
    switch (code) {
    case 0x1:
        return core::toText(bds, v) || conversionFailed(bds, kNotAString);
    case 0x2:
        return core::toFloat(bds, v) || conversionFailed(bds, kNotAFloat);
    case 0x3:
        // An automation array becomes an array of the script through the bridge.
        if ((v->flags & KEX_VF_VARIANT) && !(v->flags & KEX_VF_OBJECT) &&
            !core::variantHooks().toPlain(bds, v))
            return conversionFailed(bds, kNotAnArray);
        return (v->flags & KEX_VF_ARRAY) || conversionFailed(bds, kNotAnArray);
    case 0x4:
        return (v->flags & KEX_VF_VARIANT) || conversionFailed(bds, kNotAVariant);
    case 0x5:
        return core::toWide(bds, v) || conversionFailed(bds, kNotUnicode);
    case 0x6:
    case 0x7:
    case 0x8: {
        bool wide = code == 0x6 ? wideCall : code == 0x7 ? nt : (wideCall && nt);
        if (wide) return core::toWide(bds, v) || conversionFailed(bds, kNotUnicode);
        return core::toText(bds, v) || conversionFailed(bds, kNotAString);
    }
    case 0xF:
        return true;
    default: // 0 and the unused codes 9..14: integer
        if (core::toInteger(bds, v, true)) return true;
        if (!failed(bds) && core::toFloat(bds, v) && core::toInteger(bds, v, true)) return true;
        if (failed(bds)) return false;
        core::raiseWithDetail(bds, kNotANumber, "Argument number %d could not be converted",
                              argumentNumber);
        return false;
    }
}

// A host function's arguments that its row declares as text are converted as a built-in's
// are: a number becomes the text that `:` makes of it (with the run's Decimals), and an array
// fails with 3056. Other type codes pass the value as it is, as hosts have always seen them.
bool convertHostTextArguments(BDS* bds, int32_t id, int argc, Value* slots) {
    const KexKeywordRow* row = core::rowForId(bds, id);
    if (!row) return true;
    for (int n = 1; n <= argc && n <= kMaxArguments; ++n) {
        const int code = typeCode(*row, n);
        const bool text = code == 0x1 || (code >= 0x5 && code <= 0x8);
        if (!text || slots[n].flags == 0) continue;
        if (!convertArgument(bds, &slots[n], code, false, n)) return false;
    }
    return true;
}

bool runBuiltin(BDS* bds, int32_t id, int argc, Value* result, Value* slots, bool wide) {
    Impl impl = implementationFor(id);
    if (!impl) {
        const KexKeywordRow* row = core::rowForId(bds, id);
        if (!row) {
            setError(bds, kNotDefined);
            return false;
        }
        // The library has an implementation for every function row (a unit test holds the
        // tables to it); only the native test build leaves out the families that reach Windows.
        core::raiseWithDetail(bds, kNotInThisBuild, "%s", row->name);
        return false;
    }
    Call call{bds, id, argc, result, slots, wide};
    return impl(call) && !failed(bds);
}

uint16_t mathErrorCode(MathError kind) {
    switch (kind) {
    case MathError::Domain: return 1341;
    case MathError::Overflow: return 1342;
    case MathError::PartialLoss: return 1343;
    case MathError::Singularity: return 1344;
    case MathError::TotalLoss: return 1345;
    case MathError::Other: return 1347;
    default: return 0;
    }
}

} // namespace

void setForwarders(const Forwarders& forwarders) {
    // Each owner installs its own target; the others stay as they are.
    if (forwarders.userFunction) g_forwarders.userFunction = forwarders.userFunction;
    if (forwarders.host) g_forwarders.host = forwarders.host;
    if (forwarders.extender) g_forwarders.extender = forwarders.extender;
    if (forwarders.automation) g_forwarders.automation = forwarders.automation;
}

void recordMathError(MathError kind) {
    if (kind != MathError::Underflow) g_pendingMath = kind;
}

bool callFunction(BDS* bds, int32_t id, int argc, Value* result, Value* slots) {
    core::valueRelease(bds, result);
    core::valueInitInt(result, 0);
    result->flags = 0;

    const bool builtin = id >= 0 && id < core::NKEYTOKENS;
    bool wide = false;
    // Built-in and extender rows declare their argument types; the dispatcher converts.
    const bool extender = id >= KEX_ADDONSTART && id <= KEX_ADDONSTART + 500;
    const KexKeywordRow* typedRow =
        builtin ? &core::keywordRows[id] : extender ? core::rowForId(bds, id) : nullptr;
    if (typedRow) {
        const KexKeywordRow& row = *typedRow;
        const uint32_t required = row.signature & 0xFF;
        if (required != 255) {
            if (required + ((row.signature >> 8) & 0xFF) > kMaxArguments) {
                setError(bds, kTooManyDefined);
                return false;
            }
            const bool nt = os::isNtFamily();
            for (int n = 1; n <= argc && !wide; ++n) {
                int code = typeCode(row, n);
                if ((code == 0x6 || (code == 0x8 && nt)) && isWideArgument(slots[n])) wide = true;
            }
            for (int n = 1; n <= argc; ++n) {
                if (slots[n].flags == 0) continue; // optional argument not given
                if (!convertArgument(bds, &slots[n], typeCode(row, n), wide, n)) return false;
            }
        }
    }

    if (id >= KEX_PARENTSTART && id < KEX_PARENTSTART + 999 &&
        !convertHostTextArguments(bds, id, argc, slots))
        return false;

    g_pendingMath = MathError::None;
    bool ok;
    ForwardFn forward = nullptr;
    if (id == core::kwOleObject) forward = g_forwarders.automation;
    else if (id >= KEX_PARENTSTART && id < KEX_PARENTSTART + 999)
        forward = g_forwarders.host ? g_forwarders.host : extenders::callHostFunction;
    else if (id >= KEX_UDFSTART && id < KEX_UDFSTART + 999) forward = g_forwarders.userFunction;
    else if (id >= KEX_ADDONSTART && id <= KEX_ADDONSTART + 500) forward = g_forwarders.extender;

    if (forward) ok = forward(bds, id, argc, result, slots) && !failed(bds);
    else if (builtin && id != core::kwOleObject) ok = runBuiltin(bds, id, argc, result, slots, wide);
    else {
        setError(bds, kNotDefined);
        ok = false;
    }

    // A numeric result is purely numeric: drop any text the implementation left behind.
    if (result->flags & (KEX_VF_INT | KEX_VF_FLOAT)) {
        if (result->str && !(result->flags & KEX_VF_ARRAY)) core::heapFree(bds, result->str);
        if (result->wstr) core::heapFree(bds, result->wstr);
        if (!(result->flags & KEX_VF_ARRAY)) result->str = 0;
        result->wstr = 0;
        result->flags &= ~(KEX_VF_STRING | KEX_VF_WIDE);
    }
    if (g_pendingMath != MathError::None) {
        uint16_t code = mathErrorCode(g_pendingMath);
        g_pendingMath = MathError::None;
        core::valueRelease(bds, result);
        if (!failed(bds)) setError(bds, code);
        return false;
    }
    return ok;
}

bool isImplemented(int32_t id) { return implementationFor(id) != nullptr; }

// ---- Call helpers shared by every family ----

const char* Call::text(int n) const { return core::heapText(bds, arg[n].str); }
const char16_t* Call::wideText(int n) const { return core::heapWide(bds, arg[n].wstr); }

bool Call::returnInt(int32_t n) {
    core::valueInitInt(result, n);
    return true;
}

bool Call::returnFloat(double d) {
    core::valueInitFloat(result, d);
    return true;
}

bool Call::returnText(const char* text, int length) {
    return core::valueInitString(bds, result, text, length);
}

bool Call::returnWide(const char16_t* text, int length) {
    return core::valueInitWide(bds, result, text, length);
}

bool Call::fail(uint16_t code) {
    if (!failed(bds)) setError(bds, code);
    return false;
}

bool Call::badArgument(uint16_t code, int argumentNumber) {
    core::raiseWithDetail(bds, code, "Argument number %d could not be converted",
                          argumentNumber);
    return false;
}

} // namespace kex::builtins
