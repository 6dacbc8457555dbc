// kexcore/builtins/window_names.h - how scripts name windows: title patterns, "#WIN$ID#"
// identifiers and the interpreter's own main window; finding (with retries), waiting for, and
// bringing windows to the foreground. Shared by every family that acts on a window by name.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/instance.h"

namespace kex::builtins::windows {

// ---- Names ----------------------------------------------------------------------------------

// A window identifier is "#WIN$ID#" followed by the handle in 8 upper-case hex digits.
constexpr int kWindowIdLength = 16;
std::string windowId(HWND window);
std::u16string windowIdWide(HWND window);

// True when `name` has the identifier form (16 characters, "#WIN$ID#" first); *window is then
// the handle when it is a live window, else nullptr.
bool decodeWindowId(const char* name, HWND* window);
bool decodeWindowId(const char16_t* name, HWND* window);

// Title matching: "text" a title that begins with text, "text~" equal to text, "~text"
// containing text, "~text~" ending with text; a one-character pattern is always a prefix.
// Case-sensitive. An empty pattern matches every title.
bool titleMatches(const char16_t* pattern, std::size_t patternLength, const char16_t* title,
                  std::size_t titleLength);
bool titleMatches(const std::u16string& pattern, const std::u16string& title);

// Conversions between a script's narrow text (the run's code page) and window text.
std::u16string toWide(BDS* bds, const char* text);
std::string toNarrow(BDS* bds, const std::u16string& text);

// The title of a window (at most 2,050 characters), read without sending it a message, so
// a hung window never holds the script.
std::u16string windowTitle(HWND window);
// The text of a child window (a control's text), asked of the window with a bounded wait.
std::u16string childText(HWND child);

// Top-level windows with an empty title or titled "WinOldAp" never match and are never listed.
bool isIgnoredWindow(HWND window);
bool isIgnoredTitle(const std::u16string& title);

// The top-level windows in Z order (top first), ignored windows left out unless asked for.
std::vector<HWND> topLevelWindows(bool includeIgnored = false);

// The identifiers of every top-level window (hidden ones too, ignored ones left out), in Z
// order, tab-delimited.
std::string topLevelIdList();

// The interpreter's own main window (the host's window of the run; may be null).
HWND ownMainWindow(const BDS* bds);

// ---- Finding --------------------------------------------------------------------------------

enum class Retries { Off, On };

// The window a name stands for: the empty name is the own main window; an identifier is its
// live window; otherwise the first top-level window in Z order whose title matches. With
// retries, a title that matched nothing is looked for again up to the lookup retry count
// (IntControl 46) more times, one second apart, until the terminate request is set. nullptr
// when not found.
HWND findWindow(BDS* bds, const char16_t* name, Retries retries = Retries::On);
HWND findWindow(BDS* bds, const char* name, Retries retries = Retries::On);

// The first direct child of `parent` in Z order whose text matches `name` by the same
// patterns, or the child that an identifier names. No retries; nullptr when none.
HWND findChild(BDS* bds, HWND parent, const char16_t* name);
HWND findChild(BDS* bds, HWND parent, const char* name);

// The direct children of `parent` in Z order.
std::vector<HWND> childWindows(HWND parent);

// ---- Waiting --------------------------------------------------------------------------------

// The clamps of every waiting function: a timeout above 86,400 seconds counts as 86,400,
// one below -1 as 0, and -1 waits without limit.
int32_t clampTimeout(int32_t seconds);

// Polls `condition` at once and then every 250 ms (timed wait) until it holds, the terminate
// request is set, or 4 x timeout polls have passed (timeout as clampTimeout gives it); at
// least one 250 ms wait is made before a failure is reported. Returns whether it held.
template <typename Condition>
bool pollUntil(BDS* bds, int32_t timeoutSeconds, Condition condition);
// Non-template core of pollUntil.
bool pollUntil(BDS* bds, int32_t timeoutSeconds, bool (*condition)(void* context), void* context);

// Waits for a window by name (found without retries at each poll); when it is found and the
// found delay (IntControl 70) is not 0, waits that long before returning it. nullptr on
// timeout or terminate request.
HWND waitForWindow(BDS* bds, const char16_t* name, int32_t timeoutSeconds);
HWND waitForWindow(BDS* bds, const char* name, int32_t timeoutSeconds);

// Waits the restore delay (IntControl 70 with p2 = 1) after a posted command took effect.
void waitRestoreDelay(BDS* bds);

// ---- Foreground and activation -------------------------------------------------------------

// Which setting gives the foreground method: windows a script activates (IntControl 61) or
// the interpreter's own windows (IntControl 62).
enum class ForegroundFor { Script, Own };

// Applies foreground method `method` (0..5; negative does nothing, other numbers act as 0).
// Returns whether the window is the foreground window afterwards (true for "do nothing").
bool applyForegroundMethod(BDS* bds, HWND window, int32_t method);
// Applies the method that the settings give for `kind`.
bool bringToForeground(BDS* bds, HWND window, ForegroundFor kind);

// The enabled, visible top-level window whose owner chain contains `window`: the modal window
// that keeps a disabled window from input. nullptr when there is none.
HWND modalWindowOf(HWND window);

// Activates a found window the way WinActivate does: the window itself when enabled (restored
// when iconic), else its modal window; then the script foreground method. Returns the window
// that was activated.
HWND activateWindow(BDS* bds, HWND window);

// ---- Template definitions --------------------------------------------------------------------

template <typename Condition>
bool pollUntil(BDS* bds, int32_t timeoutSeconds, Condition condition) {
    return pollUntil(
        bds, timeoutSeconds,
        [](void* context) { return (*static_cast<Condition*>(context))(); }, &condition);
}

} // namespace kex::builtins::windows
