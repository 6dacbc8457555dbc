// kexcore/frame/errors.cpp - dispatch of a statement's error, the error routine with the
// modes @cancel/@notify/@off, the console text handed to the host, the message boxes of
// no-dialog mode, and the traceback of the structure stack.
#include "frame/errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_detail.h"
#include "core/keywords.h"
#include "core/os.h"
#include "core/udf_record.h"
#include "debug/debugging.h"
#include "frame/error_box.h"
#include "frame/instance.h"
#include "frame/labels.h"
#include "frame/message_box.h"
#include "frame/messages.h"
#include "frame/pump.h"
#include "frame/statements.h"

namespace kex::frame {

namespace {

// Message whose text is put before the extender's own text in the first box line, for the codes
// that isExtenderError accepts.
constexpr unsigned kMsgExtenderError = 865; // "KEX Extender Error:"
// Width of the Error Line column in traceback rows, which matches the %-32s field; longer lines
// are cut by shortened.
constexpr std::size_t kTraceLineText = 32;  // characters of a line in a traceback row
constexpr std::size_t kConsoleLineText = 200; // characters of the failing line in console text

// Gives nullptr for kNoFunction, for an index at or beyond kMaxUdfs, or for an empty slot, so
// callers can omit the "in function" line. Otherwise it gives the name held in the UdfRecord.
const char* routineName(BDS* bds, uint16_t function) {
    if (function == kNoFunction || function >= kMaxUdfs || !bds->udfs[function]) return nullptr;
    return static_cast<const core::UdfRecord*>(bds->udfs[function])->name;
}

// The file name without its folders.
const char* baseName(const char* path) {
    // Keeps the position after the last '\\', '/' or ':' seen, so "C:\\dir\\a.kex" gives "a.kex".
    // A path with none of these comes back whole.
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '\\' || *p == '/' || *p == ':') name = p + 1;
    return name;
}

// A line of at most `width` characters: longer ones are cut to width - 3 and "...".
std::string shortened(const char* text, std::size_t width) {
    // Works on a copy because showJumpWords rewrites its buffer in place. Width must be at least
    // 3: with width 32, a 40-character line becomes its first 29 characters plus "...".
    std::string s(text);
    showJumpWords(&s[0]);
    if (s.size() > width) s = s.substr(0, width - 3) + "...";
    return s;
}

// Strips trailing spaces and tabs before adding the newline, so report rows carry no trailing
// blanks.
void appendLine(std::string* out, const char* text) {
    std::string line(text);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.pop_back();
    *out += line;
    *out += "\n";
}

// The text that goes to the host in console error mode.
std::string consoleReport(BDS* bds, uint16_t code, const ErrorPlace& place, const char* firstLine,
                          bool showLine) {
    std::string out;
    // Falls back to the script path when the place names no file, and to "(script)" when even that
    // gives an empty string.
    std::string file = displayPath(place.file && *place.file ? place.file : bds->scriptPath);
    if (file.empty()) file = "(script)";
    char head[kLineSize + 64];
    if (place.line)
        std::snprintf(head, sizeof head, "%s(%lu): error %u: ", file.c_str(),
                      static_cast<unsigned long>(place.line), static_cast<unsigned>(code));
    else
        std::snprintf(head, sizeof head, "%s: error %u: ", file.c_str(),
                      static_cast<unsigned>(code));
    out = head;
    out += messageText(bds, code);
    out += "\n";
    if (showLine && firstLine && *firstLine)
        appendLine(&out, ("    " + shortened(firstLine, kConsoleLineText)).c_str());
    if (place.routine) appendLine(&out, ("    in function \"" + std::string(place.routine) + "\"").c_str());
    // Detail text may span several lines. Each non-empty piece becomes an indented row, except a
    // piece that is only the single byte compared below.
    if (bds->err.detail[0]) {
        std::string detail(bds->err.detail);
        std::size_t start = 0;
        // The loop runs while start <= size so that text after the last newline is still taken.
        // After the final piece, start becomes size + 1 and the loop ends.
        while (start <= detail.size()) {
            std::size_t end = detail.find('\n', start);
            if (end == std::string::npos) end = detail.size();
            std::string piece = detail.substr(start, end - start);
            if (!piece.empty() && piece != "\xA0") appendLine(&out, ("    " + piece).c_str());
            start = end + 1;
        }
    }
    // A traceback is added only when the place is the running statement and a run is active,
    // because the stack frames describe that run.
    if (place.statement && bds->activeRun) {
        char trace[16384];
        formatTraceback(bds, trace, sizeof trace);
        out += "traceback:\n";
        std::string all(trace);
        std::size_t start = 0;
        // Each traceback row is indented by two spaces. Empty rows, such as the blank line after
        // the header, are dropped.
        while (start < all.size()) {
            std::size_t end = all.find('\n', start);
            if (end == std::string::npos) end = all.size();
            if (end > start) appendLine(&out, ("  " + all.substr(start, end - start)).c_str());
            start = end + 1;
        }
    }
    return out;
}

// Shows an error as a box: the error dialogs ("ERRORMSG" when the error stops the run,
// "ERRORMSGB" with Continue and Exit otherwise); in no-dialog mode (or when the dialog cannot
// be created) a plain message box: text = first line, caption = second line; only OK when the
// error stops the run, OK and Cancel otherwise (Cancel = Exit). Returns true when the run may
// go on.
bool showErrorBox(BDS* bds, Handle owner, bool stops, const ErrorPlace& place) {
    const auto& entries = systemEntries();
    // The blockInput entry is optional; when present it is called with FALSE before any box
    // appears.
    if (entries.blockInput)
        reinterpret_cast<BOOL(WINAPI*)(BOOL)>(reinterpret_cast<void*>(entries.blockInput))(FALSE);
    if (bds->sounds) os::beep(MB_ICONHAND);
    // An explicit owner wins; otherwise the instance's owner window owns the box.
    HWND window = static_cast<HWND>(owner ? owner : bds->ownerWindow);
    if (!bds->noDialogs) {
        const int command = showErrorDialog(bds, window, !stops, place);
        // A result of 0 means the dialog could not be created, so control falls through to the
        // plain message box. The run goes on only for a non-stopping error answered with Continue.
        if (command) return !stops && command == kBoxContinue;
    }
    const UINT style = MB_SETFOREGROUND | (stops ? (MB_OK | MB_ICONSTOP)
                                                 : (MB_OKCANCEL | MB_ICONEXCLAMATION));
    const int answer =
        interpreterMessageBox(bds, window, bds->err.firstLine, bds->err.secondLine, style);
    // When the error stops the run only OK is offered, so the result is always false. Otherwise OK
    // means go on and Cancel means Exit.
    return !stops && answer == IDOK;
}

// place.file points into `where`, so the caller's SourceLine must outlive the returned place.
ErrorPlace statementPlace(BDS* bds, SourceLine* where) {
    locateStatement(bds, where, nullptr);
    ErrorPlace place{};
    place.file = where->file;
    place.line = where->line;
    place.routine = routineName(bds, bds->runningFunction);
    place.statement = true;
    return place;
}

// The failing line as executed becomes the first line of the report.
void takeFailingLine(BDS* bds) {
    // errorLine keeps the line exactly as executed, and the copy is terminated even when bds->line
    // fills the buffer. Only firstLine, the box text, passes through showJumpWords.
    std::memcpy(bds->err.errorLine, bds->line, kLineSize);
    bds->err.errorLine[kLineSize - 1] = 0;
    std::memcpy(bds->err.firstLine, bds->err.errorLine, kLineSize);
    showJumpWords(bds->err.firstLine);
}

// The three codes are one per severity band: 1213 is minor, 2214 moderate and 3215 fatal.
bool isExtenderError(uint16_t code) { return code == 1213 || code == 2214 || code == 3215; }

} // namespace

// File and line of a frame's line (its buffer must still be running).
bool locateFrame(BDS* bds, const StructFrame& frame, SourceLine* where, char* lineText) {
    RunContext* run = runOfBuffer(bds, frame.buffer);
    if (!run) return false;
    findSourceLine(run->text, run->length, frame.lineOffset, run->path, run->firstLine, where,
                   lineText);
    return true;
}

const char* frameType(const StructFrame& frame, char* scratch, std::size_t size) {
    if (frame.kind == kFrameIf) return "if";
    if (frame.kind == kFrameElse) return "else";
    if (isGoSubFrame(frame.kind)) return "gosub";
    if (frame.kind == kFrameFunction) {
        // For function frames, auxiliary picks the caller kind. Any value above 3 is shown as a
        // generic callback.
        switch (frame.auxiliary) {
        case 0: return "<udf>";
        case 1: return "<dlg_callback>";
        case 2: return "<err_handler>";
        case 3: return "<com_event>";
        default: return "<callback>";
        }
    }
    if (frame.kind < core::NKEYTOKENS) {
        // Keyword frames are named by their keyword, cut to 14 characters to fit the Type column.
        // The scratch buffer must hold 15 characters.
        std::snprintf(scratch, size, "%.14s", core::keywordRows[frame.kind].name);
        return scratch;
    }
    return "<unknown>";
}

// A path below the current folder is shown relative to it, as compilers name their files.
std::string displayPath(const char* path) {
    char folder[os::kMaxPath + 1];
    const uint32_t length = os::currentDirectory(folder, os::kMaxPath);
    // A failed call (length 0) or a folder too long for the buffer leaves the path as given.
    if (length == 0 || length >= os::kMaxPath) return path;
    std::size_t n = length;
    // A trailing backslash, as in a drive root, is dropped so the separator test below still
    // matches.
    if (n > 0 && folder[n - 1] == '\\') --n;
    // With folder "C:\work" (n = 7), "C:\work\a.kex" gives "a.kex". "C:\workshop\a.kex" stays
    // whole because its character at index 7 is not a separator. The name part must be at least
    // one character long.
    if (std::strlen(path) > n + 1 &&
        os::equalIgnoringCase(path, folder, static_cast<int>(n)) &&
        (path[n] == '\\' || path[n] == '/'))
        return path + n + 1;
    return path;
}

int severityOf(uint16_t code) {
    // Code 0 also counts as minor.
    if (code <= 2000) return kSeverityMinor;
    if (code <= 3000) return kSeverityModerate;
    return kSeverityFatal;
}

void locateStatement(BDS* bds, SourceLine* where, char* lineText) {
    auto* run = static_cast<RunContext*>(bds->activeRun);
    if (!run) {
        std::snprintf(where->file, sizeof where->file, "%s", bds->scriptPath);
        where->line = 0;
        where->flag = 0;
        where->bufferLine = 0;
        where->lineStart = 0;
        if (lineText) lineText[0] = 0;
        return;
    }
    findSourceLine(run->text, run->length, bds->lineOffset, run->path, run->firstLine, where,
                   lineText);
}

std::size_t formatTraceback(BDS* bds, char* out, std::size_t size) {
    // Returns 0 without writing when there is no buffer or its size is 0.
    if (!out || size == 0) return 0;
    std::string text;
    char row[kLineSize + 512];
    std::snprintf(row, sizeof row, "%3s %-14s %6s %-32s %s\n\n", "#", "Type", "Line#",
                  "Error Line", "Source File");
    text += row;
    char lineText[kLineSize];
    // stack[0] is the outermost frame and is numbered 1. The final <error> row gets depth + 1 and
    // the line of the running statement.
    for (int32_t i = 0; i < bds->depth; ++i) {
        const StructFrame& frame = bds->stack[i];
        SourceLine where{};
        char type[20];
        lineText[0] = 0;
        if (!locateFrame(bds, frame, &where, lineText)) where.file[0] = 0;
        std::snprintf(row, sizeof row, "%3d %-14s %6ld %-32s %s\n", static_cast<int>(i + 1),
                      frameType(frame, type, sizeof type), static_cast<long>(where.line),
                      shortened(lineText, kTraceLineText).c_str(), baseName(where.file));
        text += row;
    }
    SourceLine where{};
    locateStatement(bds, &where, nullptr);
    char number[16];
    std::snprintf(number, sizeof number, "%lu", static_cast<unsigned long>(where.line));
    std::snprintf(row, sizeof row, "%3d %-14s %6s %-32s %s\n", static_cast<int>(bds->depth + 1),
                  "<error>", number, shortened(bds->err.errorLine, kTraceLineText).c_str(),
                  baseName(where.file));
    text += row;
    // The text is cut to size - 1 characters so a terminator always fits. The return value is the
    // copied length, not the full length of the text.
    std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = 0;
    return n;
}

int raiseError(BDS* bds, Handle owner, unsigned firstLine, uint16_t code, int severity,
               const ErrorPlace* place) {
    ErrorState& err = bds->err;
    err.lastError = code;
    // Under @off a minor error is only recorded and traced. Its code and detail are cleared, and 1
    // lets the run go on with nothing shown.
    if (err.mode == kErrorOff && severity == kSeverityMinor) {
        debug::traceError(bds, code, false);
        err.code = 0;
        core::clearErrorDetail(bds);
        return 1;
    }
    // Values up to 99, kFirstLineIsSet among them, leave err.firstLine as already written. Larger
    // values name a message to load into it.
    if (firstLine > 99) loadMessage(bds, firstLine, err.firstLine, sizeof err.firstLine);
    // For extender codes with text waiting, that text replaces the first line as "<message 865>
    // <extender text>".
    if (isExtenderError(code) && err.extraText[0]) {
        // Errors that an extender or the host reported carry their own text.
        std::snprintf(err.firstLine, sizeof err.firstLine, "%s  %s",
                      messageText(bds, kMsgExtenderError).c_str(), err.extraText);
    }
    // Code 1234 gives the second line "1234:  <text of message 1234>".
    if (code > 99)
        std::snprintf(err.secondLine, sizeof err.secondLine, "%u:  %s",
                      static_cast<unsigned>(code), messageText(bds, code).c_str());

    // An error stops the run under @cancel or when it is fatal, whatever the error mode.
    const bool stops = err.mode == kErrorCancel || severity == kSeverityFatal;
    SourceLine where{};
    // `where` is declared before `here` because statementPlace leaves here.file pointing into it.
    const ErrorPlace here = place ? *place : statementPlace(bds, &where);
    bool goOn;
    if (err.consoleErrors) {
        // The console shows the failing line as executed when it was taken by takeFailingLine;
        // otherwise it shows the loaded message line.
        const char* shown = firstLine == kFirstLineIsSet ? err.errorLine : err.firstLine;
        consoleErrorToHost(bds, consoleReport(bds, code, here, shown, true).c_str());
        // No one can answer a box here: an error that lets the user go on goes on.
        goOn = !stops;
    } else {
        goOn = showErrorBox(bds, owner, stops, here);
    }
    core::clearErrorDetail(bds);
    err.extraText[0] = 0;
    debug::traceError(bds, code, !goOn);
    // On a stop, err.code stays set so the run ends with it. Only a run that goes on clears it.
    if (!goOn) return 0;
    err.code = 0;
    return 1;
}

void reportLoadFailure(BDS* bds, const LoadFailure& failure, const char* scriptPath) {
    ErrorState& err = bds->err;
    // The reported code is the first message when there is one, else the second.
    const uint16_t code = failure.firstMessage ? failure.firstMessage : failure.secondMessage;
    err.lastError = code;
    if (failure.firstMessage)
        loadMessage(bds, failure.firstMessage, err.firstLine, sizeof err.firstLine);
    else
        std::snprintf(err.firstLine, sizeof err.firstLine, "%s", failure.name);
    std::snprintf(err.secondLine, sizeof err.secondLine, "%u:  %s",
                  static_cast<unsigned>(failure.secondMessage),
                  messageText(bds, failure.secondMessage).c_str());
    if (err.consoleErrors) {
        // The script path is named when a first message exists or the failure has no name;
        // otherwise the failing file named by the failure is shown.
        const char* file = failure.firstMessage || !failure.name[0] ? scriptPath : failure.name;
        std::string out = displayPath(file && *file ? file : "(script)");
        out += ": error " + std::to_string(code) + ": " + messageText(bds, code) + "\n";
        if (failure.firstMessage && failure.name[0])
            appendLine(&out, ("    " + std::string(failure.name)).c_str());
        else if (!failure.firstMessage && scriptPath && *scriptPath)
            appendLine(&out, ("    included from " + displayPath(scriptPath)).c_str());
        consoleErrorToHost(bds, out.c_str());
    } else {
        const ErrorPlace place{failure.firstMessage || !failure.name[0] ? scriptPath : failure.name,
                               0, nullptr, false};
        // The box always stops and has no owner, so its answer is not used.
        showErrorBox(bds, nullptr, true, place);
    }
    core::clearErrorDetail(bds);
    // Setting the code makes the run end with the failure's message number.
    err.code = code;
}

void raiseFatalLineError(BDS* bds) {
    // The code is read before takeFailingLine and the error routine run, and is written back
    // afterwards so the run ends with it.
    const uint16_t code = bds->err.code;
    takeFailingLine(bds);
    // Fatal severity means neither the error mode nor @off can let this line go on.
    raiseError(bds, nullptr, kFirstLineIsSet, code, kSeverityFatal);
    bds->err.code = code;
}

Flow dispatchStatementError(BDS* bds, RunContext& run) {
    ErrorState& err = bds->err;
    const uint16_t code = err.code;
    // Codes from kCodeExit up are control codes. kCodeContinue is cleared and resumes, and every
    // other one except kCodeCancel stops without an error report.
    if (code >= kCodeExit) {
        if (code == kCodeContinue) {
            err.code = 0;
            return Flow::Continue;
        }
        debug::traceControlCode(bds, code);
        if (code != kCodeCancel) return Flow::Stop;
    }
    takeFailingLine(bds);
    FailedStatement failure{code, err.errorLine, bds->lineOffset, SourceLine{}};
    // Cancel is governed by the Cancel handler mode; every other error by the error handler mode.
    const bool handlerArmed = code == kCodeCancel ? err.cancelMode != 0 : err.handlerMode != 0;
    const bool silent = err.mode == kErrorOff && severityOf(code) == kSeverityMinor;
    // The source place is located only when a handler or the error variables will use it.
    if (handlerArmed || silent) locateStatement(bds, &failure.source, nullptr);
    if (handlerArmed) {
        switch (runErrorHandler(bds, run, failure)) {
        case HandlerOutcome::Handled:
            debug::traceError(bds, code, false);
            err.code = 0;
            return Flow::Continue;
        case HandlerOutcome::Stop: return Flow::Stop;
        case HandlerOutcome::NotHandled: break;
        }
    }
    // An unhandled Cancel stops the run without the error routine, so the code stays set.
    if (code == kCodeCancel) return Flow::Stop; // 9999 stays the run's error code
    // Silent errors fill the error variables here. raiseError then takes its @off path and returns
    // 1.
    if (silent) fillErrorInformation(bds, run, failure);
    return raiseError(bds, nullptr, kFirstLineIsSet, code, severityOf(code)) ? Flow::Continue
                                                                             : Flow::Stop;
}

bool reportExecuteError(BDS* bds, const char* statement) {
    ErrorState& err = bds->err;
    uint16_t code = err.code;
    // When a control code ends the Execute and a secondary code is set, the secondary code is the
    // one reported.
    if (code >= kCodeExit && err.secondary) code = err.secondary;
    const std::string text = messageText(bds, code);
    if (err.consoleErrors) {
        SourceLine where{};
        const ErrorPlace place = statementPlace(bds, &where);
        std::string out = displayPath(place.file && *place.file ? place.file : bds->scriptPath);
        if (place.line) out += "(" + std::to_string(place.line) + ")";
        out += ": Execute: error " + std::to_string(code) + ": " + text + "\n";
        std::string line(statement);
        showJumpWords(&line[0]);
        appendLine(&out, ("    " + line).c_str());
        consoleErrorToHost(bds, out.c_str());
        // In console mode there is no one to answer a box, so the run always goes on.
        return true;
    }
    const std::string caption = "EXECUTE::" + text;
    // Setting 1 offers only OK, so the run always goes on. Any other setting offers OK and Cancel,
    // and Cancel stops the run.
    const UINT buttons = err.executeErrors == 1 ? MB_OK : MB_OKCANCEL;
    const int answer =
        interpreterMessageBox(bds, static_cast<HWND>(bds->ownerWindow), statement, caption.c_str(),
                              buttons | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    return answer != IDCANCEL;
}

} // namespace kex::frame
