// fuzz/native_script.h - runs a whole script through the native build as kexrun runs one:
// the host's run entry with kexrun's host functions, console error reports, #include lines
// expanded on loading (and a substituted one made a Call), the parameter variables set, and a
// time limit in place of Ctrl+Break.
#pragma once

#include <cstdio>
#include <cstring>

#include "frame/run.h"
#include "frame/services.h"
#include "native_host.h"
#include "native_instance.h"

namespace kex::fuzz {

// The outcome of one run: the entry's answer and the error code that ended the run.
struct ScriptOutcome {
    bool carried;   // the run entry carried the run out (false: a block or text it refused)
    uint16_t error; // 0 for a clean end
};

// Runs `length` bytes of `text` as the script `path` (for its folder and error reports) with
// the parameter string `parameters`, stopping it after `limitMs` milliseconds (0: none). The
// heap must be consistent afterwards; anything else aborts.
inline ScriptOutcome runScriptText(NativeInstance& instance, const char* path, const char* text,
                                   std::size_t length, const char* parameters, uint32_t limitMs) {
    BDS* bds = instance.bds;
    std::snprintf(bds->scriptPath, sizeof bds->scriptPath, "%s", path);
    bds->err.consoleErrors = 1;
    bds->noDialogs = 1;
    bds->preprocessFlags = 3;
    ScriptOutcome outcome{false, 0};
    if (frame::setParameters(bds, parameters) < 0) {
        outcome.error = bds->err.code;
        return outcome;
    }
    void* script = os::globalAlloc(length + 1, false);
    auto* copy = static_cast<char*>(os::globalLock(script));
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    os::globalUnlock(script);
    os::setRunTimeLimit(limitMs);
    installNativeHost();
    outcome.carried = frame::processHostBuffer(nullptr, instance.handle(), script, nullptr,
                                               nativeHostTable()) != 0;
    os::setRunTimeLimit(0);
    os::globalFree(script);
    outcome.error = static_cast<uint16_t>(bds->err.lastRunError);
    requireHeapSound(bds, "a script");
    return outcome;
}

} // namespace kex::fuzz
