// kexcore/builtins/binary_buffers.h - the binary buffers of an instance: handles, the block
// behind each one, and the range checks that every buffer function shares. Private to
// kexcore/builtins.
#pragma once

#include <cstdint>

#include "builtin.h"
#include "text_util.h"

namespace kex::builtins::binary {

// Error numbers of the buffer family.
constexpr uint16_t kErrBadHandle = 3023;     // Invalid Binary Data handle passed
constexpr uint16_t kErrTooMany = 3024;       // Too many open Binary Data Handles
constexpr uint16_t kErrNoMemory = 1126;      // Could not allocate (or lock) binary buffer
constexpr uint16_t kErrBadOffset = 1548;     // Invalid offset
constexpr uint16_t kErrBadCount = 1549;      // Invalid count
constexpr uint16_t kErrOffsetPastSize = 1543;
constexpr uint16_t kErrCountPastSize = 1544;
constexpr uint16_t kErrOffsetPastEod = 1550;
constexpr uint16_t kErrCountPastEod = 1551;
constexpr uint16_t kErrFlags = 1822;         // Invalid flag(s)

// Handles are slot + kHandleBase.
constexpr int32_t kHandleBase = 987659;

// The header at the start of a buffer's block; the data follows it. The block is allocated
// movable and stays locked while the buffer lives; BDS::handles[slot] holds its locked
// address (null = free slot).
struct Buffer {
    uint32_t size;    // bytes of data, fixed at allocation
    uint32_t eod;     // bytes in use, never above size
    int32_t oleType;  // type word for automation calls (BinaryOleType)
    uint32_t reserved;
    uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(this + 1); }
};
static_assert(sizeof(Buffer) == 16, "the data stays 16-byte aligned");

// The buffer of `handle`, or nullptr with 3023.
Buffer* resolve(BDS* bds, int32_t handle);
// The buffer of integer argument n of a call (3023 when it is none).
inline Buffer* bufferArg(Call& call, int n) { return resolve(call.bds, call.integer(n)); }

// A new zero-filled buffer of `size` bytes; its handle in *handle. Fails with 3024 or 1126.
Buffer* allocate(BDS* bds, uint32_t size, int32_t* handle);
// Releases the buffer of `handle`; false (and no error) when there is none.
bool release(BDS* bds, int32_t handle);
// Releases every buffer of the instance (end of the instance).
void releaseAll(BDS* bds);

// Range checks in the order of the bytewise functions (And, Or, Xor, Compare and the rest):
// offset and count not negative (1548, 1549), offset below the size (1543) and the EOD (1550),
// offset + count within the size (1544) and the EOD (1551). `withinEod` false skips the two
// EOD tests (a target that is written, not read).
bool checkRange(Call& call, const Buffer* b, int32_t offset, int32_t count, bool withinEod);

// An implementation run so that a failed allocation of its working copies is error 1588 rather
// than an exception through the interpreter; the tables of the buffer, registry, INI,
// clipboard and DLL-call families list their functions through it.
template <bool (*work)(Call&)> bool guardedCall(Call& call) { return text::guarded(call, work); }

// Raises the EOD to `end` when it lies below.
inline void extendEod(Buffer* b, uint32_t end) {
    if (end > b->eod) b->eod = end;
}

} // namespace kex::builtins::binary
