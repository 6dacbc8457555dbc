// kexcore/frame/services.h - the numbered host services of DLLServices, the command-line
// parameter variables, and the other small host entries (UncompressBuffer, HotKeyCheck).
#pragma once

#include "os/win_types.h"

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// DLLServices: service number in the low 16 bits; 0 for a service above 53, a malformed
// request or a service that this library does not offer.
long dllServices(HGLOBAL instance, DWORD service, void* arg1, void* arg2, long number,
                 long extra);

// Splits a parameter string: blanks separate parameters; a double, single or back quote opens
// a part that runs to the same quote and may hold blanks; a doubled quote inside it is one
// quote character; quoted and unquoted parts run together. `emit` receives each parameter
// (pointer, length) and returns false to stop. Returns the number of parameters emitted.
template <typename Char, typename Emit>
int splitParameters(const Char* text, Char* scratch, Emit emit);

// Replaces the parameter variables: deletes param1..param<old Param0>, then sets "param%d"
// for each parameter (single-byte or wide strings) and Param0 to the count. Returns the count,
// or -1 when a variable could not be set (the error code is set).
int setParameters(BDS* bds, const char* text);
int setParametersW(BDS* bds, const char16_t* text);

// Decompresses zlib data in place: the first `compressedLength` bytes of `buffer` become the
// decompressed data (at most `capacity` bytes) followed by a zero byte; the buffer must hold
// capacity + 1 bytes. Returns the decompressed length, or -1 with the buffer unchanged.
long uncompressBuffer(unsigned char* buffer, long compressedLength, long capacity);

// HotKeyCheck: matches a key-down or character message against a table of hot keys and posts
// the command of the first match to `window`. Returns 1 when a pair matched, else 0.
long hotKeyCheck(HGLOBAL instance, HWND window, UINT message, WPARAM key, const void* table);
// The hot-key code of a message (0 for a lone Shift, Ctrl or Alt key-down), modifier bits
// included: bit 15 Shift, bit 14 Ctrl, bit 13 Alt.
uint32_t hotKeyCode(UINT message, WPARAM key);

// ------------------------------------------------------------------------------------------

template <typename Char, typename Emit>
int splitParameters(const Char* text, Char* scratch, Emit emit) {
    auto isBlank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
    auto isQuote = [](Char c) { return c == Char('"') || c == Char('\'') || c == Char('`'); };
    int count = 0;
    const Char* p = text;
    for (;;) {
        while (isBlank(*p)) ++p;
        if (*p == 0) break;
        int length = 0;
        // A parameter runs until a blank outside quotes or the end of the text.
        while (*p && !isBlank(*p)) {
            if (isQuote(*p)) {
                const Char quote = *p++;
                for (;;) {
                    if (*p == 0) break; // an unclosed quote runs to the end of the text
                    if (*p == quote) {
                        if (p[1] == quote) {
                            scratch[length++] = quote;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    scratch[length++] = *p++;
                }
            } else {
                scratch[length++] = *p++;
            }
        }
        scratch[length] = 0;
        ++count;
        if (!emit(scratch, length)) break;
    }
    return count;
}

} // namespace kex::frame
