// fuzz/fuzz_substitution.cpp - %name% substitution: every input line but the last runs as an
// assignment (so that variables hold what the fuzzer chose, % signs included); the last line
// is substituted in place. Checks: the result fits the line buffer and is NUL-terminated, an
// unchanged line stays byte for byte the same, and the heap stays consistent.
#include <cstdio>
#include <cstdlib>

#include "statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance instance;
    static const bool noWrites = (kex::fuzz::forbidFileWrites(), true);
    (void)noWrites;
    instance.reset();
    kex::BDS* bds = instance.bds;
    kex::fuzz::forEachLine(data, size, [bds](const char* line, bool last) {
        if (!last) {
            kex::fuzz::runLine(bds, line);
            return;
        }
        static char buffer[sizeof bds->line];
        static char before[sizeof bds->line];
        std::snprintf(buffer, sizeof buffer, "%s", line);
        std::memcpy(before, buffer, sizeof buffer);
        bds->err.code = 0;
        const int32_t result = kex::core::substitute(bds, buffer);
        if (std::memchr(buffer, '\0', sizeof buffer) == nullptr ||
            (result == 1 && std::strcmp(buffer, before) != 0) || result < 0 || result > 2 ||
            (result == 0) != (bds->err.code != 0)) {
            std::fprintf(stderr, "substitution: result %d, error %u\n", result, bds->err.code);
            std::abort();
        }
        kex::fuzz::requireHeapSound(bds, "substitution");
    });
    kex::fuzz::requireHeapEmpty(bds);
    return 0;
}
