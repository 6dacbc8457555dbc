// kexcore/frame/call_script.cpp - the built-in Call: runs another script file on the caller's
// variables with a structure frame of its own, and hands back what it returned.
#include <cstring>
#include <new>

#include "core/os.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/errors.h"
#include "frame/loading.h"
#include "frame/pump.h"
#include "frame/run.h"
#include "frame/services.h"
#include "frame/statements.h"

namespace kex::frame {

namespace {

constexpr uint16_t kErrCallNotFound = 1400;

void notifyCall(BDS* bds, long depth, long* outcome) {
    if (bds->hookFlags & kHookScriptFile)
        callHost(bds, kNotifyScriptFile, nullptr, nullptr, bds->scriptPath,
                 static_cast<long>(strnlen(bds->scriptPath, kPathSize)), outcome);
    if (bds->hookFlags & kHookCall)
        callHost(bds, kNotifyCallDepth, nullptr, nullptr, bds->scriptPath, depth, outcome);
}

} // namespace

// The full path of a script named in a Call: a bare name is looked for on the search path, a
// name with a folder is taken as it is.
bool locateScript(const char* file, char* path) {
    if (!file || !*file || std::strlen(file) >= kPathSize) return false;
    uint32_t length;
    if (std::strpbrk(file, "\\/:")) {
        length = os::fullPathName(file, path, kPathSize);
    } else {
        length = os::searchPath(file, path, kPathSize);
    }
    if (length == 0 || length >= kPathSize) return false;
    return os::isFile(path);
}

bool callScript(BDS* bds, const char* file, const char* params, const char16_t* wideParams,
                core::Value* result) {
    ++bds->callDepth;
    struct DepthGuard {
        BDS* bds;
        ~DepthGuard() { --bds->callDepth; }
    } guard{bds};

    const int count = wideParams ? setParametersW(bds, wideParams) : setParameters(bds, params);
    if (count < 0) return false;
    char path[kPathSize];
    if (!locateScript(file, path)) {
        setError(bds, kErrCallNotFound);
        return false;
    }
    const int32_t frameIndex = bds->depth;
    if (!pushFrame(bds, kFrameCall, 0, 0)) return false;
    const int32_t callerLoopFlag = bds->insideLoop;
    bds->insideLoop = 0;

    // Kept off the C++ stack: Calls nest as deep as the structure stack allows.
    CallerState* caller = new (std::nothrow) CallerState;
    if (!caller) {
        popFrame(bds, true);
        setError(bds, 3096);
        return false;
    }
    saveCaller(bds, caller);

    std::memcpy(bds->scriptPath, path, kPathSize);
    bds->err.handlerMode = 0;
    bds->err.cancelMode = 0;
    bds->singleIfOutcome = -1;
    notifyCall(bds, bds->callDepth, nullptr);
    debug::traceCallStart(bds, true, file);

    core::Value scriptResult = core::emptyValue();
    bool ended = false;
    bool returned = false;
    bool reported = true; // a failure past this point was reported where it happened
    PreparedScript prepared{};
    LoadFailure failure{};
    if (loadScriptFile(bds, path, &prepared, &failure) != LoadStatus::Ok) {
        reportLoadFailure(bds, failure, path);
    } else if (auto* text = static_cast<char*>(os::globalLock(prepared.buffer))) {
        ended = runPreparedScript(bds, prepared, text, path, &scriptResult, &returned);
        os::globalUnlock(prepared.buffer);
    } else {
        setError(bds, 3032); // the prepared text cannot be locked
        reported = false;
    }
    releaseScript(&prepared);

    restoreCaller(bds, caller);
    delete caller;
    bds->depth = frameIndex;
    bds->insideLoop = callerLoopFlag;

    {
        // The trace names the script that returns; the caller's path is back in place.
        core::Value shown = core::emptyValue();
        if (ended && returned) shown = scriptResult;
        --bds->callDepth;
        debug::traceCallEnd(bds, true, file, &shown);
        ++bds->callDepth;
    }
    long outcome = ended ? 1 : 0;
    notifyCall(bds, bds->callDepth, &outcome);

    core::valueRelease(bds, result);
    if (ended && returned) {
        *result = scriptResult;
        result->varIndex = result->frame = KEX_NO_VARIABLE;
        result->element = 0;
    } else {
        core::valueRelease(bds, &scriptResult);
        core::valueInitInt(result, 0);
    }
    if (ended) return !failed(bds);
    if (!reported) return false;

    // The called script's error was reported there; the caller ends too, except after Exit
    // (the whole run ends without an error) and Cancel (which keeps its meaning).
    ErrorState& err = bds->err;
    const uint16_t code = err.code;
    if (code != kCodeExit && code != kCodeCancel) {
        err.secondary = (code >= kCodeCalledFailed && code <= kCodeUserError) ? err.secondary : code;
        err.code = kCodeCalledFailed;
    }
    return false;
}

} // namespace kex::frame
