// kexcore/builtins/program_start.h - starting programs and documents for the Run family and the
// shell-action functions: display and wait modes, the start attempts (registered application
// paths, the command line, file associations, shortcuts), and waits for started processes.
// Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "builtin.h"

namespace kex::builtins::programs {

// Display modes (@NORMAL...) and wait modes (@NOWAIT...).
constexpr int32_t kNormal = 2;
constexpr int32_t kIcon = 1;
constexpr int32_t kZoomed = 3;
constexpr int32_t kHidden = -1;
constexpr int32_t kNoWait = 33;
constexpr int32_t kWait = 34;
constexpr int32_t kGetProcId = 35;
constexpr int32_t kGetExitCode = 36;

// The last exit code before a wait has read one (IntControl 64).
constexpr int32_t kNoExitCode = 99999;

struct StartRequest {
    std::u16string program;
    std::u16string parameters;
    std::u16string folder; // "" = the current folder
    int32_t display = kNormal;
    int32_t wait = kNoWait;
};

// The ShowWindow command of a display mode; false (with 3384) for an unknown mode.
bool showCommand(Call& call, int32_t display, int* command);
// Fails with 3383 for an unknown wait mode.
bool checkWaitMode(Call& call, int32_t wait);

// The command line of a request: the program quoted (unless it already begins with a quote),
// a blank and the parameters.
std::u16string commandLine(const StartRequest& request);

// Starts a program or document by every attempt in turn and finishes the request (idle wait,
// wait mode, result). Fails with 1932 and the system's reason when nothing could start it.
bool runProgram(Call& call, const StartRequest& request);

// Asks the shell to carry out `verb` ("" = the default action) on a file, then handles the
// wait mode as runProgram does. A shell failure is 1900 + the shell's result when the message
// table has that number, else 1932.
bool shellAction(Call& call, const std::u16string& verb, const StartRequest& request);

// After a start: waits for the new process to take input (the input-idle timeout), waits for
// its end for @WAIT and @GETEXITCODE (recording the last exit code), closes `process` and
// writes the result (process identifier, exit code, or 1).
bool finishStart(Call& call, HANDLE process, DWORD processId, int32_t wait);

// Fails with 1932: "WinExec Error:", two line breaks, four blanks and the system's text for
// `error`.
bool failStart(Call& call, DWORD error);

// Waits until `process` ends, pumping messages; false when the terminate request came first.
bool waitForProcess(BDS* bds, HANDLE process);

} // namespace kex::builtins::programs
