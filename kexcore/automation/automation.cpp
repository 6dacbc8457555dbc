// kexcore/automation/automation.cpp - the bridge's entry points: installation of its hooks,
// the instance release, and the work behind the object built-ins.
#include "automation.h"

#include <cstring>
#include <mutex>

#include "collections.h"
#include "com_api.h"
#include "constants.h"
#include "core/string_heap.h"
#include "core/variant_bridge.h"
#include "events.h"
#include "invoke.h"
#include "objects.h"
#include "variant_convert.h"

namespace kex::automation {

namespace {

constexpr uint16_t kErrNotObjectToClose = 3130; // OleTerminate: Not a valid OLE object
constexpr uint16_t kErrUnsupportedType = 1702;  // ObjectType: Unsupported variant-type
constexpr uint16_t kErrInvalidValue = 1703;     // ObjectType: Invalid value
constexpr uint16_t kErrNotUnicode = 3820;

// Adapts invokeMember to the member-call hook that install hands to the language core.
bool memberCall(BDS* bds, const Value* object, const core::MemberCall& call, Value* result) {
    return invokeMember(bds, object, call, result);
}

// Passes bare as false, so type names reached through the member hook keep the "VT_" prefix.
bool memberTypeName(BDS* bds, const Value* value, Value* out) {
    return typeNameOf(bds, value, false, out);
}

// Guards install, so concurrent or repeated calls run its body only once per process.
std::once_flag gInstallOnce;

} // namespace

// Installs the variant conversions first, then the member hooks, then the ForEach hooks. The hooks
// table is static, so the pointer given to setMemberHooks stays valid for the life of the process.
void install() {
    std::call_once(gInstallOnce, [] {
        installVariantHooks();
        static const core::MemberHooks members = {memberCall, memberTypeName};
        core::setMemberHooks(&members);
        installForEach();
    });
}

// Event connections are released before comRelease, which may call CoUninitialize for this
// instance on this thread. This way they end while COM is still started.
void releaseInstance(BDS* bds) {
    eventsRelease(bds);
    comRelease(bds);
}

// An empty server string counts as no server. Only a non-empty server goes to createObject;
// anything else is resolved by name in objectFromName.
bool createByName(BDS* bds, const char16_t* name, const char16_t* server, Value* out) {
    if (server && *server) return createObject(bds, name, server, out);
    return objectFromName(bds, name, out);
}

bool getByName(BDS* bds, const char16_t* name, bool fallback, Value* out) {
    return objectGet(bds, name, fallback, out);
}

IUnknown* objectOf(BDS* bds, const Value* value) { return unknownOf(bds, value); }

bool closeObject(BDS* bds, Value* argument) {
    // The comma expression sets the error and then returns false.
    if (!(argument->flags & KEX_VF_OBJECT)) return setError(bds, kErrNotObjectToClose), false;
    // The variable the object was read from loses it too, so that the object goes now.
    if (argument->varIndex < KEX_FROM_ELEMENT && argument->frame == bds->activeFrame &&
        bds->vars && argument->varIndex < bds->varCount) {
        // Only a slot of the active frame, inside the table, is looked at. The varIndex test
        // excludes KEX_NO_VARIABLE and KEX_FROM_ELEMENT, since both are at least 0xFFFE.
        KexVariable& variable = bds->vars[argument->varIndex];
        // A variable record starts with the same seven fields as a value record, so flags and ival
        // can be read through a Value pointer.
        Value* held = reinterpret_cast<Value*>(&variable);
        // An equal ival means the variable still holds the object the argument was read from. A
        // variable reassigned since then is left alone.
        if ((held->flags & KEX_VF_OBJECT) && held->ival == argument->ival)
            closeObjectValue(bds, held);
    }
    // The argument's own object is closed in every case that gets past the flag check.
    closeObjectValue(bds, argument);
    return true;
}

// Names with no variant type fail with 1702 before COM is started.
bool typedValue(BDS* bds, const char* typeName, const Value* value, Value* out) {
    const int32_t vt = variantTypeOfName(typeName);
    if (vt < 0) return setError(bds, kErrUnsupportedType), false;
    if (!comReady(bds)) return false;
    Value plain = core::emptyValue();
    VariantHolder made;
    bool ok;
    // Asking for VT_DISPATCH needs an object value (1703 otherwise). unknownOf also rejects a
    // closed or empty object.
    if (vt == VT_DISPATCH) {
        if (!(value->flags & KEX_VF_OBJECT)) return setError(bds, kErrInvalidValue), false;
        ok = unknownOf(bds, value) != nullptr && valueToVariant(bds, value, &made.v);
    } else if (value->flags & KEX_VF_ARRAY) {
        ok = valueToVariant(bds, value, &made.v);
    } else {
        // Other values are copied and turned into UTF-16 text. A failure that set no error of its
        // own becomes 3820.
        ok = core::copyPart(bds, core::partOf(&plain), core::partOf(value), core::kCopyAll) &&
             core::toWide(bds, &plain);
        if (!ok && !failed(bds)) setError(bds, kErrNotUnicode);
        // VT_NULL needs no text, so a successful conversion just gets an empty variant of that
        // type.
        if (ok && vt != VT_NULL) {
            ok = textToTypedVariant(bds, core::heapWide(bds, plain.wstr), static_cast<VARTYPE>(vt),
                                    &made.v);
            // Error 1257 from the text conversion is reported as 1703 instead.
            if (!ok && bds->err.code == 1257) setError(bds, kErrInvalidValue);
        } else if (ok) {
            made.v.vt = VT_NULL;
        }
    }
    // The temporary copy is released on both the success and the failure path.
    core::valueRelease(bds, &plain);
    if (!ok) return false;
    *out = core::emptyValue();
    // Object results become object values. The holder still clears its variant when the scope
    // ends.
    if (made.v.vt == VT_DISPATCH || made.v.vt == VT_UNKNOWN)
        return objectValue(bds, made.v.punkVal, out);
    // The holder is emptied after the byte copy, so its VariantClear does not free what out now
    // owns.
    std::memcpy(out->variant, &made.v, sizeof made.v); // the value takes the variant over
    emptyVariant(&made.v);
    out->flags = KEX_VF_VARIANT;
    return true;
}

bool typeNameOf(BDS* bds, const Value* value, bool bare, Value* out) {
    // Values that are not automation variants give an empty string, not an error.
    if (!(value->flags & KEX_VF_VARIANT)) return core::valueInitString(bds, out, "");
    char name[64];
    variantTypeName(reinterpret_cast<const VARIANT*>(value->variant)->vt, bare, name, sizeof name);
    return core::valueInitString(bds, out, name);
}

bool collectionOpen(BDS* bds, const Value* collection, Value* out) {
    return enumeratorOf(bds, collection, out);
}

bool collectionNext(BDS* bds, const Value* enumerator, Value* out) {
    // enumeratorNext reports 1 for an item, 0 for the end and -1 for failure. The end becomes an
    // empty-string item with success.
    const int got = enumeratorNext(bds, enumerator, out);
    if (got < 0) return false;
    if (got == 0) return core::valueInitString(bds, out, "");
    return true;
}

bool constantsObject(BDS* bds, const Value* object, Value* out) {
    return constantsOf(bds, object, out);
}

bool constantsArray(BDS* bds, const Value* constants, Value* out) {
    return constantsToArray(bds, constants, out);
}

bool eventHandlerAdd(BDS* bds, const Value* object, const char* event, const char* function) {
    return eventAdd(bds, object, event, function);
}

bool eventHandlerRemove(BDS* bds, const Value* object, const char* event) {
    return eventRemove(bds, object, event);
}

int32_t variantTypeForName(const char* name, int32_t* category) {
    return variantTypeForExport(name, category);
}

} // namespace kex::automation
