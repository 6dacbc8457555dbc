// kexcore/builtins/window_lists.cpp - lists of windows and facts about one window: WinItemize,
// WinItemizeEx, WinItemNameId, WinItemProcId, WinItemChild, WinIdGet, WinExeName, WinIsDos and
// FindWindow.
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrExeNameNotFound = 1172;
constexpr uint16_t kErrIsDosNotFound = 1227;
constexpr uint16_t kErrParentNotFound = 1334;
constexpr uint16_t kErrIdGetNotFound = 1408;
constexpr uint16_t kErrMultipleFlag = 1538;
constexpr uint16_t kErrHiddenFlag = 1539;
constexpr uint16_t kErrListType = 1721;

// What a window list gives for each window: 0 its title, 1 its identifier, 2 "title|id|".
enum ListType { kTitles = 0, kIds = 1, kTitlesAndIds = 2 };

std::u16string listItem(HWND window, const std::u16string& title, int32_t type) {
    if (type == kIds) return windowIdWide(window);
    if (type == kTitlesAndIds) return title + u"|" + windowIdWide(window) + u"|";
    return title;
}

// The windows of a list: top-level in Z order, ignored windows left out, titles matching
// `pattern` (empty matches all), hidden ones only when asked, only the first when not
// `multiple`, of process `processId` when it is not 0.
std::vector<std::u16string> windowList(const std::u16string& pattern, bool multiple, bool hidden,
                                       int32_t type, DWORD processId = 0) {
    std::vector<std::u16string> items;
    for (HWND window : topLevelWindows(true)) {
        if (!hidden && !IsWindowVisible(window)) continue;
        if (processId) {
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner != processId) continue;
        }
        const std::u16string title = windowTitle(window);
        if (isIgnoredTitle(title) || !titleMatches(pattern, title)) continue;
        items.push_back(listItem(window, title, type));
        if (!multiple) break;
    }
    return items;
}

// WinItemize(): the titles of the visible top-level windows, tab-delimited, in Z order.
bool winItemize(Call& c) { return returnList(c, windowList(u"", true, false, kTitles)); }

// WinItemNameId(): "title|identifier|" of every visible top-level window, tab-delimited.
bool winItemNameId(Call& c) {
    return returnList(c, windowList(u"", true, false, kTitlesAndIds));
}

// WinItemizeEx(name, multiple, hidden [, type]).
bool winItemizeEx(Call& c) {
    const int32_t multiple = c.integer(2), hidden = c.integer(3);
    if (multiple != 0 && multiple != 1) return c.fail(kErrMultipleFlag);
    if (hidden != 0 && hidden != 1) return c.fail(kErrHiddenFlag);
    const int32_t type = c.given(4) ? c.integer(4) : kTitles;
    if (type < kTitles || type > kTitlesAndIds) return c.fail(kErrListType);
    return returnList(c, windowList(nameArg(c, 1), multiple == 1, hidden == 1, type));
}

// WinItemProcId(process id, hidden, type): the windows of one process (0 = this one).
bool winItemProcId(Call& c) {
    const int32_t hidden = c.integer(2), type = c.integer(3);
    if (hidden != 0 && hidden != 1) return c.fail(kErrHiddenFlag);
    if (type < kTitles || type > kTitlesAndIds) return c.fail(kErrListType);
    const DWORD processId = c.integer(1) ? static_cast<DWORD>(c.integer(1)) : GetCurrentProcessId();
    return returnList(c, windowList(u"", true, hidden == 1, type, processId));
}

// WinItemChild(parent): the texts of the parent's direct children, tab-delimited, in Z order.
bool winItemChild(Call& c) {
    HWND parent = findOrFail(c, 1, kErrParentNotFound);
    if (!parent) return false;
    std::vector<std::u16string> items;
    for (HWND child : childWindows(parent)) {
        std::u16string text = childText(child);
        if (!text.empty()) items.push_back(std::move(text));
    }
    return returnList(c, items);
}

bool winIdGet(Call& c) {
    HWND window = findOrFail(c, 1, kErrIdGetNotFound);
    if (!window) return false;
    return returnText(c, windowIdWide(window));
}

// The full path of the program file of a process, "" when it cannot be read.
std::u16string programPath(DWORD processId) {
    using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);
    static const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryFullProcessImageNameW")));
    if (processId == GetCurrentProcessId()) {
        wchar_t path[MAX_PATH] = {};
        const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
        return std::u16string(reinterpret_cast<const char16_t*>(path), n < MAX_PATH ? n : 0);
    }
    if (!query) return std::u16string();
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) return std::u16string();
    wchar_t path[1024] = {};
    DWORD n = 1024;
    const bool ok = query(process, 0, path, &n) != 0;
    CloseHandle(process);
    return ok ? std::u16string(reinterpret_cast<const char16_t*>(path), n) : std::u16string();
}

// WinExeName(name): the full path of the program that owns the window.
bool winExeName(Call& c) {
    HWND window = findOrFail(c, 1, kErrExeNameNotFound);
    if (!window) return false;
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    return returnText(c, programPath(processId));
}

// WinIsDos(name): 1 when the window is a console window, else 0.
bool winIsDos(Call& c) {
    HWND window = findOrFail(c, 1, kErrIsDosNotFound);
    if (!window) return false;
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return c.returnInt(lstrcmpiW(name, L"ConsoleWindowClass") == 0 ? 1 : 0);
}

// FindWindow(class): the title of the first top-level window of that window class, "" when
// there is none.
bool findWindowByClass(Call& c) {
    const std::u16string className = toWide(c.bds, c.text(1));
    HWND window = FindWindowW(reinterpret_cast<const wchar_t*>(className.c_str()), nullptr);
    return returnText(c, window ? windowTitle(window) : std::u16string());
}

} // namespace

const Entry windowListsBuiltins[] = {
    {core::kwFindWindow, guarded<findWindowByClass>},
    {core::kwWinExeName, guarded<winExeName>},
    {core::kwWinIdGet, guarded<winIdGet>},
    {core::kwWinIsDos, guarded<winIsDos>},
    {core::kwWinItemChild, guarded<winItemChild>},
    {core::kwWinItemize, guarded<winItemize>},
    {core::kwWinItemizeEx, guarded<winItemizeEx>},
    {core::kwWinItemNameId, guarded<winItemNameId>},
    {core::kwWinItemProcId, guarded<winItemProcId>},
};
const std::size_t windowListsBuiltinCount = sizeof windowListsBuiltins / sizeof windowListsBuiltins[0];

} // namespace kex::builtins
