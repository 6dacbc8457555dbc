// kexcore/automation/variant_convert.h - automation values (VARIANTs) to script values and
// back: results, arguments, the text forms of dates and currency, typed values made from text,
// and the names of variant types. Private to kexcore/automation.
#pragma once

#include <windows.h>
#include <oleauto.h>

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

using core::Value;

// Makes the script value of automation value `v` (left as it is) in `out`, which must hold no
// value: numbers become integers or floats, text a string, dates and currency their text,
// objects object values, arrays script arrays. False with the error set on failure.
bool variantToValue(BDS* bds, const VARIANT* v, Value* out);

// Makes an automation value of script value `value` in `out` (initialised, empty): integers
// I4, floats R8, text BSTR, arrays of variants, variants and objects copied. False with the
// error set (1724 for a closed object, 1491 when memory fails).
bool valueToVariant(BDS* bds, const Value* value, VARIANT* out);

// The script's text of an automation value (empty, currency and dates as described by the
// bridge's rules; whole floats end in ".0"); wide when `wide`. Heap offset, 0 with the error set.
uint32_t variantText(BDS* bds, const VARIANT* v, bool wide);

// Converts script text to an automation value of type `vt` (flags included), as ObjectType
// does; `out` must be initialised. False with the error set.
bool textToTypedVariant(BDS* bds, const char16_t* text, VARTYPE vt, VARIANT* out);

// The variant type named by `name` ("I4", "vt_bstr"...), -1 when the name is not accepted.
int32_t variantTypeOfName(const char* name);
// The narrower parse of the exported MyVariantStrToNum: category 1 for numbers, 2 for types
// whose values travel as text; -1 (category 0) for any other name.
int32_t variantTypeForExport(const char* name, int32_t* category);
// Writes the name of variant type `vt` ("VT_I4", "VT_ARRAY|VT_VARIANT"), without the "VT_"
// prefixes when `bare`.
void variantTypeName(uint32_t vt, bool bare, char* out, std::size_t size);

// Installs the conversions that the language core asks the bridge for.
void installVariantHooks();

} // namespace kex::automation
