// kexcore/frame/error_handlers.cpp - the place where script error handlers plug into the error
// dispatch. Handlers (IntControl 72/73, the KXERRORHANDLER and CANCEL labels, handler
// functions, kxerrorarray and the kxerror... variables) are not part of this build: every
// error goes on to the error routine.
#include "frame/errors.h"

namespace kex::frame {

HandlerOutcome runErrorHandler(BDS*, RunContext&, const FailedStatement&) {
    return HandlerOutcome::NotHandled;
}

void fillErrorInformation(BDS*, RunContext&, const FailedStatement&) {}

} // namespace kex::frame
