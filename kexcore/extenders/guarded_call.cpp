// kexcore/extenders/guarded_call.cpp - a frame-based exception handler around calls into
// extenders: only exceptions that the extender does not handle itself reach it.
#include "guarded_call.h"

#include <windows.h>

namespace kex::extenders {

namespace {

// One registration on the thread's exception chain (fs:0), followed by our jump buffer.
struct GuardFrame {
    GuardFrame* next;
    void* handler;
    void* jump[5]; // __builtin_setjmp buffer
    uint32_t code;
};

uint32_t chainHead() {
    uint32_t head;
    __asm__ volatile("movl %%fs:0, %0" : "=r"(head));
    return head;
}

void setChainHead(uint32_t head) {
    __asm__ volatile("movl %0, %%fs:0" : : "r"(head) : "memory");
}

// Called by the system for an exception that no frame of the extender handled: remember the
// code and jump back to guardedCall, above every frame of the faulting call.
extern "C" EXCEPTION_DISPOSITION __cdecl guardHandler(EXCEPTION_RECORD* record, void* frame,
                                                      CONTEXT*, void*) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND))
        return ExceptionContinueSearch;
    auto* guard = static_cast<GuardFrame*>(frame);
    guard->code = record->ExceptionCode;
    __builtin_longjmp(guard->jump, 1);
}

} // namespace

// noinline + noclone: the jump buffer's frame must be this function's own.
__attribute__((noinline)) bool guardedCall(long (*function)(void*), void* argument, long* answer,
                                           uint32_t* exceptionCode) {
    volatile GuardFrame guard{};
    const uint32_t outer = chainHead();
    guard.next = reinterpret_cast<GuardFrame*>(outer);
    guard.handler = reinterpret_cast<void*>(&guardHandler);
    if (__builtin_setjmp(const_cast<void**>(guard.jump)) == 0) {
        setChainHead(reinterpret_cast<uint32_t>(&guard));
        const long result = function(argument);
        setChainHead(outer);
        *answer = result;
        return true;
    }
    // Back from the handler: the frames of the faulting call are gone, and so must be their
    // registrations and ours.
    setChainHead(outer);
    *exceptionCode = guard.code;
    return false;
}

} // namespace kex::extenders
