// kexcore/builtins/registry.h - the identifier-indexed table of built-in implementations,
// gathered from the family tables. Private to kexcore/builtins.
#pragma once

#include <cstdint>

#include "builtin.h"

namespace kex::builtins {

// The implementation of keyword row `id`, or nullptr when it is not written yet.
Impl implementationFor(int32_t id);

// Every family table, for the consistency checks of the tests.
const Family* families(std::size_t* count);

} // namespace kex::builtins
