// tests/commands/record_shell.cpp - stands in for the command shell in the commands
// scenarios: writes its command line, its arguments and its whole environment to
// "<its own path>.rec" and exits. It waits a moment first, so a caller that does not
// wait for its shell leaves no record behind when it returns.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

extern "C" {
int _dowildcard = 0;
}

int main(int argc, char** argv) {
    Sleep(700);
    char self[MAX_PATH];
    if (GetModuleFileNameA(nullptr, self, MAX_PATH) == 0) {
        return 2;
    }
    const std::string recordPath = std::string(self) + ".rec";
    const std::string partPath = recordPath + ".part";
    std::FILE* file = std::fopen(partPath.c_str(), "wb");
    if (file == nullptr) {
        return 2;
    }
    std::fprintf(file, "CMDLINE\t%s\n", GetCommandLineA());
    for (int i = 0; i < argc; ++i) {
        std::fprintf(file, "ARG\t%s\n", argv[i]);
    }
    if (char* block = GetEnvironmentStringsA()) {
        for (const char* entry = block; *entry != '\0'; entry += std::strlen(entry) + 1) {
            std::fprintf(file, "ENV\t%s\n", entry);
        }
        FreeEnvironmentStringsA(block);
    }
    std::fputs("END\n", file);
    std::fclose(file);
    // Appears whole or not at all.
    return MoveFileExA(partPath.c_str(), recordPath.c_str(), MOVEFILE_REPLACE_EXISTING) ? 3 : 2;
}
