// kexcore/builtins/debugging.cpp - the debugging built-ins: Debug (stepping), DebugTrace (the
// trace file and its dumps) and DebugData (text to the system debugger).
#include <windows.h>

#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "debug/debugging.h"
#include "families.h"

namespace kex::builtins {

namespace {

// Debug(on): 1 stops before every statement in the DEBUG dialog, 0 stops stepping, -1 only
// asks. Returns the previous state.
bool debugStepping(Call& c) {
    const int32_t request = c.integer(1);
    if (request == -1)
        return c.returnInt(c.bds->debug.stepping);
    return c.returnInt(debug::setStepping(c.bds, request != 0));
}

// DebugTrace(request, file, parameter): returns whether tracing was on before the call.
bool debugTrace(Call& c) {
    bool wasOn = false;
    if (!debug::debugTraceRequest(c.bds, c.integer(1), c.given(2) ? c.text(2) : "",
                                  c.given(3) ? c.text(3) : "", &wasOn))
        return false;
    return c.returnInt(wasOn ? 1 : 0);
}

// DebugData(first, second): both texts on one line of the system debugger output.
bool debugData(Call& c) {
    std::string text = c.text(1);
    text += c.text(2);
    text += "\r\n";
    OutputDebugStringA(text.c_str());
    return c.returnInt(1);
}

} // namespace

const Entry debuggingBuiltins[] = {
    {core::kwDebug, debugStepping},
    {core::kwDebugData, debugData},
    {core::kwDebugTrace, debugTrace},
};
const std::size_t debuggingBuiltinCount = sizeof debuggingBuiltins / sizeof debuggingBuiltins[0];

} // namespace kex::builtins
