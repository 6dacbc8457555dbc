// kexcore/frame/compiled_lines.cpp - compiled forms of the commonest statement shapes. A line
// is compiled from the tokens the line cache remembered for it after it ran once through the
// general path, so the form reads exactly as the tokenizer read it; the form lives in the
// line's cache entry and goes with it (a changed text, other name tables). Running a form
// checks everything the general path would decide differently on (each variable still in its
// slot under its name, integer values, the innermost frame) and leaves the rest to it.
#include "frame/compiled_lines.h"

#include <cstring>

#include "core/evaluator.h"
#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "core/line_cache.h"
#include "core/number_text.h"
#include "core/tokenizer.h"
#include "core/value.h"
#include "frame/pump.h"
#include "frame/statements.h"

namespace kex::frame {

namespace {

using core::Value;

enum FormKind : uint8_t {
    kUntried = 0, // the cache cleared the room: compile after the next general run
    kNoForm,      // the line has none of the shapes
    kAssign,      // name = operand [op operand]
    kToClause,    // To operand [By operand]
    kNext,        // Next / EndFor
    kReturn,      // Return operand [op operand]
};

// An integer literal or a variable (its slot and its name in the cache entry's token text).
struct Operand {
    const char* name; // null for a literal
    int32_t value;    // the literal
    uint16_t slot;
    uint8_t length;
    uint8_t pad;
};

struct Form {
    uint8_t kind;
    uint8_t hasSecond; // assignment: an operator and a second operand; To: a By clause
    uint16_t pad;
    int32_t op;        // assignment: the operator's keyword row
    Operand target;    // assignment: the variable assigned
    Operand first;     // assignment, Return: the operand; To: the end value
    Operand second;    // assignment, Return: the right operand; To: the step
};
static_assert(sizeof(Form) <= static_cast<size_t>(core::kLineProgramBytes),
              "a form fits the room a remembered line keeps for it");

// ---- Compiling ---------------------------------------------------------------------------

// True when the tokens cover the whole line: from its first column, nothing but blanks
// between and after them (no comment, nothing the tokenizer skipped or left unread).
bool tokensCoverLine(const core::LineProgramView& view) {
    uint32_t at = 0;
    for (int i = 0; i < view.tokenCount; ++i) {
        const core::LineTokenView& t = view.tokens[i];
        if (t.start < at || t.end <= t.start) return false;
        for (uint32_t c = at; c < t.start; ++c)
            if (view.text[c] != ' ' && view.text[c] != '\t') return false;
        if (i == 0 && t.start != 0) return false;
        at = t.end;
    }
    for (uint32_t c = at; c < view.length; ++c)
        if (view.text[c] != ' ' && view.text[c] != '\t') return false;
    return view.tokenCount > 0;
}

bool isKeywordToken(const core::LineTokenView& t, int32_t id) {
    return t.cls == core::kTokKeyword && t.delim == id;
}

// A plain decimal literal (what the evaluator reads with textToInt), or a variable.
bool operandOf(const core::LineTokenView& t, Operand* out) {
    *out = Operand{};
    if (t.cls == core::kTokVariable) {
        out->name = t.text;
        out->length = t.textLength;
        out->slot = t.slot;
        return t.textLength > 0;
    }
    if (t.cls != core::kTokInteger || t.textLength == 0 || t.textLength > 9) return false;
    char digits[10];
    for (uint8_t i = 0; i < t.textLength; ++i) {
        if (t.text[i] < '0' || t.text[i] > '9') return false;
        digits[i] = t.text[i];
    }
    digits[t.textLength] = 0;
    out->value = core::textToInt(digits);
    return true;
}

bool isArithmetic(const core::LineTokenView& t) {
    if (t.cls != core::kTokKeyword) return false;
    switch (t.delim) {
    case core::kwPlus: case core::kwMinus: case core::kwStar: case core::kwSlash:
    case core::kwMod: return true;
    default: return false;
    }
}

// The form of the tokens, kNoForm when they make none of the shapes.
uint8_t formOf(const core::LineProgramView& view, Form* form) {
    const core::LineTokenView* t = view.tokens;
    const int n = view.tokenCount;
    if (n == 1 && (isKeywordToken(t[0], core::kwNext) || isKeywordToken(t[0], core::kwEndFor)))
        return kNext;
    if (isKeywordToken(t[0], core::kwTo) && (n == 2 || n == 4)) {
        if (!operandOf(t[1], &form->first)) return kNoForm;
        if (n == 4 && (!isKeywordToken(t[2], core::kwBy) || !operandOf(t[3], &form->second)))
            return kNoForm;
        form->hasSecond = n == 4;
        return kToClause;
    }
    if ((n == 2 || n == 4) && isKeywordToken(t[0], core::kwReturn)) {
        if (!operandOf(t[1], &form->first)) return kNoForm;
        if (n == 4 && (!isArithmetic(t[2]) || !operandOf(t[3], &form->second))) return kNoForm;
        form->hasSecond = n == 4;
        form->op = n == 4 ? t[2].delim : 0;
        return kReturn;
    }
    if ((n == 3 || n == 5) && t[0].cls == core::kTokVariable &&
        isKeywordToken(t[1], core::kwAssign)) {
        if (!operandOf(t[0], &form->target) || !operandOf(t[2], &form->first)) return kNoForm;
        if (n == 5 && (!isArithmetic(t[3]) || !operandOf(t[4], &form->second))) return kNoForm;
        form->hasSecond = n == 5;
        form->op = n == 5 ? t[3].delim : 0;
        return kAssign;
    }
    return kNoForm;
}

// ---- Running -------------------------------------------------------------------------------

enum class Outcome { Ran, Left, Declined, Stale };

// The variable of an operand when its slot of the active table still holds it.
KexVariable* variableOf(BDS* bds, const Operand& o) {
    const uint16_t slot = o.slot;
    if (bds->vars == nullptr || slot == 0 || slot >= bds->varCount || slot >= bds->varCapacity)
        return nullptr;
    KexVariable& v = bds->vars[slot];
    if (v.flags == 0 || v.name[o.length] != 0) return nullptr;
    // Names are short: compared here rather than through a call into the C library.
    for (uint8_t i = 0; i < o.length; ++i)
        if (v.name[i] != o.name[i]) return nullptr;
    return &v;
}

// The integer an operand stands for: Stale when its variable left its slot, Declined when
// it holds anything but a plain integer.
Outcome integerOf(BDS* bds, const Operand& o, int32_t* out) {
    if (o.name == nullptr) {
        *out = o.value;
        return Outcome::Ran;
    }
    const KexVariable* v = variableOf(bds, o);
    if (v == nullptr) return Outcome::Stale;
    if (v->flags != KEX_VF_INT) return Outcome::Declined;
    *out = v->ival;
    return Outcome::Ran;
}

// Stores an integer in a variable that holds nothing to release (an integer, a float or no
// value yet), as an assignment of an integer value would leave it.
void storeInteger(BDS* bds, KexVariable* v, uint16_t slot, int32_t n) {
    std::memset(v->variant, 0, 8);
    v->fval = 0.0;
    v->ival = n;
    v->flags = KEX_VF_INT;
    v->str = 0;
    v->wstr = 0;
    v->spare = 0;
    bds->frames[bds->activeFrame].lastAssigned = slot;
}

constexpr uint32_t kPlainNumberFlags = KEX_VF_INT | KEX_VF_FLOAT | KEX_VF_NAMEONLY;

// The value of `first [op second]`.
Outcome valueOf(BDS* bds, const Form& f, int32_t* out) {
    int32_t x = 0;
    Outcome o = integerOf(bds, f.first, &x);
    if (o != Outcome::Ran || !f.hasSecond) {
        *out = x;
        return o;
    }
    int32_t y = 0;
    o = integerOf(bds, f.second, &y);
    if (o != Outcome::Ran) return o;
    // An operation that fails (a division by zero) is left to the general path, which
    // reports it at the line.
    return core::integerOperation(f.op, x, y, out) == 0 ? Outcome::Ran : Outcome::Declined;
}

// The value record of the statement, as the evaluator leaves it: the integer, and for a lone
// variable operand the variable it was read from.
void setStatementValue(BDS* bds, Value* value, const Form& f, int32_t n) {
    if (value->flags & ~(KEX_VF_INT | KEX_VF_FLOAT)) core::valueRelease(bds, value);
    core::valueInitInt(value, n);
    if (!f.hasSecond && f.first.name != nullptr) {
        value->fval = variableOf(bds, f.first)->fval;
        value->varIndex = f.first.slot;
        value->frame = bds->activeFrame;
    }
}

// True when the statement runs as one of the general path's expression statements would:
// no frame skips it, and no If waits for its Then (this statement would end the wait).
bool runsAsExpression(BDS* bds) {
    if (skippingLines(bds)) return false;
    const StructFrame* top = innermostFrame(bds);
    return !(top && top->kind == kFrameIf && top->auxiliary == kAwaitingThen);
}

// The assignment's target: the variable of its slot, or else found or made as the general
// path's first token makes it (a function's local variable is made anew on every call; a
// variable dropped and made again may sit in another slot). Null when the table has no room
// for one more, which the general path reports.
KexVariable* targetOf(BDS* bds, Operand* target) {
    if (KexVariable* v = variableOf(bds, *target)) return v;
    uint16_t slot = 0;
    if (bds->vars == nullptr || static_cast<uint32_t>(bds->varCount) + 1u >= bds->varCapacity ||
        !core::tokenVariable(bds, target->name, target->length, &slot))
        return nullptr;
    target->slot = slot;
    return &bds->vars[slot];
}

Outcome runAssign(BDS* bds, RunContext& run, Form& f) {
    if (!runsAsExpression(bds)) return Outcome::Declined;
    KexVariable* target = targetOf(bds, &f.target);
    if (target == nullptr) return Outcome::Declined;
    if (target->flags & ~kPlainNumberFlags) return Outcome::Declined;
    int32_t result = 0;
    const Outcome o = valueOf(bds, f, &result);
    if (o != Outcome::Ran) return o;
    setStatementValue(bds, run.result, f, result);
    storeInteger(bds, target, f.target.slot, result);
    bds->lastStatement = 0;
    return Outcome::Ran;
}

// Return with a value from a function or a called script: the value becomes the run's
// result and the run is left. Within a GoSub (where a value is an error) the general path
// decides.
Outcome runReturn(BDS* bds, RunContext& run, const Form& f) {
    if (!runsAsExpression(bds)) return Outcome::Declined;
    int32_t owner = -1;
    for (int32_t i = bds->depth - 1; i >= 0 && owner < 0; --i) {
        const uint16_t kind = bds->stack[i].kind;
        if (isGoSubFrame(kind)) return Outcome::Declined;
        if (kind == kFrameCall || kind == kFrameFunction) owner = i;
    }
    int32_t result = 0;
    const Outcome o = valueOf(bds, f, &result);
    if (o != Outcome::Ran) return o;
    setStatementValue(bds, run.result, f, result);
    run.returned = true;
    bds->lastStatement = core::kwReturn;
    leaveToOwner(bds, owner);
    return Outcome::Left;
}

// The To clause on looping back: the step added to the counter, compared with the end value.
Outcome runToClause(BDS* bds, const Form& f) {
    if (skippingLines(bds)) return Outcome::Declined;
    StructFrame* top = innermostFrame(bds);
    if (top == nullptr || top->kind != core::kwFor) return Outcome::Declined;
    int32_t end = 0, step = 1;
    Outcome o = integerOf(bds, f.first, &end);
    if (o != Outcome::Ran) return o;
    if (f.hasSecond && (o = integerOf(bds, f.second, &step)) != Outcome::Ran) return o;
    const uint16_t slot = top->variable;
    if (bds->vars == nullptr || slot >= bds->varCount || slot >= bds->varCapacity)
        return Outcome::Declined;
    KexVariable* counter = &bds->vars[slot];
    if (counter->flags != KEX_VF_INT) return Outcome::Declined;
    const int32_t next =
        static_cast<int32_t>(static_cast<uint32_t>(counter->ival) + static_cast<uint32_t>(step));
    storeInteger(bds, counter, slot, next);
    const bool more = step < 0 ? end <= next : end >= next;
    top->state = more ? 0 : kSkipFalse;
    bds->lastStatement = core::kwTo;
    return Outcome::Ran;
}

Outcome runNext(BDS* bds) {
    const StructFrame* top = innermostFrame(bds);
    if (top == nullptr || top->kind != core::kwFor) return Outcome::Declined;
    bds->lastStatement = core::kwNext;
    loopNext(bds);
    return Outcome::Ran;
}

} // namespace

void compileLine(BDS* bds) {
    const auto* room = static_cast<const Form*>(core::lineCacheActiveProgram(bds));
    if (room == nullptr || room->kind != kUntried) return;
    core::LineProgramView view;
    if (!core::lineCacheProgram(bds, &view)) return;
    auto* form = static_cast<Form*>(view.program);
    Form compiled{};
    compiled.kind = tokensCoverLine(view) ? formOf(view, &compiled) : uint8_t{kNoForm};
    *form = compiled;
}

CompiledRun runCompiledLine(BDS* bds, RunContext& run) {
    if (bds->lineCache == nullptr || bds->debug.hooked || bds->definingFunction ||
        (bds->hookFlags & kHookStatement) || (bds->debugOptions & core::kDebugKeywordLookup))
        return CompiledRun::NotRun;
    const char* text = run.text;
    uint32_t at = bds->nextOffset;
    for (;;) {
        while (at < run.length && (text[at] == ' ' || text[at] == '\t')) ++at;
        if (at >= run.length) return CompiledRun::NotRun;
        // Empty and comment lines (a function body starts with its source-line marker) are
        // passed over as the loop would pass over them; a comment that holds the end-of-text
        // character is left to the loop, which stops there.
        if (text[at] == ';') {
            while (at < run.length && text[at] != '\n' && text[at] != 0 && text[at] != 26) ++at;
            if (at >= run.length || text[at] != '\n') return CompiledRun::NotRun;
        } else if (text[at] != '\n') {
            break;
        }
        bds->nextOffset = ++at;
    }
    core::LineCacheHit hit;
    if (!core::lineCacheFind(bds, text + at, run.length - at, &hit)) return CompiledRun::NotRun;

    // Where the general path would go on: the next line (Next may send it back).
    bds->nextOffset = at + hit.length + 1;
    auto* form = static_cast<Form*>(hit.program);
    Outcome outcome;
    switch (form->kind) {
    case kAssign: outcome = runAssign(bds, run, *form); break;
    case kToClause: outcome = runToClause(bds, *form); break;
    case kNext: outcome = runNext(bds); break;
    case kReturn: outcome = runReturn(bds, run, *form); break;
    default: outcome = Outcome::Declined; break;
    }
    bds->lineOffset = at;
    bds->pendingLineError = 0;
    run.substituted = false;
    if (outcome == Outcome::Ran) return CompiledRun::Ran;
    if (outcome == Outcome::Left) return CompiledRun::Left;

    // The general path runs the line, taken from the cache as it stands in the script. A
    // variable found elsewhere now is read afresh there, and the line compiled anew after.
    if (outcome == Outcome::Stale) form->kind = kUntried;
    core::lineCacheEnter(bds, hit);
    return CompiledRun::Entered;
}

} // namespace kex::frame
