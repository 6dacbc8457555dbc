// commands/process_environment.cpp - this process's environment through the C runtime,
// which keeps its own table and the system's environment block in step.
#include "process_environment.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace kex::commands {

std::optional<std::string> environmentValue(const std::string& name) {
    if (name.empty()) {
        return std::nullopt;
    }
    std::vector<char> buffer(256);
    for (;;) {
        // Cleared first because a variable whose value is empty also returns 0; only
        // ERROR_ENVVAR_NOT_FOUND means unset, and any other zero return gives an empty string.
        SetLastError(ERROR_SUCCESS);
        const DWORD length =
            GetEnvironmentVariableA(name.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        // A value that fits returns its length without the null, and one that does not returns the
        // size it needs with the null; for example a 300-character value first returns 301, the
        // buffer grows to 302, and the second call returns 300.
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length + 1);
    }
}

bool putEnvironment(const std::string& text) {
    return _putenv(text.c_str()) == 0;
}

std::size_t environmentTableSize() {
    std::size_t size = 0;
    // A null _environ counts as an empty table, and each entry adds its length plus one, so "A=1"
    // adds 4.
    for (char** entry = _environ; entry != nullptr && *entry != nullptr; ++entry) {
        size += std::strlen(*entry) + 1;
    }
    return size;
}

} // namespace kex::commands
