// commands/commands_log.cpp - the run log. The file is opened for every line, so a
// crash or an abrupt end of the machine loses at most the line being written.
#include "commands_log.h"

#include <cstdio>
#include <ctime>

namespace kex::commands {

namespace {

std::string currentDateTime() {
    char buffer[128];
    const std::time_t now = std::time(nullptr);
    const std::tm* local = std::localtime(&now);
    if (local == nullptr) {
        return std::string();
    }
    const std::size_t length = std::strftime(buffer, sizeof buffer, "%c", local);
    return std::string(buffer, length);
}

} // namespace

CCommandsLog::CCommandsLog(std::string path) : path_(std::move(path)) {
    // Append mode creates a missing file and never truncates; the folder is not created.
    if (std::FILE* file = std::fopen(path_.c_str(), "a")) {
        std::fclose(file);
        enabled_ = true;
    }
}

void CCommandsLog::write(const std::string& message) const {
    if (enabled_) {
        append(currentDateTime() + ": " + message + "\n");
    }
}

void CCommandsLog::write(const std::string& message, const std::string& frameId) const {
    if (enabled_) {
        append(currentDateTime() + " - Frame ID = " + frameId + ": " + message + "\n");
    }
}

void CCommandsLog::append(const std::string& line) const {
    // Text mode turns each newline into carriage return and line feed.
    std::FILE* file = std::fopen(path_.c_str(), "a");
    if (file == nullptr) {
        return;
    }
    std::fseek(file, 0, SEEK_END);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
}

} // namespace kex::commands
