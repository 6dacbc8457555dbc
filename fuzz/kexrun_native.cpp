// fuzz/kexrun_native.cpp - kexrun-native: runs a script file through the native sanitizer build
// of the statement loop, as kexrun does under Wine: error reports on standard error, the exit
// code the run's error number, kexrun's host functions StdOut, StdErr, StdIn and StdInAtEnd.
// Built-in functions fail there with 3472.
//   kexrun-native [--time-limit MS] [--exit-code] script.kex [parameters...]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "native_script.h"

namespace {

constexpr int kUsage = 2;
constexpr uint16_t kVariableCapacity = 4000; // as kexrun

bool readFile(const char* path, std::string* out) {
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char chunk[65536];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        out->append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    uint32_t limitMs = 0;
    bool printExitCode = false;
    int at = 1;
    for (; at < argc && std::strncmp(argv[at], "--", 2) == 0; ++at) {
        if (std::strcmp(argv[at], "--time-limit") == 0 && at + 1 < argc) {
            limitMs = static_cast<uint32_t>(std::strtoul(argv[++at], nullptr, 10));
        } else if (std::strcmp(argv[at], "--exit-code") == 0) {
            printExitCode = true;
        } else {
            std::fprintf(stderr, "kexrun-native: unknown option %s\n", argv[at]);
            return kUsage;
        }
    }
    if (at >= argc) {
        std::fprintf(stderr,
                     "usage: kexrun-native [--time-limit MS] [--exit-code] script.kex [params...]\n");
        return kUsage;
    }
    const char* path = argv[at];
    std::string text;
    if (!readFile(path, &text)) {
        std::fprintf(stderr, "kexrun-native: cannot read %s\n", path);
        return kUsage;
    }
    std::string parameters;
    for (int i = at + 1; i < argc; ++i) {
        if (!parameters.empty())
            parameters += ' ';
        const bool quote = std::strpbrk(argv[i], " \t") != nullptr;
        parameters += quote ? "\"" + std::string(argv[i]) + "\"" : std::string(argv[i]);
    }
    char full[kex::kPathSize];
    if (kex::os::fullPathName(path, full, sizeof full) - 1u >= sizeof full - 1) {
        std::fprintf(stderr, "kexrun-native: script path too long: %s\n", path);
        return kUsage;
    }

    kex::fuzz::hostReadsInput() = true;
    kex::fuzz::NativeInstance instance(kVariableCapacity);
    const kex::fuzz::ScriptOutcome outcome = kex::fuzz::runScriptText(
        instance, full, text.data(), text.size(), parameters.c_str(), limitMs);
    if (!outcome.carried)
        std::fprintf(stderr, "kexrun-native: the run entry did not run %s\n", full);
    kex::fuzz::requireHeapEmpty(instance.bds); // drops every variable: a leak shows here
    if (printExitCode)
        std::fprintf(stderr, "kexrun-native: exit code %u\n", static_cast<unsigned>(outcome.error));
    return outcome.error;
}
