// commands/main.cpp - start-up and main flow of commands.exe: one run deletes a block,
// prints the usage text, or builds the environment and opens a new command shell in it.
#include "block_deletion.h"
#include "command_line.h"
#include "commands_log.h"
#include "environment_steps.h"
#include "file_system.h"
#include "locale_values.h"
#include "process_environment.h"
#include "recovery_copy.h"
#include "run_context.h"
#include "shell_launch.h"
#include "usage.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

// Arguments such as "*.*" reach the shell as written, never expanded against the disk.
extern "C" {
int _dowildcard = 0;
}

namespace kex::commands {

namespace {

const char* const kLogPath = "c:\\zk\\bin\\commands.log";

// The program's own start-up. A drive without a medium (the preinstallation drive may be
// a removable one) must fail a file test quietly instead of opening a system box that
// would block an unattended run.
bool initialiseRuntime() {
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    char modulePath[MAX_PATH];
    return GetModuleFileNameA(nullptr, modulePath, MAX_PATH) != 0 && GetCommandLineA() != nullptr &&
           GetStdHandle(STD_OUTPUT_HANDLE) != INVALID_HANDLE_VALUE;
}

void runShellMode(const RunContext& run, const CCommandsCommandLine& commandLine,
                  const LocaleValues& locale) {
    buildEnvironment(run, commandLine, locale);
    prepareRecoveryCopy(run);
    run.log("Starting new console with BLOCKNAME = " +
            environmentValue("BLOCKNAME").value_or(std::string()));
    if (launchShell(run, commandLine.arguments, commandLine.sizeGiven)) {
        run.log("End of console.");
    }
}

int run(int argc, char** argv) {
    std::srand(GetTickCount());
    const std::string frameId = std::to_string(std::rand());
    const bool cadmus = fileExists("c:\\ml.ini");
    const CCommandsLog logFile(kLogPath);
    const RunContext context{logFile, frameId, cadmus};

    std::printf("Initiating Commands...\n");
    context.log("------------------Starting Commands------------------");
    try {
        const CCommandsCommandLine commandLine = CCommandsCommandLine::parse(argc, argv);
        context.log("Command line = " + std::string(GetCommandLineA()));
        if (!commandLine.articleCode.empty()) {
            deleteBlock(context, commandLine.articleCode);
        } else {
            const LocaleValues locale = readLocaleValues();
            if (commandLine.help) {
                printUsage(locale);
            } else {
                runShellMode(context, commandLine, locale);
            }
        }
    } catch (const std::exception& error) {
        const std::string message = std::string("Unexpected error: ") + error.what();
        std::fprintf(stderr, "%s\n", message.c_str());
        context.log(message);
        context.log("------------------Commands finished------------------");
        return 1;
    }
    context.log("------------------Commands finished------------------");
    return 0;
}

} // namespace

} // namespace kex::commands

int main(int argc, char** argv) {
    if (!kex::commands::initialiseRuntime()) {
        std::fputs("Fatal Error: MFC initialization failed\n", stderr);
        return 1;
    }
    return kex::commands::run(argc, argv);
}
