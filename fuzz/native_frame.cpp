// fuzz/native_frame.cpp - what the statement loop reaches outside the files the native build
// compiles: automation, the debugger and its trace file, the error dialogs and the system
// entry points. None exists natively: traces are never started, dialogs cannot be created,
// and a message box is written to standard error and answered with its first button.
#include <cstdio>

#include "automation/automation.h"
#include "debug/debugging.h"
#include "frame/error_box.h"
#include "frame/instance.h"
#include "frame/message_box.h"
#include "frame/statements.h"
#include "os/posix/os_posix.h"

namespace kex::automation {
void install() {}
} // namespace kex::automation

namespace kex::debug {

// A run is never hooked natively (no trace file, no stepping): the plain statement runs.
frame::Step debugStatement(BDS* bds, frame::RunContext& run, char* statement, bool) {
    return frame::executeStatement(bds, run, statement);
}

void traceError(BDS*, uint16_t, bool) {}
void traceControlCode(BDS*, uint16_t) {}
void traceErrorMode(BDS*, int32_t) {}
void traceCallStart(BDS*, bool, const char*) {}
void traceCallEnd(BDS*, bool, const char*, const core::Value*) {}
void traceHandlerGoSub(BDS*, bool) {}
void traceEndOfJob(BDS*) {}

} // namespace kex::debug

namespace kex::frame {

const SystemEntries& systemEntries() {
    static const SystemEntries none{};
    return none;
}

HWND ownerOf(HWND window) {
    return window;
}

int showErrorDialog(BDS*, Handle, bool, const ErrorPlace&) {
    return 0;
}

int interpreterMessageBox(BDS*, HWND, const char* text, const char* caption, UINT) {
    if (os::reportsShown())
        std::fprintf(stderr, "%s\n%s\n", caption ? caption : "", text ? text : "");
    return IDOK;
}

} // namespace kex::frame
