// kexcore/automation/invoke.h - member calls through an object's late-bound dispatch interface:
// property reads, method calls, property assignments, and the report of a failed call.
// Private to kexcore/automation.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

using core::Value;

// Calls member `name` of the object held by `object` with args[0..argc-1]. Without `assigned`
// the member is read or called (its value lands in `result`, which must hold no value); with
// it, the member is a property that receives `assigned`. False with the error set.
bool invokeMember(BDS* bds, const Value* object, const char* name, int argc, const Value* args,
                  const Value* assigned, Value* result);

// Calls member `dispid` of `dispatch` with no arguments as a method or property read; the
// automation result goes to `out` (initialised). The failure is reported under `operation`.
bool invokeDispid(BDS* bds, IDispatch* dispatch, DISPID dispid, VARIANT* out,
                  const char* operation);

} // namespace kex::automation
