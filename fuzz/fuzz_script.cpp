// fuzz/fuzz_script.cpp - libFuzzer target: the input is a whole script, run through the host's
// run entry as kexrun runs one (includes expanded, the item-list family and kexrun's host
// functions present, other built-ins failing with 3472). Every run must end, cleanly or with a
// numbered error, within its time limit, and leave the string heap consistent and, once the
// variables are dropped, empty.
#include <cstddef>
#include <cstdint>

#include "native_script.h"

namespace {
constexpr uint32_t kRunLimitMs = 200; // a looping script is stopped as Ctrl+Break stops it
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance* instance = [] {
        kex::os::showReports(false);
        kex::fuzz::forbidFileWrites();
        return new kex::fuzz::NativeInstance();
    }();
    instance->reset();
    kex::fuzz::runScriptText(*instance, "/nonexistent/fuzz.kex",
                             reinterpret_cast<const char*>(data), size, "one two", kRunLimitMs);
    kex::fuzz::requireHeapEmpty(instance->bds);
    return 0;
}
