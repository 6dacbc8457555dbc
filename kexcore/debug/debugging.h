// kexcore/debug/debugging.h - the debugging aids of a run: the DEBUG stepping dialog, the trace
// file with its hooks for the statement loop, the error routine and calls, the diagnostic
// dumps, and the output to the system debugger. The one header of kexcore/debug.
#pragma once

#include "os/win_types.h"

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"
#include "frame/run.h"

namespace kex::debug {

// Error numbers of the debugging built-ins.
constexpr uint16_t kErrNoTraceFile = 1771; // "DebugTrace: File name not specified"
constexpr uint16_t kErrBadRequest = 1809;  // "Invalid request number"

// The trace file name that sends every trace write to the system debugger instead.
constexpr char kDebuggerTarget[] = "*DEBUGDATA*";

// Trace option bits (DebugTrace 102 to 104).
constexpr uint32_t kTraceNoTimes = 1;      // bit 0: no elapsed-time stamps
constexpr uint32_t kTraceLookups = 2;      // bit 1: every keyword look-up is dumped
constexpr uint32_t kTraceSourcePlaces = 4; // bit 2: statement lines name their file and line

// ---- the statement loop ----------------------------------------------------------------------

// Sets BDS::debug.hooked from the stepping, trace and debugger-output settings; call after
// changing any of them.
void refreshHooks(BDS* bds);

// Runs one statement with the debugging aids around it: debugger output, the trace lines
// before and after it, and the DEBUG dialog before it. Called by the statement loop instead
// of frame::executeStatement while BDS::debug.hooked is set.
frame::Step debugStatement(BDS* bds, frame::RunContext& run, char* statement, bool skipping);

// ---- trace hooks -----------------------------------------------------------------------------

// Appends one line (a line end is added) to the trace: the trace file, or the system
// debugger for "*DEBUGDATA*". A file that cannot be opened is skipped for this write.
void traceLine(BDS* bds, const char* text);

// An error seen by the error routine: its word by kind, the error, and the dumps of the
// trace mode. `terminal` when the error ends the run.
void traceError(BDS* bds, uint16_t code, bool terminal);
// A control code (9000 and above) that stops the statement loop.
void traceControlCode(BDS* bds, uint16_t code);
// ErrorMode changed.
void traceErrorMode(BDS* bds, int32_t mode);
// A user-defined function (kind 13) or a called script (kind 14) starts or ends.
void traceCallStart(BDS* bds, bool script, const char* name);
void traceCallEnd(BDS* bds, bool script, const char* name, const core::Value* result);
// A Cancel or error handler entered as GoSub.
void traceHandlerGoSub(BDS* bds, bool cancel);
// The main script ended.
void traceEndOfJob(BDS* bds);
// An extender was loaded while tracing.
void traceExtenderLoaded(BDS* bds, const char* path, const char* version);

// ---- requests ----------------------------------------------------------------------------------

// DebugTrace(request, file, parameter). `*wasOn` receives whether tracing was on before.
// False with the error code set (1771, 1809, 3096).
bool debugTraceRequest(BDS* bds, int32_t request, const char* file, const char* parameter,
                       bool* wasOn);
// Starts a fresh trace of `file` in mode 1 (the file is deleted and gets the header), as
// DebugTrace 10 does; used by hosts before a run. False with 1771 when the name is empty.
bool startTrace(BDS* bds, const char* file, int32_t mode);
// Debug(on): stepping on (1) or off (0); returns the previous state.
int32_t setStepping(BDS* bds, int32_t on);

// ---- dumps -------------------------------------------------------------------------------------

void dumpFunctionTable(BDS* bds);
void dumpVariableTable(BDS* bds);
void dumpStructureStack(BDS* bds);
void dumpKeywordIndex(BDS* bds);
void dumpSettingsFile(BDS* bds);
// Internal information selected by `parameter`; an unknown one writes "Invalid param: %s".
void dumpInternal(BDS* bds, const char* parameter);

// The trace text of a value: a type prefix and the value ("INT/5", "STRING/abc"...).
void describeValue(BDS* bds, const core::Value* value, char* out, std::size_t size);
void describePart(BDS* bds, const core::ValuePart* value, char* out, std::size_t size);

// ---- checking a script
// ---------------------------------------------------------------------------

// Reads the script at `path` and its includes without running them and reports, in the
// console error form through the host, unbalanced structures and definitions, GoTo and GoSub
// targets that do not exist, calls of names that are no function and wrong argument counts of
// calls. Host functions are looked up in BDS::hostTable. Returns the number of problems (a
// script that cannot be read counts as one, reported as a run reports it).
int checkScript(BDS* bds, const char* path);

// ---- the DEBUG dialog --------------------------------------------------------------------------

// The dialog procedure of "DEBUG" (exported as DebugProc).
INT_PTR CALLBACK debugDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Shows the DEBUG dialog before `statement`. Returns the button that closed it: 1 Next,
// 2 Cancel, 3 Run.
int stepDialog(BDS* bds, const char* statement);

} // namespace kex::debug
