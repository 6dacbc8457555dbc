// kexcore/core/arrays.h - arrays: one movable global-memory block per array whose lock count
// doubles as its reference count; creation, element addressing, references and release.
#pragma once

#include <cstdint>

#include "instance.h"
#include "value.h"

namespace kex::core {

// A value with KEX_VF_ARRAY holds the locked block address in its `str` field.
// Adds one reference (one more lock) to the array of `v`.
void arrayAddRef(BDS* bds, const Value* v);
// Drops one reference; the last one releases every element and frees the block.
void arrayRelease(BDS* bds, Value* v);

} // namespace kex::core
