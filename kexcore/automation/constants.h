// kexcore/automation/constants.h - the named constants of an object's type library, as an
// object whose properties they are (ObjectConstantsGet) and as an array (ObjectConstToArray).
// Private to kexcore/automation.
#pragma once

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

// An object whose properties are the constants (enumerations and module constants) of the type
// library that describes `object`. 1254 ... 1298 when the object has no type library.
bool constantsOf(BDS* bds, const core::Value* object, core::Value* out);

// A two-dimensional array of the constants of an object made by constantsOf: one row per
// constant, its name in column 0 and its value in column 1. 3131 for any other value.
bool constantsToArray(BDS* bds, const core::Value* constants, core::Value* out);

} // namespace kex::automation
