// kexcore/extenders/buffer_table.h - the instance's binary buffer table as the extender
// services use it: handle to slot, allocation, release. The Binary built-ins share the table.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace kex::buffers {

// The buffer of `handle` (987659..987786), nullptr outside that range or for a free slot.
BinaryBuffer* bufferOf(BDS* bds, int32_t handle);

// A zero-filled buffer of `size` bytes (end of data 0) in the first free slot: its handle,
// kNoSlot when all 128 slots are used, kNoMemory when the block cannot be had.
constexpr int32_t kNoSlot = -5;
constexpr int32_t kNoMemory = -6;
int32_t bufferAlloc(BDS* bds, uint32_t size);

// Releases a buffer and empties its slot.
void bufferFree(BDS* bds, BinaryBuffer* buffer);

// Releases every buffer of the instance (mode 99).
void buffersReleaseAll(BDS* bds);

} // namespace kex::buffers
