// kexcore/extenders/buffer_table.cpp - the binary buffer table of an instance: movable blocks
// kept locked for their whole life, found by handle (slot + 987659).
#include "buffer_table.h"

#include "core/os.h"

namespace kex::buffers {

BinaryBuffer* bufferOf(BDS* bds, int32_t handle) {
    const int32_t slot = handle - kFirstBinaryHandle;
    if (slot < 0 || slot >= kBinaryBuffers)
        return nullptr;
    BinaryBuffer* buffer = &bds->binaryBuffers[slot];
    return buffer->memory ? buffer : nullptr;
}

int32_t bufferAlloc(BDS* bds, uint32_t size) {
    for (int32_t slot = 0; slot < kBinaryBuffers; ++slot) {
        BinaryBuffer& buffer = bds->binaryBuffers[slot];
        if (buffer.memory)
            continue;
        // A block of 0 bytes cannot be locked: every buffer has at least one byte behind it.
        void* memory = os::globalAlloc(size ? size : 1, true);
        if (!memory)
            return kNoMemory;
        auto* address = static_cast<uint8_t*>(os::globalLock(memory));
        if (!address) {
            os::globalFree(memory);
            return kNoMemory;
        }
        buffer = {memory, address, size, 0, 0};
        return kFirstBinaryHandle + slot;
    }
    return kNoSlot;
}

void bufferFree(BDS*, BinaryBuffer* buffer) {
    if (!buffer || !buffer->memory)
        return;
    os::globalUnlock(buffer->memory);
    os::globalFree(buffer->memory);
    *buffer = {};
}

void buffersReleaseAll(BDS* bds) {
    for (BinaryBuffer& buffer : bds->binaryBuffers)
        bufferFree(bds, &buffer);
}

} // namespace kex::buffers
