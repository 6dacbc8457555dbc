// kexcore/automation/collections.h - enumeration of collections: the enumerator of an object
// (or of a script array), its next item, and the ForEach hooks. Private to kexcore/automation.
#pragma once

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

using core::Value;

// The enumerator of `collection` (an object with a _NewEnum member, or an array) as an object
// value in `out`. 1269 ("Ole: Not a collection") when the object has none.
bool enumeratorOf(BDS* bds, const Value* collection, Value* out);

// The next item of the enumerator held by `enumerator`: 1 with the item in `item` (which must
// hold no value), 0 when none is left, -1 on failure (error set).
int enumeratorNext(BDS* bds, const Value* enumerator, Value* item);

// Installs the ForEach enumeration of the statement loop.
void installForEach();

} // namespace kex::automation
