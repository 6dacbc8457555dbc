// kexcore/core/error_detail.h - the pending detail text of the current error: extra lines that
// the error box shows under "More Error Info" (argument numbers, names, hints).
#pragma once

#include "instance.h"

namespace kex::core {

// Appends `text` to the pending detail text. The first text starts the block; each further one
// is preceded by two line feeds, a line of 40 hyphens, a line feed, a no-break space (160) and
// a line feed. The whole text is cut at 1,024 characters.
void appendErrorDetail(BDS* bds, const char* text);
void clearErrorDetail(BDS* bds);
// Appends the text of message `number` (the detail hints 9500..9512 and the like).
void appendErrorDetailMessage(BDS* bds, unsigned number);

// Sets error `code` with the detail hint of message `detailNumber`; with `prefix` the detail
// line is the prefix, a blank and the hint (as "strlen not followed by open parenthesis").
void raiseWithDetailMessage(BDS* bds, uint16_t code, unsigned detailNumber,
                            const char* prefix = nullptr);

// Sets error `code` with one detail line (printf-style), as most callers need.
void raiseWithDetail(BDS* bds, uint16_t code, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

} // namespace kex::core
