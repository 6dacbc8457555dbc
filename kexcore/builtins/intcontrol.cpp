// kexcore/builtins/intcontrol.cpp - IntControl, the door to the interpreter's internal settings
// and to system operations without a built-in of their own; request numbers this library does
// not define go to the host's own "intcontrol" function.
#include <windows.h>

#include <climits>
#include <cstdio>
#include <cstring>

#include "builtin.h"
#include "datetime_string.h"
#include "families.h"
#include "intcontrol_system.h"
#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "core/number_text.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "debug/debugging.h"
#include "extenders/call_protocol.h"
#include "frame/error_handlers.h"
#include "frame/instance.h"
#include "frame/pump.h"
#include "window_names.h"

namespace kex::builtins {

namespace {

constexpr uint16_t kErrShutdownPrivilege = 1388; // Request Ignored: NT Security violation
constexpr uint16_t kErrBadDelimiter = 1407;      // IntControl 29: Invalid delimiter character
constexpr uint16_t kErrBadShareMode = 1471;      // IntControl 39/40: Invalid share mode
constexpr uint16_t kErrLogNameTooLong = 1473;    // IntControl 38: Message log name too long
constexpr uint16_t kErrBadDateString = 1575;     // IntControl: Invalid YmdHms date string
constexpr uint16_t kErrPrivilege = 1576;         // IntControl: Unable to set NT security privilege
constexpr uint16_t kErrInvalidRequest = 3171;    // IntControl: Invalid IntControl opcode
constexpr int kParameters = 4;
// A planned shutdown that an application started, as the system's shutdown reasons say.
constexpr DWORD kShutdownReason = 0x80040001;
constexpr uint32_t kKeyPoll = 250; // ms between looks at the keyboard (request 80)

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

// ---- settings ----------------------------------------------------------------------------------

// A setting that p1 replaces when it is one of the accepted values (low..high, or `also`);
// any other value leaves it. The result is the previous value.
struct Setting {
    int32_t request;
    int32_t RunSettings::*field;
    int32_t low, high;
    int32_t also;
};
constexpr int32_t kNoOther = INT_MIN;

const Setting kSettings[] = {
    {41, &RunSettings::fourDigitYear, 0, 1, kNoOther},
    {49, &RunSettings::dialogCloseResult, 0, INT_MAX, kNoOther},
    {50, &RunSettings::dialogSystemMenu, 0, 1, kNoOther},
    {43, &RunSettings::idleBeforeKeys, 0, 1, kNoOther},
    {45, &RunSettings::consoleKeysDirect, 0, 1, kNoOther},
    {46, &RunSettings::findRetries, 0, INT_MAX, kNoOther},
    {53, &RunSettings::lineTerminator, 0, 4, kNoOther},
    {61, &RunSettings::foregroundMethod, 0, 5, kNoOther},
    {62, &RunSettings::ownForegroundMethod, 0, 5, -2},
    {65, &RunSettings::readBufferSize, 0, INT_MAX, -2},
    {74, &RunSettings::idleWaitMs, 0, INT_MAX, kNoOther},
    {91, &RunSettings::longNameCheck, 0, 2, kNoOther},
};

bool accepts(int32_t value, int32_t low, int32_t high, int32_t also) {
    return (value >= low && value <= high) || value == also;
}

// Sets `*setting` to `value` when accepted; returns the previous value as the result.
bool exchange(Call& c, int32_t* setting, int32_t value, int32_t low, int32_t high,
              int32_t also = kNoOther) {
    const int32_t previous = *setting;
    if (accepts(value, low, high, also)) *setting = value;
    return returnNumber(c, previous);
}

// 5: hidden and system entries in the file lists; any nonzero value reads as 1.
bool listHidden(Call& c) {
    int32_t& setting = c.bds->settings.listHidden;
    const int32_t previous = setting;
    setting = parameterInt(c, 1) != 0 ? 1 : 0;
    return returnNumber(c, previous);
}

// 7: every executed line goes to the system debugger (1) or not (0); other values only ask.
bool debuggerOutput(Call& c) {
    const int32_t previous = c.bds->debug.debuggerOutput;
    const int32_t value = parameterInt(c, 1);
    if (value == 0 || value == 1) {
        c.bds->debug.debuggerOutput = value;
        debug::refreshHooks(c.bds);
    }
    return returnNumber(c, previous);
}

// 29: the one-character delimiter of the file lists; "" leaves it, the result is the old one.
bool listDelimiter(Call& c) {
    RunSettings& s = c.bds->settings;
    const char previous[2] = {s.listDelimiter, '\0'};
    const char* wanted = parameterText(c, 1);
    const std::size_t length = std::strlen(wanted);
    if (length > 1 || (length == 1 && os::isDbcsLeadByte(static_cast<uint8_t>(wanted[0]))))
        return c.fail(kErrBadDelimiter);
    if (length == 1) {
        char16_t wide = 0;
        if (os::multiByteToWide(c.bds->codePage, wanted, 1, &wide, 1) != 1)
            return c.fail(kErrBadDelimiter);
        s.listDelimiter = wanted[0];
        s.listDelimiterWide = wide;
    }
    return c.returnText(previous);
}

// 35: the key delay; p2, when 0 or more, the second delay kept beside it.
bool keyDelay(Call& c) {
    RunSettings& s = c.bds->settings;
    const int32_t second = parameterInt(c, 2);
    if (second >= 0) s.keyDelaySecond = second;
    return exchange(c, &s.keyDelay, parameterInt(c, 1), 0, INT_MAX);
}

// 38: background mode (message boxes not shown); a non-empty p2 names the message log.
bool background(Call& c) {
    RunSettings& s = c.bds->settings;
    const char* log = parameterText(c, 2);
    if (std::strlen(log) >= sizeof s.messageLog) return c.fail(kErrLogNameTooLong);
    if (*log) std::strcpy(s.messageLog, log);
    return exchange(c, &s.background, parameterInt(c, 1), 0, 1);
}

// 39 and 40: share modes of files opened for reading and for writing.
bool shareMode(Call& c, int32_t* setting) {
    const int32_t mode = parameterInt(c, 1);
    if (mode < 0 || mode > 3) return c.fail(kErrBadShareMode);
    return exchange(c, setting, mode, 0, 3);
}

// 70: p2 = 1 the delay after restoring an iconic window, else the delay after a waiting
// function finds its window.
bool windowDelay(Call& c) {
    RunSettings& s = c.bds->settings;
    int32_t* setting = parameterInt(c, 2) == 1 ? &s.restoreDelay : &s.foundDelay;
    return exchange(c, setting, parameterInt(c, 1), 0, INT_MAX);
}

// 88: keys through the input-injection service (1) or keyboard events (0). The service does
// not exist on the first consumer release and on NT before version 4: there 1 is refused.
bool injection(Call& c) {
    const int32_t wanted = parameterInt(c, 1);
    const frame::OsInfo& os = frame::osInfo();
    const bool available = os.nt ? os.nt4 : !os.consumerFirst;
    if (wanted != 0 && wanted != 1) return c.returnText("0");
    if (wanted == 1 && !available) return c.returnText("0");
    c.bds->settings.injectKeys = wanted;
    return c.returnText("1");
}

// 72 (Cancel) and 73 (errors): p1 the mode 0..3, p2 = 1 frees the pending detail text, p3 the
// handler function of mode 3. The result is the previous mode.
bool handlerMode(Call& c, frame::HandlerKind kind) {
    const int32_t previous = frame::setHandlerMode(c.bds, kind, parameterInt(c, 1),
                                                   parameterText(c, 3), parameterInt(c, 2) == 1);
    return previous >= 0 && returnNumber(c, previous);
}

// ---- system operations -------------------------------------------------------------------------

// On the NT family the operation needs `privilege` enabled first; false when that fails.
bool privilegeReady(const char* privilege) {
    return !frame::osInfo().nt || systemOperations().enablePrivilege(privilege);
}

// 57: tells the system whether a screen saver runs; the result is its success flag.
bool screenSaverRunning(Call& c) {
    const int32_t running = parameterInt(c, 1);
    if (running != 0 && running != 1) return c.returnText("0");
    return c.returnText(systemOperations().setScreenSaverRunning(running == 1) ? "1" : "0");
}

// 58: sets the local clock to the date-time string p1.
bool setClock(Call& c) {
    DateTime when;
    if (!parseDateTime(parameterText(c, 1), DateLevel::DateTime, true, &when))
        return c.fail(kErrBadDateString);
    if (!privilegeReady(SE_SYSTEMTIME_NAME)) return c.fail(kErrPrivilege);
    SYSTEMTIME st{};
    st.wYear = static_cast<WORD>(when.year);
    st.wMonth = static_cast<WORD>(when.month);
    st.wDay = static_cast<WORD>(when.day);
    st.wHour = static_cast<WORD>(when.hour);
    st.wMinute = static_cast<WORD>(when.minute);
    st.wSecond = static_cast<WORD>(when.second);
    return c.returnText(systemOperations().setLocalTime(&st) ? "1" : "0");
}

// 66 (log off) and 67 (restart), forced when p2 is not 0. Once the system has accepted, the
// script stops: its session is ending.
bool endSession(Call& c, bool restart) {
    if (restart && !privilegeReady(SE_SHUTDOWN_NAME)) return c.fail(kErrShutdownPrivilege);
    const UINT flags = (restart ? EWX_REBOOT : EWX_LOGOFF) | (parameterInt(c, 2) ? EWX_FORCE : 0);
    if (systemOperations().exitWindows(flags, kShutdownReason)) c.bds->terminate = 1;
    return c.returnText("0");
}

// 69: suspends (p1 nonzero) or hibernates the system, forced when p2 is not 0.
bool suspendSystem(Call& c) {
    if (!privilegeReady(SE_SHUTDOWN_NAME)) return c.fail(kErrPrivilege);
    const bool ok = systemOperations().suspend(parameterInt(c, 1) == 0, parameterInt(c, 2) != 0);
    return c.returnText(ok ? "1" : "0");
}

// 80: waits until no key and no mouse button is held down, looking every 250 ms.
bool waitForKeysUp(Call& c) {
    for (;;) {
        bool held = false;
        for (int key = 1; key < 256 && !held; ++key)
            held = (GetAsyncKeyState(key) & 0x8000) != 0;
        if (!held || c.bds->terminate) break;
        frame::timedWait(c.bds, kKeyPoll);
        if (c.bds->terminate) break;
    }
    return c.returnText("1");
}

// ---- the host's fallback -----------------------------------------------------------------------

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
    RunSettings& s = c.bds->settings;
    for (const Setting& setting : kSettings)
        if (setting.request == request)
            return exchange(c, &(s.*setting.field), parameterInt(c, 1), setting.low, setting.high,
                            setting.also);
    switch (request) {
    case 5: return listHidden(c);
    case 7: return debuggerOutput(c);
    case 29: return listDelimiter(c);
    case 31: return c.returnText(windows::topLevelIdList().c_str()); // window identifiers
    case 35: return keyDelay(c);
    case 38: return background(c);
    case 39: return shareMode(c, &s.readShareMode);
    case 40: return shareMode(c, &s.writeShareMode);
    case 57: return screenSaverRunning(c);
    case 58: return setClock(c);
    case 64: return returnNumber(c, s.lastExitCode);
    case 66: return endSession(c, false);
    case 67: return endSession(c, true);
    case 69: return suspendSystem(c);
    case 70: return windowDelay(c);
    case 72: return handlerMode(c, frame::HandlerKind::Cancel);
    case 73: return handlerMode(c, frame::HandlerKind::Error);
    case 80: return waitForKeysUp(c);
    case 87: return exchange(c, &c.bds->err.executeErrors, parameterInt(c, 1), 0, 2);
    case 88: return injection(c);
    default: break;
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
