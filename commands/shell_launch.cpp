// commands/shell_launch.cpp - starts the shell and waits for it. The old 16-bit shell gets
// an /E: argument large enough for the whole environment that it inherits.
#include "shell_launch.h"

#include "process_environment.h"
#include "text.h"

#include <windows.h>

#include <cstdio>

namespace kex::commands {

// Adds 256 characters of room on each side of the size reported by environmentTableSize. For
// example, a 1000-character table gives 256 + 1000 + 256 = 1512.
std::size_t commandComEnvironmentSize() {
    return 256 + environmentTableSize() + 256;
}

void insertSizeArgument(std::vector<std::string>& arguments, std::size_t size) {
    const std::string sizeArgument = "/E:" + std::to_string(size);
    // The search starts at entry 1, so entry 0, the program, is never displaced. For example,
    // {"x", "foo", "/C", "dir"} becomes {"x", "foo", "/E:n", "/C", "dir"}.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].empty() && arguments[i][0] == '/') {
            arguments.insert(arguments.begin() + static_cast<std::ptrdiff_t>(i), sizeArgument);
            return;
        }
    }
    arguments.push_back(sizeArgument);
}

std::string joinCommandLine(const std::vector<std::string>& arguments) {
    std::string commandLine;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        // An empty argument is written as two quote marks, so it still counts as an argument
        // instead of vanishing between spaces.
        if (argument.empty()) {
            argument = "\"\"";
        } else if (i == 0 && argument.find_first_of(" \t") != std::string::npos &&
                   argument[0] != '"') {
            argument = "\"" + argument + "\"";
        }
        if (i > 0) {
            commandLine += ' ';
        }
        commandLine += argument;
    }
    return commandLine;
}

bool launchShell(const RunContext& run, std::vector<std::string> arguments, bool sizeGiven) {
    const std::optional<std::string> comspec = environmentValue("COMSPEC");
    if (!comspec || comspec->empty()) {
        const std::string message = "COMSPEC is not set; no command shell can be started.";
        std::printf("%s\n", message.c_str());
        run.log(message);
        return false;
    }
    // The comparison ignores case, so "C:\WINDOWS\COMMAND.COM" matches. A caller that already
    // passed a size gets no second one.
    if (containsNoCase(*comspec, "command.com") && !sizeGiven) {
        insertSizeArgument(arguments, commandComEnvironmentSize());
    }
    // The size is inserted before entry 0 is overwritten; insertSizeArgument never touches entry
    // 0. The vector must hold at least one entry.
    arguments[0] = *comspec;

    // commandLine is a local copy because CreateProcessA takes a writable buffer, which data()
    // provides.
    std::string commandLine = joinCommandLine(arguments);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Buffered output is flushed first so it reaches the console before anything the shell writes.
    std::fflush(stdout);
    std::fflush(stderr);
    // No environment block is passed: the shell inherits this process's environment.
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        const DWORD error = GetLastError();
        const std::string message = "Could not start the command shell " + *comspec +
                                    ". Error code: " + std::to_string(error);
        std::printf("%s\n", message.c_str());
        run.log(message);
        return false;
    }
    // Waits with no time limit. A true result means the shell started and ended; its exit code is
    // not examined.
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

} // namespace kex::commands
