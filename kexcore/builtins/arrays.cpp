// kexcore/builtins/arrays.cpp - the array built-ins: ArrDimension, ArrInfo, ArrInitialize,
// Arrayize, ArraySwapElements and the array file functions, over the core's array operations.
#include "builtin.h"
#include "families.h"
#include "core/arrays.h"
#include "core/keyword_ids.h"

namespace kex::builtins {

namespace {

// Optional integer argument n, or `fallback` when it was not given.
int32_t intOr(const Call& call, int n, int32_t fallback) {
    return call.given(n) ? call.integer(n) : fallback;
}
// Optional text argument n, or `fallback` when it was not given.
const char* textOr(const Call& call, int n, const char* fallback) {
    return call.given(n) ? call.text(n) : fallback;
}

bool arrDimension(Call& call) {
    int32_t dims[5] = {};
    // Reads the five dimension arguments, with absent ones as 0; e.g. ArrDimension(3,4) gives
    // {3,4,0,0,0}. call.argc is passed along so the core can tell how many were given.
    for (int n = 1; n <= 5; ++n) dims[n - 1] = intOr(call, n, 0);
    return core::arrDimension(call.bds, call.result, dims, call.argc);
}

bool arrInfo(Call& call) {
    // The array argument is passed by address, as the value itself.
    return core::arrInfo(call.bds, call.result, &call.arg[1], call.integer(2));
}

bool arrInitialize(Call& call) {
    return core::arrInitialize(call.bds, call.result, &call.arg[1], &call.arg[2]);
}

bool arrayize(Call& call) {
    return core::arrayize(call.bds, call.result, call.text(1), call.text(2));
}

bool arraySwapElements(Call& call) {
    // Argument 1 is the array, arguments 2–6 the subscripts of the first element and 7–11 those of
    // the second. All ten are read with call.integer, none as optional.
    int32_t i[5], j[5];
    for (int n = 0; n < 5; ++n) {
        i[n] = call.integer(2 + n);
        j[n] = call.integer(7 + n);
    }
    return core::arraySwapElements(call.bds, call.result, &call.arg[1], i, j);
}

bool arrayFileGet(Call& call) {
    return core::arrayFileGet(call.bds, call.result, call.text(1), textOr(call, 2, ""),
                              intOr(call, 3, 0));
}

bool arrayFileGetCsv(Call& call) {
    // The delimiter defaults to "," and the two trailing options to 0.
    return core::arrayFileGetCsv(call.bds, call.result, call.text(1), call.integer(2),
                                 textOr(call, 3, ","), intOr(call, 4, 0), intOr(call, 5, 0));
}

bool arrayFilePut(Call& call) {
    return core::arrayFilePut(call.bds, call.result, call.text(1), &call.arg[2],
                              intOr(call, 3, 0));
}

bool arrayFilePutCsv(Call& call) {
    // Unlike the reading side, the delimiter here defaults to empty text.
    return core::arrayFilePutCsv(call.bds, call.result, call.text(1), &call.arg[2],
                                 textOr(call, 3, ""), intOr(call, 4, 0), intOr(call, 5, 0));
}

} // namespace

// Maps each keyword id to its handler.
const Entry arraysBuiltins[] = {
    {core::kwArrDimension, arrDimension},
    {core::kwArrInfo, arrInfo},
    {core::kwArrInitialize, arrInitialize},
    {core::kwArrayize, arrayize},
    {core::kwArraySwapElements, arraySwapElements},
    {core::kwArrayFileGet, arrayFileGet},
    {core::kwArrayFileGetCsv, arrayFileGetCsv},
    {core::kwArrayFilePut, arrayFilePut},
    {core::kwArrayFilePutCsv, arrayFilePutCsv},
};
// Derived from the table's size, so adding an entry needs no change here.
const std::size_t arraysBuiltinCount = sizeof arraysBuiltins / sizeof arraysBuiltins[0];

} // namespace kex::builtins
