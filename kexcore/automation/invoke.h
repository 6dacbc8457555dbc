// kexcore/automation/invoke.h - member calls through an object's late-bound dispatch interface:
// property reads, method calls, property assignments, and the report of a failed call.
// Private to kexcore/automation.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "core/instance.h"
#include "core/value.h"
#include "core/variant_bridge.h"

namespace kex::automation {

using core::Value;

// Calls the member that `call` names (the default member for an empty name) on the object held
// by `object`, named arguments by their names. Without an assigned value the member is read or
// called (its value lands in `result`, which must hold no value); with one, the member is a
// property that receives it. Arguments passed by reference go back to their variables. False
// with the error set.
bool invokeMember(BDS* bds, const Value* object, const core::MemberCall& call, Value* result);

// Calls member `dispid` of `dispatch` with no arguments as a method or property read; the
// automation result goes to `out` (initialised). The failure is reported under `operation`.
bool invokeDispid(BDS* bds, IDispatch* dispatch, DISPID dispid, VARIANT* out,
                  const char* operation);

} // namespace kex::automation
