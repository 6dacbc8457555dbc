// kexcore/builtins/builtin.h - what a built-in implementation sees: typed arguments already
// converted by the dispatcher, a result record to fill, and the helpers every family shares.
// Private to kexcore/builtins.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/error_detail.h"
#include "core/instance.h"
#include "core/value.h"

namespace kex::builtins {

// One call of a built-in. arg[1..argc] hold the arguments in the representation that the
// function's type codes guarantee; missing optional arguments have flags 0.
struct Call {
    BDS* bds;
    int32_t id;        // keyword identifier (several functions may share one implementation)
    int argc;          // arguments given
    core::Value* result;
    core::Value* arg;  // arg[0] unused
    bool wide;         // the call's width for code-6 strings

    bool given(int n) const { return n <= argc && arg[n].flags != 0; }
    int32_t integer(int n) const { return arg[n].ival; }
    double real(int n) const { return arg[n].fval; }
    const char* text(int n) const;
    const char16_t* wideText(int n) const;

    // Result writers; they return false with 3096 when the heap is exhausted.
    bool returnInt(int32_t n);
    bool returnFloat(double d);
    bool returnText(const char* text, int length = -1);
    bool returnWide(const char16_t* text, int length = -1);
    // Fails the call with `code`; returns false so implementations can `return fail(...)`.
    bool fail(uint16_t code);
    // Fails with 3xxx-class "bad argument" conventions: code plus "Argument number %d" detail.
    bool badArgument(uint16_t code, int argumentNumber);
};

using Impl = bool (*)(Call& call);

struct Entry {
    int32_t id;
    Impl impl;
};

// Each family file defines its table and registers it in registry.cpp.
struct Family {
    const Entry* entries;
    std::size_t count;
};

} // namespace kex::builtins
