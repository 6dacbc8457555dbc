// kexcore/debug/statement_hook.cpp - one statement under the debugging aids: the line sent to
// the system debugger, the trace line before it, the DEBUG dialog, and afterwards the
// statement's kind with its trace word and value.
#include <windows.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/number_text.h"
#include "core/os.h"
#include "core/string_heap.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "debug/trace_lines.h"
#include "frame/labels.h"
#include "frame/messages.h"
#include "frame/statements.h"

namespace kex::debug {

namespace {

// Trace words by message number (statement kinds 0 to 12).
constexpr unsigned kMsgValue = 808;
constexpr unsigned kMsgIfTrue = 809, kMsgIfFalse = 810;
constexpr unsigned kMsgSkipped = 811;
constexpr unsigned kMsgWhileTrue = 812, kMsgWhileFalse = 813;
constexpr unsigned kMsgEnd = 814;
constexpr unsigned kMsgSwitch = 815;
constexpr unsigned kMsgBreak = 816;
constexpr unsigned kMsgContinue = 818;
constexpr unsigned kMsgForTrue = 820, kMsgForFalse = 821;
constexpr unsigned kMsgGoSub = 822, kMsgReturn = 823;
constexpr unsigned kMsgBlockIfTrue = 824, kMsgBlockIfFalse = 825;
constexpr unsigned kMsgElseTrue = 826, kMsgElseFalse = 827;
constexpr unsigned kMsgCaseTrue = 828, kMsgCaseFalse = 829;

// The statement's first word in lower case ("goto"/"gosub" for a resolved jump), at most 15
// characters; `rest` receives the text after it.
void firstWord(const char* statement, char* word, std::size_t size, const char** rest) {
    const char* p = statement;
    while (*p == ' ' || *p == '\t')
        ++p;
    word[0] = 0;
    // A jump marker as the first non-blank is reported as "gosub" when it equals kJumpGoSub and as
    // "goto" otherwise, and `rest` begins right after that single marker byte.
    if (frame::isJumpMarker(*p)) {
        std::snprintf(word, size, "%s", *p == frame::kJumpGoSub ? "gosub" : "goto");
        *rest = p + 1;
        return;
    }
    std::size_t n = 0;
    // `*p | 32` folds ASCII upper case to lower, so only letters enter the word and a digit,
    // underscore or sign ends it. The `n + 1 < size` test keeps room for the terminator: with size
    // 16 a 20-letter word is cut to its first 15 letters.
    while (((*p | 32) >= 'a' && (*p | 32) <= 'z') && n + 1 < size)
        word[n++] = static_cast<char>(*p++ | 32);
    word[n] = 0;
    *rest = p;
}

// True when only blanks remain before the end of the text or a ';'. This tells a block Else, alone
// on its line, from a single-line Else with a statement after it, and a bare Return from one with
// a value.
bool nothingAfter(const char* p) {
    while (*p == ' ' || *p == '\t')
        ++p;
    return *p == 0 || *p == ';';
}

bool isOneOf(const char* word, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (std::strcmp(word, w) == 0)
            return true;
    return false;
}

// The innermost frame when it is of `kind` and was opened by the statement just run.
const StructFrame* openedFrame(BDS* bds, int32_t depthBefore, uint16_t kind) {
    const StructFrame* top = frame::innermostFrame(bds);
    if (!top || top->kind != kind)
        return nullptr;
    // A frame counts as opened here when the depth rose above depthBefore, or when it records the
    // current line offset. A frame of the same kind left from an enclosing statement, at an
    // unchanged depth and another offset, gives null.
    if (bds->depth <= depthBefore && top->lineOffset != bds->lineOffset)
        return nullptr;
    return top;
}

// `word` is a message number. `hasInt` makes debugStatement append `number` and is checked first.
// `withValue` makes it append the value of the statement or of the variable it assigned.
struct Outcome {
    unsigned word = kMsgValue;
    bool withValue = false;
    bool hasInt = false;
    int32_t number = 0;
};

// The kind of the statement that just ran and the word and value it is traced with.
Outcome outcomeOf(BDS* bds, const char* statement, int32_t depthBefore, bool skipping) {
    Outcome out;
    char word[16];
    const char* rest = nullptr;
    firstWord(statement, word, sizeof word, &rest);
    // The end words produce the same end message whichever block they close.
    const bool endWord =
        isOneOf(word, {"endif", "endwhile", "next", "endfor", "endswitch", "endselect", "end"});
    // End keywords, a block Else and Case act on the stack even inside a skipped block.
    const bool actsWhenSkipped = endWord || std::strcmp(word, "case") == 0 ||
                                 (std::strcmp(word, "else") == 0 && nothingAfter(rest));
    // In a skipped block every other statement is reported only as skipped and shows no value. For
    // example, an assignment inside a false block If gives kMsgSkipped.
    if (skipping && !actsWhenSkipped) {
        out.word = kMsgSkipped;
        return out;
    }
    const StructFrame* top = frame::innermostFrame(bds);
    // A frame is true when its state is 0, and a missing frame counts as false.
    auto truthOf = [](const StructFrame* f) { return f && f->state == 0; };
    // A block If leaves a new kFrameIf frame. A single-line If leaves none, so its result is read
    // from bds->singleIfOutcome, where 1 means true.
    if (isOneOf(word, {"if", "then"})) {
        if (const StructFrame* f = openedFrame(bds, depthBefore, frame::kFrameIf))
            out.word = truthOf(f) ? kMsgBlockIfTrue : kMsgBlockIfFalse;
        else
            out.word = bds->singleIfOutcome == 1 ? kMsgIfTrue : kMsgIfFalse;
    } else if (std::strcmp(word, "else") == 0) {
        // A block Else reads the Else frame now on top. A single-line Else is true when the
        // single-line If result was 0.
        if (nothingAfter(rest))
            out.word = top && top->kind == frame::kFrameElse && top->state == 0 ? kMsgElseTrue
                                                                                : kMsgElseFalse;
        else
            out.word = bds->singleIfOutcome == 0 ? kMsgElseTrue : kMsgElseFalse;
    } else if (endWord) {
        out.word = kMsgEnd;
    } else if (std::strcmp(word, "while") == 0) {
        out.word =
            truthOf(openedFrame(bds, depthBefore, core::kwWhile)) ? kMsgWhileTrue : kMsgWhileFalse;
    } else if (isOneOf(word, {"for", "to", "foreach"})) {
        // Unlike While, the top frame is taken whatever the depth or line offset, as long as its
        // kind matches For or ForEach.
        const bool each = std::strcmp(word, "foreach") == 0;
        const StructFrame* f =
            top && top->kind == (each ? core::kwForEach : core::kwFor) ? top : nullptr;
        out.word = truthOf(f) ? kMsgForTrue : kMsgForFalse;
    } else if (isOneOf(word, {"switch", "select"})) {
        out.word = kMsgSwitch;
        if (top && top->kind == core::kwSwitch) {
            out.hasInt = true;
            // resumeOffset fills the high 16 bits and variable is ORed into the low bits. For
            // example, resumeOffset 2 and variable 5 give 131072 | 5 = 131077, shown as
            // INT/131077.
            out.number = static_cast<int32_t>((top->resumeOffset << 16) | top->variable);
        }
    } else if (std::strcmp(word, "case") == 0) {
        out.word =
            top && top->kind == core::kwSwitch && top->state == 0 ? kMsgCaseTrue : kMsgCaseFalse;
    } else if (std::strcmp(word, "break") == 0) {
        out.word = kMsgBreak;
    } else if (std::strcmp(word, "continue") == 0) {
        out.word = kMsgContinue;
    } else if (std::strcmp(word, "gosub") == 0) {
        out.word = kMsgGoSub;
    } else if (std::strcmp(word, "return") == 0) {
        out.word = kMsgReturn;
        // Only a Return with something after it shows a value.
        out.withValue = !nothingAfter(rest);
    } else {
        // An expression or assignment; commands (GoTo, Exit...) have no value to show.
        out.withValue = bds->lastStatement == 0;
    }
    return out;
}

// The variable that an assignment statement `name = ...` wrote, or null.
const KexVariable* assignedVariable(BDS* bds, const char* statement) {
    const char* p = statement;
    while (*p == ' ' || *p == '\t')
        ++p;
    // The loop below can store KEX_VARNAME_MAX + 1 characters plus the terminator. A name one
    // character too long is therefore still read whole and then rejected.
    char name[KEX_VARNAME_MAX + 2];
    std::size_t n = 0;
    while ((std::isalnum(static_cast<unsigned char>(*p)) || *p == '_') && n <= KEX_VARNAME_MAX)
        name[n++] = *p++;
    name[n] = 0;
    while (*p == ' ' || *p == '\t')
        ++p;
    // An empty or overlong name, a missing '=' or an `==` gives null. So `a == b` and `a[1] = 2`
    // give null; in the second the '[' ends the name before any '='.
    if (n == 0 || n > KEX_VARNAME_MAX || p[0] != '=' || p[1] == '=')
        return nullptr;
    const uint16_t slot = core::varLookup(bds, name);
    // An unknown name, or a slot at or beyond varCount, gives null, so `vars` is indexed only
    // below varCount.
    if (slot == core::kNoSlot || slot >= bds->varCount)
        return nullptr;
    return &bds->vars[slot];
}

// Each line goes to the system debugger between five '>' and five '<', ended by CR LF.
void debuggerOutput(const char* line) {
    std::string text = ">>>>>";
    text += line;
    text += "<<<<<\r\n";
    OutputDebugStringA(text.c_str());
}

} // namespace

void describeValue(BDS* bds, const core::Value* value, char* out, std::size_t size) {
    // A null value is passed on as null and so is described as UNDEFINED.
    describePart(bds, value ? core::partOf(value) : nullptr, out, size);
}

void describePart(BDS* bds, const core::ValuePart* value, char* out, std::size_t size) {
    // Nothing is written without a buffer. Otherwise `out` is always terminated, and snprintf cuts
    // any description longer than `size`.
    if (!out || size == 0)
        return;
    out[0] = 0;
    if (!value || value->flags == 0) {
        std::snprintf(out, size, "UNDEFINED");
        return;
    }
    // The bits are tested in a fixed order, so a value with several bits set is described by the
    // first match. The order is name-only, array, variant, integer, float, narrow text, then wide
    // text.
    const uint32_t flags = value->flags;
    if (flags & KEX_VF_NAMEONLY) {
        std::snprintf(out, size, "UNINITIALIZED");
    } else if (flags & KEX_VF_ARRAY) {
        std::snprintf(out, size, "ARRAY/");
    } else if (flags & KEX_VF_VARIANT) {
        uint16_t type;
        // The variant's type is read from its first two bytes by memcpy, which needs no alignment
        // of `variant`.
        std::memcpy(&type, value->variant, sizeof type);
        if (flags & KEX_VF_OBJECT)
            std::snprintf(out, size, "COMOBJ/");
        else
            std::snprintf(out, size, "VARIANT_%u", static_cast<unsigned>(type));
    } else if (flags & KEX_VF_INT) {
        std::snprintf(out, size, "INT/%ld", static_cast<long>(value->ival));
    } else if (flags & KEX_VF_FLOAT) {
        char number[64];
        // When floatToText fails, NAN is shown; bds->decimals is passed through to it.
        if (!core::floatToText(value->fval, bds->decimals, number, sizeof number))
            std::snprintf(number, sizeof number, "NAN");
        std::snprintf(out, size, "FLOAT/%s", number);
    } else if ((flags & KEX_VF_STRING) && value->str) {
        std::snprintf(out, size, "STRING/%s", core::heapText(bds, value->str));
    } else if ((flags & KEX_VF_WIDE) && value->wstr) {
        char text[kLineSize];
        const int n = os::wideToMultiByte(bds->codePage, core::heapWide(bds, value->wstr), -1, text,
                                          sizeof text);
        // A conversion result of 0 or less empties the text. The last byte is then set to 0, so
        // the text is terminated even when the conversion filled the buffer.
        if (n <= 0)
            text[0] = 0;
        text[sizeof text - 1] = 0;
        std::snprintf(out, size, "UNICODE/%s", text);
    } else if (flags & (KEX_VF_STRING | KEX_VF_WIDE)) {
        std::snprintf(out, size, "STRING/");
    } else {
        std::snprintf(out, size, "UNKNOWN");
    }
}

// Returns the previous setting. Going from off to on clears stepStarted, so the next dialog shows
// the initialized message instead of an outcome left from an earlier stepping session.
int32_t setStepping(BDS* bds, int32_t on) {
    const int32_t previous = bds->debug.stepping;
    bds->debug.stepping = on ? 1 : 0;
    if (on && !previous)
        bds->debug.stepStarted = 0;
    // refreshHooks recomputes debug.hooked from the new stepping value, so it must follow the
    // change.
    refreshHooks(bds);
    return previous;
}

frame::Step debugStatement(BDS* bds, frame::RunContext& run, char* statement, bool skipping) {
    DebugState& d = bds->debug;
    // The debugger receives the whole current line bds->line, not `statement`. It is left out for
    // skipped statements and while dialogs are off.
    if (d.debuggerOutput && !bds->noDialogs && !skipping)
        debuggerOutput(bds->line);
    // Only trace mode 1 writes statement lines and outcomes here; mode 2 writes neither.
    const bool tracing = d.traceMode == 1;
    if (tracing)
        traceStatementLine(bds, run, statement);

    if (d.stepping && !skipping) {
        // The dialog's result decides the step. A 2 (IDCANCEL) sets kCodeCancel and stops before
        // the statement runs, 3 turns stepping off and still runs it, and any other value just
        // runs it.
        switch (stepDialog(bds, statement)) {
        case 2:
            setError(bds, frame::kCodeCancel);
            return frame::Step::Stop;
        case 3:
            setStepping(bds, 0);
            break;
        default:
            break;
        }
    }

    // What the outcome needs is read before the statement: it may change the line buffer.
    char first[kLineSize];
    std::snprintf(first, sizeof first, "%s", statement);
    // depthBefore lets openedFrame tell a frame this statement opened from one that was already
    // there.
    const int32_t depthBefore = bds->depth;
    const frame::Step step = frame::executeStatement(bds, run, statement);
    // No outcome is built after an error, or when neither tracing nor stepping is on. This
    // includes stepping that the dialog just turned off.
    if (failed(bds) || !(tracing || d.stepping))
        return step;

    const Outcome outcome = outcomeOf(bds, first, depthBefore, skipping);
    std::string text = frame::messageText(bds, outcome.word);
    char value[kLineSize];
    if (outcome.hasInt) {
        std::snprintf(value, sizeof value, "INT/%ld", static_cast<long>(outcome.number));
        text += " (" + std::string(value) + ")";
    } else if (outcome.withValue) {
        // A result with flags 0 would read UNDEFINED. An assignment's value is then taken from the
        // variable it wrote; otherwise the result itself is described.
        const KexVariable* assigned = run.result->flags ? nullptr : assignedVariable(bds, first);
        if (assigned)
            describePart(bds, core::partOf(assigned), value, sizeof value);
        else
            describeValue(bds, run.result, value, sizeof value);
        text += " (" + std::string(value) + ")";
    }
    // The text is kept in d.outcome so the next step dialog can show it, even when only stepping
    // is on.
    std::snprintf(d.outcome, sizeof d.outcome, "%s", text.c_str());
    if (d.traceMode == 1)
        traceOutcome(bds, text.c_str());
    return step;
}

} // namespace kex::debug
