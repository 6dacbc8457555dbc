// kexcore/builtins/dispatcher.h - the one entry into the built-in library: converts a call's
// arguments to the types its keyword row declares and runs the implementation by identifier,
// or forwards it to a user-defined function, the host, an extender or the automation bridge.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"

namespace kex::builtins {

constexpr int kMaxArguments = 16;

// Runs function `id` with `argc` arguments in slots[1..argc] (slots[0] unused). The result
// record is cleared first; on failure the instance's error code is set and false returned.
// The caller (the evaluator) owns and releases the slots.
bool callFunction(BDS* bds, int32_t id, int argc, core::Value* result, core::Value* slots);

// Targets outside this folder, installed by their owners at start-up (setForwarders installs
// the non-null members only). A missing target makes the call fail with 3046 ("Function not
// defined"); host functions go to the host callback unless a target is installed.
using ForwardFn = bool (*)(BDS* bds, int32_t id, int argc, core::Value* result,
                           core::Value* slots);
struct Forwarders {
    ForwardFn userFunction = nullptr; // 4000..4998
    ForwardFn host = nullptr;         // 1000..1998
    ForwardFn extender = nullptr;     // 10000..10500
    ForwardFn automation = nullptr;   // ?oleobject (26)
};
void setForwarders(const Forwarders& forwarders);

// Releases what the built-ins hold for an instance across runs (binary buffers, libraries kept
// loaded by DllLoad, open files, pipes, DDE conversations); called when the instance ends.
void releaseInstanceResources(BDS* bds);

// Binary buffers as the extender services reach them, by handle (slot + 987659). None of these
// leaves an error in the instance.
struct BufferView {
    uint8_t* data;
    uint32_t size;
    uint32_t* eod; // end of data, never above size
};
constexpr int32_t kFirstBufferHandle = 987659;
constexpr int32_t kLastBufferHandle = 987659 + 127;
constexpr int32_t kBufferNoSlot = -5;   // all 128 slots are in use
constexpr int32_t kBufferNoMemory = -6; // the block cannot be had
// A new zero-filled buffer: its handle, or kBufferNoSlot / kBufferNoMemory.
int32_t bufferAllocate(BDS* bds, uint32_t size);
// The buffer of `handle`; false for a handle outside the range or a free slot.
bool bufferView(BDS* bds, int32_t handle, BufferView* out);
// Releases the buffer of `handle`; false when there is none.
bool bufferRelease(BDS* bds, int32_t handle);

// True when keyword row `id` has an implementation (used by the function reference and tests).
bool isImplemented(int32_t id);

// Math-library errors recorded during a call become script errors after it (domain 1341,
// overflow 1342, partial loss 1343, singularity 1344, total loss 1345, other 1347).
enum class MathError { None, Domain, Singularity, Overflow, Underflow, TotalLoss, PartialLoss, Other };
void recordMathError(MathError kind);

} // namespace kex::builtins
