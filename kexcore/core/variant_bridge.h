// kexcore/core/variant_bridge.h - the conversions of automation variants that the language core
// uses as black boxes; the automation bridge installs them, and until it does they fail.
#pragma once

#include <cstdint>

#include "instance.h"

namespace kex::core {

// Each hook converts the variant of `v` in place and adds the named representation (keeping
// the variant), or replaces the variant by plain representations (toPlain: flags 0x200/0x400
// cleared, the variant released). A hook returns false on failure with the error code set.
struct VariantHooks {
    bool (*toInteger)(BDS* bds, KexValue* v, bool lenient); // adds KEX_VF_INT
    bool (*toFloat)(BDS* bds, KexValue* v);                 // adds KEX_VF_FLOAT
    bool (*toText)(BDS* bds, KexValue* v);                  // adds KEX_VF_STRING (heap string)
    bool (*toWide)(BDS* bds, KexValue* v);                  // adds KEX_VF_WIDE (heap string)
    bool (*toPlain)(BDS* bds, KexValue* v);                 // integer, float, string or array
};

// Installs the bridge's hooks for the whole process; null restores the defaults, which fail
// with 3472 ("Function not available in this product"). Hooks left null also fail so.
void setVariantHooks(const VariantHooks* hooks);
const VariantHooks& variantHooks();

// Members of automation objects (the dotted syntax obj.member(args), obj(args) for the default
// member) and the type names of ObjectTypeGet, which the evaluator reaches through the bridge.
// Until the bridge installs them they fail with 3472 as the variant hooks do.
struct MemberCall {
    const char* name;            // the member; empty for the object's default member
    int argc;                    // arguments in args[0..argc-1], positional ones first
    const KexValue* args;
    const char* const* argNames; // per argument the name it was given (name:=value), or null
                                 // for a positional one; null when no argument is named
    const KexValue* assigned;    // with a value: the member is a property that receives it
};
struct MemberHooks {
    // Calls the member `call` names on the object held by `object`. Without an assigned value
    // the member's value goes to `result` (holding no value). False with the error code set.
    bool (*call)(BDS* bds, const KexValue* object, const MemberCall& call, KexValue* result);
    // The variant type name of `value` into `out` (holding no value).
    bool (*typeName)(BDS* bds, const KexValue* value, KexValue* out);
};
void setMemberHooks(const MemberHooks* hooks);
const MemberHooks& memberHooks();

// Variant types as the core needs to tell them apart (the first 16-bit word of the record).
constexpr uint16_t kVtByRef = 0x4000;
constexpr uint16_t kVtR4 = 4, kVtR8 = 5, kVtBstr = 8;
uint16_t variantType(const uint8_t* variant);
bool variantHoldsText(const uint8_t* variant);  // a string, directly or by reference
bool variantHoldsFloat(const uint8_t* variant); // single or double precision

} // namespace kex::core
