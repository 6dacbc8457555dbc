// commands/process_environment.h - reads and changes this process's environment,
// which the command shell started at the end of the run inherits.
#pragma once

#include <optional>
#include <string>

namespace kex::commands {

// Value of a variable (name compared without regard to case); nothing when unset.
std::optional<std::string> environmentValue(const std::string& name);

// Puts "NAME=value" into the environment; "NAME=" removes the variable.
bool putEnvironment(const std::string& text);

// Sum of (length + 1) over every entry of the runtime's environment table.
std::size_t environmentTableSize();

} // namespace kex::commands
