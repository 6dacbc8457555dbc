// kexcore/builtins/window_calls.h - what the window built-ins share at the call level: window
// names read from arguments of either width, texts returned in the platform's width, look-ups
// that fail with the function's own error, posted system commands, screen thousandths.
// Private to kexcore/builtins.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "builtin.h"
#include "text_util.h"
#include "window_names.h"

namespace kex::builtins::windows {

// A window built-in run so that running out of memory for its lists and texts fails the call
// with 1588 instead of unwinding through the interpreter.
template <bool (*Impl)(Call&)> bool guarded(Call& call) { return text::guarded(call, Impl); }

// Argument n (a string of the platform's width) as wide text; "" when not given.
std::u16string nameArg(const Call& call, int n);

// Returns a text in the platform's width (wide on the NT family, else the run's code page).
bool returnText(Call& call, const std::u16string& text);

// The window that argument n names (with the lookup retries); fails with `notFound`.
HWND findOrFail(Call& call, int n, uint16_t notFound);

// True when `window` belongs to a thread of another process or another thread of this one:
// such windows are changed asynchronously so that a hung window never holds the script.
bool ofOtherThread(HWND window);

// Waits (bounded) until the thread of `window` has handled what was sent to it before, so
// that a script reads back the state that it has just asked for.
void settle(HWND window);

// Posts the system command `command` (SC_CLOSE, SC_MINIMIZE...) to a window and, when the post
// worked, waits the restore delay. Returns whether it was posted.
bool postSystemCommand(BDS* bds, HWND window, WPARAM command);

// Shows a window with `showCommand`: directly for the script's own thread, asynchronously and
// then settled for other threads.
void showWindow(HWND window, int showCommand);

// Gives the keyboard focus to `child` (a control of another thread's window too, by sharing
// that thread's input state for the moment).
void focusChild(HWND child);

// Moves and sizes a window (pixels, in its parent's client coordinates for a child window)
// the same way.
void moveWindow(HWND window, const RECT& rect);

// Screen (or parent client) thousandths and pixels.
struct Extent {
    int width;
    int height;
};
Extent screenExtent();
Extent clientExtent(HWND parent);
int toPixels(int thousandths, int extent);
int toThousandths(int pixels, int extent);

// A tab-delimited list of texts in the platform's width.
bool returnList(Call& call, const std::vector<std::u16string>& items, char16_t delimiter = u'\t');

} // namespace kex::builtins::windows
