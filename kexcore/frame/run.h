// kexcore/frame/run.h - running script text: the statement loop over one buffer, the host's
// run (ProcessDaBatBuffer: preparation, resets, results for DLLServices 4 to 6) and the
// built-in Call of another script file.
#pragma once

#include "os/win_types.h"

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"

namespace kex::frame {

// What one statement tells the loop.
enum class Step : uint8_t {
    Next,  // go on with the next line
    Leave, // a Return left the running buffer
    Stop,  // the run stops (the error code says why)
};

// One buffer being run by the statement loop. Runs nest (Call, user-defined functions); each
// lives in its starter's C++ frame and is reachable from BDS::activeRun during the run only.
struct RunContext {
    RunContext* outer = nullptr; // the run that started this one
    Handle buffer = nullptr;     // global-memory block of the text
    char* text = nullptr;        // the locked text, NUL-terminated
    uint32_t length = 0;
    uint16_t function = kNoFunction; // running user-defined function, kNoFunction for a script
    const char* path = "";       // file of the text where no source-line marker says otherwise
    uint32_t firstLine = 1;      // line number of the text's first line in `path`
    uint32_t origin = 0;         // function bodies: offset of the body in the defining script
    core::Value* result = nullptr; // statement results; the value given to Return
    bool returned = false;       // a Return with a value ended the buffer
    bool substituted = false;    // the current line was changed by %substitution%
};

// Runs the statement loop over `run` from `startOffset` (Part of the run state that the loop
// owns is saved and restored around it). Returns true when the buffer ran to its end or a
// Return left it, false when the run was stopped (error code set; a control code for a
// normal stop).
bool runBuffer(BDS* bds, RunContext& run, uint32_t startOffset);

struct PreparedScript;
// Runs a whole prepared script from its start (its text locked at `text`, `path` its file)
// with runBuffer, whose outcome it returns. Statement results and the value given to Return
// go to `result`; `*returned` tells whether a Return with a value ended it.
bool runPreparedScript(BDS* bds, const PreparedScript& prepared, char* text, const char* path,
                       core::Value* result, bool* returned);

// ProcessDaBatBuffer: locks the instance, the script and the variable table, binds the host,
// resets the run state, prepares the buffer and runs it. 1 when the run was carried out (also
// when it ended in a reported error), 0 when a block cannot be locked or the UTF-16 text of
// the buffer cannot be converted.
long processHostBuffer(HWND window, HGLOBAL instance, HGLOBAL script, void* callback,
                       KexKeywordRow* hostTable);

// The built-in Call: runs the script `file` with the parameter string (single-byte `params`,
// or `wideParams` when that is given) on the caller's variables. The result is the value the
// script returned, or 0. False with the error code set; 9013 when the called script failed
// and its error was reported.
bool callScript(BDS* bds, const char* file, const char* params, const char16_t* wideParams,
                core::Value* result);

// The full path of a script file: a bare name is looked for on the search path, a name with a
// folder is taken as it is. False when no such file exists (`path`: kPathSize bytes).
bool locateScript(const char* file, char* path);

// The run that holds `buffer` (searched from the innermost outward), or nullptr.
RunContext* runOfBuffer(BDS* bds, Handle buffer);

// Installs the dispatcher's forwarders of this library (user-defined and host functions).
void installForwarders();

} // namespace kex::frame
