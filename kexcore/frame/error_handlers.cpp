// kexcore/frame/error_handlers.cpp - script error handlers: the error information handed to a
// handler (kxerrorarray and the kxerror... variables), the label handlers entered as GoTo or
// GoSub, the handler functions with their result bits, and the modes IntControl 72/73 set.
#include "frame/error_handlers.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/arrays.h"
#include "core/error_detail.h"
#include "core/udf_record.h"
#include "core/value.h"
#include "core/variables.h"
#include "debug/debugging.h"
#include "frame/errors.h"
#include "frame/labels.h"
#include "frame/messages.h"
#include "frame/statements.h"
#include "frame/user_functions.h"

namespace kex::frame {

namespace {

constexpr unsigned kMsgCancelHandler = 882;  // "Cancel handler"
constexpr unsigned kMsgErrorHandler = 883;   // "Error handler"
constexpr unsigned kMsgCancelText = 886;     // "Cancel"
constexpr unsigned kMsgCancelInfo = 887;     // "User pressed Cancel"
constexpr unsigned kMsgHandlerMissing = 888; // the handler function cannot be called
constexpr uint16_t kErrCancelHandlerDepth = 3618;
constexpr uint16_t kErrErrorHandlerDepth = 3619;
constexpr std::size_t kMaxHandlerName = 30;

using core::Value;

// Errors reported on someone's behalf (an extender, a called script, a function, the script
// itself) carry the reporter's own code as the secondary code.
bool carriesSecondary(uint16_t code) {
    return code == 1213 || code == 2214 || code == 3215 || code == 1668 || code == 2669 ||
           code == 3670 || (code >= kCodeCalledFailed && code <= kCodeUserError);
}

bool isExtenderError(uint16_t code) { return code == 1213 || code == 2214 || code == 3215; }

bool isNameChar(char c) {
    const auto u = static_cast<unsigned char>(c);
    return std::isalnum(u) || c == '_' || c == '@' || u >= 0x80;
}

// The variable that a statement line assigns: "name = ..." or "name[...] = ..." (after a
// label and a leading '*'); empty for anything else.
std::string assignedName(const char* line) {
    const char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == ':') {
        while (*p && *p != ' ' && *p != '\t') ++p;
        while (*p == ' ' || *p == '\t') ++p;
    }
    if (*p == '*') ++p;
    const char* start = p;
    if (std::isdigit(static_cast<unsigned char>(*p))) return std::string();
    while (isNameChar(*p)) ++p;
    if (p == start || p - start > static_cast<long>(kMaxHandlerName)) return std::string();
    std::string name(start, p);
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '[') {
        int depth = 0;
        char quote = 0;
        for (; *p; ++p) {
            if (quote) {
                if (*p == quote) quote = 0;
            } else if (*p == '"' || *p == '\'' || *p == '`') {
                quote = *p;
            } else if (*p == '[') {
                ++depth;
            } else if (*p == ']' && --depth == 0) {
                ++p;
                break;
            }
        }
        while (*p == ' ' || *p == '\t') ++p;
    }
    if (p[0] != '=' || p[1] == '=') return std::string();
    for (char& c : name)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return name;
}

const char* runningRoutine(BDS* bds) {
    const uint16_t function = bds->runningFunction;
    if (function == kNoFunction || function >= kMaxUdfs || !bds->udfs[function]) return "";
    return static_cast<const core::UdfRecord*>(bds->udfs[function])->name;
}

// Everything a handler is told about the error.
struct ErrorInfo {
    int32_t code;
    std::string line;
    int32_t offset;
    std::string assignment;
    std::string file;
    std::string text;
    std::string detail;
    std::string segment;
    int32_t lineNumber;
    int32_t functionLine;
    int32_t markerFlag;
};

ErrorInfo gatherInfo(BDS* bds, const FailedStatement& failure, bool cancel) {
    const ErrorState& err = bds->err;
    ErrorInfo info;
    info.code = failure.code;
    if (carriesSecondary(failure.code) && err.secondary) info.code = err.secondary;
    char line[kLineSize];
    std::snprintf(line, sizeof line, "%s", failure.lineText ? failure.lineText : "");
    showJumpWords(line);
    info.line = line;
    info.offset = static_cast<int32_t>(failure.lineOffset);
    info.assignment = assignedName(line);
    info.file = failure.source.file;
    if (cancel)
        info.text = messageText(bds, kMsgCancelText);
    else if (isExtenderError(failure.code) && err.extraText[0])
        info.text = err.extraText;
    else
        info.text = messageText(bds, failure.code);
    info.detail = cancel ? messageText(bds, kMsgCancelInfo) : std::string(err.detail);
    info.segment = runningRoutine(bds);
    info.lineNumber = static_cast<int32_t>(failure.source.line);
    info.functionLine = bds->runningFunction != kNoFunction
                            ? static_cast<int32_t>(failure.source.bufferLine)
                            : 0;
    info.markerFlag = failure.source.flag ? failure.source.flag : -1;
    return info;
}

bool storeValue(BDS* bds, const char* name, Value* value) {
    const uint16_t slot = core::varCreate(bds, name);
    const bool ok = slot != core::kNoSlot && core::varAssign(bds, slot, value);
    core::valueRelease(bds, value);
    return ok;
}

bool storeText(BDS* bds, const char* name, const std::string& text) {
    Value v{};
    if (!core::valueInitString(bds, &v, text.c_str(), static_cast<int>(text.size()))) return false;
    return storeValue(bds, name, &v);
}

bool storeInt(BDS* bds, const char* name, int32_t n) {
    Value v{};
    core::valueInitInt(&v, n);
    return storeValue(bds, name, &v);
}

// A new 12-element kxerrorarray in `out` (which then holds one reference).
bool makeErrorArray(BDS* bds, const ErrorInfo& info, Value* out) {
    if (core::createMyArray(bds, out, kErrorArraySize, 0, 0, 0, 0, 0, 1) < 0) return false;
    core::ArrayElement* elements = core::arrayElements(core::arrayOf(out));
    const int32_t numbers[kErrorArraySize] = {info.code,       0, info.offset,     0, 0, 0, 0, 0,
                                              info.lineNumber, info.functionLine, info.markerFlag,
                                              0};
    const std::string* texts[kErrorArraySize] = {nullptr,      &info.line,    nullptr,
                                                 &info.assignment, &info.file, &info.text,
                                                 &info.detail, &info.segment, nullptr,
                                                 nullptr,      nullptr,       nullptr};
    for (int i = 0; i < kErrorArraySize; ++i) {
        Value v{};
        if (texts[i]) {
            if (!core::valueInitString(bds, &v, texts[i]->c_str(),
                                       static_cast<int>(texts[i]->size())))
                break;
        } else {
            core::valueInitInt(&v, numbers[i]);
        }
        const bool stored = core::arrayElementStore(bds, &elements[i], &v);
        core::valueRelease(bds, &v);
        if (!stored) break;
    }
    if (failed(bds)) {
        core::arrayRelease(bds, out);
        return false;
    }
    return true;
}

// Fills kxerrorarray (and with `variables` the kxerror... variables) in the active variable
// table; `array` receives a reference to the array when given. Runs with the error code
// cleared; the caller puts back whatever error it was handling. False when the information
// could not be stored (out of heap or variable slots).
bool publish(BDS* bds, const ErrorInfo& info, bool variables, Value* array) {
    Value made{};
    if (!makeErrorArray(bds, info, &made)) return false;
    const uint16_t slot = core::varCreate(bds, "kxerrorarray");
    bool ok = slot != core::kNoSlot && core::varAssign(bds, slot, &made);
    if (ok && array)
        *array = made;
    else
        core::arrayRelease(bds, &made);
    if (ok && variables) {
        ok = storeText(bds, "kxerrorhandlerline", info.line) &&
             storeInt(bds, "kxerrorhandleroffset", info.offset) &&
             storeText(bds, "kxerrorhandlerassignment", info.assignment) &&
             storeText(bds, "kxerrorhandlerfile", info.file) &&
             storeText(bds, "kxerrortextstring", info.text) &&
             storeText(bds, "kxerroradditionalinfo", info.detail) &&
             storeText(bds, "kxerrorinsegment", info.segment) &&
             storeInt(bds, "kxerrorhandlerlinenumber", info.lineNumber);
    }
    if (!ok && array) core::arrayRelease(bds, array);
    return ok && !failed(bds);
}

// What a handler function may overwrite of the error it was offered: an error inside it is
// reported with the same buffers.
struct OfferedError {
    uint16_t secondary;
    char errorLine[kLineSize];
    char firstLine[kLineSize];
    char detail[sizeof ErrorState::detail];
    char extraText[kLineSize];

    explicit OfferedError(const ErrorState& err) : secondary(err.secondary) {
        std::memcpy(errorLine, err.errorLine, sizeof errorLine);
        std::memcpy(firstLine, err.firstLine, sizeof firstLine);
        std::memcpy(detail, err.detail, sizeof detail);
        std::memcpy(extraText, err.extraText, sizeof extraText);
    }
    void restore(ErrorState& err) const {
        err.secondary = secondary;
        std::memcpy(err.errorLine, errorLine, sizeof errorLine);
        std::memcpy(err.firstLine, firstLine, sizeof firstLine);
        std::memcpy(err.detail, detail, sizeof detail);
        std::memcpy(err.extraText, extraText, sizeof extraText);
    }
};

// Puts back the error the handler was offered (its secondary code too).
HandlerOutcome declined(BDS* bds, const FailedStatement& failure, uint16_t secondary) {
    bds->err.code = failure.code;
    bds->err.secondary = secondary;
    return HandlerOutcome::NotHandled;
}

HandlerOutcome handled(BDS* bds) {
    bds->err.code = 0;
    core::clearErrorDetail(bds);
    return HandlerOutcome::Handled;
}

// Modes 1 and 2: the handler label of the running buffer becomes the next line; mode 2 first
// opens a GoSub frame that returns to the line after the failing one. The handler fires once.
HandlerOutcome labelHandler(BDS* bds, RunContext& run, const FailedStatement& failure,
                            bool cancel, int32_t mode) {
    ErrorState& err = bds->err;
    const uint16_t secondary = err.secondary;
    bool pushed = false;
    if (mode == kHandlerGoSub) {
        const int32_t outcome = bds->singleIfOutcome;
        const uint16_t kind = outcome == 0   ? kFrameGoSubFalse
                              : outcome == 1 ? kFrameGoSubTrue
                                             : kFrameGoSubNone;
        if (!pushFrame(bds, kind, bds->nextOffset, 0)) {
            // No room for the handler's frame: a fatal error of its own ends the run.
            const uint16_t code = cancel ? kErrCancelHandlerDepth : kErrErrorHandlerDepth;
            err.code = code;
            raiseError(bds, nullptr, kFirstLineIsSet, code, kSeverityFatal);
            err.code = code;
            return HandlerOutcome::Stop;
        }
        bds->insideLoop = 0;
        pushed = true;
    }

    err.code = 0;
    publish(bds, gatherInfo(bds, failure, cancel), true, nullptr);
    err.code = 0;
    (cancel ? err.cancelMode : err.handlerMode) = kHandlerNone;

    uint32_t target = 0;
    const char* label = cancel ? kCancelHandlerLabel : kErrorHandlerLabel;
    if (findLabel(run, label, &target)) {
        bds->nextOffset = target;
        if (pushed) debug::traceHandlerGoSub(bds, cancel);
        return handled(bds);
    }
    if (pushed) popFrame(bds, true);
    // The error is reported as if there were no handler, with a note on the missing label.
    char note[kLineSize];
    std::snprintf(note, sizeof note, "%s: %s (:%s)",
                  messageText(bds, cancel ? kMsgCancelHandler : kMsgErrorHandler).c_str(),
                  messageText(bds, kErrLabelNotFound).c_str(), label);
    core::appendErrorDetail(bds, note);
    return declined(bds, failure, secondary);
}

// Mode 3: the handler function gets kxerrorarray as its one parameter; its result says
// whether it stays armed (bit 0) and whether it declined the error (bit 1).
HandlerOutcome functionHandler(BDS* bds, const FailedStatement& failure, bool cancel) {
    ErrorState& err = bds->err;
    int32_t& mode = cancel ? err.cancelMode : err.handlerMode;
    char name[sizeof err.handlerFunction];
    std::memcpy(name, cancel ? err.cancelFunction : err.handlerFunction, sizeof name);
    name[sizeof name - 1] = 0;
    const uint16_t secondary = err.secondary;
    if (!cancel) err.lastError = failure.code;
    // On the heap: the saved buffers are too large for a handler that may nest.
    const auto offered = std::make_unique<OfferedError>(err);

    err.code = 0;
    Value array{};
    if (!publish(bds, gatherInfo(bds, failure, cancel), false, &array))
        return declined(bds, failure, secondary);
    err.code = 0;

    Value result{};
    const CallbackResult called =
        callUserCallback(bds, name, 1, &array, &result, kCallErrorHandler, nullptr);
    core::valueRelease(bds, &array);
    if (called == CallbackResult::Missing) {
        core::valueRelease(bds, &result);
        char note[kLineSize];
        std::snprintf(note, sizeof note, "%s %s",
                      messageText(bds, kMsgHandlerMissing).c_str(), name);
        core::appendErrorDetail(bds, note);
        return declined(bds, failure, secondary);
    }
    if (called == CallbackResult::Failed) {
        // The handler's own error has been reported; Exit ends the run, anything else leaves
        // the first error standing. The handler gave no result, so it is disarmed.
        core::valueRelease(bds, &result);
        mode = kHandlerNone;
        if (err.code == kCodeExit) return HandlerOutcome::Stop;
        offered->restore(err);
        return declined(bds, failure, secondary);
    }

    int32_t bits = 0;
    if (core::toInteger(bds, &result, true)) bits = result.ival;
    core::valueRelease(bds, &result);
    err.code = 0;
    if (!(bits & kHandlerKeepArmed)) mode = kHandlerNone;
    if (bits & kHandlerDeclined) {
        offered->restore(err);
        return declined(bds, failure, secondary);
    }
    return handled(bds);
}

} // namespace

int32_t setHandlerMode(BDS* bds, HandlerKind kind, int32_t mode, const char* function,
                       bool clearDetail) {
    if (mode < kHandlerNone || mode > kHandlerFunction) {
        setError(bds, kErrHandlerMode);
        return -1;
    }
    ErrorState& err = bds->err;
    const bool cancel = kind == HandlerKind::Cancel;
    if (mode == kHandlerFunction) {
        const std::size_t length = function ? strnlen(function, kMaxHandlerName + 1) : 0;
        if (length == 0 || length > kMaxHandlerName) {
            setError(bds, kErrHandlerFunction);
            return -1;
        }
        char* name = cancel ? err.cancelFunction : err.handlerFunction;
        std::memcpy(name, function, length);
        name[length] = 0;
    }
    int32_t& current = cancel ? err.cancelMode : err.handlerMode;
    const int32_t previous = current;
    current = mode;
    if (clearDetail) core::clearErrorDetail(bds);
    return previous;
}

HandlerOutcome runErrorHandler(BDS* bds, RunContext& run, const FailedStatement& failure) {
    const bool cancel = failure.code == kCodeCancel;
    const int32_t mode = cancel ? bds->err.cancelMode : bds->err.handlerMode;
    switch (mode) {
    case kHandlerGoTo:
    case kHandlerGoSub: return labelHandler(bds, run, failure, cancel, mode);
    case kHandlerFunction: return functionHandler(bds, failure, cancel);
    default: return HandlerOutcome::NotHandled;
    }
}

void fillErrorInformation(BDS* bds, RunContext&, const FailedStatement& failure) {
    ErrorState& err = bds->err;
    const uint16_t code = err.code;
    const uint16_t secondary = err.secondary;
    err.code = 0;
    publish(bds, gatherInfo(bds, failure, false), true, nullptr);
    err.code = code;
    err.secondary = secondary;
}

} // namespace kex::frame
