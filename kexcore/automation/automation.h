// kexcore/automation/automation.h - the automation (COM) bridge as the rest of the library sees
// it: installing its hooks into the language core and the statement loop, the work behind the
// object built-ins, and the release of what an instance started.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"

struct IUnknown;

namespace kex::automation {

using core::Value;

// Installs the variant conversions, member calls and ForEach enumeration (once per process).
void install();

// Ends what the bridge started for an instance (event connections, COM on its thread); called
// after the instance's variables, and so its objects, were released.
void releaseInstance(BDS* bds);

// ObjectCreate/CreateObject/ObjectOpen: a moniker name bound, or a new object of the class
// (on `server` when given and not empty).
bool createByName(BDS* bds, const char16_t* name, const char16_t* server, Value* out);
// ObjectGet/GetObject/ObjectAccess: a moniker or document name bound, or the running object of a
// class; with `fallback` a new one when none is running.
bool getByName(BDS* bds, const char16_t* name, bool fallback, Value* out);

// ObjectClose: releases the object of `argument` and of the variable it was read from, which
// keeps a closed marker (1724 on use). 3130 when the value is no object.
bool closeObject(BDS* bds, Value* argument);

// ObjectType: the automation value of type `typeName` made from `value`, kept as a variant.
bool typedValue(BDS* bds, const char* typeName, const Value* value, Value* out);

// ObjectTypeGet: the variant type name of an automation value ("" for any other value),
// without "VT_" when `bare`.
bool typeNameOf(BDS* bds, const Value* value, bool bare, Value* out);

// Collections: the enumerator of an object or array, and its next item ("" when none is left).
bool collectionOpen(BDS* bds, const Value* collection, Value* out);
bool collectionNext(BDS* bds, const Value* enumerator, Value* out);

// ObjectConstantsGet: an object whose properties are the constants of `object`'s type library;
// ObjectConstToArray: those constants as rows of name and value.
bool constantsObject(BDS* bds, const Value* object, Value* out);
bool constantsArray(BDS* bds, const Value* constants, Value* out);

// ObjectEventAdd/ObjectEventRemove: user-defined function `function` handles `event` of the
// object from now on / no longer.
bool eventHandlerAdd(BDS* bds, const Value* object, const char* event, const char* function);
bool eventHandlerRemove(BDS* bds, const Value* object, const char* event);

// The object held by an object value, borrowed for as long as the value holds it; nullptr with
// 3131 (no object) or 1724 (closed) set.
IUnknown* objectOf(BDS* bds, const Value* value);

// The library's own event listeners (the dialog engine's automation controls): `listener` is
// called with `context`, the event's name as it was added and the event's arguments (first
// argument first) whenever `object` fires the event while the instance runs a script.
using EventListener = void (*)(void* context, const char* event, int count, Value* arguments);
// The errors are those of ObjectEventAdd; one listener context takes each event once.
bool listenerAdd(BDS* bds, IUnknown* object, const char* event, EventListener listener,
                 void* context);
// Ends `event` (every event of `context` when null) of the listener; 1751 when it had none.
bool listenerRemove(BDS* bds, IUnknown* object, const char* event, void* context);

// The exported MyVariantStrToNum: the variant type of `name` and its category, -1 when none.
int32_t variantTypeForName(const char* name, int32_t* category);

} // namespace kex::automation
