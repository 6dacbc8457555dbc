// kexcore/builtins/program_start.cpp - starts programs and documents: registered application
// paths, the plain command line, file associations and shortcuts along the search path, then
// the input-idle wait, the wait for the program's end and its exit code.
#include "program_start.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <vector>

#include "core/error_detail.h"
#include "core/os.h"
#include "frame/messages.h"
#include "frame/pump.h"
#include "os/late_binding.h"

namespace kex::builtins::programs {

namespace {

constexpr uint16_t kErrWaitMode = 3383;
constexpr uint16_t kErrDisplayMode = 3384;
constexpr uint16_t kErrStartFailed = 1932;
constexpr uint16_t kErrShellBase = 1900;        // + the shell's result (0..32)
constexpr unsigned kMsgStartErrorHeader = 3280; // "WinExec Error:"
constexpr unsigned kMsgBadShortcut = 3281;      // "Invalid shortcut (.LNK) file"
// The wait for a program's end sleeps at most this long per round, so the script's stop flag is
// checked and its messages are pumped at least this often.
constexpr DWORD kWaitSliceMs = 250;
// The input-idle wait is cut into slices this long, with messages pumped between them.
constexpr DWORD kIdleSliceMs = 50;
// Pause after each pump while waiting for a program's end.
constexpr DWORD kPumpSleepMs = 20;

// registeredApplication appends the program name (for example "tool" or "tool.exe") to this key
// and reads its default value and its "Path" value.
const wchar_t kAppPaths[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

using WString = std::u16string;

// On Windows wchar_t is 16 bits and holds UTF-16, as char16_t does, so the buffer can be handed to
// the wide API as it is.
const wchar_t* w(const WString& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}
// Empty turns into null so the API takes its own default: the current folder, the default verb or
// no parameters.
const wchar_t* wOrNull(const WString& s) {
    return s.empty() ? nullptr : w(s);
}

// Only a leading quote is checked: abc becomes "abc", while "a b" and "a b" -x are returned
// unchanged.
WString quoted(const WString& s) {
    if (!s.empty() && s[0] == u'"')
        return s;
    return u"\"" + s + u"\"";
}

// Drops one leading quote and cuts at the next quote, so "C:\x y\run.exe" -a becomes C:\x
// y\run.exe; a name without quotes is cut at its first quote, if any.
WString unquoted(const WString& s) {
    WString t = s;
    if (!t.empty() && t[0] == u'"')
        t.erase(0, 1);
    const std::size_t end = t.find(u'"');
    if (end != WString::npos)
        t.resize(end);
    return t;
}

// The file-name part of a path ("" when it has a folder part, which names its own program).
bool hasFolderPart(const WString& path) {
    // A colon counts too, so "C:run.exe" is treated as naming its own place and is not looked up
    // as registered.
    return path.find_first_of(u"\\/:") != WString::npos;
}

// The extension keeps its dot and must lie after the last slash: "notes.txt" gives ".txt", while
// "C:\a.b\run" gives "".
WString extensionOf(const WString& path) {
    const std::size_t dot = path.rfind(u'.');
    const std::size_t slash = path.find_last_of(u"\\/");
    if (dot == WString::npos || (slash != WString::npos && dot < slash))
        return WString();
    return path.substr(dot);
}

// A string value of a registry key, environment references expanded; false when absent.
bool readRegistryText(HKEY root, const WString& subKey, const wchar_t* value, WString* out) {
    HKEY key = nullptr;
    // A null value name reads the key's default value.
    if (RegOpenKeyExW(root, w(subKey), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = 0;
    bool ok = RegQueryValueExW(key, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
              (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0;
    // The first query only returns the size in bytes; size / 2 + 2 characters leave room for a
    // terminator even when the stored text lacks one.
    std::vector<wchar_t> data(ok ? size / 2 + 2 : 0, L'\0');
    if (ok)
        ok = RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                              &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    if (!ok)
        return false;
    const wchar_t* text = data.data();
    // When expansion fails or yields nothing, the unexpanded text is returned rather than failing.
    if (type == REG_EXPAND_SZ) {
        const DWORD needed = ExpandEnvironmentStringsW(text, nullptr, 0);
        std::vector<wchar_t> expanded(needed + 1, L'\0');
        if (needed && ExpandEnvironmentStringsW(text, expanded.data(), needed + 1)) {
            out->assign(reinterpret_cast<const char16_t*>(expanded.data()));
            return true;
        }
    }
    out->assign(reinterpret_cast<const char16_t*>(text));
    return true;
}

// A text of the file-type registry: the user's own classes first, then the machine's (the
// merged view that HKEY_CLASSES_ROOT gives on Windows).
bool readClassesText(const WString& subKey, WString* out) {
    // The user's Software\Classes copy wins over the merged root, so a per-user association
    // overrides the machine's.
    return readRegistryText(HKEY_CURRENT_USER, u"Software\\Classes\\" + subKey, nullptr, out) ||
           readRegistryText(HKEY_CLASSES_ROOT, subKey, nullptr, out);
}

// The registered full path of a program named without a folder, and the folder list that the
// registration puts in front of PATH.
bool registeredApplication(const WString& program, WString* path, WString* searchPath) {
    const WString name = unquoted(program);
    if (name.empty() || hasFolderPart(name))
        return false;
    // "tool" is tried as "tool" and then as "tool.exe"; a name with an extension is tried only as
    // it is.
    std::vector<WString> names{name};
    if (extensionOf(name).empty())
        names.push_back(name + u".exe");
    for (const WString& candidate : names) {
        const WString subKey = reinterpret_cast<const char16_t*>(kAppPaths) + candidate;
        // For each name the user's registration is checked before the machine's; a key whose
        // default value is empty is skipped.
        for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
            if (!readRegistryText(root, subKey, nullptr, path) || path->empty())
                continue;
            // The "Path" value is optional: when it is missing the search path is left empty and
            // PathPrefix changes nothing.
            if (!readRegistryText(root, subKey, L"Path", searchPath))
                searchPath->clear();
            return true;
        }
    }
    return false;
}

// PATH with a folder list in front of it for one start; restored when it goes.
class PathPrefix {
  public:
    // With folders "C:\t" and PATH "C:\w" the variable becomes "C:\t;C:\w" until the object goes.
    // createProcess passes no environment block, so the child inherits this changed PATH.
    explicit PathPrefix(const WString& folders) {
        if (folders.empty())
            return;
        // Returns 0 when PATH is not set; hadPath_ then makes the destructor delete the variable
        // instead of restoring a value.
        const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
        hadPath_ = needed > 0;
        std::vector<wchar_t> old(needed + 1, L'\0');
        if (hadPath_)
            GetEnvironmentVariableW(L"PATH", old.data(), needed + 1);
        old_.assign(reinterpret_cast<const char16_t*>(old.data()));
        const WString joined = old_.empty() ? folders : folders + u";" + old_;
        changed_ = SetEnvironmentVariableW(L"PATH", w(joined)) != FALSE;
    }
    ~PathPrefix() {
        // Only a successful change is undone, so an empty folder list or a failed set leaves PATH
        // as it was.
        if (changed_)
            SetEnvironmentVariableW(L"PATH", hadPath_ ? w(old_) : nullptr);
    }
    // Copying is deleted so PATH is restored exactly once.
    PathPrefix(const PathPrefix&) = delete;
    PathPrefix& operator=(const PathPrefix&) = delete;

  private:
    WString old_;
    bool hadPath_ = false;
    bool changed_ = false;
};

// info is filled only by a successful start; error holds GetLastError of the last failed one.
struct Attempt {
    PROCESS_INFORMATION info{};
    DWORD error = ERROR_SUCCESS;
};

bool createProcess(const WString& command, const StartRequest& request, int show,
                   Attempt* attempt) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = static_cast<WORD>(show);
    // CreateProcessW may write into its command line, so it gets a writable, null-terminated copy.
    std::vector<wchar_t> line(command.begin(), command.end());
    line.push_back(L'\0');
    // With no application name the first token of the line names the program; handles are not
    // inherited, and STARTF_USESHOWWINDOW makes wShowWindow take effect.
    if (CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                       wOrNull(request.folder), &startup, &attempt->info))
        return true;
    attempt->error = GetLastError();
    return false;
}

bool isNotAProgram(DWORD error) {
    // Errors meaning the file was found but cannot run as a program; runProgram then looks for a
    // document association or a shortcut.
    return error == ERROR_BAD_EXE_FORMAT || error == ERROR_BAD_FORMAT ||
           error == ERROR_EXE_MACHINE_TYPE_MISMATCH || error == ERROR_INVALID_EXE_SIGNATURE ||
           error == ERROR_EXE_MARKED_INVALID || error == ERROR_NO_ASSOCIATION;
}

bool isNotFound(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           error == ERROR_INVALID_NAME;
}

// The open command of a document's file type: "%1" (and "%L") become the document,
// "%*" the parameters; without "%1" the quoted document follows the command.
WString associatedCommand(const WString& command, const WString& document,
                          const WString& parameters) {
    // Without %1, %L or %l, command notepad.exe and document a.txt give: notepad.exe "a.txt".
    if (command.find(u"%1") == WString::npos && command.find(u"%L") == WString::npos &&
        command.find(u"%l") == WString::npos) {
        WString line = command + u" " + quoted(document);
        if (!parameters.empty())
            line += u" " + parameters;
        return line;
    }
    WString line;
    bool usedParameters = false;
    for (std::size_t k = 0; k < command.size(); ++k) {
        const char16_t c = command[k];
        const char16_t next = k + 1 < command.size() ? command[k + 1] : u'\0';
        // A lone % at the end, and every other character, is copied as it is.
        if (c != u'%' || !next) {
            line += c;
            continue;
        }
        ++k;
        // The document goes in without added quotes, since open commands usually quote "%1"
        // themselves. "ed.exe" "%1" %* with C:\a.txt and -r gives "ed.exe" "C:\a.txt" -r.
        if (next == u'1' || next == u'L' || next == u'l') {
            line += document;
        } else if (next == u'*') {
            line += parameters;
            usedParameters = true;
        } else if (next == u'%') {
            line += u'%';
        } else if (next < u'2' || next > u'9') {
            line += c;
            line += next;
        }
    }
    // Parameters are appended at the end when the command has no %* of its own.
    if (!usedParameters && !parameters.empty())
        line += u" " + parameters;
    return line;
}

// The command line that opens a document: its file type's open command, else the program
// that the shell names for it. Empty when there is neither.
WString documentCommandLine(const WString& document, const WString& parameters,
                            const WString& folder) {
    const WString extension = extensionOf(document);
    WString type, command;
    // The extension key's default value names the file type, and that type's shell\open\command
    // holds the open command.
    if (!extension.empty() && readClassesText(extension, &type) && !type.empty() &&
        readClassesText(type + u"\\shell\\open\\command", &command) && !command.empty())
        return associatedCommand(command, document, parameters);
    // FindExecutableW is reached through late binding; when it cannot be loaded, the document has
    // no command line.
    auto findExecutable = os::late::entry<decltype(&FindExecutableW)>(os::late::kFindExecutableW);
    if (!findExecutable)
        return WString();
    wchar_t program[MAX_PATH] = {};
    const auto found =
        reinterpret_cast<INT_PTR>(findExecutable(w(document), wOrNull(folder), program));
    // A result of 32 or below is a shell error code rather than success.
    if (found <= 32 || !program[0])
        return WString();
    WString line = quoted(reinterpret_cast<const char16_t*>(program)) + u" " + quoted(document);
    if (!parameters.empty())
        line += u" " + parameters;
    return line;
}

using ShellExecuteExWFn = decltype(&ShellExecuteExW);

// Runs ShellExecuteExW with a process handle asked for; false when the shell is missing.
bool shellExecute(SHELLEXECUTEINFOW* info) {
    auto execute = os::late::entry<ShellExecuteExWFn>(os::late::kShellExecuteExW);
    // The missing shell is reported the way a failed call reports itself: SE_ERR_DLLNOTFOUND in
    // hInstApp lets shellAction map it to a numbered message.
    if (!execute) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        info->hInstApp = reinterpret_cast<HINSTANCE>(SE_ERR_DLLNOTFOUND);
        return false;
    }
    return execute(info) != FALSE;
}

// What a shortcut file points at, read through the shell's link object.
struct ShortcutTarget {
    WString path, arguments, folder;
};

bool readShortcut(const wchar_t* file, ShortcutTarget* target) {
    using namespace os::late;
    // The COM functions are bound late; if any of them is missing, the shortcut counts as
    // unreadable.
    auto initialize = entry<decltype(&CoInitializeEx)>(kCoInitializeEx);
    auto uninitialize = entry<decltype(&CoUninitialize)>(kCoUninitialize);
    auto create = entry<decltype(&CoCreateInstance)>(kCoCreateInstance);
    if (!initialize || !uninitialize || !create)
        return false;
    // Only a successful initialization, S_OK or S_FALSE, is paired with CoUninitialize; if the
    // thread already has another apartment mode, it is left alone.
    const HRESULT started = initialize(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    IShellLinkW* link = nullptr;
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(create(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                         reinterpret_cast<void**>(&link))) &&
        SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist))) &&
        SUCCEEDED(persist->Load(file, STGM_READ))) {
        wchar_t text[MAX_PATH * 4] = {};
        // A shortcut without a target path counts as unreadable. Its arguments and working folder
        // are optional, and text[0] is cleared before each read so a failed call leaves them
        // empty.
        if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, 0)) && text[0]) {
            target->path.assign(reinterpret_cast<const char16_t*>(text));
            text[0] = 0;
            if (SUCCEEDED(link->GetArguments(text, MAX_PATH * 4)))
                target->arguments.assign(reinterpret_cast<const char16_t*>(text));
            text[0] = 0;
            if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH)))
                target->folder.assign(reinterpret_cast<const char16_t*>(text));
            ok = true;
        }
    }
    // Interfaces are released in the reverse order of their creation.
    if (persist)
        persist->Release();
    if (link)
        link->Release();
    if (SUCCEEDED(started))
        uninitialize();
    return ok;
}

// A shortcut named like the program (name.lnk) along the search path: its target started
// with the shortcut's arguments and then the parameters, in the working folder given (else
// the shortcut's).
enum class Shortcut { None, Started, Invalid, Failed };
Shortcut startShortcut(const StartRequest& request, int show, Attempt* attempt) {
    const WString name = unquoted(request.program) + u".lnk";
    wchar_t found[MAX_PATH] = {};
    // A null search path uses the system's search order; a length of MAX_PATH or more means the
    // buffer was too small and is treated as no shortcut.
    const DWORD length = SearchPathW(nullptr, w(name), nullptr, MAX_PATH, found, nullptr);
    if (length == 0 || length >= MAX_PATH)
        return Shortcut::None;
    ShortcutTarget target;
    if (!readShortcut(found, &target))
        return Shortcut::Invalid;
    WString line = quoted(target.path);
    if (!target.arguments.empty())
        line += u" " + target.arguments;
    // The parameters follow after a blank even when they are empty.
    line += u" " + request.parameters;
    StartRequest inFolder = request;
    if (inFolder.folder.empty())
        inFolder.folder = target.folder;
    return createProcess(line, inFolder, show, attempt) ? Shortcut::Started : Shortcut::Failed;
}

// The system's text for an error, trailing line breaks removed.
std::string systemText(DWORD error) {
    char* buffer = nullptr;
    // The buffer is allocated by FormatMessageA and freed with LocalFree; an unknown code gives
    // "Error " and the number.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<char*>(&buffer), 0, nullptr);
    std::string text = n && buffer ? std::string(buffer, n) : "Error " + std::to_string(error);
    if (buffer)
        LocalFree(buffer);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// 1932 with "WinExec Error:", two line breaks, four blanks and the reason.
bool startFailed(Call& call, const std::string& reason) {
    // Always returns false, so callers can return it directly as the built-in's failure.
    const std::string header = frame::messageText(call.bds, kMsgStartErrorHeader);
    core::raiseWithDetail(call.bds, kErrStartFailed, "%s\n\n    %s", header.c_str(),
                          reason.c_str());
    return false;
}

DWORD processIdOf(HANDLE process) {
    // A shell start can succeed without a process handle, for example when an already running
    // program opens the document; the identifier is then 0.
    return process ? GetProcessId(process) : 0;
}

} // namespace

bool showCommand(Call& call, int32_t display, int* command) {
    switch (display) {
    case kNormal:
        *command = SW_SHOWNORMAL;
        return true;
    case kIcon:
        *command = SW_SHOWMINNOACTIVE;
        return true;
    case kZoomed:
        *command = SW_SHOWMAXIMIZED;
        return true;
    case kHidden:
        *command = SW_HIDE;
        return true;
    default:
        return call.fail(kErrDisplayMode);
    }
}

bool checkWaitMode(Call& call, int32_t wait) {
    // Accepts the modes from kNoWait through kGetExitCode, both included.
    if (wait >= kNoWait && wait <= kGetExitCode)
        return true;
    return call.fail(kErrWaitMode);
}

std::u16string commandLine(const StartRequest& request) {
    // There is always a blank after the program, even with no parameters.
    return quoted(request.program) + u" " + request.parameters;
}

bool failStart(Call& call, DWORD error) {
    return startFailed(call, systemText(error));
}

// True once the process has ended. False when the script is told to stop; the process then keeps
// running.
bool waitForProcess(BDS* bds, HANDLE process) {
    for (;;) {
        if (bds->terminate)
            return false;
        const DWORD woke = MsgWaitForMultipleObjects(1, &process, FALSE, kWaitSliceMs, QS_ALLINPUT);
        if (woke == WAIT_OBJECT_0)
            return true;
        // If the wait itself fails, a zero-timeout check decides instead of looping.
        if (woke == WAIT_FAILED)
            return WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
        frame::pumpMessages(bds);
        Sleep(kPumpSleepMs);
    }
}

bool finishStart(Call& call, HANDLE process, DWORD processId, int32_t wait) {
    BDS* bds = call.bds;
    const int32_t idleMs = bds->settings.idleWaitMs;
    // WaitForInputIdle returns something other than WAIT_TIMEOUT once the program is idle, or at
    // once when it has no input queue, which ends the loop. The unsigned tick difference stays
    // right across the counter's wraparound.
    if (process && idleMs > 0) {
        // Pumping between short waits keeps the script's own windows alive meanwhile.
        const DWORD start = GetTickCount();
        while (!bds->terminate && WaitForInputIdle(process, kIdleSliceMs) == WAIT_TIMEOUT &&
               GetTickCount() - start < static_cast<DWORD>(idleMs))
            frame::pumpMessages(bds);
    }
    // 1 is the result for kNoWait, and for kWait once the program has ended or the wait was
    // stopped.
    int32_t result = 1;
    if (process && (wait == kWait || wait == kGetExitCode) && waitForProcess(bds, process)) {
        DWORD code = 0;
        // The exit code is stored only when the wait completed, so a stopped wait leaves
        // kNoExitCode from the start of the call. For example, with kGetExitCode a program ending
        // with 3 returns 3.
        if (GetExitCodeProcess(process, &code))
            bds->settings.lastExitCode = static_cast<int32_t>(code);
        if (wait == kGetExitCode)
            result = bds->settings.lastExitCode;
    }
    if (wait == kGetProcId)
        result = static_cast<int32_t>(processId);
    // The handle is closed in every path, so callers pass their ownership of it here.
    if (process)
        CloseHandle(process);
    return call.returnInt(result);
}

bool runProgram(Call& call, const StartRequest& request) {
    BDS* bds = call.bds;
    int show = 0;
    if (!showCommand(call, request.display, &show) || !checkWaitMode(call, request.wait))
        return false;
    // Reset first so a code from an earlier start cannot be read after this one.
    bds->settings.lastExitCode = kNoExitCode;
    if (bds->sounds && request.display != kHidden)
        os::playSoundAlias("StartProgram");

    Attempt attempt;
    bool started = false;
    WString registered, searchPath;
    // The order of tries is: the registered path, with its folders put in front of PATH only for
    // that try; then the plain command line; then the document's association; then a shortcut
    // named like the program.
    if (registeredApplication(request.program, &registered, &searchPath)) {
        PathPrefix prefix(searchPath);
        started =
            createProcess(quoted(registered) + u" " + request.parameters, request, show, &attempt);
    }
    // A failure of the registered try is never reported; the reported error comes from the plain
    // try, or from a later one.
    DWORD telling = ERROR_SUCCESS;
    if (!started) {
        started = createProcess(commandLine(request), request, show, &attempt);
        telling = attempt.error;
    }
    if (!started && isNotAProgram(attempt.error)) {
        const WString line =
            documentCommandLine(unquoted(request.program), request.parameters, request.folder);
        if (!line.empty()) {
            started = createProcess(line, request, show, &attempt);
            if (!started)
                telling = attempt.error;
        } else {
            telling = ERROR_NO_ASSOCIATION;
        }
    }
    if (started) {
        // Only the process handle is used, so the thread handle is closed at once.
        CloseHandle(attempt.info.hThread);
        return finishStart(call, attempt.info.hProcess, attempt.info.dwProcessId, request.wait);
    }
    // The shortcut search runs on the NT family only, and only when the program was missing or not
    // runnable.
    if (os::isNtFamily() && (isNotFound(attempt.error) || isNotAProgram(attempt.error))) {
        switch (startShortcut(request, show, &attempt)) {
        case Shortcut::Started:
            CloseHandle(attempt.info.hThread);
            return finishStart(call, attempt.info.hProcess, attempt.info.dwProcessId, request.wait);
        case Shortcut::Invalid:
            return startFailed(call, frame::messageText(bds, kMsgBadShortcut));
        case Shortcut::Failed:
            telling = attempt.error;
            break;
        case Shortcut::None:
            break;
        }
    }
    return failStart(call, telling);
}

bool shellAction(Call& call, const WString& verb, const StartRequest& request) {
    BDS* bds = call.bds;
    int show = 0;
    if (!showCommand(call, request.display, &show) || !checkWaitMode(call, request.wait))
        return false;
    bds->settings.lastExitCode = kNoExitCode;
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS asks for the process handle that finishStart needs; NO_UI keeps the shell's
    // error dialogs away; NOASYNC makes the call finish before it returns.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = wOrNull(verb);
    info.lpFile = w(request.program);
    info.lpParameters = wOrNull(request.parameters);
    info.lpDirectory = wOrNull(request.folder);
    info.nShow = show;
    if (!shellExecute(&info)) {
        // On failure hInstApp carries the shell's code from 0 to 32. Code 2 gives message 1902,
        // which is used only if it loads; probe only tests that it exists.
        const auto result = reinterpret_cast<INT_PTR>(info.hInstApp);
        const unsigned numbered = kErrShellBase + static_cast<unsigned>(result);
        char probe[8];
        if (result >= 0 && result <= 32 &&
            frame::loadMessage(bds, numbered, probe, sizeof probe) > 0)
            return call.fail(static_cast<uint16_t>(numbered));
        return failStart(call, GetLastError());
    }
    return finishStart(call, info.hProcess, processIdOf(info.hProcess), request.wait);
}

} // namespace kex::builtins::programs
