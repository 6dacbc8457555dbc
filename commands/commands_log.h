// commands/commands_log.h - the run log: one line per step, each stamped with the
// local date and time and the run's frame ID, appended to a fixed file.
#pragma once

#include <string>

namespace kex::commands {

class CCommandsLog {
  public:
    // Tries once to open the file; when that fails logging stays off for the whole run.
    explicit CCommandsLog(std::string path);

    bool enabled() const { return enabled_; }
    const std::string& path() const { return path_; }

    void write(const std::string& message) const;
    void write(const std::string& message, const std::string& frameId) const;

  private:
    void append(const std::string& line) const;

    std::string path_;
    bool enabled_ = false;
};

} // namespace kex::commands
