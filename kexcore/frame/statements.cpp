// kexcore/frame/statements.cpp - executes one statement: structure keywords move the read
// offset and push or pop structure frames, commands run at once, anything else is evaluated as
// an expression. A block that is not to run is read line by line while its frame skips.
#include "frame/statements.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "builtins/dispatcher.h"
#include "core/error_detail.h"
#include "core/evaluator.h"
#include "core/keywords.h"
#include "core/os.h"
#include "core/short_text.h"
#include "core/tokenizer.h"
#include "core/variables.h"
#include "frame/errors.h"
#include "frame/labels.h"
#include "frame/pump.h"

namespace kex::frame {

using core::emptyValue;
using core::Value;

namespace {

// Detail message numbers passed to raiseWithDetailMessage with the error code: 9501 goes with an
// If whose condition is followed by something other than Then, and 9505 with any statement that
// has text left after its end.
constexpr unsigned kDetailExtraPunctuation = 9501;
constexpr unsigned kDetailPastEnd = 9505;

// ---- Tokens and values -----------------------------------------------------------------------

inline bool readToken(BDS* bds) {
    // Moves bds->tok to the next token. The result only says whether an error is now set; reaching
    // the end of the line is not a failure, since it arrives as a token of class kTokEnd.
    core::get_token(bds);
    return !failed(bds);
}
inline bool atLineEnd(const BDS* bds) { return bds->tok.tokenClass == core::kTokEnd; }
// A keyword token carries its keyword id in delim_type, so one comparison with the class and one
// with the id identify a keyword.
inline bool isKeyword(const BDS* bds, int32_t id) {
    return bds->tok.tokenClass == core::kTokKeyword && bds->tok.delim_type == id;
}

// Only spaces and tabs count as blanks here; any other character ends the skip.
inline char* skipBlanks(char* p) {
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}
// A ';' starts a comment, so a line holding only a comment counts as empty, just as the end of the
// text does.
inline bool nothingLeft(const char* p) { return *p == 0 || *p == ';'; }

// The statement text that follows the current token.
inline char* restOfLine(BDS* bds) { return skipBlanks(bds->tok.prog); }

// A value that releases what it holds when it goes out of scope.
class Temp {
public:
    // Holds one Value and releases it in the destructor, so every early return from a statement
    // handler frees its temporaries. Copying is deleted so the value is never released twice.
    explicit Temp(BDS* bds) : bds_(bds), v_(emptyValue()) {}
    ~Temp() { core::valueRelease(bds_, &v_); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    // Overloading unary & lets `&temp` be passed wherever a Value* is expected. The address of the
    // Temp object itself could only be taken with std::addressof.
    Value* operator&() { return &v_; }
    Value* operator->() { return &v_; }
    Value& get() { return v_; }

private:
    BDS* bds_;
    Value v_;
};

// Keeps the first error: a code set earlier, for instance by the evaluator, is not overwritten.
// The result is always Stop, so a handler can end with `return fail(...)`.
Step fail(BDS* bds, uint16_t code) {
    if (!failed(bds)) setError(bds, code);
    return Step::Stop;
}

// Unlike fail, this raises even when an error is already set. It is used once a statement has been
// read and text is still left on the line.
Step failPastEnd(BDS* bds) {
    core::raiseWithDetailMessage(bds, kErrPastEnd, kDetailPastEnd);
    return Step::Stop;
}

// Evaluates the expression at the current token (no assignment) into `out`.
bool evaluate(BDS* bds, Value* out) { return core::evaluateExpression(bds, out); }

// The truth of a condition: any non-zero number; an automation object counts as true; text
// that reads as a number is that number; anything else is 3057.
bool truthOf(BDS* bds, Value* v, bool* truth) {
    // An automation object is true without its contents being inspected, and this check comes
    // before the numeric flags.
    if ((v->flags & KEX_VF_VARIANT) && (v->flags & KEX_VF_OBJECT)) {
        *truth = true;
        return true;
    }
    if (v->flags & KEX_VF_INT) {
        *truth = v->ival != 0;
        return true;
    }
    if (v->flags & KEX_VF_FLOAT) {
        *truth = v->fval != 0.0;
        return true;
    }
    // Text and variants are first read as an integer and then as a float. Both conversions change
    // v in place, and ival or fval is read from it afterwards.
    if (v->flags & (KEX_VF_STRING | KEX_VF_WIDE | KEX_VF_VARIANT)) {
        if (core::toInteger(bds, v, false)) {
            *truth = v->ival != 0;
            return true;
        }
        // The float reading is tried only when the integer reading failed without setting an error
        // of its own.
        if (!failed(bds) && core::toFloat(bds, v)) {
            *truth = v->fval != 0.0;
            return true;
        }
    }
    // An error set by a conversion is kept; only a plain "not a number" outcome sets the code
    // here.
    if (!failed(bds)) setError(bds, core::kErrNotNumber);
    return false;
}

// Both steps short-circuit. The Temp releases the evaluated value whether the condition turns out
// true, false or invalid.
bool evaluateCondition(BDS* bds, bool* truth) {
    Temp v(bds);
    return evaluate(bds, &v) && truthOf(bds, &v, truth);
}

// An integer for Switch and Case: an integer, or text that reads as one; else 3364.
bool evaluateInteger(BDS* bds, int32_t* out) {
    Temp v(bds);
    if (!evaluate(bds, &v)) return false;
    // Unlike makeNumber, a float or variant value is refused before any conversion. Only integers
    // and text reach toInteger.
    if (!(v->flags & KEX_VF_INT) && !(v->flags & (KEX_VF_STRING | KEX_VF_WIDE))) {
        setError(bds, kErrSwitchInteger);
        return false;
    }
    if (!core::toInteger(bds, &v, false)) {
        if (!failed(bds)) setError(bds, kErrSwitchInteger);
        return false;
    }
    *out = v->ival;
    return true;
}

// A number for the For counters: an integer or a float, or text that reads as one; else 3361.
// `v` keeps only the numeric representation.
bool makeNumber(BDS* bds, Value* v) {
    // The flags are checked in a fixed order: integer, float, text read as an integer, then text
    // read as a float. A value flagged as both integer and float is therefore treated as an
    // integer.
    bool isFloat;
    if (v->flags & KEX_VF_INT) {
        isFloat = false;
    } else if (v->flags & KEX_VF_FLOAT) {
        isFloat = true;
    } else if ((v->flags & (KEX_VF_STRING | KEX_VF_WIDE)) && core::toInteger(bds, v, false)) {
        isFloat = false;
    } else if (!failed(bds) && (v->flags & (KEX_VF_STRING | KEX_VF_WIDE)) &&
               core::toFloat(bds, v)) {
        isFloat = true;
    } else {
        if (!failed(bds)) setError(bds, kErrForNumbers);
        return false;
    }
    // Both fields are copied out before the value is released and reset. Afterwards v carries only
    // the single numeric flag, and none of its text.
    const int32_t i = v->ival;
    const double d = v->fval;
    core::valueRelease(bds, v);
    *v = emptyValue();
    if (isFloat) core::valueInitFloat(v, d);
    else core::valueInitInt(v, i);
    return true;
}

// Used for the For start, end and step values, so each of them is a plain integer or float.
bool evaluateNumber(BDS* bds, Value* out) { return evaluate(bds, out) && makeNumber(bds, out); }

inline bool isFloatValue(const Value& v) { return (v.flags & KEX_VF_FLOAT) != 0; }
// Integers are widened to double, so a mixed comparison such as counter 3 against end 2.5 is done
// in floating point.
inline double asDouble(const Value& v) { return isFloatValue(v) ? v.fval : v.ival; }

// ---- Frames --------------------------------------------------------------------------------

bool pushLoop(BDS* bds, uint16_t kind, uint32_t resume, uint8_t state) {
    // pushFrame records the previous insideLoop value in the frame before the flag is set here.
    // popFrame(bds, true) then restores the outer setting when the loop ends.
    if (!pushFrame(bds, kind, resume, state)) return false;
    bds->insideLoop = 1;
    return true;
}

bool pushGoSub(BDS* bds) {
    // The If outcome at the time of the GoSub is stored in the frame kind, because Return has only
    // the frame to restore it from. Here 0 and 1 are the outcomes, and anything else becomes
    // GoSubNone, which Return maps back to -1.
    const int32_t outcome = bds->singleIfOutcome;
    const uint16_t kind =
        outcome == 0 ? kFrameGoSubFalse : outcome == 1 ? kFrameGoSubTrue : kFrameGoSubNone;
    // The resume offset is the statement after the GoSub line. insideLoop is cleared so that a
    // Break or Continue inside the subroutine cannot reach a loop of the caller.
    if (!pushFrame(bds, kind, bds->nextOffset, 0)) return false;
    bds->insideLoop = 0;
    return true;
}

// GoTo may not leave a ForEach loop of the running buffer (its enumeration would be lost).
bool insideForEach(const BDS* bds) {
    // The walk goes from the innermost frame outward and stops at a call or function frame, so
    // ForEach loops of a calling buffer are not considered. Only a ForEach with state 0 counts; an
    // exhausted or skipped one does not.
    for (int32_t i = bds->depth - 1; i >= 0; --i) {
        const uint16_t kind = bds->stack[i].kind;
        if (kind == kFrameCall || kind == kFrameFunction) return false;
        if (kind == core::kwForEach && bds->stack[i].state == 0) return true;
    }
    return false;
}

// ---- If, Then, Else, EndIf -----------------------------------------------------------------

// On a skipped line: the word "then" as a token of its own, outside quotes and %name%.
// Returns the text after it, or nullptr when the line has none.
char* findThenWord(char* p) {
    auto wordChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '@' || c == '.' || static_cast<unsigned char>(c) >= 128;
    };
    char previous = ' ';
    while (*p && *p != ';') {
        const char c = *p;
        // Quoted text is stepped over whole. If a quote has no closing quote later in the text,
        // the line is reported as having no Then.
        if (c == '"' || c == '\'' || c == '`') {
            char* close = std::strchr(p + 1, c);
            if (!close) return nullptr;
            p = close + 1;
            previous = c;
            continue;
        }
        // Matching is case-insensitive: the first letter is compared explicitly and the others
        // after |32. Because && short-circuits, a NUL (which |32 turns into a space) stops the
        // comparison before anything past it is read. For example, "xthen" and "then." do not
        // match, because x and '.' are word characters.
        if (!wordChar(previous) && (c == 't' || c == 'T') && (p[1] | 32) == 'h' &&
            (p[2] | 32) == 'e' && (p[3] | 32) == 'n' && !wordChar(p[4]))
            return p + 4;
        previous = c;
        ++p;
    }
    return nullptr;
}

Step doIf(BDS* bds, RunContext& run, bool skipping) {
    // An If met inside a skipped block needs a frame only in block form. "If c Then statement" on
    // one line needs nothing. The frame is pushed with kSkipOuter, a state that doElse never
    // toggles, so neither branch of it runs.
    if (skipping) {
        const char* after = findThenWord(bds->tok.prog);
        if (after && !nothingLeft(skipBlanks(const_cast<char*>(after)))) return Step::Next;
        if (!pushFrame(bds, kFrameIf, 0, kSkipOuter)) return Step::Stop;
        // When the line has no Then, the frame waits for a Then on the following statement, as in
        // the running case.
        if (!after) innermostFrame(bds)->auxiliary = kAwaitingThen;
        return Step::Next;
    }
    bool truth = false;
    if (!readToken(bds) || !evaluateCondition(bds, &truth)) return Step::Stop;
    bool block;
    bool awaiting = false;
    char* statement = nullptr;
    // After the condition, either Then or the end of the line must follow. A Then with nothing
    // after it opens a block; a Then followed by text makes a single-line If.
    if (isKeyword(bds, core::kwThen)) {
        statement = restOfLine(bds);
        block = nothingLeft(statement);
    } else if (atLineEnd(bds)) {
        block = true;
        awaiting = true;
    } else {
        core::raiseWithDetailMessage(bds, kErrNoThen, kDetailExtraPunctuation);
        return Step::Stop;
    }
    // The outcome is recorded for both forms, so that a following line starting with Then or Else
    // can act on it.
    bds->singleIfOutcome = truth ? 1 : 0;
    if (block) {
        // State 0 runs the block and kSkipFalse skips it until an Else flips it.
        if (!pushFrame(bds, kFrameIf, 0, truth ? 0 : kSkipFalse)) return Step::Stop;
        if (awaiting) innermostFrame(bds)->auxiliary = kAwaitingThen;
        return Step::Next;
    }
    // In single-line form, the statement after Then runs through a recursive executeStatement, and
    // its Step is returned as the If's own.
    return truth ? executeStatement(bds, run, statement) : Step::Next;
}

// A line that begins with Then continues the last If.
Step doThen(BDS* bds, RunContext& run, bool skipping) {
    char* statement = restOfLine(bds);
    const bool alone = nothingLeft(statement);
    StructFrame* top = innermostFrame(bds);
    // This is the case of "If condition" on one line and "Then" on the next. The frame pushed by
    // doIf is reused instead of being doubled.
    if (top && top->kind == kFrameIf && top->auxiliary == kAwaitingThen) {
        // "If condition" with "Then" on the next line: one If, not two.
        top->auxiliary = 0;
        if (alone) return Step::Next;
        // "Then statement" on the next line makes the If single-line after all. The block frame is
        // popped, and the statement runs only if the condition was true, which is state 0.
        const bool run_it = top->state == 0;
        popFrame(bds, false);
        return run_it ? executeStatement(bds, run, statement) : Step::Next;
    }
    // When skipping, a Then that does not complete an awaiting If opens a block only when it
    // stands alone. That block is pushed with kSkipOuter and needs its own EndIf.
    if (skipping) {
        if (!alone) return Step::Next;
        return pushFrame(bds, kFrameIf, 0, kSkipOuter) ? Step::Next : Step::Stop;
    }
    // Otherwise Then uses the outcome of the last If. A negative value means that no outcome is
    // known.
    const int32_t outcome = bds->singleIfOutcome;
    if (outcome < 0) return fail(bds, kErrNoIf);
    if (alone)
        return pushFrame(bds, kFrameIf, 0, outcome ? 0 : kSkipFalse) ? Step::Next : Step::Stop;
    return outcome ? executeStatement(bds, run, statement) : Step::Next;
}

Step doElse(BDS* bds, RunContext& run, bool skipping) {
    char* statement = restOfLine(bds);
    if (nothingLeft(statement)) {
        StructFrame* top = innermostFrame(bds);
        if (!top) return fail(bds, kErrNoEnd);
        if (top->kind != kFrameIf) return fail(bds, kErrElseWithoutIf);
        // Only the states 0 and kSkipFalse are swapped, through the XOR. Any other state stays as
        // it is, so the Else branch of a block skipped from outside, or of a block where a Break
        // or Continue was given, stays skipped.
        if (top->state == 0 || top->state == kSkipFalse) top->state ^= kSkipFalse;
        // The frame becomes an Else frame, so a second Else in the same block fails with
        // kErrElseWithoutIf, while EndIf accepts either kind.
        top->kind = kFrameElse;
        top->auxiliary = 0;
        return Step::Next;
    }
    // An Else followed by a statement is the single-line form. It runs the statement when the last
    // If was false, which is outcome 0.
    if (skipping) return Step::Next;
    const int32_t outcome = bds->singleIfOutcome;
    if (outcome < 0) return fail(bds, kErrNoIf);
    return outcome == 0 ? executeStatement(bds, run, statement) : Step::Next;
}

Step doEndIf(BDS* bds) {
    StructFrame* top = innermostFrame(bds);
    if (!top) return fail(bds, kErrNoEnd);
    if (top->kind != kFrameIf && top->kind != kFrameElse) return fail(bds, kErrEndMismatch);
    // A Break or Continue recorded in the If frame must outlive the pop, so the bits are taken
    // before the frame goes.
    const uint8_t requests = top->state & (kSkipContinue | kSkipBreak);
    popFrame(bds, false);
    if (requests) {
        // Break or Continue given inside the block travels to the enclosing structure.
        StructFrame* outer = innermostFrame(bds);
        if (!outer) return fail(bds, kErrBreakNoLoop);
        // The bits are ORed into the enclosing frame. loopNext and doEndWhile then treat
        // kSkipBreak as finished and kSkipContinue as looping again.
        outer->state |= requests;
    }
    return Step::Next;
}

// ---- While ---------------------------------------------------------------------------------

Step doWhile(BDS* bds, bool skipping) {
    // Skipped While frames use kSkipOuter, so their EndWhile pops them without jumping back.
    if (skipping) return pushLoop(bds, core::kwWhile, bds->lineOffset, kSkipOuter) ? Step::Next
                                                                                   : Step::Stop;
    bool truth = false;
    if (!readToken(bds) || !evaluateCondition(bds, &truth)) return Step::Stop;
    if (!atLineEnd(bds)) return failPastEnd(bds);
    // The resume offset is the While line itself. EndWhile jumps there, the condition is evaluated
    // again, and a fresh frame is pushed.
    return pushLoop(bds, core::kwWhile, bds->lineOffset, truth ? 0 : kSkipFalse) ? Step::Next
                                                                                 : Step::Stop;
}

Step doEndWhile(BDS* bds) {
    StructFrame* top = innermostFrame(bds);
    if (!top) return fail(bds, kErrNoEnd);
    if (top->kind != core::kwWhile) return fail(bds, kErrEndMismatch);
    // The loop repeats unless its condition was false, it was skipped from outside, or a Break was
    // given. A Continue (kSkipContinue) still repeats.
    const bool again = !(top->state & (kSkipFalse | kSkipOuter | kSkipBreak));
    const uint32_t whileLine = top->resumeOffset;
    // Popped first: the While line pushes its frame anew when it is read again.
    popFrame(bds, true);
    if (again) bds->nextOffset = whileLine;
    return Step::Next;
}

// ---- For, To, Next, ForEach ----------------------------------------------------------------

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '_' || c == '@' || c == '.' || static_cast<unsigned char>(c) >= 128;
}

// Offset in the buffer of the word `word` (lower case) at or after `from` on the same line,
// outside quotes and %name% references; 0 when there is none.
uint32_t findWordInBuffer(const RunContext& run, uint32_t from, const char* word) {
    // Scans the raw buffer text and not the tokenizer's line, so offsets refer to the buffer. The
    // scan stops at a line feed, a NUL or a ';' comment.
    const std::size_t length = std::strlen(word);
    const char* text = run.text;
    uint32_t p = from;
    char previous = ' ';
    while (p < run.length && text[p] != '\n' && text[p] != 0 && text[p] != ';') {
        const char c = text[p];
        // Quoted parts and %...% references are stepped over whole. If one is not closed on the
        // line, the result is 0.
        if (c == '"' || c == '\'' || c == '`' || c == '%') {
            uint32_t q = p + 1;
            while (q < run.length && text[q] != c && text[q] != '\n' && text[q] != 0) ++q;
            if (q >= run.length || text[q] != c) return 0;
            p = q + 1;
            previous = c;
            continue;
        }
        // The bounds check keeps the comparison inside the buffer. The following-character test
        // makes "to" not match the start of "top", and a word character before p excludes "xto".
        if (!isWordChar(previous) && p + length <= run.length) {
            std::size_t i = 0;
            while (i < length && (text[p + i] | 32) == word[i]) ++i;
            if (i == length && (p + length == run.length || !isWordChar(text[p + length])))
                return p;
        }
        previous = c;
        ++p;
    }
    return 0;
}

// The To clause: end value and step (evaluated on every pass), the step added when looping
// back, and the comparison that decides whether the body runs again.
Step toClause(BDS* bds, bool firstPass) {
    StructFrame* top = innermostFrame(bds);
    // To is valid only while the innermost frame is a For. A To line on its own anywhere else
    // fails with kErrMisplacedTo.
    if (!top || top->kind != core::kwFor) return fail(bds, kErrMisplacedTo);
    const int32_t index = bds->depth - 1;
    Temp end(bds), step(bds), counter(bds);
    // The end value and the step are evaluated on every pass, so expressions in them see changes
    // made by the loop body.
    if (!readToken(bds) || !evaluateNumber(bds, &end)) return Step::Stop;
    if (isKeyword(bds, core::kwBy)) {
        if (!readToken(bds) || !evaluateNumber(bds, &step)) return Step::Stop;
    } else {
        core::valueInitInt(&step, 1);
    }
    if (!atLineEnd(bds)) return fail(bds, kErrForSyntax);

    const uint16_t slot = bds->stack[index].variable;
    // The counter is read back from the variable, so an assignment to it inside the body carries
    // into the next step and comparison.
    if (!core::varRead(bds, slot, &counter, core::kCopyStrings)) return Step::Stop;
    if (!makeNumber(bds, &counter)) return Step::Stop;
    // After the first pass, the step is added before the comparison. Integer sums are done in
    // uint32_t and wrap instead of overflowing: 2147483647 + 1 gives -2147483648.
    if (!firstPass) {
        Value sum = emptyValue();
        if (isFloatValue(counter.get()) || isFloatValue(step.get()))
            core::valueInitFloat(&sum, asDouble(counter.get()) + asDouble(step.get()));
        else
            core::valueInitInt(&sum, static_cast<int32_t>(static_cast<uint32_t>(counter->ival) +
                                                          static_cast<uint32_t>(step->ival)));
        if (!core::varAssign(bds, slot, &sum)) return Step::Stop;
        // The variable is assigned first, and the local counter then takes the sum so that the
        // comparison below sees the stepped value.
        counter.get() = sum;
    }
    // A step of zero counts as positive, so such a loop continues while end >= counter.
    const bool negative = isFloatValue(step.get()) ? step->fval < 0.0 : step->ival < 0;
    bool more;
    if (isFloatValue(counter.get()) || isFloatValue(end.get())) {
        const double c = asDouble(counter.get()), e = asDouble(end.get());
        // For example, For i = 1 To 10 runs while 10 >= i. After i steps to 11, 10 >= 11 is false
        // and the frame turns to kSkipFalse.
        more = negative ? e <= c : e >= c;
    } else {
        more = negative ? end->ival <= counter->ival : end->ival >= counter->ival;
    }
    // The frame is addressed by index. State 0 runs the body, and kSkipFalse skips it until Next
    // pops the frame.
    bds->stack[index].state = more ? 0 : kSkipFalse;
    return Step::Next;
}

Step doFor(BDS* bds, RunContext& run, bool skipping) {
    // A skipped For never loops back, so its resume offset is 0.
    if (skipping) return pushLoop(bds, core::kwFor, 0, kSkipOuter) ? Step::Next : Step::Stop;
    if (!readToken(bds)) return Step::Stop;
    // The counter must be an existing variable: varLookup does not create it, and a missing
    // variable gives kErrUndefinedVar.
    if (bds->tok.tokenClass != core::kTokVariable) return fail(bds, kErrForSyntax);
    const uint16_t slot = core::varLookup(bds, bds->tok.token);
    if (slot == core::kNoSlot) return fail(bds, core::kErrUndefinedVar);
    if (!readToken(bds)) return Step::Stop;
    if (!isKeyword(bds, core::kwAssign)) return fail(bds, kErrForSyntax);
    Temp start(bds);
    if (!readToken(bds) || !evaluateNumber(bds, &start)) return Step::Stop;
    if (!isKeyword(bds, core::kwTo)) return fail(bds, kErrForSyntax);

    // Looping back reads the line again from its To keyword, so that the end value and the
    // step are evaluated anew. A substituted line does not stand in the buffer as it was
    // executed: there the To is looked up in the buffer's own text.
    const char* toInLine = bds->tok.prog - bds->tok.tokenSpan;
    uint32_t resume = bds->lineOffset + static_cast<uint32_t>(toInLine - bds->line);
    // After substitution, the columns of bds->line no longer match the buffer. "for" is searched
    // in the buffer, then "to" after it. If either is not found, the column computed above stays
    // in use.
    if (run.substituted) {
        const uint32_t forWord = findWordInBuffer(run, bds->lineOffset, "for");
        const uint32_t raw = forWord ? findWordInBuffer(run, forWord + 3, "to") : 0;
        if (raw) resume = raw;
    }
    // The start value is assigned before the frame is pushed. toClause then reads it back through
    // the slot stored in the frame.
    if (!core::varAssign(bds, slot, &start)) return Step::Stop;
    if (!pushLoop(bds, core::kwFor, resume, 0)) return Step::Stop;
    innermostFrame(bds)->variable = slot;
    // The first pass compares without stepping. For i = 5 To 1 therefore pushes a frame that is
    // already kSkipFalse, and the body is skipped.
    return toClause(bds, true);
}

void endEnumeration(BDS* bds, const StructFrame& frame);

} // namespace

Step loopNext(BDS* bds) {
    StructFrame* top = innermostFrame(bds);
    if (!top) return fail(bds, kErrNoEnd);
    if (top->kind != core::kwFor && top->kind != core::kwForEach) return fail(bds, kErrEndMismatch);
    // While the loop goes on, control jumps to resumeOffset: the To keyword for For, the ForEach
    // line itself for ForEach. Resetting the state to 0 also clears a pending Continue.
    if (!(top->state & (kSkipFalse | kSkipOuter | kSkipBreak))) {
        bds->nextOffset = top->resumeOffset;
        top->state = 0;
        return Step::Next;
    }
    // A ForEach frame ends its enumeration before it is popped, whether the items ran out or a
    // Break was given.
    if (top->kind == core::kwForEach) endEnumeration(bds, *top);
    popFrame(bds, true);
    return Step::Next;
}

namespace {

// ForEach variable In collection: the collection (an automation object) is evaluated once
// into a temporary variable; each pass takes its next item into the variable. Looping back
// reads the ForEach line again, which recognises its own frame and only takes the next item.

ForEachEnumerator gEnumerator;

// Takes the next item for the ForEach frame at `index`; the frame skips when none is left.
Step nextItem(BDS* bds, int32_t index) {
    StructFrame& frame = bds->stack[index];
    Temp item(bds);
    // frame.auxiliary holds the slot of the temporary variable that holds the collection. A
    // negative result is an error, 0 means no item is left, and a positive result puts the next
    // item into `item`.
    const int got = gEnumerator.next(bds, frame.auxiliary, &item);
    if (got < 0) return fail(bds, kErrForEachSyntax);
    // After the enumerator call, the frame is addressed through the stack again.
    StructFrame& again = bds->stack[index];
    if (got == 0) {
        again.state = kSkipFalse;
        return Step::Next;
    }
    // The item is assigned to the loop variable, and the Temp releases its own value on return.
    if (!core::varAssign(bds, again.variable, &item)) return Step::Stop;
    again.state = 0;
    return Step::Next;
}

// Ends the enumeration of a ForEach frame that is being popped.
void endEnumeration(BDS* bds, const StructFrame& frame) {
    if (frame.state & kSkipOuter) return; // a skipped ForEach never started one
    // The enumerator's end hook is optional; begin and next are required by doForEach.
    if (gEnumerator.end) gEnumerator.end(bds, frame.auxiliary);
    core::varDropSlot(bds, frame.auxiliary);
}

Step doForEach(BDS* bds, bool skipping) {
    if (skipping) return pushLoop(bds, core::kwForEach, 0, kSkipOuter) ? Step::Next : Step::Stop;
    StructFrame* top = innermostFrame(bds);
    // Coming back from Next, the ForEach line is read again. A frame pushed from the same line of
    // the same buffer marks that case, and only the next item is taken.
    if (top && top->kind == core::kwForEach && top->lineOffset == bds->lineOffset &&
        top->buffer == bds->runningBuffer)
        return nextItem(bds, bds->depth - 1);

    if (!readToken(bds)) return Step::Stop;
    if (bds->tok.tokenClass != core::kTokVariable) return fail(bds, kErrForEachSyntax);
    const uint16_t slot = core::varLookup(bds, bds->tok.token);
    if (slot == core::kNoSlot) return fail(bds, core::kErrUndefinedVar);
    if (!readToken(bds)) return Step::Stop;
    // The word "in" arrives as a variable-class token and is compared exactly with the lower-case
    // text.
    if (bds->tok.tokenClass != core::kTokVariable || std::strcmp(bds->tok.token, "in") != 0)
        return fail(bds, kErrForEachSyntax);
    Temp collection(bds);
    if (!readToken(bds) || !evaluate(bds, &collection)) return Step::Stop;
    if (!atLineEnd(bds)) return fail(bds, kErrForEachSyntax);
    // This check comes after the whole line is parsed, so syntax errors are still reported in
    // builds that have no enumerator.
    if (!gEnumerator.begin || !gEnumerator.next) {
        core::raiseWithDetail(bds, kErrNotInThisBuild,
                              "ForEach: enumerating automation collections is not available in "
                              "this build of kexcore");
        return Step::Stop;
    }
    // The temporaries of nested loops are kept apart by the depth of the frame.
    char name[24];
    // Each nesting level gets its own temporary: a ForEach opened at depth 2 uses "@tempcolvar2",
    // while the loop inside it, at depth 3, uses "@tempcolvar3".
    std::snprintf(name, sizeof name, "@tempcolvar%d", static_cast<int>(bds->depth));
    const uint16_t temp = core::varCreate(bds, name);
    if (temp == core::kNoSlot || !core::varAssign(bds, temp, &collection)) return Step::Stop;
    // On each failure path, the temporary is dropped and a begun enumeration is ended, so nothing
    // outlives the failed ForEach line.
    if (!gEnumerator.begin(bds, temp)) {
        core::varDropSlot(bds, temp);
        return fail(bds, kErrForEachSyntax);
    }
    if (!pushLoop(bds, core::kwForEach, bds->lineOffset, 0)) {
        if (gEnumerator.end) gEnumerator.end(bds, temp);
        core::varDropSlot(bds, temp);
        return Step::Stop;
    }
    StructFrame* frame = innermostFrame(bds);
    frame->variable = slot;
    frame->auxiliary = temp;
    // The first item is taken at once. An empty collection leaves the frame in kSkipFalse, and the
    // body is skipped up to Next.
    return nextItem(bds, bds->depth - 1);
}

// ---- Switch, Case, Break, Continue ---------------------------------------------------------

Step doSwitch(BDS* bds, bool skipping) {
    if (skipping) return pushLoop(bds, core::kwSwitch, 0, kSkipOuter) ? Step::Next : Step::Stop;
    int32_t value = 0;
    if (!readToken(bds) || !evaluateInteger(bds, &value)) return Step::Stop;
    if (!atLineEnd(bds)) return failPastEnd(bds);
    // The frame has no 32-bit slot, so the value is split: the high 16 bits go into resumeOffset
    // and the low 16 bits into variable. For 0x00050003 that is 5 and 3. The frame starts in
    // kSkipFalse, so lines before a matching Case are skipped.
    const auto bits = static_cast<uint32_t>(value);
    if (!pushLoop(bds, core::kwSwitch, bits >> 16, kSkipFalse)) return Step::Stop;
    innermostFrame(bds)->variable = static_cast<uint16_t>(bits & 0xFFFF);
    return Step::Next;
}

Step doCase(BDS* bds) {
    StructFrame* top = innermostFrame(bds);
    if (!top || top->kind != core::kwSwitch) return fail(bds, kErrCaseWithoutSwitch);
    // Case is evaluated only while its Switch is waiting. Once a Case has matched (state 0), later
    // Case lines do nothing and execution falls through them. A Break, or a Switch skipped from
    // outside, also prevents evaluation.
    if (top->state != kSkipFalse && top->state != kSkipContinue) return Step::Next;
    const int32_t index = bds->depth - 1;
    int32_t value = 0;
    if (!readToken(bds) || !evaluateInteger(bds, &value)) return Step::Stop;
    if (!atLineEnd(bds)) return failPastEnd(bds);
    StructFrame& frame = bds->stack[index];
    // Rebuilds the Switch value from its two halves: 5 << 16 | 3 gives 0x00050003 again, and -1
    // comes back as 0xFFFFFFFF.
    const uint32_t wanted = (frame.resumeOffset << 16) | frame.variable;
    if (static_cast<uint32_t>(value) == wanted) frame.state = 0;
    return Step::Next;
}

Step doEndSwitch(BDS* bds) {
    StructFrame* top = innermostFrame(bds);
    if (!top) return fail(bds, kErrNoEnd);
    if (top->kind != core::kwSwitch) return fail(bds, kErrEndMismatch);
    popFrame(bds, true);
    return Step::Next;
}

// Skipped lines ignore Break and Continue. insideLoop is set by pushLoop and cleared by pushGoSub,
// so a subroutine cannot break out of its caller's loop.
Step doBreakContinue(BDS* bds, bool skipping, bool isBreak) {
    if (skipping) return Step::Next;
    StructFrame* top = innermostFrame(bds);
    if (!bds->insideLoop || !top) return fail(bds, isBreak ? kErrBreakOutside : kErrContinueOutside);
    // The request goes to the innermost frame, which may be an If. EndIf then passes it on to the
    // enclosing structure.
    top->state = isBreak ? kSkipBreak : kSkipContinue;
    return Step::Next;
}

// "End" followed by a word is the two-word form of an end keyword.
Step doEnd(BDS* bds) {
    if (!readToken(bds)) return Step::Stop;
    if (bds->tok.tokenClass == core::kTokKeyword) {
        switch (bds->tok.delim_type) {
        case core::kwIf: return doEndIf(bds);
        case core::kwWhile: return doEndWhile(bds);
        case core::kwSwitch:
        case core::kwSelect: return doEndSwitch(bds);
        case core::kwFor: return loopNext(bds);
        default: break;
        }
    }
    return fail(bds, kErrBadEnd);
}

// ---- GoTo, GoSub, Return -------------------------------------------------------------------

// Reads the label word after GoTo or GoSub into `label`; 3073 when there is none.
bool readLabel(BDS* bds, char* label, std::size_t size) {
    core::get_string_token(bds);
    if (failed(bds)) return false;
    if (atLineEnd(bds)) {
        setError(bds, kErrNoLabel);
        return false;
    }
    // The label is truncated to size - 1 bytes, and the copy is always terminated.
    const std::size_t length = strnlen(bds->tok.token, size - 1);
    std::memcpy(label, bds->tok.token, length);
    label[length] = 0;
    return true;
}

Step doGoTo(BDS* bds, RunContext& run, bool skipping, const char* statement) {
    if (skipping) return Step::Next;
    // The ForEach check happens before the label is read, so a GoTo out of a running ForEach fails
    // even when its label is missing.
    if (insideForEach(bds)) return fail(bds, kErrForEachGoTo);
    char label[kMaxLabelName + 2];
    if (!readLabel(bds, label, sizeof label)) return Step::Stop;
    return jumpToLabel(bds, run, label, statement, true) ? Step::Next : Step::Stop;
}

Step doGoSub(BDS* bds, RunContext& run, bool skipping, const char* statement) {
    if (skipping) return Step::Next;
    char label[kMaxLabelName + 2];
    if (!readLabel(bds, label, sizeof label)) return Step::Stop;
    // Nothing may follow the GoSub label on its line.
    if (!readToken(bds)) return Step::Stop;
    if (!atLineEnd(bds)) return failPastEnd(bds);
    // The frame is pushed before the jump, so its resume offset is still the line after the GoSub.
    // If the label is not found, the frame is popped again.
    if (!pushGoSub(bds)) return Step::Stop;
    if (!jumpToLabel(bds, run, label, statement, true)) {
        popFrame(bds, true);
        return Step::Stop;
    }
    return Step::Next;
}

// A statement that starts with a resolved-jump marker: the label was found before.
Step resolvedJump(BDS* bds, RunContext& run, bool skipping, const char* statement) {
    // A jump marker holds an already resolved target. decodeJump reads it from the statement, and
    // the marker character tells GoSub from GoTo.
    if (skipping) return Step::Next;
    uint32_t target = 0;
    if (!decodeJump(run, statement, &target)) return fail(bds, core::kErrVarNameEmpty);
    if (*statement == kJumpGoSub) {
        if (!pushGoSub(bds)) return Step::Stop;
    } else if (insideForEach(bds)) {
        return fail(bds, kErrForEachGoTo);
    }
    bds->nextOffset = target;
    return Step::Next;
}

} // namespace

// Setting depth to owner drops the owner frame together with every frame above it. Its variable
// field is set to 1 first, and the slot keeps that mark after the depth falls below it. A negative
// owner changes nothing.
void leaveToOwner(BDS* bds, int32_t owner) {
    if (owner < 0) return;
    bds->stack[owner].variable = 1; // returned
    bds->insideLoop = bds->stack[owner].savedLoopFlag;
    bds->depth = owner;
}

namespace {

Step doReturn(BDS* bds, RunContext& run, bool skipping) {
    if (skipping) return Step::Next;
    if (!readToken(bds)) return Step::Stop;
    const bool withValue = !atLineEnd(bds);
    int32_t owner = -1;
    // The search runs from the innermost frame outward. A GoSub frame reached first makes this a
    // subroutine return. A call or function frame reached first makes it a return from the
    // function.
    for (int32_t i = bds->depth - 1; i >= 0; --i) {
        StructFrame& frame = bds->stack[i];
        if (isGoSubFrame(frame.kind)) {
            if (withValue) return fail(bds, kErrGoSubValue);
            // Dropping the depth to the GoSub frame also discards loops and Ifs opened inside the
            // subroutine. The loop flag and the If outcome come back as they were at the GoSub.
            bds->depth = i;
            bds->nextOffset = frame.resumeOffset;
            bds->insideLoop = frame.savedLoopFlag;
            bds->singleIfOutcome = frame.kind == kFrameGoSubFalse  ? 0
                                   : frame.kind == kFrameGoSubTrue ? 1
                                                                   : -1;
            return Step::Next;
        }
        if (frame.kind == kFrameCall || frame.kind == kFrameFunction) {
            owner = i;
            break;
        }
    }
    if (withValue) {
        // The function result is replaced only when Return has a value. A bare Return leaves
        // run.result and run.returned as they are.
        core::valueRelease(bds, run.result);
        *run.result = emptyValue();
        if (!evaluate(bds, run.result)) return Step::Stop;
        if (!atLineEnd(bds)) return failPastEnd(bds);
        run.returned = true;
    }
    leaveToOwner(bds, owner);
    return Step::Leave;
}

// ---- Commands ------------------------------------------------------------------------------

// A host statement (a host-table row of the command class): the host receives the rest of the
// line as one text argument, through the same callback as the host's functions.
Step hostStatement(BDS* bds, int32_t id, const char* text) {
    // The text goes into slots[1] with an argument count of 1; the other slots stay empty. The
    // host's result is discarded when the Temp goes out of scope.
    Value slots[builtins::kMaxArguments + 1];
    for (Value& v : slots) v = emptyValue();
    Temp result(bds);
    bool ok = core::valueInitString(bds, &slots[1], text) &&
              builtins::callFunction(bds, id, 1, &result, slots);
    core::valueRelease(bds, &slots[1]);
    return ok ? Step::Next : Step::Stop;
}

Step doExecute(BDS* bds, RunContext& run, bool skipping) {
    if (skipping) return Step::Next;
    char* statement = restOfLine(bds);
    if (nothingLeft(statement)) return Step::Next;
    const Step step = executeStatement(bds, run, statement);
    // These errors pass through Execute unchanged: no error at all, Exit, and codes from kCodeExit
    // upward, except the called-failed, function-failed and user-error codes.
    const uint16_t code = bds->err.code;
    if (code == 0 || (code >= kCodeExit && code != kCodeCalledFailed &&
                      code != kCodeFunctionFailed && code != kCodeUserError))
        return step;
    // When executeErrors is 2, or when reportExecuteError returns true, the error is cleared and
    // execution goes on. Otherwise it becomes kCodeCalledFailed, and a code below kCodeExit is
    // kept as the secondary code.
    if (bds->err.executeErrors != 2 && !reportExecuteError(bds, statement)) {
        if (code < kCodeExit) bds->err.secondary = code;
        bds->err.code = kCodeCalledFailed;
        return Step::Stop;
    }
    bds->err.code = 0;
    core::clearErrorDetail(bds);
    return Step::Next;
}

Step doCommand(BDS* bds, RunContext& run, int32_t id, bool skipping, const char* statement) {
    switch (id) {
    case core::kwGoTo: return doGoTo(bds, run, skipping, statement);
    case core::kwExecute: return doExecute(bds, run, skipping);
    case core::kwExit:
        if (skipping) return Step::Next;
        // Exit is signalled as the error code kCodeExit together with Stop. doExecute lets that
        // code through, so an Exit inside an Execute still ends the run.
        setError(bds, kCodeExit);
        return Step::Stop;
    case core::kwYield:
        // Yield processes pending messages, unless the line is being skipped.
        if (!skipping) pumpMessages(bds);
        return Step::Next;
    case core::kwBeep:
        if (!skipping) {
            os::beep(0xFFFFFFFF);
            os::beep(MB_OK);
        }
        return Step::Next;
    default:
        // A command id with no case here fails only when the line would actually run.
        return skipping ? Step::Next : fail(bds, kErrNotDefined);
    }
}

// The closing keywords and Case get no skipping flag. They run even while lines are skipped,
// because they must pop frames pushed while skipping, and Case must be able to switch on a waiting
// Switch.
Step doStructure(BDS* bds, RunContext& run, int32_t id, bool skipping, const char* statement) {
    switch (id) {
    case core::kwIf: return doIf(bds, run, skipping);
    case core::kwThen: return doThen(bds, run, skipping);
    case core::kwElse: return doElse(bds, run, skipping);
    case core::kwEndIf: return doEndIf(bds);
    case core::kwEnd: return doEnd(bds);
    case core::kwWhile: return doWhile(bds, skipping);
    case core::kwEndWhile: return doEndWhile(bds);
    case core::kwFor: return doFor(bds, run, skipping);
    // A To reached at a loop-back steps the For counter. While lines are skipped, To is ignored.
    case core::kwTo: return skipping ? Step::Next : toClause(bds, false);
    case core::kwNext:
    case core::kwEndFor: return loopNext(bds);
    case core::kwForEach: return doForEach(bds, skipping);
    case core::kwSwitch:
    case core::kwSelect: return doSwitch(bds, skipping);
    case core::kwCase: return doCase(bds);
    case core::kwEndSwitch:
    case core::kwEndSelect: return doEndSwitch(bds);
    case core::kwBreak: return doBreakContinue(bds, skipping, true);
    case core::kwContinue: return doBreakContinue(bds, skipping, false);
    case core::kwGoSub: return doGoSub(bds, run, skipping, statement);
    case core::kwReturn: return doReturn(bds, run, skipping);
    default: return skipping ? Step::Next : fail(bds, kErrNotDefined);
    }
}

} // namespace

// ---- Public --------------------------------------------------------------------------------

void setForEachEnumerator(const ForEachEnumerator& enumerator) { gEnumerator = enumerator; }

// The buffer and line offset of the frame are recorded for doForEach, which uses them to recognise
// its own frame. A full stack gives kErrTooDeep and pushes nothing.
bool pushFrame(BDS* bds, uint16_t kind, uint32_t resumeOffset, uint8_t state) {
    if (bds->depth >= kMaxFrames) {
        setError(bds, kErrTooDeep);
        return false;
    }
    StructFrame& frame = bds->stack[bds->depth];
    frame.kind = kind;
    frame.functionIndex = bds->runningFunction;
    frame.resumeOffset = resumeOffset;
    frame.lineOffset = bds->lineOffset;
    frame.buffer = bds->runningBuffer;
    frame.state = state;
    frame.savedLoopFlag = static_cast<uint8_t>(bds->insideLoop != 0);
    frame.variable = 0;
    frame.auxiliary = 0;
    frame.reserved = 0;
    ++bds->depth;
    return true;
}

// Popping an empty stack does nothing. Loops and GoSub pops restore insideLoop; If and Else pops
// pass false, because pushing them did not change the flag.
void popFrame(BDS* bds, bool restoreLoopFlag) {
    if (bds->depth <= 0) return;
    --bds->depth;
    if (restoreLoopFlag) bds->insideLoop = bds->stack[bds->depth].savedLoopFlag;
}

namespace {

// The tokenizer's state: the fields before and after the token text as they are, the text up
// to its end.
void copyTokenState(TokenState* to, const TokenState& from) {
    // The split points come from offsetof and sizeof, so the copy stays right if fields are added
    // before or after `token`. Only the token array itself is copied as text.
    constexpr std::size_t textAt = offsetof(TokenState, token);
    constexpr std::size_t afterText = textAt + sizeof from.token;
    std::memcpy(to, &from, textAt);
    std::memcpy(reinterpret_cast<char*>(to) + afterText,
                reinterpret_cast<const char*>(&from) + afterText,
                sizeof from - afterText);
    core::copyShortText(to->token, from.token, sizeof from.token);
}

} // namespace

// Saves everything listed here, for restoreCaller to put back field by field. The structure stack
// and its depth are not part of this state.
void saveCaller(BDS* bds, CallerState* s) {
    core::copyShortText(s->line, bds->line, kLineSize);
    s->lineCache = core::lineCacheSave(bds);
    core::lineCacheStop(bds); // the line buffer is the callee's from here
    copyTokenState(&s->tok, bds->tok);
    core::copyShortText(s->scriptPath, bds->scriptPath, kPathSize);
    s->singleIfOutcome = bds->singleIfOutcome;
    s->lastStatement = bds->lastStatement;
    s->handlerMode = bds->err.handlerMode;
    s->cancelMode = bds->err.cancelMode;
    std::memcpy(s->handlerFunction, bds->err.handlerFunction, sizeof s->handlerFunction);
    std::memcpy(s->cancelFunction, bds->err.cancelFunction, sizeof s->cancelFunction);
    s->pendingLineError = bds->pendingLineError;
    s->assignSlot = bds->assignSlot;
    s->assignFrame = bds->assignFrame;
}

// The line is copied back before the line cache is restored, the reverse of the order in
// saveCaller.
void restoreCaller(BDS* bds, const CallerState* s) {
    core::copyShortText(bds->line, s->line, kLineSize);
    copyTokenState(&bds->tok, s->tok);
    core::lineCacheRestore(bds, s->lineCache);
    core::copyShortText(bds->scriptPath, s->scriptPath, kPathSize);
    bds->singleIfOutcome = s->singleIfOutcome;
    bds->lastStatement = s->lastStatement;
    bds->err.handlerMode = s->handlerMode;
    bds->err.cancelMode = s->cancelMode;
    std::memcpy(bds->err.handlerFunction, s->handlerFunction, sizeof s->handlerFunction);
    std::memcpy(bds->err.cancelFunction, s->cancelFunction, sizeof s->cancelFunction);
    bds->pendingLineError = s->pendingLineError;
    bds->assignSlot = s->assignSlot;
    bds->assignFrame = s->assignFrame;
}

Step executeStatement(BDS* bds, RunContext& run, char* statement) {
    // Whether lines are skipped is decided once, from the frames as they stand before this
    // statement runs.
    const bool skipping = skippingLines(bds);
    if (isJumpMarker(*statement)) return resolvedJump(bds, run, skipping, statement);

    // A leading '*' marks a statement through a pointer. It bypasses keyword handling, and
    // evaluateStatement is told so with 1.
    const bool throughPointer = *statement == '*';
    TokenState& tok = bds->tok;
    tok.prog = throughPointer ? statement + 1 : statement;
    // The tokenizer state is reset so that no token of the previous statement is read as this
    // one's.
    tok.tokenClass = core::kTokEnd;
    tok.delim_type = 0;
    tok.replayAt = nullptr;
    // A name written after '*' is captured (slot 0) instead of being created.
    if (throughPointer) tok.captureName = 1;
    core::get_token(bds);
    // While skipping, a line that does not even tokenize is ignored, and its error is cleared.
    if (failed(bds)) {
        if (!skipping) return Step::Stop;
        bds->err.code = 0; // the line is skipped anyway
        core::clearErrorDetail(bds);
        return Step::Next;
    }

    // "If condition" waits for a Then on the very next statement only.
    if (StructFrame* top = innermostFrame(bds)) {
        // A waiting If accepts only the very next statement as its Then. Anything else, an empty
        // statement included, clears the wait, and a later Then falls back on singleIfOutcome.
        if (top->auxiliary == kAwaitingThen && top->kind == kFrameIf &&
            !(tok.tokenClass == core::kTokKeyword && tok.delim_type == core::kwThen))
            top->auxiliary = 0;
    }

    if (tok.tokenClass == core::kTokEnd) return skipping ? Step::Next : fail(bds, kErrMissingStatement);

    if (tok.tokenClass == core::kTokKeyword && !throughPointer) {
        const int32_t id = tok.delim_type;
        // Built-in keyword ids are classified through keywordRows. Only structure and command
        // keywords are handled here; other keywords fall through to expression evaluation.
        if (id >= 0 && id < core::NKEYTOKENS) {
            const uint32_t cls = core::keywordRows[id].cls & KEX_KW_CLASS_MASK;
            if (cls == KEX_KW_STRUCTURE) {
                bds->lastStatement = id;
                return doStructure(bds, run, id, skipping, statement);
            }
            if (cls == KEX_KW_COMMAND) {
                bds->lastStatement = id;
                return doCommand(bds, run, id, skipping, statement);
            }
        } else if (id >= KEX_PARENTSTART && id < KEX_PARENTSTART + core::kMaxHostRows) {
            const KexKeywordRow* row = core::rowForId(bds, id);
            if (row && core::rowClass(row) == KEX_KW_COMMAND) {
                bds->lastStatement = id;
                if (skipping) return Step::Next;
                return hostStatement(bds, id, restOfLine(bds));
            }
        }
    }

    if (skipping) return Step::Next;
    // An expression statement resets lastStatement to 0, and the result of the previous statement
    // is released before the new one is stored.
    bds->lastStatement = 0;
    core::valueRelease(bds, run.result);
    *run.result = emptyValue();
    if (!core::evaluateStatement(bds, run.result, throughPointer ? 1 : 0, run.buffer))
        return Step::Stop;
    // The whole statement must be used up; text left after the expression is an error.
    if (!atLineEnd(bds)) return failPastEnd(bds);
    return Step::Next;
}

} // namespace kex::frame
