// kexcore/extenders/guarded_call.h - calls into a foreign library under a structured-exception
// frame of our own, so that a fault inside an extender becomes an error instead of a crash.
#pragma once

#include <cstdint>

namespace kex::extenders {

// Runs `function(argument)`. Returns true with its answer in `*answer`; false when a
// structured exception left the function unhandled, with its code in `*exceptionCode`.
bool guardedCall(long (*function)(void*), void* argument, long* answer, uint32_t* exceptionCode);

} // namespace kex::extenders
