// kexcore/frame/pump.h - the message pump that keeps a running script responsive, the Ctrl+Break
// check, the timed wait of the waiting built-ins, and notifications to the host callback.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// Function numbers of host-callback notifications.
constexpr long kNotifyPump = -1;          // at each pump (hook flag bit 0); no arguments
constexpr long kNotifyCallDepth = -4;     // a script file started by Call (hook flag bit 2)
constexpr long kNotifyScriptFile = -5;    // the running script file changed (hook flag bit 3)
constexpr long kNotifyConsoleError = -49; // KEX_NOTIFY_CONSOLE_ERROR: args = text, count = length

// Hook flag bits (DLLServices service 3).
constexpr uint32_t kHookPump = 0x1;
constexpr uint32_t kHookStatement = 0x2;
constexpr uint32_t kHookCall = 0x4;
constexpr uint32_t kHookScriptFile = 0x8;

// IntControl option bit that disables Ctrl+Break.
constexpr uint32_t kOptionNoCtrlBreak = 0x1;

// Calls the host callback with the generation-4 convention; returns -1 when there is none.
long callHost(BDS* bds, long function, void* resultCallback, void* context, void* args,
              long count, void* out);

// Sets the terminate request when Ctrl and Break are both down, unless Ctrl+Break is disabled.
void checkCtrlBreak(BDS* bds);

// Takes and dispatches the queued messages, sleeping 20 ms after each, and stops as soon as
// the terminate request is set. Cheap when the queue is empty.
void pumpMessages(BDS* bds);

// Waits `milliseconds` for input, pumping whenever it arrives; ends early when the terminate
// request is set; finishes with a zero-length sleep.
void timedWait(BDS* bds, uint32_t milliseconds);

// Hands an error text to the host in console error mode (notification kNotifyConsoleError);
// writes it to the process's standard error when no host callback takes it.
void consoleErrorToHost(BDS* bds, const char* text);

} // namespace kex::frame
