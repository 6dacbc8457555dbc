// kexcore/builtins/interpreter.cpp - built-ins about the run itself: the decimals setting, the
// error mode and the last error.
#include "builtin.h"
#include "families.h"
#include "core/keyword_ids.h"
#include "debug/debugging.h"

namespace kex::builtins {

namespace {

bool decimals(Call& call) { return call.returnInt(core::setDecimals(call.bds, call.integer(1))); }

// ErrorMode(@off | @cancel | @notify): anything but 0 and 1 means @notify.
bool errorMode(Call& call) {
    int32_t previous = call.bds->err.mode;
    int32_t wanted = call.integer(1);
    call.bds->err.mode = wanted == kErrorOff ? kErrorOff
                         : wanted == kErrorCancel ? kErrorCancel
                                                  : kErrorNotify;
    debug::traceErrorMode(call.bds, call.bds->err.mode);
    return call.returnInt(previous);
}

// LastError(): the last error code, reset on reading. Errors reported on behalf of an extender,
// a called script or a function give the code that was reported to them.
bool lastError(Call& call) {
    ErrorState& err = call.bds->err;
    uint16_t code = err.lastError;
    if (code == 1213 || code == 2214 || code == 3215 || (code >= 9013 && code <= 9016))
        code = err.secondary;
    err.lastError = 0;
    err.secondary = 0;
    return call.returnInt(code);
}

} // namespace

const Entry interpreterBuiltins[] = {
    {core::kwDecimals, decimals},
    {core::kwErrorMode, errorMode},
    {core::kwLastError, lastError},
};
const std::size_t interpreterBuiltinCount = sizeof interpreterBuiltins / sizeof interpreterBuiltins[0];

} // namespace kex::builtins
