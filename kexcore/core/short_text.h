// kexcore/core/short_text.h - copies and compares of short NUL-terminated texts (names, paths,
// statement lines) done in place: a call into the C library under Wine costs more than the
// few bytes these texts hold.
#pragma once

#include <cstddef>

namespace kex::core {

// Copies `from` into `to` (`size` bytes, size > 0), cut to size - 1 characters; always
// terminated. Nothing past the terminator is written.
inline void copyShortText(char* to, const char* from, std::size_t size) {
    std::size_t i = 0;
    for (; i + 1 < size && from[i] != 0; ++i) to[i] = from[i];
    to[i] = 0;
}

// True when the two texts are alike in their first `size` bytes or up to their terminator.
inline bool sameShortText(const char* a, const char* b, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) {
        if (a[i] != b[i]) return false;
        if (a[i] == 0) return true;
    }
    return true;
}

} // namespace kex::core
