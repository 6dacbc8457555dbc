// kexcore/frame/messages.h - message lookup: every user-visible text by number, from the language
// file (PLWDLANG.<language>) when one is found, else from the library's string table.
#pragma once

#include "os/win_types.h"

#include <string>

#include "core/instance.h"

namespace kex::frame {

// Copies message `number` into `out` (at most size - 1 characters and a NUL) and returns its
// length; 0 with an empty `out` for a number without text, and 0 with nothing written when
// `out` is null or `size` is below 1. `~` in the stored text becomes a line feed, `|` a tab.
// Number 0 makes the process look for its language file again (and has no text).
// The single-byte form converts to the run's code page (the ANSI code page without a run) and
// never cuts a character in two; the wide form never splits a surrogate pair.
int loadMessage(BDS* bds, unsigned number, char* out, int size);
int loadMessageW(BDS* bds, unsigned number, char16_t* out, int size);
// Message `number` as loadMessage gives it, cut to a line (kLineSize - 1 bytes).
std::string messageText(BDS* bds, unsigned number);

// The shape of the exports LoadMyString/LoadMyStringW. `module` is the module whose string
// table serves as the fallback (null: the library). `instance` is not needed (the language is
// process-wide) and is never dereferenced, so a host may pass its instance handle or null.
int loadMyString(void* instance, HINSTANCE module, unsigned number, char* buffer, int size);
int loadMyStringW(void* instance, HINSTANCE module, unsigned number, wchar_t* buffer, int size);

} // namespace kex::frame
