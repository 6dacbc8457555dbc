// kexcore/dialogs/callbacks.cpp - events of a described dialog delivered to its callback, a
// user-defined function of five parameters, and what the callback's answer does.
#include <windows.h>

#include "core/value.h"
#include "frame/user_functions.h"
#include "runtime.h"

namespace kex::dialogs {

// Builds the five callback arguments (window handle, event, control number, detail text, and
// detail number or empty text), calls the dialog's user function, and turns what it returns into
// an answer for answerEvent. The event gets the default answer without a call when there is no
// procedure, the dialog is closed, a callback is already running, or an event other than init was
// not asked for. If the arguments cannot be built or the call fails, the dialog closes and
// kAnswerStay stops further handling.
int32_t deliverEvent(DialogRecord* d, int event, int control, const std::string& detail,
                     int32_t detailNumber) {
    if (d->procedure.empty() || d->closed || d->callbackDepth > 0)
        return kAnswerDefault;
    if (event != kEventInit && (event >= kEventCount || d->events[event] == 0))
        return kAnswerDefault;
    BDS* bds = d->bds;
    core::Value args[5];
    for (core::Value& a : args)
        a = core::emptyValue();
    core::valueInitInt(&args[0], static_cast<int32_t>(reinterpret_cast<intptr_t>(d->window)));
    core::valueInitInt(&args[1], event);
    core::valueInitInt(
        &args[2], control >= 0 ? d->controls[static_cast<std::size_t>(control)].def.number : 0);
    // A negative detailNumber means the fifth argument is the empty text instead of a number.
    if (detailNumber >= 0)
        core::valueInitInt(&args[4], detailNumber);
    if (!core::valueInitString(bds, &args[3], detail.c_str()) ||
        (detailNumber < 0 && !core::valueInitString(bds, &args[4], ""))) {
        for (core::Value& a : args)
            core::valueRelease(bds, &a);
        closeDialog(d, 0);
        return kAnswerStay;
    }
    core::Value result = core::emptyValue();
    // The raised depth makes any event that arrives during the call return the default answer, so
    // callbacks never nest.
    ++d->callbackDepth;
    const frame::CallbackResult called = frame::callUserCallback(
        bds, d->procedure.c_str(), 5, args, &result, frame::kCallDialog, d->window);
    --d->callbackDepth;
    for (core::Value& a : args)
        core::valueRelease(bds, &a);
    if (d->disabled) { // the dialog was disabled for the length of the call
        d->disabled = 0;
        if (d->window)
            EnableWindow(d->window, TRUE);
    }
    if (called == frame::CallbackResult::Missing) {
        core::valueRelease(bds, &result);
        return kAnswerDefault;
    }
    if (called == frame::CallbackResult::Failed || failed(bds)) {
        // The error stands; the dialog ends without storing anything.
        core::valueRelease(bds, &result);
        if (!failed(bds))
            setError(bds, kCancelCode);
        closeDialog(d, 0);
        return kAnswerStay;
    }
    int32_t answer = 0;
    if (result.flags && core::toInteger(bds, &result, true))
        answer = result.ival;
    if (failed(bds))
        bds->err.code = 0; // an answer that is no number counts as 0
    core::valueRelease(bds, &result);
    return answer;
}

// The default answer runs the given default action, Stay leaves the dialog open, and any other
// answer closes it with that value as its result; nothing happens once the dialog is closed.
void answerEvent(DialogRecord* d, int32_t answer, void (*defaultAction)(DialogRecord*, int),
                 int control) {
    if (d->closed)
        return;
    if (answer == kAnswerDefault) {
        if (defaultAction)
            defaultAction(d, control);
        return;
    }
    if (answer == kAnswerStay)
        return;
    closeDialog(d, answer);
}

} // namespace kex::dialogs
