// kexcore/debug/trace.cpp - the trace file: writing lines to it (or to the system debugger),
// its header, the statement lines before and after each statement, calls, errors, ErrorMode
// changes and the end of the job, and the requests of DebugTrace.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/keywords.h"
#include "core/number_text.h"
#include "core/udf_record.h"
#include "debug/debugging.h"
#include "debug/trace_lines.h"
#include "frame/errors.h"
#include "frame/labels.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "frame/statements.h"
#include "frame/version.h"

namespace kex::debug {

namespace {

// Message numbers whose texts frame::messageText supplies for the trace lines.
constexpr unsigned kMsgEndOfJob = 805;
constexpr unsigned kMsgGoSub = 822;
constexpr unsigned kMsgCancelHandler = 882;
constexpr unsigned kMsgErrorHandler = 883;
constexpr unsigned kMsgCallingUdf = 871;
constexpr unsigned kMsgReturningUdf = 872;
constexpr unsigned kMsgInUdf = 875;
constexpr unsigned kMsgLeavingUdf = 876;
constexpr unsigned kMsgCallingScript = 884;
constexpr unsigned kMsgReturningScript = 885;
constexpr unsigned kMsgExtenderTerminal = 830;
constexpr unsigned kMsgExtenderSuppressed = 831;
constexpr unsigned kMsgTerminal = 832;
constexpr unsigned kMsgSuppressed = 833;
constexpr unsigned kMsgUdfTerminal = 873;
constexpr unsigned kMsgUdfSuppressed = 874;
constexpr unsigned kMsgUserTerminal = 877;
constexpr unsigned kMsgUserSuppressed = 878;

constexpr char kPerfKey[] = "SYSTEM\\CurrentControlSet\\Services\\PerfProc\\Performance";

// A trace file name equal to kDebuggerTarget sends lines to the system debugger instead of a file.
bool toDebugger(const BDS* bds) {
    return std::strcmp(bds->debug.traceFile, kDebuggerTarget) == 0;
}

void writeRaw(BDS* bds, const char* text, std::size_t length) {
    const DebugState& d = bds->debug;
    if (!d.traceFile[0] || length == 0)
        return;
    if (toDebugger(bds)) {
        // OutputDebugStringA reads up to the terminator, so `length` is not used on this path.
        OutputDebugStringA(text);
        return;
    }
    // The file is opened, appended to and closed on every write. Each line is thus on disk at
    // once, and others may read the trace while it grows; OPEN_ALWAYS creates a missing file.
    HANDLE file = CreateFileA(d.traceFile, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return; // skipped for this write; tracing stays on
    // Moving to the end makes every write an append.
    SetFilePointer(file, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(length), &written, nullptr);
    CloseHandle(file);
}

// "(ms) " since tracing started, unless time stamps are off.
std::string stamp(const BDS* bds) {
    if (bds->debug.traceOptions & kTraceNoTimes)
        return std::string();
    char text[24];
    // Unsigned subtraction keeps the elapsed time right across a GetTickCount wraparound. For
    // example, start 4294967000 and now 200 give 496.
    std::snprintf(text, sizeof text, "(%lu) ",
                  static_cast<unsigned long>(GetTickCount() - bds->debug.traceStart));
    return text;
}

const char* functionName(const BDS* bds, uint16_t function) {
    // kNoFunction, an out-of-range number or an empty slot gives an empty name.
    if (function == kNoFunction || function >= kMaxUdfs || !bds->udfs[function])
        return "";
    return static_cast<const core::UdfRecord*>(bds->udfs[function])->name;
}

// Any mode other than off or cancel is named @NOTIFY.
const char* errorModeName(int32_t mode) {
    switch (mode) {
    case kErrorOff:
        return "@OFF";
    case kErrorCancel:
        return "@CANCEL";
    default:
        return "@NOTIFY";
    }
}

// A missing key or value, or a value of another type, counts as not disabled.
bool performanceCountersDisabled() {
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kPerfKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool disabled =
        RegQueryValueExA(key, "Disable Performance Counters", nullptr, &type,
                         reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && value != 0;
    RegCloseKey(key);
    return disabled;
}

// The header block written when tracing starts.
void writeHeader(BDS* bds) {
    const std::string rule(30, '=');
    traceLine(bds, rule.c_str());
    char module[MAX_PATH] = {};
    // Only the part after the last slash or backslash of the module path is printed; an empty path
    // prints kexcore.dll.
    GetModuleFileNameA(frame::libraryModule(), module, MAX_PATH);
    const char* name = module;
    for (const char* p = module; *p; ++p)
        if (*p == '\\' || *p == '/')
            name = p + 1;
    char line[512];
    std::snprintf(line, sizeof line, "%s version %s", *name ? name : "kexcore.dll",
                  frame::kLibraryVersion);
    traceLine(bds, line);
    OSVERSIONINFOA info = {};
    info.dwOSVersionInfoSize = sizeof info;
    GetVersionExA(&info);
    std::snprintf(line, sizeof line, "Windows platform: %s, version: %lu.%lu, build: %lu",
                  info.dwPlatformId == VER_PLATFORM_WIN32_NT ? "Windows NT" : "Windows",
                  info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber & 0xFFFF);
    traceLine(bds, line);
    std::snprintf(line, sizeof line, "ErrorMode: %s", errorModeName(bds->err.mode));
    traceLine(bds, line);
    if (performanceCountersDisabled()) {
        std::snprintf(line, sizeof line,
                      "Performance counters are disabled (HKEY_LOCAL_MACHINE\\%s"
                      "[Disable Performance Counters])",
                      kPerfKey);
        traceLine(bds, line);
    }
    traceLine(bds, rule.c_str());
}

// Makes `file` the trace file: a full path, unless it names the debugger.
bool setTraceFile(BDS* bds, const char* file) {
    DebugState& d = bds->debug;
    // The debugger target is stored as given. Any other name is made absolute, so later writes go
    // to the same file even after the current directory changes.
    if (std::strcmp(file, kDebuggerTarget) == 0) {
        std::snprintf(d.traceFile, sizeof d.traceFile, "%s", file);
        return true;
    }
    char full[MAX_PATH + 1];
    const DWORD length = GetFullPathNameA(file, MAX_PATH, full, nullptr);
    // When the full path fails or would not fit in MAX_PATH, the name is kept as given.
    if (length == 0 || length >= MAX_PATH)
        std::snprintf(full, sizeof full, "%s", file);
    std::snprintf(d.traceFile, sizeof d.traceFile, "%s", full);
    return true;
}

void deleteTraceFile(BDS* bds) {
    if (bds->debug.traceFile[0] && !toDebugger(bds))
        DeleteFileA(bds->debug.traceFile);
}

// Turns tracing on in `mode`; a trace that was off starts anew with its header.
void switchOn(BDS* bds, int32_t mode) {
    DebugState& d = bds->debug;
    // Only a switch from mode 0 restarts the clock, resets the traced function and writes the
    // header. Switching between modes 1 and 2 continues the current trace.
    const bool starting = d.traceMode == 0;
    d.traceMode = mode;
    // Clearing the saved mode keeps a later call end from bringing back a mode saved before this
    // switch.
    d.savedTraceMode = 0;
    if (starting) {
        d.traceStart = GetTickCount();
        d.tracedFunction = bds->runningFunction;
        writeHeader(bds);
    }
    refreshHooks(bds);
}

// The banner of requests 3, 4, 203 and 204.
void writeBanner(BDS* bds, const char* text, bool textFirst) {
    // With textFirst the text goes above the rule of 80 dollar signs, otherwise below it; empty
    // text gives the rule alone.
    const std::string dollars(80, '$');
    if (textFirst && *text)
        traceLine(bds, text);
    traceLine(bds, dollars.c_str());
    if (!textFirst && *text)
        traceLine(bds, text);
}

// Makes core::kDebugKeywordLookup in bds->debugOptions follow the kTraceLookups option, so it must
// run after each change to traceOptions.
void syncLookupDumps(BDS* bds) {
    if (bds->debug.traceOptions & kTraceLookups)
        bds->debugOptions |= core::kDebugKeywordLookup;
    else
        bds->debugOptions &= ~core::kDebugKeywordLookup;
}

// Installed by refreshHooks as core's debug writer, so lookup dumps go through writeRaw to the
// same file or debugger.
void keywordLookupWriter(BDS* bds, const char* text, uint32_t length) {
    writeRaw(bds, text, length);
}

// The depth that the off request saves and traceCallEnd compares against.
int32_t callDepthOf(const BDS* bds) {
    return bds->callDepth + bds->functionDepth;
}

} // namespace

void traceLine(BDS* bds, const char* text) {
    std::string line(text);
    // Every trace line ends with CR LF.
    line += "\r\n";
    writeRaw(bds, line.data(), line.size());
}

void refreshHooks(BDS* bds) {
    const DebugState& d = bds->debug;
    // hooked is true when stepping, trace mode 1 or debugger output is on; trace mode 2 alone
    // leaves it false.
    bds->debug.hooked = d.stepping || d.traceMode == 1 || d.debuggerOutput;
    // The writer is installed once, on the first call, whatever the settings are.
    static bool writerInstalled = false;
    if (!writerInstalled) {
        core::setDebugFileWriter(keywordLookupWriter);
        writerInstalled = true;
    }
}

// ---- statements --------------------------------------------------------------------------------

void traceStatementLine(BDS* bds, const frame::RunContext& run, const char* statement) {
    DebugState& d = bds->debug;
    // When the running function differs from the last traced one, an "in function" line is written
    // for a function, but nothing for the top level (kNoFunction). In both cases tracedFunction
    // follows.
    if (run.function != d.tracedFunction) {
        if (run.function != kNoFunction) {
            const std::string text = stamp(bds) + frame::messageText(bds, kMsgInUdf) + " " +
                                     functionName(bds, run.function);
            traceLine(bds, text.c_str());
        }
        d.tracedFunction = run.function;
    }
    std::snprintf(d.tracedLine, sizeof d.tracedLine, "%s", statement);
    frame::showJumpWords(d.tracedLine);
    // A blank line comes before each statement line. The time stamp, then the file(line) place
    // when source places are on, precede the statement text.
    std::string text = "\r\n" + stamp(bds);
    if (d.traceOptions & kTraceSourcePlaces) {
        frame::SourceLine where{};
        frame::locateStatement(bds, &where, nullptr);
        text += std::string(where.file) + "(" + std::to_string(where.line) + "): ";
    }
    text += d.tracedLine;
    traceLine(bds, text.c_str());
}

void traceOutcome(BDS* bds, const char* outcome) {
    const std::string text = "--- " + std::string(outcome) + " ---";
    traceLine(bds, text.c_str());
}

// ---- calls, errors, the end ------------------------------------------------------------------

void traceCallStart(BDS* bds, bool script, const char* name) {
    // Call starts are traced only in full trace mode.
    if (bds->debug.traceMode != 1)
        return;
    const std::string word = frame::messageText(bds, script ? kMsgCallingScript : kMsgCallingUdf);
    char text[kLineSize + 64];
    if (bds->debug.traceOptions & kTraceNoTimes)
        std::snprintf(text, sizeof text, "--- %s (%s) ---", word.c_str(), name);
    else
        std::snprintf(text, sizeof text, "--- (%lu) %s (%s) ---",
                      static_cast<unsigned long>(GetTickCount() - bds->debug.traceStart),
                      word.c_str(), name);
    traceLine(bds, text);
}

void traceCallEnd(BDS* bds, bool script, const char* name, const core::Value* result) {
    DebugState& d = bds->debug;
    // A callee that turned tracing off gives the caller its mode back.
    if (d.traceMode == 0 && d.savedTraceMode && callDepthOf(bds) <= d.savedAtDepth) {
        d.traceMode = d.savedTraceMode;
        d.savedTraceMode = 0;
        refreshHooks(bds);
    }
    if (d.traceMode != 1)
        return;
    // The leaving line is written once per change of function. tracedFunction then follows the
    // running function, so traceStatementLine does not repeat an "in function" line for it.
    if (!script && d.tracedFunction != kNoFunction && d.tracedFunction != bds->runningFunction) {
        const std::string text = stamp(bds) + frame::messageText(bds, kMsgLeavingUdf) + " " + name;
        traceLine(bds, text.c_str());
        d.tracedFunction = bds->runningFunction;
    }
    const std::string word =
        frame::messageText(bds, script ? kMsgReturningScript : kMsgReturningUdf);
    char value[kLineSize];
    describeValue(bds, result, value, sizeof value);
    char text[2 * kLineSize + 64];
    if (d.traceOptions & kTraceNoTimes)
        std::snprintf(text, sizeof text, "--- %s (%s) ---", word.c_str(), value);
    else
        std::snprintf(text, sizeof text, "--- (%lu) %s (%s) ---",
                      static_cast<unsigned long>(GetTickCount() - d.traceStart), word.c_str(),
                      value);
    traceLine(bds, text);
}

void traceError(BDS* bds, uint16_t code, bool terminal) {
    const DebugState& d = bds->debug;
    if (d.traceMode == 0)
        return;
    unsigned word;
    if (code == 1213 || code == 2214 || code == 3215)
        word = terminal ? kMsgExtenderTerminal : kMsgExtenderSuppressed;
    else if (code == frame::kCodeFunctionFailed)
        word = terminal ? kMsgUdfTerminal : kMsgUdfSuppressed;
    else if (code == frame::kCodeUserError)
        word = terminal ? kMsgUserTerminal : kMsgUserSuppressed;
    else
        word = terminal ? kMsgTerminal : kMsgSuppressed;
    uint16_t shown = code;
    // For codes from kCodeCalledFailed to kCodeUserError, a nonzero secondary error is shown in
    // place of the code, with that error's own message.
    if (code >= frame::kCodeCalledFailed && code <= frame::kCodeUserError && bds->err.secondary)
        shown = bds->err.secondary;
    const std::string text = stamp(bds) + frame::messageText(bds, word) + " " +
                             std::to_string(shown) + " (" + frame::messageText(bds, shown) + ")";
    if (d.traceMode == 2 && bds->line[0]) {
        // Errors-only traces have no statement lines: the failing line goes first.
        std::string line(bds->line);
        frame::showJumpWords(&line[0]);
        traceLine(bds, ("\r\n" + line).c_str());
    }
    traceLine(bds, text.c_str());
    // A failed function call writes only its error line, with no dumps.
    if (code == frame::kCodeFunctionFailed)
        return;
    // A full trace dumps the structure stack and settings, plus the function table for one code;
    // an errors-only trace dumps the variable table.
    if (d.traceMode == 1) {
        dumpStructureStack(bds);
        dumpSettingsFile(bds);
        if (code == 3052)
            dumpFunctionTable(bds);
    } else {
        dumpVariableTable(bds);
    }
}

void traceControlCode(BDS* bds, uint16_t code) {
    if (bds->debug.traceMode == 0)
        return;
    // Codes in the error range are traced as terminal errors in either mode, while other control
    // codes appear only in full traces.
    if (code >= frame::kCodeCalledFailed && code <= frame::kCodeUserError) {
        traceError(bds, code, true);
        return;
    }
    if (bds->debug.traceMode != 1)
        return;
    const std::string text = stamp(bds) + "Control code " + std::to_string(code);
    traceLine(bds, text.c_str());
}

void traceErrorMode(BDS* bds, int32_t mode) {
    if (bds->debug.traceMode != 1)
        return;
    char text[80];
    std::snprintf(text, sizeof text, "********** ErrorMode: %s **********", errorModeName(mode));
    traceLine(bds, text);
}

void traceHandlerGoSub(BDS* bds, bool cancel) {
    if (bds->debug.traceMode != 1) return;
    const std::string text = "--- " + frame::messageText(bds, kMsgGoSub) + " (" +
                             frame::messageText(bds, cancel ? kMsgCancelHandler : kMsgErrorHandler) +
                             ") ---";
    traceLine(bds, text.c_str());
}

void traceEndOfJob(BDS* bds) {
    if (bds->debug.traceMode == 0)
        return;
    // An open structure at the end only adds a warning line.
    if (bds->depth != 0)
        traceLine(bds, "********** Warning: Structure level not 0 **********");
    const std::string text = "\r\n" + stamp(bds) + frame::messageText(bds, kMsgEndOfJob);
    traceLine(bds, text.c_str());
}

void traceExtenderLoaded(BDS* bds, const char* path, const char* version) {
    if (bds->debug.traceMode == 0)
        return;
    char text[MAX_PATH + 128];
    std::snprintf(text, sizeof text, "----- Extender loaded: %s (file version: %s)", path, version);
    traceLine(bds, text);
}

// ---- requests
// ------------------------------------------------------------------------------------

bool startTrace(BDS* bds, const char* file, int32_t mode) {
    // Without a name the error is set and tracing is left as it was. Otherwise the mode is zeroed
    // so switchOn starts anew, after the old file is deleted.
    if (!file || !*file) {
        setError(bds, kErrNoTraceFile);
        return false;
    }
    bds->debug.traceMode = 0;
    setTraceFile(bds, file);
    deleteTraceFile(bds);
    switchOn(bds, mode);
    return true;
}

bool debugTraceRequest(BDS* bds, int32_t request, const char* file, const char* parameter,
                       bool* wasOn) {
    DebugState& d = bds->debug;
    *wasOn = d.traceMode != 0;
    const char* name = file ? file : "";
    const char* param = parameter ? parameter : "";
    // Requests that need a trace file: the given one, else the earlier one.
    auto needFile = [&]() {
        if (*name)
            return setTraceFile(bds, name);
        if (d.traceFile[0])
            return true;
        setError(bds, kErrNoTraceFile);
        return false;
    };
    switch (request) {
    // Request -1 only reports wasOn.
    case -1:
        return true;
    case 0:
        // Turning tracing off inside a call saves the mode and depth once, so traceCallEnd or
        // request 22 can restore them. At the top level the mode is simply dropped.
        if (d.traceMode && callDepthOf(bds) > 0 && !d.savedTraceMode) {
            d.savedTraceMode = d.traceMode;
            d.savedAtDepth = callDepthOf(bds);
        }
        d.traceMode = 0;
        refreshHooks(bds);
        return true;
    case 1:
    case 2:
    case 10: {
        if (!needFile())
            return false;
        // Request 10 starts over: the file is deleted and the mode zeroed, so switchOn writes a
        // new header. Requests 1 and 2 continue an existing trace.
        if (request == 10) {
            deleteTraceFile(bds);
            d.traceMode = 0; // a fresh file starts with its header
        }
        switchOn(bds, request == 2 ? 2 : 1);
        return true;
    }
    case 3:
    case 4:
        // Requests 3 and 4 write a banner only while tracing; 203 and 204 write one whenever a
        // file is set, with tracing on or off.
        if (d.traceMode)
            writeBanner(bds, name, request == 4);
        return true;
    case 203:
    case 204:
        if (!d.traceFile[0]) {
            setError(bds, kErrNoTraceFile);
            return false;
        }
        writeBanner(bds, name, request == 204);
        return true;
    case 22:
        // Request 22 restores a mode saved by an off request, whatever the current depth.
        if (d.savedTraceMode) {
            d.traceMode = d.savedTraceMode;
            d.savedTraceMode = 0;
            refreshHooks(bds);
        }
        return true;
    case 100:
    case 101:
        // Request 100 sets the file without starting tracing; 101 also deletes it.
        if (!*name) {
            setError(bds, kErrNoTraceFile);
            return false;
        }
        setTraceFile(bds, name);
        if (request == 101)
            deleteTraceFile(bds);
        return true;
    case 102:
    case 103:
    case 104: {
        const uint32_t bit = request == 102   ? kTraceLookups
                             : request == 103 ? kTraceSourcePlaces
                                              : kTraceNoTimes;
        // Any nonzero number in the parameter sets the bit. For example, request 104 with "1"
        // turns time stamps off and with "0" turns them back on.
        if (core::textToInt(param) != 0)
            d.traceOptions |= bit;
        else
            d.traceOptions &= ~bit;
        syncLookupDumps(bds);
        return true;
    }
    case 200:
        // Request 200 resets mode, saved mode, options and file, and keeps a given name as the
        // next trace file.
        d.traceMode = 0;
        d.savedTraceMode = 0;
        d.traceOptions = 0;
        syncLookupDumps(bds);
        d.traceFile[0] = 0;
        if (*name)
            setTraceFile(bds, name);
        refreshHooks(bds);
        return true;
    case 205:
    case 206:
    case 207:
    case 208:
    case 277:
        // Dumps go to the trace file in use; the name argument is not theirs.
        if (!d.traceFile[0]) {
            setError(bds, kErrNoTraceFile);
            return false;
        }
        switch (request) {
        case 205:
            dumpFunctionTable(bds);
            break;
        case 206:
            dumpVariableTable(bds);
            break;
        case 207:
            dumpStructureStack(bds);
            break;
        case 208:
            dumpKeywordIndex(bds);
            break;
        default:
            // Request 277 passes its parameter on to dumpInternal.
            dumpInternal(bds, param);
            break;
        }
        return true;
    default:
        // Any other request number fails with kErrBadRequest.
        setError(bds, kErrBadRequest);
        return false;
    }
}

} // namespace kex::debug
