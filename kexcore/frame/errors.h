// kexcore/frame/errors.h - the error machinery of a run: severity classes, the dispatch of a
// statement's error (control codes, script handlers, the error routine), the error routine
// with its modes and its three ways of showing an error (console text for the host, the
// no-dialog message box, the error boxes), and the traceback.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/instance.h"
#include "frame/loading.h"
#include "frame/run.h"
#include "frame/source_lines.h"

namespace kex::frame {

// Severity classes as the error routine receives them.
constexpr int kSeverityModerate = 0;
constexpr int kSeverityMinor = 1;
constexpr int kSeverityFatal = 13;

// 1..2000 minor, 2001..3000 moderate, 3001 and above fatal.
int severityOf(uint16_t code);

// The first line of the error box: the failing line already stands in BDS::err.firstLine.
constexpr unsigned kFirstLineIsSet = 1;

// Where an error is shown as coming from. `file` empty: the script path.
struct ErrorPlace {
    const char* file;
    uint32_t line;          // 0: no line number
    const char* routine;    // name of the user-defined function, or nullptr
    bool statement;         // the place is the statement now running (traceback applies)
};

// The error routine: records `code` as the last error (LastError), shows it as the error mode
// and the instance's display settings say, and returns 1 when the run goes on (the current
// error code is then cleared) or 0 when it stops. `firstLine` is kFirstLineIsSet or a message
// number above 99. `place` null: the statement now running.
int raiseError(BDS* bds, Handle owner, unsigned firstLine, uint16_t code, int severity,
               const ErrorPlace* place = nullptr);

// A buffer that could not be prepared (script file, include file, Unicode text): reported as a
// fatal error with the box lines the failure names. The current error code becomes the
// message number of the failure (the first message, else the second).
void reportLoadFailure(BDS* bds, const LoadFailure& failure, const char* scriptPath);

// A failing line of the line stage (%substitution%, line too long) or a directive error that
// ends the run: reported as fatal whatever the error mode. The code stays set.
void raiseFatalLineError(BDS* bds);

// What the loop does after dispatching a statement's error.
enum class Flow : uint8_t { Continue, Stop };

// Dispatch of the current error after a statement: control codes stop the run (9998 goes on,
// 9999 may go to the Cancel handler), script handlers get the first chance at an error, the
// error routine the rest.
Flow dispatchStatementError(BDS* bds, RunContext& run);

// Execute: shows the failure of the statement it ran (the Execute error setting picks the
// buttons). True when the run goes on (OK), false for Cancel.
bool reportExecuteError(BDS* bds, const char* statement);

// Where the statement now running comes from: file and line (source-line markers honoured,
// function bodies counted from their place in the defining script) and its text.
void locateStatement(BDS* bds, SourceLine* where, char* lineText);

// A path below the current folder relative to it (as compilers name their files), else whole.
std::string displayPath(const char* path);

// File, line and text of the line that opened a structure frame; false when its buffer no
// longer runs.
bool locateFrame(BDS* bds, const StructFrame& frame, SourceLine* where, char* lineText);
// The frame's type as the traceback names it ("if", "gosub", "<udf>", a keyword...).
const char* frameType(const StructFrame& frame, char* scratch, std::size_t size);

// Writes the traceback of the structure stack (header, one row per frame from the outermost,
// and the <error> row) into out; returns its length.
std::size_t formatTraceback(BDS* bds, char* out, std::size_t size);

// ---- Script error handlers -------------------------------------------------------------------
// Implemented by the handler module, frame/error_handlers.cpp (IntControl 72/73 modes, the
// "KXERRORHANDLER" and "CANCEL" labels, handler functions, kxerrorarray).

struct FailedStatement {
    uint16_t code;           // the current error code
    const char* lineText;    // the failing line as executed
    uint32_t lineOffset;     // its offset in the running buffer
    SourceLine source;       // its file and line
};

enum class HandlerOutcome : uint8_t {
    NotHandled, // no handler armed, or the handler let the error through
    Handled,    // the error is cleared and the run goes on (at a label or the next line)
    Stop,       // the handler ended the run (its code is set)
};

// Offered every error below 9000 and Cancel (9999) before the error routine.
HandlerOutcome runErrorHandler(BDS* bds, RunContext& run, const FailedStatement& failure);
// Under @off: fills the error variables for a minor error that no handler took.
void fillErrorInformation(BDS* bds, RunContext& run, const FailedStatement& failure);

} // namespace kex::frame
