// kexcore/builtins/script_control.cpp - built-ins that steer the run or the session:
// Terminate, ErrorEvent, Exclusive, DataCast and EndSession.
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/value.h"
#include "core/variables.h"
#include "families.h"
#include "frame/message_box.h"
#include "frame/statements.h"
#include "intcontrol_system.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::guarded;

constexpr uint16_t kErrRequest = text::kErrRequest; // 1809 Invalid request number
constexpr uint16_t kErrSeverity = 1948;             // ErrorEvent: Invalid severity
constexpr uint16_t kErrUserCode = 1949;             // ErrorEvent: Invalid error number
constexpr uint16_t kErrEndSession = 1950;           // EndSession: The session could not be ended
constexpr uint16_t kErrUserMinor = 1668;
constexpr uint16_t kErrUserModerate = 2669;
constexpr uint16_t kErrUserSevere = 3670;

// Terminate(condition, title, message): when the condition is true, shows the message (unless
// both texts are empty) and ends the run as Exit does; otherwise returns 0.
bool terminate(Call& c) {
    if (c.integer(1) == 0)
        return c.returnInt(0);
    const char* title = c.text(2);
    const char* message = c.text(3);
    if (*title || *message)
        frame::interpreterMessageBox(c.bds, static_cast<HWND>(c.bds->mainWindow), message, title,
                                     MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
    setError(c.bds, frame::kCodeExit);
    return false;
}

// ErrorEvent(severity, number, message): raises an error of the script's own: severity -1
// minor (1668), -2 moderate (2669), -3 fatal (3670). The number (0 to 65535) is what an error
// handler finds in element 0 of the error array; the message is the error's detail text.
bool errorEvent(Call& c) {
    uint16_t code;
    switch (c.integer(1)) {
    case -1:
        code = kErrUserMinor;
        break;
    case -2:
        code = kErrUserModerate;
        break;
    case -3:
        code = kErrUserSevere;
        break;
    default:
        return c.fail(kErrSeverity);
    }
    const int32_t number = c.integer(2);
    if (number < 0 || number > 0xFFFF)
        return c.fail(kErrUserCode);
    const char* message = c.text(3);
    if (*message)
        core::raiseWithDetail(c.bds, code, "%s", message);
    else
        setError(c.bds, code);
    c.bds->err.secondary = static_cast<uint16_t>(number);
    return false;
}

// Exclusive(@on | @off): with @on the script's thread runs before the ordinary work of the
// machine (highest thread priority), with @off at normal priority. Returns the previous state.
bool exclusive(Call& c) {
    HANDLE self = GetCurrentThread();
    const int32_t previous = GetThreadPriority(self) > THREAD_PRIORITY_NORMAL ? 1 : 0;
    const bool on = c.integer(1) != 0;
    SetThreadPriority(self, on ? THREAD_PRIORITY_HIGHEST : THREAD_PRIORITY_NORMAL);
    c.bds->settings.exclusive = on ? 1 : 0;
    return c.returnInt(previous);
}

// DataCast(value, request): 0 the value as an integer, 1 as a floating-point number, 2 as a
// string, 3 a number's single-precision bit pattern as an integer, 4 an integer's bits read
// as a single-precision number.
bool dataCast(Call& c) {
    core::Value& v = c.arg[1];
    BDS* bds = c.bds;
    switch (c.integer(2)) {
    case 0:
        if (core::toInteger(bds, &v, true) ||
            (!failed(bds) && core::toFloat(bds, &v) && core::toInteger(bds, &v, true)))
            return c.returnInt(v.ival);
        return failed(bds) ? false : c.badArgument(3057, 1);
    case 1:
        if (!core::toFloat(bds, &v))
            return c.fail(3340);
        return c.returnFloat(v.fval);
    case 2:
        if (!core::toText(bds, &v))
            return c.fail(3056);
        return c.returnText(c.text(1));
    case 3: {
        if (!core::toFloat(bds, &v))
            return c.fail(3340);
        const float single = static_cast<float>(v.fval);
        int32_t bits;
        std::memcpy(&bits, &single, sizeof bits);
        return c.returnInt(bits);
    }
    case 4: {
        if (!core::toInteger(bds, &v, true))
            return failed(bds) ? false : c.badArgument(3057, 1);
        float single;
        std::memcpy(&single, &v.ival, sizeof single);
        return c.returnFloat(single);
    }
    default:
        return c.fail(kErrRequest);
    }
}

// EndSession(): asks the system to end the user's session (programs are asked to close
// first; none is forced). Once the system has agreed the script stops: its session is ending.
bool endSession(Call& c) {
    if (!systemOperations().exitWindows(EWX_LOGOFF,
                                        SHTDN_REASON_MAJOR_OTHER | SHTDN_REASON_FLAG_PLANNED)) {
        core::raiseWithDetail(c.bds, kErrEndSession, "%s",
                              sys::systemMessage(GetLastError()).c_str());
        return false;
    }
    c.bds->terminate = 1;
    return c.returnInt(1);
}

} // namespace

const Entry scriptControlBuiltins[] = {
    {core::kwDataCast, guarded<dataCast>},     
    {core::kwEndSession, guarded<endSession>}, {core::kwErrorEvent, guarded<errorEvent>},
    {core::kwExclusive, guarded<exclusive>},   {core::kwTerminate, guarded<terminate>},
};
const std::size_t scriptControlBuiltinCount =
    sizeof scriptControlBuiltins / sizeof scriptControlBuiltins[0];

} // namespace kex::builtins
