// tests/commands/test_files.cpp - scratch folders and fixture files for the unit tests.
#include "test_files.h"

#include "folder_tree.h"

#include <windows.h>

#include <cstdio>
#include <stdexcept>

namespace kex::commands::test {

// The process id and a per-process counter keep scratch folders distinct across concurrent test
// processes and within one test. deleteTree runs first to clear leftovers from an earlier process
// that had the same id.
ScratchFolder::ScratchFolder() {
    char temp[MAX_PATH];
    if (GetTempPathA(MAX_PATH, temp) == 0) {
        throw std::runtime_error("no temporary folder");
    }
    static unsigned counter = 0;
    path_ = std::string(temp) + "commands_test_" + std::to_string(GetCurrentProcessId()) + "_" +
            std::to_string(++counter);
    // The result is ignored, since -1 for an absent folder is the usual case.
    deleteTree(path_);
    if (!CreateDirectoryA(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create " + path_);
    }
}

ScratchFolder::~ScratchFolder() {
    // deleteTree removes the whole tree, including any read-only files a test left in it.
    deleteTree(path_);
}

void writeFile(const std::string& path, const std::string& content) {
    // Binary mode writes "\n" as given, so fixtures can tell LF from CRLF.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot write " + path);
    }
    std::fwrite(content.data(), 1, content.size(), file);
    std::fclose(file);
}

// A file that cannot be opened yields "<missing>", which tests compare against. Binary mode keeps
// CRLF intact, and reading goes on in 4096-byte chunks until fread returns 0.
std::string readFile(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return "<missing>";
    }
    std::string content;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) {
        content.append(buffer, n);
    }
    std::fclose(file);
    return content;
}

} // namespace kex::commands::test
