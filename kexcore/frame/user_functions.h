// kexcore/frame/user_functions.h - user-defined functions and subroutines: the directives that
// define them, their records, and the call entry that runs a body (private variables for a
// function, the caller's for a subroutine), used by scripts and by callbacks (dialogs, error
// handlers, automation events).
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/udf_record.h"
#include "core/value.h"
#include "frame/run.h"

namespace kex::frame {

// Error numbers of the functions.
constexpr uint16_t kErrUdfTable = 1672;
constexpr uint16_t kErrUdfRecord = 1733;
constexpr uint16_t kErrNestedFunction = 3623;
constexpr uint16_t kErrFunctionSyntax = 3624;
constexpr uint16_t kErrEndFunction = 3625;
constexpr uint16_t kErrTooManyFunctions = 3626;
constexpr uint16_t kErrFunctionBody = 3627;
constexpr uint16_t kErrFunctionLock = 3673;
constexpr uint16_t kErrNestedSubroutine = 3691;
constexpr uint16_t kErrSubroutineSyntax = 3692;
constexpr uint16_t kErrEndSubroutine = 3693;
constexpr uint16_t kErrOpenDefinition = 3723;

enum class Directive : uint8_t { None, DefineFunction, DefineSubroutine, EndFunction, EndSubroutine };

// The directive that the line (without its leading blanks) starts with, compared without
// regard to case over the directive's own length.
Directive directiveOf(const char* line);

// Handles a directive line read at `lineOffset` of the running buffer. False with the error
// code set.
bool handleDirective(BDS* bds, RunContext& run, Directive directive, uint32_t lineOffset);

// Call kinds; they name the function frame in the traceback.
constexpr uint16_t kCallScript = 0;       // "<udf>"
constexpr uint16_t kCallDialog = 1;       // "<dlg_callback>"
constexpr uint16_t kCallErrorHandler = 2; // "<err_handler>"
constexpr uint16_t kCallComEvent = 3;     // "<com_event>"

// Binds the parameters itself instead of the argument values (callbacks that build their
// arguments in place). Runs with the function's variables active; false with the error set.
using ParameterBinder = bool (*)(BDS* bds, const core::UdfRecord& record, void* context);

// Calls function `index` with `argc` argument values (args[0..argc-1]). The result is the
// value given to Return, or integer 0. False with the error code set; 9015 when the body
// failed and its error was reported, 9000 after Exit, 9999 after Cancel.
bool callUserFunction(BDS* bds, int32_t index, core::Value* result, const core::Value* args,
                      int argc, uint16_t callKind, ParameterBinder binder = nullptr,
                      void* binderContext = nullptr);

// Index of the function named `name` (any case), or -1.
int32_t findUserFunction(BDS* bds, const char* name);

// Calls a named function as a callback. A function that does not exist or takes another
// number of parameters is not called (Missing). While it runs, the main window is `window`.
enum class CallbackResult : uint8_t { Called, Missing, Failed };
CallbackResult callUserCallback(BDS* bds, const char* name, int paramCount,
                                const core::Value* args, core::Value* result, uint16_t callKind,
                                Handle window);

// The dispatcher's forwarder for identifiers 4000..4998.
bool userFunctionForwarder(BDS* bds, int32_t id, int argc, core::Value* result,
                           core::Value* slots);

// Frees every body and record block (instance release).
void releaseUserFunctions(BDS* bds);

} // namespace kex::frame
