// kexcore/frame/run.cpp - the statement loop (read a line, skip comments and labels, handle
// directives, substitute, execute, dispatch the error, pump messages) and the host's run.
#include "frame/run.h"

#include <cstdio>
#include <cstring>

#include "automation/automation.h"
#include "builtins/dispatcher.h"
#include "core/error_detail.h"
#include "core/keywords.h"
#include "core/line_cache.h"
#include "core/os.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/compiled_lines.h"
#include "extenders/extenders.h"
#include "frame/errors.h"
#include "frame/instance.h"
#include "frame/loading.h"
#include "frame/pump.h"
#include "frame/statements.h"
#include "frame/user_functions.h"

namespace kex::frame {

namespace {

constexpr unsigned kMsgTerminated = 194; // "Execution terminated by user request"

// Pumping messages asks the window system for the queue's state (under Wine a round trip to
// the server), which would cost more than the statement itself: between statements the pump
// runs once this many milliseconds have passed, quick enough for windows to stay responsive.
// The terminate request is still looked at after every statement.
constexpr uint32_t kPumpInterval = 10;

// Steps the line past ":label" and the blanks after it.
char* skipLabel(char* line) {
    char* p = line + 1;
    while (*p && *p != ' ' && *p != '\t' && *p != ';') ++p;
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

// Hook flag bit 1: the host hears of every statement before it runs. The arguments are six
// value records: the current folder, the kind of buffer ("2" a script, "3" a function body),
// the buffer handle, the line's offset (in the defining script for a function body), the
// variable table in use and the innermost frame's skip state. A host that answers -6 stops
// the run (9012).
bool notifyStatement(BDS* bds, const RunContext& run) {
    char folder[os::kMaxPath + 1];
    const uint32_t length = os::currentDirectory(folder, os::kMaxPath);
    if (length == 0 || length >= os::kMaxPath) folder[0] = 0;
    KexValue args[6];
    std::memset(args, 0, sizeof args);
    static const char kScript[] = "2";
    static const char kBody[] = "3";
    args[0].flags = KEX_VF_STRING;
    args[0].str = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(folder));
    args[1].flags = KEX_VF_STRING;
    args[1].str = static_cast<uint32_t>(
        reinterpret_cast<uintptr_t>(run.function == kNoFunction ? kScript : kBody));
    args[2].flags = KEX_VF_INT;
    args[2].ival = static_cast<int32_t>(reinterpret_cast<uintptr_t>(run.buffer));
    args[3].flags = KEX_VF_INT;
    args[3].ival = static_cast<int32_t>(bds->lineOffset + run.origin);
    args[4].flags = KEX_VF_INT;
    args[4].ival = static_cast<int32_t>(reinterpret_cast<uintptr_t>(bds->vars));
    args[5].flags = KEX_VF_INT;
    args[5].ival = bds->depth > 0 ? bds->stack[bds->depth - 1].state : 0;
    for (KexValue& v : args) v.varIndex = v.frame = KEX_NO_VARIABLE;
    const long answer = callHost(bds, kNotifyPump, nullptr, nullptr, args, 6, nullptr);
    if (answer == -6 || bds->err.code == kCodeHostStop) {
        bds->err.code = kCodeHostStop;
        return false;
    }
    return true;
}

// The terminate request ends the run; a host that asked for it hears why.
void stopForTerminate(BDS* bds) {
    if (bds->terminateMessage) {
        std::memcpy(bds->err.errorLine, bds->line, kLineSize);
        raiseError(bds, nullptr, kMsgTerminated, kMsgTerminated, kSeverityFatal);
    }
    bds->err.code = kCodeHostStop;
}

// Between two statements: messages pumped now and then, the terminate request looked at.
// False when the run stops.
bool betweenStatements(BDS* bds, uint32_t* lastPump) {
    const uint32_t now = os::tickCount();
    if (now - *lastPump >= kPumpInterval) {
        pumpMessages(bds);
        *lastPump = now;
    }
    if (bds->terminate) {
        stopForTerminate(bds);
        return false;
    }
    return true;
}

// What the loop saves of the run it interrupts.
struct OuterState {
    uint32_t nextOffset;
    uint32_t lineOffset;
    Handle runningBuffer;
    uint16_t runningFunction;
    void* activeRun;
    core::LineCacheCursor lineCache;
};

} // namespace

RunContext* runOfBuffer(BDS* bds, Handle buffer) {
    for (auto* run = static_cast<RunContext*>(bds->activeRun); run; run = run->outer)
        if (run->buffer == buffer) return run;
    return nullptr;
}

bool runBuffer(BDS* bds, RunContext& run, uint32_t startOffset) {
    const OuterState outer{bds->nextOffset, bds->lineOffset, bds->runningBuffer,
                           bds->runningFunction, bds->activeRun, core::lineCacheSave(bds)};
    run.outer = static_cast<RunContext*>(bds->activeRun);
    bds->activeRun = &run;
    bds->runningBuffer = run.buffer;
    bds->runningFunction = run.function;
    bds->nextOffset = startOffset;

    bool ended = true;
    uint32_t definitionLine = 0; // the directive that opened the definition in progress
    // Lines are remembered once they can run again: in a function body or a called script
    // (run again by the next call), in the host's script from its first backward step (a loop,
    // a jump back). A script that runs straight through pays nothing for the cache.
    bool repeating = run.outer != nullptr;
    uint32_t previousLine = 0;
    uint32_t lastPump = os::tickCount();
    for (;;) {
        uint32_t lineOffset = 0;
        // No token of the line before may be replayed into this one.
        core::lineCacheStop(bds);
        const CompiledRun compiled = repeating ? runCompiledLine(bds, run) : CompiledRun::NotRun;
        if (compiled == CompiledRun::Ran || compiled == CompiledRun::Left) {
            previousLine = bds->lineOffset;
            if (compiled == CompiledRun::Left) break;
            if (!betweenStatements(bds, &lastPump)) {
                ended = false;
                break;
            }
            continue;
        }
        bool remembered = compiled == CompiledRun::Entered;
        if (remembered) lineOffset = bds->lineOffset;
        else if (!readNextLine(bds, run.text, run.length, &bds->nextOffset, &lineOffset)) break;
        char* line = bds->line;
        if (lineOffset < previousLine) repeating = true;
        previousLine = lineOffset;
        if (line[0] == 0 || line[0] == ';') continue;

        // Directives, and the lines of a definition, which are not executed.
        const Directive directive = line[0] == '#' ? directiveOf(line) : Directive::None;
        if (directive != Directive::None && !bds->pendingLineError) {
            bds->lineOffset = lineOffset;
            if (!bds->definingFunction) definitionLine = lineOffset;
            if (!handleDirective(bds, run, directive, lineOffset)) {
                if (dispatchStatementError(bds, run) == Flow::Stop) {
                    ended = false;
                    break;
                }
            }
            continue;
        }
        if (bds->definingFunction) {
            if (bds->pendingLineError) {
                bds->lineOffset = lineOffset;
                setError(bds, bds->pendingLineError);
                raiseFatalLineError(bds);
                ended = false;
                break;
            }
            continue;
        }

        // A remembered line as it stands needs no preparation and replays its tokens; the
        // debugger and the look-up trace see every line prepared and read afresh.
        const bool afresh = !repeating || bds->debug.hooked ||
                            (bds->debugOptions & core::kDebugKeywordLookup);
        const void* source = run.text + lineOffset;
        if (!remembered) remembered = !afresh && core::lineCacheResume(bds, source);
        const int prepared = remembered ? 1 : prepareLine(bds);
        if (prepared == 1 && !afresh && !remembered) core::lineCacheBegin(bds, source);
        run.substituted = prepared == 2;
        const bool skipping = skippingLines(bds);
        if (prepared == 0) {
            if (skipping) {
                // The line is skipped anyway; its structure keywords still count.
                bds->err.code = 0;
                core::clearErrorDetail(bds);
            } else {
                bds->lineOffset = lineOffset;
                raiseFatalLineError(bds);
                ended = false;
                break;
            }
        }

        char* statement = line;
        if (statement[0] == ':') {
            statement = skipLabel(statement);
            if (*statement == 0 || *statement == ';') continue;
        }
        bds->lineOffset = lineOffset;
        if ((bds->hookFlags & kHookStatement) && !notifyStatement(bds, run)) {
            ended = false;
            break;
        }

        Step step;
        if (bds->pendingLineError && !skipping) {
            setError(bds, bds->pendingLineError);
            step = Step::Stop;
        } else if (bds->debug.hooked) {
            step = debug::debugStatement(bds, run, statement, skipping);
        } else {
            step = executeStatement(bds, run, statement);
        }
        if (failed(bds)) {
            core::lineCacheStop(bds);
            if (dispatchStatementError(bds, run) == Flow::Stop) {
                ended = false;
                break;
            }
            continue;
        }
        // A remembered line that ran cleanly may take a compiled form for its next runs (a
        // skipped line has been read only as far as its first word).
        if (step != Step::Stop && !skipping && prepared == 1 && statement == line)
            compileLine(bds);
        core::lineCacheStop(bds);
        if (step == Step::Leave) break;
        if (step == Step::Stop) {
            ended = false;
            break;
        }
        if (!betweenStatements(bds, &lastPump)) {
            ended = false;
            break;
        }
    }

    if (bds->definingFunction) {
        // A definition without its end directive.
        if (ended) {
            // Reported at the directive that opened it.
            uint32_t readOffset = definitionLine;
            readNextLine(bds, run.text, run.length, &readOffset, &bds->lineOffset);
            setError(bds, kErrOpenDefinition);
            raiseFatalLineError(bds);
            ended = false;
        }
        bds->definingFunction = 0;
    }

    core::lineCacheRestore(bds, outer.lineCache);
    bds->err.stopOffset = bds->lineOffset; // the outermost run writes last
    bds->nextOffset = outer.nextOffset;
    bds->lineOffset = outer.lineOffset;
    bds->runningBuffer = outer.runningBuffer;
    bds->runningFunction = outer.runningFunction;
    bds->activeRun = outer.activeRun;
    return ended;
}

bool runPreparedScript(BDS* bds, const PreparedScript& prepared, char* text, const char* path,
                       core::Value* result, bool* returned) {
    RunContext run;
    run.buffer = prepared.buffer;
    run.text = text;
    run.length = prepared.length;
    run.path = path;
    run.result = result;
    const bool ended = runBuffer(bds, run, 0);
    *returned = run.returned;
    return ended;
}

void installForwarders() {
    builtins::Forwarders forwarders;
    forwarders.userFunction = userFunctionForwarder;
    forwarders.extender = extenders::callExtenderFunction;
    builtins::setForwarders(forwarders);
    automation::install();
}

long processHostBuffer(HWND window, HGLOBAL instance, HGLOBAL script, void* callback,
                       KexKeywordRow* hostTable) {
    InstanceLock bds(instance);
    if (!bds || !script) return 0;
    VariableTableLock table(bds.get());
    if (!table) return 0;
    installForwarders();

    bds->mainWindow = window;
    bds->ownerWindow = ownerOf(window);
    bds->hostCallback = callback;
    bds->hostTable = hostTable;
    ++bds->nameGeneration; // the host's table may hold other rows than last time
    bds->err.mode = kErrorCancel;
    bds->err.code = 0;
    bds->err.secondary = 0;
    bds->terminate = 0;
    bds->depth = 0;
    bds->callDepth = 0;
    bds->functionDepth = 0;
    bds->singleIfOutcome = -1;
    bds->lastStatement = 0;
    bds->insideLoop = 0;
    bds->definingFunction = 0;
    bds->activeRun = nullptr;
    bds->runningFunction = kNoFunction;
    bds->runningBuffer = nullptr;
    bds->lineOffset = 0;
    os::setCursor(bds->waitCursor);

    long carried = 1;
    PreparedScript prepared{};
    LoadFailure failure{};
    const LoadStatus status = prepareHostBuffer(bds.get(), script, &prepared, &failure);
    if (status == LoadStatus::UnicodeFailed || status == LoadStatus::LockFailed) {
        carried = 0;
    } else if (status != LoadStatus::Ok) {
        reportLoadFailure(bds.get(), failure, bds->scriptPath);
        bds->err.lastRunError = bds->err.code;
        bds->err.lastRunResult = 0;
        bds->err.stopOffset = 0;
        bds->err.code = 0;
    } else if (auto* text = static_cast<char*>(os::globalLock(prepared.buffer))) {
        char path[kPathSize + 1];
        std::snprintf(path, sizeof path, "%s", bds->scriptPath);
        core::Value result = core::emptyValue();
        bool returned = false;
        runPreparedScript(bds.get(), prepared, text, path, &result, &returned);
        debug::traceEndOfJob(bds.get());

        ErrorState& err = bds->err;
        uint16_t code = err.code;
        // Codes that stand for an error reported further in give that error.
        if (code >= kCodeCalledFailed && code <= kCodeUserError && err.secondary) code = err.secondary;
        if (code == kCodeExit) code = 0;
        err.lastRunError = code;
        int32_t value = 0;
        if (returned) {
            if (result.flags & KEX_VF_INT) value = result.ival;
            else if (result.flags & KEX_VF_FLOAT) value = static_cast<int32_t>(result.fval);
            else if (core::toInteger(bds.get(), &result, true)) value = result.ival;
        }
        err.lastRunResult = value;
        err.code = 0;
        core::valueRelease(bds.get(), &result);
        os::globalUnlock(prepared.buffer);
    } else {
        bds->err.lastRunError = 3032; // the prepared buffer cannot be locked
        carried = 0;
    }
    releaseScript(&prepared);

    bds->activeRun = nullptr;
    os::setCursor(bds->arrowCursor);
    pumpMessages(bds.get());
    return carried;
}

} // namespace kex::frame
