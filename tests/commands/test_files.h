// tests/commands/test_files.h - a scratch folder per test with helpers to write and
// read small fixture files.
#pragma once

#include <string>

namespace kex::commands::test {

// A fresh, empty folder under the system's temporary folder, removed on destruction.
class ScratchFolder {
  public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "\\" + name; }

  private:
    std::string path_;
};

void writeFile(const std::string& path, const std::string& content);
std::string readFile(const std::string& path);

} // namespace kex::commands::test
