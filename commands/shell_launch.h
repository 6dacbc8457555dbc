// commands/shell_launch.h - starts the command shell named by COMSPEC in the prepared
// environment and waits until it ends.
#pragma once

#include "run_context.h"

#include <string>
#include <vector>

namespace kex::commands {

// Size argument for command.com: the environment table plus 512 characters of room.
std::size_t commandComEnvironmentSize();

// Inserts "/E:<size>" before the first argument (from entry 1 on) that begins with "/",
// or at the end when there is none.
void insertSizeArgument(std::vector<std::string>& arguments, std::size_t size);

// The command line handed to the system: entry 0 quoted when it holds a space, an empty
// argument as "", every other argument as it stands.
std::string joinCommandLine(const std::vector<std::string>& arguments);

// Runs the shell; false (with a message) when COMSPEC is unset or the shell cannot start.
bool launchShell(const RunContext& run, std::vector<std::string> arguments, bool sizeGiven);

} // namespace kex::commands
