// kexcore/frame/error_handlers.h - script error handlers: the handler modes that IntControl 73
// (errors) and 72 (Cancel) set, the error information (kxerrorarray and the kxerror...
// variables), and the handlers themselves (labels "KXERRORHANDLER"/"CANCEL" entered as GoTo
// or GoSub, or a one-parameter handler function). The dispatch in errors.cpp calls
// runErrorHandler and fillErrorInformation (declared in errors.h).
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// Handler modes.
constexpr int32_t kHandlerNone = 0;
constexpr int32_t kHandlerGoTo = 1;     // jump to the label as GoTo does
constexpr int32_t kHandlerGoSub = 2;    // jump to the label as GoSub does; Return comes back
constexpr int32_t kHandlerFunction = 3; // call the named one-parameter function

// The labels of the label handlers.
constexpr char kErrorHandlerLabel[] = "KXERRORHANDLER";
constexpr char kCancelHandlerLabel[] = "CANCEL";

// Elements of kxerrorarray.
constexpr int kErrorArraySize = 12;

// Result bits of a handler function.
constexpr int32_t kHandlerKeepArmed = 1; // the handler stays armed for the next error
constexpr int32_t kHandlerDeclined = 2;  // the error was not handled: report it as usual

// Errors of setting a handler.
constexpr uint16_t kErrHandlerMode = 1577;     // IntControl 72/73: Invalid handler mode
constexpr uint16_t kErrHandlerFunction = 1578; // IntControl 72/73: Invalid handler function name

enum class HandlerKind : uint8_t { Error, Cancel };

// Sets the handler mode for errors or for Cancel: 0 to 3; mode 3 needs `function`, the name of
// a user-defined function (1 to 30 characters; checked when the handler fires, so it may be
// defined later). `clearDetail` frees the pending detail text. Returns the previous mode, or
// -1 with 1577 (mode outside 0..3) or 1578 (bad function name), nothing changed.
int32_t setHandlerMode(BDS* bds, HandlerKind kind, int32_t mode, const char* function,
                       bool clearDetail);

} // namespace kex::frame
