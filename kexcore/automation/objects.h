// kexcore/automation/objects.h - object values of scripts: how an interface pointer becomes a
// value (a variant holding its own reference, stamped with a handle number), how a value gives
// its object back, closing, and obtaining objects by name. Private to kexcore/automation.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

using core::Value;

constexpr uint16_t kErrNotObject = 3131;   // OleExecute: Not a valid OLE object...
constexpr uint16_t kErrClosedObject =
    1724; // Ole: Handle points to an object which has become invalid

// Makes `out` (holding no value) an object value that keeps its own reference on `unknown`;
// the dispatch interface is held when the object has one. A null pointer gives the integer 0.
bool objectValue(BDS* bds, IUnknown* unknown, Value* out);

// The object held by `value`, borrowed for as long as the value holds it: 3131 when the value
// is no object, 1724 when it was closed. Null with the error set.
IUnknown* unknownOf(BDS* bds, const Value* value);
// The dispatch interface of `value`'s object, with a reference the caller releases.
IDispatch* dispatchOf(BDS* bds, const Value* value);

// The handle number of an object value (its text form), 0 for other values.
int32_t objectHandle(const Value* value);

// Releases the object held by `value` and leaves the closed marker (same handle) in its place.
void closeObjectValue(BDS* bds, Value* value);

// True for names bound as display names (monikers): "://" anywhere, or one of the directory
// service and management prefixes given alone.
bool isMonikerName(const char16_t* name);

// Name-to-object requests. Each leaves the object value in `out` or sets the error.
// A new object of a class (program id or class id text), on `server` when given.
bool createObject(BDS* bds, const char16_t* name, const char16_t* server, Value* out);
// A moniker name bound, or otherwise a new object of the class.
bool objectFromName(BDS* bds, const char16_t* name, Value* out);
// A moniker name bound, or the running object of a class; with `fallback`, a class that has no
// running object is created instead.
bool objectGet(BDS* bds, const char16_t* name, bool fallback, Value* out);

} // namespace kex::automation
