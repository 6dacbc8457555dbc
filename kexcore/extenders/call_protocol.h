// kexcore/extenders/call_protocol.h - the calling convention shared by extenders (interface
// generation 4 and up) and the host's own functions: the call context record, argument
// records whose texts travel by address, and the result callback.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/value.h"
#ifdef _WIN32
#include "kex/kexhost.h"
#else
#define KEX_CALL // the native sanitizer build has a single calling convention
#endif

namespace kex::extenders {

#pragma pack(push, 4)
// The 68-byte call context built afresh for every call.
struct CallContext {
    BDS* instance;          // 0: the locked instance
    core::Value* result;    // 4: the call's result record (0 outside calls)
    uint32_t version;       // 8: 1010
    uint32_t size;          // 12: 68
    void* dllServices;      // 16
    void* instanceHandle;   // 20: the handle every service of the extender interface takes
    uint32_t instanceValue; // 24
    void* ownerWindow;      // 28
    void* varHandler;       // 32: DllVarHandler
    void* arrHandler;       // 36: DllArrHandler
    void* arrayServices;    // 40: DllArrayServices
    void* storeErrorInfo;   // 44: DllStoreErrorInfo
    void* binaryServices;   // 48: DllBinaryServices
    void* varHandlerW;      // 52: DllVarHandlerW
    void* stringsToAnsi;    // 56: DllArrayStringsToAnsi
    void* stringsToUnicode; // 60: DllArrayStringsToUnicode
    void* swapElements;     // 64: DllArraySwapElements
};
#pragma pack(pop)
static_assert(sizeof(CallContext) == 68, "call context is 68 bytes");

// Argument views for a callee: records 0..argc-1 of `views` copy slots[1..argc] (at most 16)
// with their text fields turned from heap offsets into addresses. They own nothing.
void makeArgumentViews(BDS* bds, const core::Value* slots, int argc, core::Value* views);

// Fills a context for `bds` with the result record `result` (may be null).
void makeContext(BDS* bds, core::Value* result, CallContext* context);

// The result callback: stores the delivered value in the context's result record or records
// the reported error; returns `code`, or -4 for a value it cannot take.
long KEX_CALL resultCallback(long code, long reserved, void* context, KexValue* value);

// Calls host function `id` (1000..1998) through the host callback with the arguments of
// slots[1..argc]; a negative answer becomes the error of the extender conventions.
bool callHostFunction(BDS* bds, int32_t id, int argc, core::Value* result, core::Value* slots);

// Maps a negative answer of an extender or host function to the instance's error code
// (-1 minor, -2 moderate, -3 severe, -4 quiet, -5 cancel, -6 stop, -7 array failure).
void mapNegativeResult(BDS* bds, long answer);

} // namespace kex::extenders
