// fuzz/native_builtins.cpp - the built-in library as the native build of the core sees it: no
// family is compiled in (they reach Windows), so every call fails cleanly with 3472 ("Function
// not available in this product"). The evaluator's argument collection still runs.
#include "builtins/dispatcher.h"

#include <cstring>

namespace kex::builtins {

namespace {
constexpr uint16_t kNotAvailable = 3472;
} // namespace

bool callFunction(BDS* bds, int32_t, int, core::Value* result, core::Value*) {
    std::memset(result, 0, sizeof *result);
    bds->err.code = kNotAvailable;
    return false;
}

} // namespace kex::builtins
