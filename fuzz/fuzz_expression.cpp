// fuzz/fuzz_expression.cpp - expressions and assignments: each input line is tokenized and
// evaluated as one statement (function calls collect their arguments and then fail cleanly in
// the native build). Checks: no sanitizer report, a consistent heap after every line, and
// nothing left on the heap once the variables are dropped.
#include "statements.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance instance;
    static const bool noWrites = (kex::fuzz::forbidFileWrites(), true);
    (void)noWrites;
    instance.reset();
    kex::fuzz::forEachLine(data, size,
                           [](const char* line, bool) { kex::fuzz::runLine(instance.bds, line); });
    kex::fuzz::requireHeapEmpty(instance.bds);
    return 0;
}
