// kexcore/builtins/window_names.cpp - window names and look-up: title patterns, identifiers, the
// own main window, retries and waits, the foreground methods and activation with modal windows.
#include "window_names.h"

#include <cstdio>
#include <cstring>

#include "frame/module.h"
#include "frame/pump.h"
#include "text_util.h"

namespace kex::builtins::windows {

namespace {

// The eight prefix characters of an identifier; kWindowIdLength (16) is this prefix plus eight
// hexadecimal digits.
constexpr char kIdPrefix[] = "#WIN$ID#";
constexpr int kIdPrefixLength = 8;
// Buffers hold kTitleUnits + 1 units, so a title of up to 2,050 characters fits with its
// terminator.
constexpr int kTitleUnits = 2050;        // longest title read
constexpr int32_t kMaxTimeout = 86400;   // one day
// Four polls per second, which is why pollUntil counts 4 polls for each second of timeout.
constexpr uint32_t kPollMs = 250;
constexpr uint32_t kRetryMs = 1000;
constexpr UINT kChildTextTimeoutMs = 1000;
constexpr uint32_t kActivateSettleMs = 50;
constexpr uint32_t kModalSettleMs = 25;
// Timer id that dummyDialogProc starts on creation and checks for in WM_TIMER.
constexpr UINT_PTR kDummyTimer = 1;

// Null-safe length: a null pointer counts as 0 characters, so callers can pass an absent name.
template <typename Ch> std::size_t length(const Ch* s) {
    std::size_t n = 0;
    if (s)
        while (s[n]) ++n;
    return n;
}

// Returns whether `name` has the identifier form, not whether a window exists; for example
// "#WIN$ID#0001002A" reads the digits into 0x0001002A and gives that handle only when IsWindow
// accepts it.
template <typename Ch> bool decodeId(const Ch* name, HWND* window) {
    // Only exactly 16 characters count, so "#WIN$ID#" alone or with extra characters is treated as
    // a title pattern.
    if (!name || length(name) != static_cast<std::size_t>(kWindowIdLength)) return false;
    for (int i = 0; i < kIdPrefixLength; ++i)
        if (name[i] != static_cast<Ch>(kIdPrefix[i])) return false;
    uint32_t value = 0;
    for (int i = kIdPrefixLength; i < kWindowIdLength; ++i) {
        const Ch c = name[i];
        uint32_t digit;
        // Upper- and lower-case hexadecimal are both accepted, although windowId writes upper
        // case.
        if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
        else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
        else {
            // Not hexadecimal: the identifier form with a handle that can name nothing.
            *window = nullptr;
            // Returning true here keeps the name from ever being searched as a title.
            return true;
        }
        // Eight digits fill exactly 32 bits, so the shift cannot lose a digit.
        value = value << 4 | digit;
    }
    // A zero value or a handle that is no longer a window gives nullptr, still with true.
    HWND handle = reinterpret_cast<HWND>(static_cast<uintptr_t>(value));
    *window = value != 0 && IsWindow(handle) ? handle : nullptr;
    return true;
}

// Searches `text` in `title` left to right, each search resuming one character after the
// previous hit; with `atEnd` only a hit after which the title ends counts.
bool containsText(const char16_t* text, std::size_t n, const char16_t* title, std::size_t m,
                  bool atEnd) {
    // With n == 0 the loop below matches at once; with atEnd it matches at at == m, so "~~"
    // matches every title.
    if (n > m) return false;
    // Example: text "ad", title "Notepad" (m = 7): the hit at 5 ends the title (5 + 2 == 7), so an
    // atEnd search succeeds.
    for (std::size_t at = 0; at + n <= m; ++at) {
        // Comparison is by exact code units, so matching is case-sensitive.
        if (std::memcmp(title + at, text, n * sizeof(char16_t)) != 0) continue;
        if (!atEnd || at + n == m) return true;
    }
    return false;
}

// EnumWindows callback; `list` carries the std::vector that topLevelWindows passes in.
BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
    // No exception may cross the system's enumeration: out of memory ends the list here.
    try {
        reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
    } catch (...) {
        // Returning FALSE stops EnumWindows, leaving the windows collected so far.
        return FALSE;
    }
}

// Asks for ignored windows too and tests each title here, so every title is read only once instead
// of once in the filter and again for the match.
HWND findByTitle(const std::u16string& pattern) {
    for (HWND window : topLevelWindows(true)) {
        const std::u16string title = windowTitle(window);
        if (!isIgnoredTitle(title) && titleMatches(pattern, title)) return window;
    }
    return nullptr;
}

// One look without retries: own window, identifier, or title.
HWND lookOnce(BDS* bds, const char16_t* name) {
    // A null or empty name never searches titles.
    if (!name || !*name) return ownMainWindow(bds);
    HWND byId = nullptr;
    // An identifier-form name is answered by its handle alone, even when that handle is dead.
    if (decodeWindowId(name, &byId)) return byId;
    return findByTitle(std::u16string(name));
}

// ---- Foreground methods ---------------------------------------------------------------------

using SwitchToThisWindowFn = VOID(WINAPI*)(HWND, BOOL);

// Looked up once by name from user32 and kept in a function-local static; null when the lookup
// fails, so every caller tests it before calling.
SwitchToThisWindowFn switchService() {
    static const auto fn = reinterpret_cast<SwitchToThisWindowFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("user32.dll"), "SwitchToThisWindow")));
    return fn;
}

// Method 1: raise, make topmost for the moment, switch, click just inside the bottom-left
// corner so that the window's own thread takes the activation, and put everything back.
void raiseAndClick(BDS* bds, HWND window) {
    ShowWindow(window, SW_SHOW);
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    // Remembers the window's own topmost style so that only a style added here is removed
    // afterwards.
    const bool wasTopmost = (GetWindowLongA(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
    if (!wasTopmost)
        SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (SwitchToThisWindowFn fn = switchService()) fn(window, TRUE);
    // The click is made only on a window that can take it: visible, enabled and not minimized.
    if (IsWindowVisible(window) && IsWindowEnabled(window) && !IsIconic(window)) {
        RECT rect{};
        POINT saved{};
        if (GetWindowRect(window, &rect) && GetCursorPos(&saved)) {
            // A point one pixel in from the left edge and two up from the bottom; mouse_event then
            // clicks at this cursor position.
            SetCursorPos(rect.left + 1, rect.bottom - 2);
            mouse_event(MOUSEEVENTF_LEFTDOWN, 0, 0, 0, 0);
            mouse_event(MOUSEEVENTF_LEFTUP, 0, 0, 0, 0);
            // Puts the user's cursor back where it was before the click.
            SetCursorPos(saved.x, saved.y);
        }
    }
    if (!wasTopmost)
        SetWindowPos(window, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    frame::pumpMessages(bds);
}

// Method 3: the foreground lock timeout set to 0 around the request.
void withoutLockTimeout(HWND window) {
    DWORD timeout = 0;
    // The old timeout is kept so it can be restored after the request.
    const bool read = SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0) != 0;
    // The timeout is cleared only when it was read and was not already 0, so the restore below
    // runs only when something was changed.
    const bool cleared = read && timeout != 0 &&
                         SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
    SetForegroundWindow(window);
    if (cleared)
        SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                              reinterpret_cast<void*>(static_cast<uintptr_t>(timeout)), 0);
}

// Method 4: this thread's input joined to the foreground window's thread for the request.
void throughForegroundThread(HWND window) {
    const DWORD own = GetCurrentThreadId();
    HWND current = GetForegroundWindow();
    const DWORD other = current ? GetWindowThreadProcessId(current, nullptr) : 0;
    // No join when there is no foreground window or it belongs to this thread; the detach below
    // runs only after a successful join.
    const bool attached = other && other != own && AttachThreadInput(own, other, TRUE);
    SetForegroundWindow(window);
    if (attached) AttachThreadInput(own, other, FALSE);
}

// Starts a 1 ms timer on creation and ends the dialog at its first tick, so DialogBoxParamA
// returns almost at once.
INT_PTR CALLBACK dummyDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(dialog, kDummyTimer, 1, nullptr);
        return TRUE;
    case WM_TIMER:
        if (wParam == kDummyTimer) {
            KillTimer(dialog, kDummyTimer);
            EndDialog(dialog, 0);
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Method 5: an invisible dialog of the library shown and closed at once, so that this thread
// owns the foreground before it hands it on.
void takeForegroundFirst(BDS* bds, HWND window) {
    // The dialog owned by bds->ownerWindow is shown only when the target is not already the
    // foreground window; method 4 then hands the foreground on.
    if (GetForegroundWindow() != window)
        DialogBoxParamA(frame::libraryModule(), "DUMMY", static_cast<HWND>(bds->ownerWindow),
                        dummyDialogProc, 0);
    throughForegroundThread(window);
}

// Walks up from `candidate` through parents, or owners when there is no parent, and stops after 64
// steps so a cyclic chain cannot loop forever.
bool ownsInChain(HWND candidate, HWND window) {
    // Owners and parents both count: a dialog is owned, a child popup has a parent.
    for (int depth = 0; candidate && depth < 64; ++depth) {
        HWND up = GetParent(candidate);
        if (!up) up = GetWindow(candidate, GW_OWNER);
        if (up == window) return true;
        candidate = up;
    }
    return false;
}

} // namespace

// ---- Names ----------------------------------------------------------------------------------

std::string windowId(HWND window) {
    // For example, handle 0x1002A gives "#WIN$ID#0001002A"; %08lX pads to eight upper-case digits.
    char text[32];
    std::snprintf(text, sizeof text, "%s%08lX", kIdPrefix,
                  static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
    return text;
}

// The identifier is plain ASCII, so widening each byte gives the same text.
std::u16string windowIdWide(HWND window) {
    const std::string id = windowId(window);
    return std::u16string(id.begin(), id.end());
}

bool decodeWindowId(const char* name, HWND* window) { return decodeId(name, window); }
bool decodeWindowId(const char16_t* name, HWND* window) { return decodeId(name, window); }

// Examples on "Notepad": "Note" matches as a prefix, "Notepad~" as equal, "~tep" as contained,
// "~pad~" as an ending. With n == 0 the zero-byte compare always succeeds.
bool titleMatches(const char16_t* p, std::size_t n, const char16_t* t, std::size_t m) {
    if (n >= 2 && p[0] == u'~') {
        if (p[n - 1] == u'~') return containsText(p + 1, n - 2, t, m, true);
        return containsText(p + 1, n - 1, t, m, false);
    }
    // "text~": the title must be exactly the n - 1 characters before the tilde.
    if (n >= 2 && p[n - 1] == u'~')
        return m == n - 1 && std::memcmp(t, p, (n - 1) * sizeof(char16_t)) == 0;
    return n <= m && std::memcmp(t, p, n * sizeof(char16_t)) == 0;
}

bool titleMatches(const std::u16string& pattern, const std::u16string& title) {
    return titleMatches(pattern.data(), pattern.size(), title.data(), title.size());
}

std::u16string toWide(BDS* bds, const char* text) {
    // A null `text` becomes an empty view because length() returns 0.
    return text::widen(bds, text::View<char>{text, static_cast<int>(length(text))});
}

std::string toNarrow(BDS* bds, const std::u16string& text) {
    return text::narrow(bds, text::View<char16_t>{text.data(), static_cast<int>(text.size())});
}

std::u16string windowTitle(HWND window) {
    wchar_t buffer[kTitleUnits + 1];
    const int n = InternalGetWindowText(window, buffer, kTitleUnits + 1);
    // A failed read and an empty title both give the empty string, which isIgnoredTitle then
    // treats as ignored.
    if (n <= 0) return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), static_cast<std::size_t>(n));
}

std::u16string childText(HWND child) {
    wchar_t buffer[kTitleUnits + 1];
    buffer[0] = 0;
    DWORD_PTR n = 0;
    // A hung or timed-out control falls back to windowTitle, which does not wait on the window.
    if (!SendMessageTimeoutW(child, WM_GETTEXT, kTitleUnits + 1, reinterpret_cast<LPARAM>(buffer),
                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kChildTextTimeoutMs, &n))
        return windowTitle(child);
    // Keeps the reported count inside the buffer, so the string built below never reads past it.
    if (n > kTitleUnits) n = kTitleUnits;
    return std::u16string(reinterpret_cast<const char16_t*>(buffer), n);
}

// These titles are skipped by findByTitle and left out of the default listing.
bool isIgnoredTitle(const std::u16string& title) { return title.empty() || title == u"WinOldAp"; }

bool isIgnoredWindow(HWND window) { return isIgnoredTitle(windowTitle(window)); }

std::vector<HWND> topLevelWindows(bool includeIgnored) {
    std::vector<HWND> all;
    all.reserve(128);
    // EnumWindows visits top-level windows top first, which gives the Z order that findByTitle and
    // modalWindowOf rely on.
    EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&all));
    if (includeIgnored) return all;
    std::vector<HWND> kept;
    kept.reserve(all.size());
    for (HWND window : all)
        if (!isIgnoredWindow(window)) kept.push_back(window);
    return kept;
}

// For example, two windows give "#WIN$ID#…\t#WIN$ID#…"; with no windows the result is empty.
std::string topLevelIdList() {
    std::string list;
    for (HWND window : topLevelWindows()) {
        if (!list.empty()) list += '\t';
        list += windowId(window);
    }
    return list;
}

HWND ownMainWindow(const BDS* bds) {
    // A recorded handle that is no longer a window gives nullptr, so the empty name then finds
    // nothing.
    HWND window = static_cast<HWND>(bds->mainWindow);
    return window && IsWindow(window) ? window : nullptr;
}

// ---- Finding --------------------------------------------------------------------------------

HWND findWindow(BDS* bds, const char16_t* name, Retries retries) {
    HWND found = lookOnce(bds, name);
    // A hit, or no retries, ends the search after a single look.
    if (found || retries == Retries::Off) return found;
    // Only a title can come to match later: the own window does not appear during a run, and
    // a handle that names no window now will not come back to life.
    HWND ignored = nullptr;
    // The own window and identifiers are not retried.
    if (!name || !*name || decodeWindowId(name, &ignored)) return nullptr;
    // For example, findRetries 3 gives at most three more looks, each after a one-second wait; the
    // terminate request is checked before and after each wait.
    for (int32_t attempt = 0; attempt < bds->settings.findRetries && !bds->terminate; ++attempt) {
        frame::timedWait(bds, kRetryMs);
        if (bds->terminate) break;
        if ((found = lookOnce(bds, name)) != nullptr) break;
    }
    return found;
}

HWND findWindow(BDS* bds, const char* name, Retries retries) {
    const std::u16string wide = toWide(bds, name);
    return findWindow(bds, wide.c_str(), retries);
}

std::vector<HWND> childWindows(HWND parent) {
    std::vector<HWND> children;
    if (!parent || !IsWindow(parent)) return children;
    // The cap of 100,000 bounds the walk if the sibling chain changes while it is being read.
    for (HWND child = GetWindow(parent, GW_CHILD); child && children.size() < 100000;
         child = GetWindow(child, GW_HWNDNEXT))
        children.push_back(child);
    return children;
}

HWND findChild(BDS*, HWND parent, const char16_t* name) {
    if (!parent || !name || !*name) return nullptr;
    HWND byId = nullptr;
    // An identifier names a child only when `parent` is its direct parent; a dead handle gives
    // nullptr without any title search.
    if (decodeWindowId(name, &byId)) return byId && GetParent(byId) == parent ? byId : nullptr;
    const std::u16string pattern(name);
    for (HWND child : childWindows(parent))
        if (titleMatches(pattern, childText(child))) return child;
    return nullptr;
}

HWND findChild(BDS* bds, HWND parent, const char* name) {
    const std::u16string wide = toWide(bds, name);
    return findChild(bds, parent, wide.c_str());
}

// ---- Waiting --------------------------------------------------------------------------------

int32_t clampTimeout(int32_t seconds) {
    // Examples: 100000 gives 86400, -5 gives 0, and -1 stays -1 (no limit).
    if (seconds > kMaxTimeout) return kMaxTimeout;
    if (seconds < -1) return 0;
    return seconds;
}

bool pollUntil(BDS* bds, int32_t timeoutSeconds, bool (*condition)(void*), void* context) {
    const int32_t timeout = clampTimeout(timeoutSeconds);
    // For example, a timeout of 10 gives 40 polls of 250 ms, about ten seconds; -1 gives -1,
    // meaning no poll limit.
    const int64_t polls = timeout < 0 ? -1 : int64_t{4} * timeout;
    if (condition(context)) return true;
    // With timeout 0, polls is 0: the condition is checked at once, then once more after a single
    // wait.
    for (int64_t done = 0; !bds->terminate;) {
        frame::timedWait(bds, kPollMs);
        ++done;
        if (bds->terminate) break;
        if (condition(context)) return true;
        // The limit is checked after the condition, so the final poll can still succeed.
        if (polls >= 0 && done >= polls) break;
    }
    return false;
}

HWND waitForWindow(BDS* bds, const char16_t* name, int32_t timeoutSeconds) {
    HWND found = nullptr;
    // The lambda stores each look's handle in `found`; pollUntil supplies the repetition, so
    // lookOnce itself never retries.
    auto look = [&] { return (found = lookOnce(bds, name)) != nullptr; };
    if (!pollUntil(bds, timeoutSeconds, look)) return nullptr;
    if (bds->settings.foundDelay > 0)
        frame::timedWait(bds, static_cast<uint32_t>(bds->settings.foundDelay));
    return found;
}

HWND waitForWindow(BDS* bds, const char* name, int32_t timeoutSeconds) {
    const std::u16string wide = toWide(bds, name);
    return waitForWindow(bds, wide.c_str(), timeoutSeconds);
}

void waitRestoreDelay(BDS* bds) {
    if (bds->settings.restoreDelay > 0)
        frame::timedWait(bds, static_cast<uint32_t>(bds->settings.restoreDelay));
}

// ---- Foreground and activation -------------------------------------------------------------

bool applyForegroundMethod(BDS* bds, HWND window, int32_t method) {
    // Any negative method means "do nothing" and counts as success even for an invalid window.
    if (method < 0) return true;
    if (!window || !IsWindow(window)) return false;
    switch (method) {
    case 1: raiseAndClick(bds, window); break;
    case 2:
        // Method 2 minimizes the window first, then switches to it.
        ShowWindow(window, SW_MINIMIZE);
        if (SwitchToThisWindowFn fn = switchService()) fn(window, TRUE);
        break;
    case 3: withoutLockTimeout(window); break;
    case 4: throughForegroundThread(window); break;
    case 5: takeForegroundFirst(bds, window); break;
    // Method 0 and any unknown number use a plain request.
    default: SetForegroundWindow(window); break;
    }
    // Success is judged only by the foreground window afterwards, whatever the method did.
    return GetForegroundWindow() == window;
}

bool bringToForeground(BDS* bds, HWND window, ForegroundFor kind) {
    const int32_t method = kind == ForegroundFor::Script ? bds->settings.foregroundMethod
                                                         : bds->settings.ownForegroundMethod;
    return applyForegroundMethod(bds, window, method);
}

HWND modalWindowOf(HWND window) {
    // The first window in Z order that qualifies wins.
    for (HWND candidate : topLevelWindows(true))
        if (candidate != window && IsWindowEnabled(candidate) && IsWindowVisible(candidate) &&
            ownsInChain(candidate, window))
            return candidate;
    return nullptr;
}

HWND activateWindow(BDS* bds, HWND window) {
    HWND target = window;
    if (IsWindowEnabled(window)) {
        SetForegroundWindow(window);
        // Gives keyboard focus to the window's topmost child, if it has one.
        if (HWND top = GetTopWindow(window)) SetFocus(top);
        frame::timedWait(bds, kActivateSettleMs);
        // A minimized window is restored by a posted command and returned early, before the script
        // foreground method is applied.
        if (IsIconic(window)) {
            // The restore delay is waited only when the command was posted.
            if (PostMessageA(window, WM_SYSCOMMAND, SC_RESTORE, 0)) waitRestoreDelay(bds);
            return window;
        }
    } else if (HWND modal = modalWindowOf(window)) {
        // The owner is raised first and the modal window 25 ms later.
        SetForegroundWindow(window);
        frame::timedWait(bds, kModalSettleMs);
        SetForegroundWindow(modal);
        if (HWND top = GetTopWindow(modal)) SetFocus(top);
        frame::timedWait(bds, kActivateSettleMs);
        target = modal;
    }
    // Method 0 is skipped because a plain SetForegroundWindow request has already been made on the
    // enabled and modal paths.
    if (bds->settings.foregroundMethod != 0)
        bringToForeground(bds, target, ForegroundFor::Script);
    return target;
}

} // namespace kex::builtins::windows
