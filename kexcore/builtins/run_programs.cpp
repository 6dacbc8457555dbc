// kexcore/builtins/run_programs.cpp - the Run family: RunShell and its fixed forms (Run, RunWait,
// RunHide, RunIcon, RunZoom and their Wait forms), RunEnviron, RunExit, RunWithLogon, Print
// and ShellExecute.
#include <windows.h>

#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/statements.h"
#include "program_start.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace programs;
using windows::guarded;
using windows::nameArg;

constexpr uint16_t kErrLogonFlags = 3282;
constexpr int32_t kLogonFlagsMax = LOGON_WITH_PROFILE | LOGON_NETCREDENTIALS_ONLY;

// RunShell(program, parameters, folder, display, wait).
bool runShell(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), nameArg(c, 3), c.integer(4), c.integer(5)};
    return runProgram(c, r);
}

// The fixed forms: program and parameters, no folder, the display and wait modes that the
// function's name says.
template <int32_t Display, int32_t Wait> bool runFixed(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), u"", Display, Wait};
    return runProgram(c, r);
}

// RunEnviron(program, parameters, display, wait): started with the environment of the run,
// which EnvironSet changes.
bool runEnviron(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), u"", c.integer(3), c.integer(4)};
    return runProgram(c, r);
}

// RunExit(program, parameters): starts the program, then ends the script as Exit does.
bool runExit(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), u"", kNormal, kNoWait};
    if (!runProgram(c, r))
        return false;
    setError(c.bds, frame::kCodeExit);
    return false;
}

// Print(document, folder, display, wait): the shell's print action.
bool print(Call& c) {
    StartRequest r{nameArg(c, 1), u"", nameArg(c, 2), c.integer(3), c.integer(4)};
    return shellAction(c, u"print", r);
}

// ShellExecute(file, parameters, folder, display, action): the shell's action on a file
// ("" = its default action); no wait.
bool shellExecute(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), nameArg(c, 3), c.integer(4), kNoWait};
    return shellAction(c, nameArg(c, 5), r);
}

// RunWithLogon(program, parameters, folder, display, wait, user, domain, password, flags):
// starts the program as another user (flags: 1 load the user's profile, 2 use the
// credentials on the network only).
bool runWithLogon(Call& c) {
    StartRequest r{nameArg(c, 1), nameArg(c, 2), nameArg(c, 3), c.integer(4), c.integer(5)};
    int show = 0;
    if (!showCommand(c, r.display, &show) || !checkWaitMode(c, r.wait))
        return false;
    const int32_t flags = c.integer(9);
    if (flags < 0 || flags > kLogonFlagsMax)
        return c.fail(kErrLogonFlags);
    const std::u16string user = nameArg(c, 6), domain = nameArg(c, 7), password = nameArg(c, 8);
    const std::u16string line = commandLine(r);
    std::vector<wchar_t> writableLine(line.begin(), line.end());
    writableLine.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    PROCESS_INFORMATION info{};
    auto w = [](const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); };
    c.bds->settings.lastExitCode = kNoExitCode;
    if (!CreateProcessWithLogonW(w(user), domain.empty() ? nullptr : w(domain), w(password),
                                 static_cast<DWORD>(flags), nullptr, writableLine.data(), 0,
                                 nullptr, r.folder.empty() ? nullptr : w(r.folder), &startup,
                                 &info))
        return failStart(c, GetLastError());
    CloseHandle(info.hThread);
    return finishStart(c, info.hProcess, info.dwProcessId, r.wait);
}

} // namespace

const Entry runProgramsBuiltins[] = {
    {core::kwPrint, guarded<print>},
    {core::kwRun, guarded<runFixed<kNormal, kNoWait>>},
    {core::kwRunEnviron, guarded<runEnviron>},
    {core::kwRunExit, guarded<runExit>},
    {core::kwRunHide, guarded<runFixed<kHidden, kNoWait>>},
    {core::kwRunHideWait, guarded<runFixed<kHidden, kWait>>},
    {core::kwRunIcon, guarded<runFixed<kIcon, kNoWait>>},
    {core::kwRunIconWait, guarded<runFixed<kIcon, kWait>>},
    {core::kwRunShell, guarded<runShell>},
    {core::kwRunWait, guarded<runFixed<kNormal, kWait>>},
    {core::kwRunWithLogon, guarded<runWithLogon>},
    {core::kwRunZoom, guarded<runFixed<kZoomed, kNoWait>>},
    {core::kwRunZoomWait, guarded<runFixed<kZoomed, kWait>>},
    {core::kwShellExecute, guarded<shellExecute>},
};
const std::size_t runProgramsBuiltinCount =
    sizeof runProgramsBuiltins / sizeof runProgramsBuiltins[0];

} // namespace kex::builtins
