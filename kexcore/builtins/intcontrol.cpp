// kexcore/builtins/intcontrol.cpp - IntControl, the door to the interpreter's internal settings:
// the handler modes (requests 72 and 73), and the host's own "intcontrol" function for request
// numbers this library does not define.
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "families.h"
#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/string_heap.h"
#include "extenders/call_protocol.h"
#include "frame/error_handlers.h"

namespace kex::builtins {

namespace {

constexpr uint16_t kErrInvalidRequest = 3171;  // IntControl: Invalid IntControl opcode
constexpr uint16_t kErrNotYetAvailable = 3990; // Function not yet available in this release
constexpr int kParameters = 4;

// Requests that this library defines but whose work is not written yet: they fail with 3990
// instead of going to the host, so that a script never depends on a host's stand-in for them.
constexpr int32_t kPendingRequests[] = {5,  7,  29, 31, 35, 38, 39, 40, 41, 43, 45, 46, 53, 57,
                                        58, 61, 62, 64, 65, 66, 67, 69, 70, 74, 80, 87, 88, 91};

bool isPending(int32_t request) {
    for (int32_t n : kPendingRequests)
        if (n == request) return true;
    return false;
}

// Parameter n (1..4) as text; "" when it was not given.
const char* parameterText(const Call& c, int n) {
    const core::Value& v = c.arg[n + 1];
    return n + 1 <= c.argc && (v.flags & KEX_VF_STRING) ? c.text(n + 1) : "";
}

// Parameter n read as a decimal integer (a leading number; anything else reads as 0).
int32_t parameterInt(const Call& c, int n) { return core::textToInt(parameterText(c, n)); }

bool returnNumber(Call& c, int32_t n) {
    char text[16];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(n));
    return c.returnText(text);
}

// 72 (Cancel) and 73 (errors): p1 the mode 0..3, p2 = 1 frees the pending detail text, p3 the
// handler function of mode 3. The result is the previous mode.
bool handlerMode(Call& c, frame::HandlerKind kind) {
    const int32_t previous = frame::setHandlerMode(c.bds, kind, parameterInt(c, 1),
                                                   parameterText(c, 3), parameterInt(c, 2) == 1);
    return previous >= 0 && returnNumber(c, previous);
}

// The first host function named "intcontrol" gets the request number as text and p1 to p4;
// its answer is the result. False (nothing called) when the host offers none.
bool offerToHost(Call& c, bool* called) {
    *called = false;
    BDS* bds = c.bds;
    if (!bds->hostTable) return false;
    int32_t row = 0;
    for (; row < core::kMaxHostRows && bds->hostTable[row].nameLength != 0; ++row) {
        const KexKeywordRow& r = bds->hostTable[row];
        if (!(r.cls & KEX_KW_DISABLED) && strncmp(r.name, "intcontrol", sizeof r.name) == 0) break;
    }
    if (row == core::kMaxHostRows || bds->hostTable[row].nameLength == 0) return false;
    *called = true;

    core::Value slots[1 + 1 + kParameters] = {};
    char request[16];
    std::snprintf(request, sizeof request, "%d", static_cast<int>(c.integer(1)));
    bool ok = core::valueInitString(bds, &slots[1], request);
    for (int n = 1; ok && n <= kParameters; ++n)
        ok = core::valueInitString(bds, &slots[n + 1], parameterText(c, n));
    if (ok) ok = extenders::callHostFunction(bds, KEX_PARENTSTART + row, 1 + kParameters,
                                             c.result, slots);
    for (core::Value& v : slots) core::valueRelease(bds, &v);
    return ok;
}

bool intControl(Call& c) {
    const int32_t request = c.integer(1);
    switch (request) {
    case 72: return handlerMode(c, frame::HandlerKind::Cancel);
    case 73: return handlerMode(c, frame::HandlerKind::Error);
    default: break;
    }
    if (isPending(request)) {
        core::raiseWithDetail(c.bds, kErrNotYetAvailable, "IntControl %d",
                              static_cast<int>(request));
        return false;
    }
    bool called = false;
    const bool ok = offerToHost(c, &called);
    if (called) return ok;
    return c.fail(kErrInvalidRequest);
}

} // namespace

const Entry intcontrolBuiltins[] = {
    {core::kwIntControl, intControl},
};
const std::size_t intcontrolBuiltinCount = sizeof intcontrolBuiltins / sizeof intcontrolBuiltins[0];

} // namespace kex::builtins
