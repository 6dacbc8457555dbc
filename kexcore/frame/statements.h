// kexcore/frame/statements.h - the statement executor: structure keywords acting on the
// structure stack (If, While, For, Switch, GoSub...), the statement commands and expression
// statements, and the frame operations that Call and user-defined functions share.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "core/keyword_ids.h"
#include "core/line_cache.h"
#include "core/value.h"
#include "frame/run.h"

namespace kex::frame {

// Frame kinds that are not keyword identifiers (the loops and Switch use their keyword's id).
constexpr uint16_t kFrameIf = 10001;          // block If
constexpr uint16_t kFrameElse = 10002;        // block If after its Else
constexpr uint16_t kFrameGoSubFalse = 29000;  // GoSub; the single-line If outcome to restore
constexpr uint16_t kFrameGoSubTrue = 29001;
constexpr uint16_t kFrameGoSubNone = 29003;
constexpr uint16_t kFrameFunction = 29500;    // user-defined function call
constexpr uint16_t kFrameCall = core::kwCall; // a script started by Call

inline bool isGoSubFrame(uint16_t kind) {
    return kind == kFrameGoSubFalse || kind == kFrameGoSubTrue || kind == kFrameGoSubNone;
}

// Auxiliary word of a block If opened by an If line without Then: a Then on the next line
// belongs to it, any other statement ends the wait.
constexpr uint16_t kAwaitingThen = 1;

// Skip state bits of a frame.
constexpr uint8_t kSkipFalse = 1;    // the condition was false / Switch still looking for a Case
constexpr uint8_t kSkipOuter = 2;    // the structure lies inside a block that is being skipped
constexpr uint8_t kSkipContinue = 4; // Continue requested
constexpr uint8_t kSkipBreak = 8;    // Break requested

// Error numbers of the statements.
constexpr uint16_t kErrForEachGoTo = 1725;
constexpr uint16_t kErrGoSubValue = 1760;
constexpr uint16_t kErrNoIf = 3050;
constexpr uint16_t kErrMissingStatement = 3071;
constexpr uint16_t kErrNoThen = 3072;
constexpr uint16_t kErrNoLabel = 3073;
constexpr uint16_t kErrPastEnd = 3074;
constexpr uint16_t kErrNotDefined = 3352;
constexpr uint16_t kErrTooDeep = 3353;
constexpr uint16_t kErrNoEnd = 3354;
constexpr uint16_t kErrBreakOutside = 3355;
constexpr uint16_t kErrContinueOutside = 3356;
constexpr uint16_t kErrEndMismatch = 3357;
constexpr uint16_t kErrElseWithoutIf = 3358;
constexpr uint16_t kErrBreakNoLoop = 3359;
constexpr uint16_t kErrForSyntax = 3360;
constexpr uint16_t kErrForNumbers = 3361;
constexpr uint16_t kErrMisplacedTo = 3362;
constexpr uint16_t kErrBadEnd = 3363;
constexpr uint16_t kErrSwitchInteger = 3364;
constexpr uint16_t kErrCaseWithoutSwitch = 3365;
constexpr uint16_t kErrForEachSyntax = 3729;
constexpr uint16_t kErrNotInThisBuild = 3472; // a language feature this build does not include

// Control codes (error codes of 9000 and above steer the statement loop).
constexpr uint16_t kCodeExit = 9000;
constexpr uint16_t kCodeHostStop = 9012;
constexpr uint16_t kCodeCalledFailed = 9013;
constexpr uint16_t kCodeExtenderFailed = 9014;
constexpr uint16_t kCodeFunctionFailed = 9015;
constexpr uint16_t kCodeUserError = 9016;
constexpr uint16_t kCodeContinue = 9998;
constexpr uint16_t kCodeCancel = 9999;

// The innermost frame, or nullptr when the stack is empty.
inline StructFrame* innermostFrame(BDS* bds) {
    return bds->depth > 0 ? &bds->stack[bds->depth - 1] : nullptr;
}
// True when the innermost frame skips the lines it holds.
inline bool skippingLines(const BDS* bds) {
    return bds->depth > 0 && bds->stack[bds->depth - 1].state != 0;
}

// Pushes a frame of `kind` for the current line (its offset, buffer and function), saving the
// inside-a-loop flag in it. False with 3353 when 100 frames are open.
bool pushFrame(BDS* bds, uint16_t kind, uint32_t resumeOffset, uint8_t state);
// Pops the innermost frame; with `restoreLoopFlag` the inside-a-loop flag comes back from it.
void popFrame(BDS* bds, bool restoreLoopFlag);

// What a user-defined function or a called script may change of its caller's run and the
// caller gets back: the current line and scan position, the single-line If outcome, the
// handler modes, the script path, the assignment in progress.
struct CallerState {
    char line[kLineSize];
    core::LineCacheCursor lineCache;
    TokenState tok;
    char scriptPath[kPathSize];
    int32_t singleIfOutcome;
    int32_t lastStatement;
    int32_t handlerMode;
    int32_t cancelMode;
    char handlerFunction[32];
    char cancelFunction[32];
    uint16_t pendingLineError;
    uint16_t assignSlot;
    uint16_t assignFrame;
};
void saveCaller(BDS* bds, CallerState* state);
void restoreCaller(BDS* bds, const CallerState* state);

// ForEach takes its items from an automation collection, which the automation bridge
// enumerates. `begin` starts an enumeration of the collection held in variable slot `holder`,
// `next` writes the next item into `item` (1, or 0 when none is left, -1 on failure; the error
// code may be set), `end` releases the enumeration. Until they are installed, ForEach fails
// with 3472 after checking its syntax (the native build of the core has no bridge).
struct ForEachEnumerator {
    bool (*begin)(BDS* bds, uint16_t holder) = nullptr;
    int (*next)(BDS* bds, uint16_t holder, core::Value* item) = nullptr;
    void (*end)(BDS* bds, uint16_t holder) = nullptr;
};
void setForEachEnumerator(const ForEachEnumerator& enumerator);

// Next / EndFor: loops back to the To clause of the innermost loop or closes it (3354, 3357
// when the innermost frame is no loop).
Step loopNext(BDS* bds);
// A Return leaves the frames from the innermost to the function or Call frame at `owner`
// (none when negative), which is marked returned.
void leaveToOwner(BDS* bds, int32_t owner);

// Executes the statement at `statement` (inside BDS::line) of the line at BDS::lineOffset.
// Errors are left in the instance for the error dispatch.
Step executeStatement(BDS* bds, RunContext& run, char* statement);

} // namespace kex::frame
