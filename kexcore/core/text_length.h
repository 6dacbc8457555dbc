// kexcore/core/text_length.h - the length of a NUL-terminated string, four bytes at a time.
// The C library's strlen under Wine reads one byte per step, and long strings (concatenation
// in loops) are measured on every copy. Reading whole aligned words never crosses a page
// boundary, so it only touches memory that holds the string's own last word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kex::core {

inline std::size_t textLength(const char* text) {
    const char* p = text;
    while (reinterpret_cast<uintptr_t>(p) & 3u) {
        if (*p == 0) return static_cast<std::size_t>(p - text);
        ++p;
    }
    for (;;) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        if ((word - 0x01010101u) & ~word & 0x80808080u) break; // some byte is zero
        p += 4;
    }
    while (*p) ++p;
    return static_cast<std::size_t>(p - text);
}

} // namespace kex::core
