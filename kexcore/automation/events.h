// kexcore/automation/events.h - event handlers: user-defined functions called when an object
// fires an event of its default event interface. Private to kexcore/automation.
#pragma once

#include "core/instance.h"
#include "core/value.h"

namespace kex::automation {

// Calls user-defined function `function` whenever the object of `object` fires `event`.
// 1754 when the object has no late-bound event interface, 1749 for an unknown event, 1750 when
// the event has a handler already, 1752 when the function is not defined.
bool eventAdd(BDS* bds, const core::Value* object, const char* event, const char* function);

// Ends the handler of `event` of the object; 1751 when it has none.
bool eventRemove(BDS* bds, const core::Value* object, const char* event);

// Disconnects every handler of the instance (its release).
void eventsRelease(BDS* bds);

} // namespace kex::automation
