// kexcore/core/text_length.h - the length of a NUL-terminated string, sixteen bytes at a time
// where the processor has SSE2 and four bytes at a time elsewhere. Long strings (concatenation
// in loops) are measured on every copy, and the C library's strlen under Wine reads one byte
// per step. Only whole aligned blocks are read, so no read crosses into a page that holds no
// byte of the string.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

namespace kex::core {

// Set once when the library loads: the processor runs SSE2 instructions.
extern const bool gHaveSse2;

__attribute__((target("sse2"))) inline std::size_t textLengthSse2(const char* text) {
    const uintptr_t address = reinterpret_cast<uintptr_t>(text);
    const char* block = reinterpret_cast<const char*>(address & ~uintptr_t{15});
    const __m128i zero = _mm_setzero_si128();
    // The first block may start before the text: its lower bytes are shifted out of the mask.
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
                        _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero))) >>
                    (address & 15u);
    if (mask) return static_cast<std::size_t>(__builtin_ctz(mask));
    for (;;) {
        block += 16;
        mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_cmpeq_epi8(_mm_load_si128(reinterpret_cast<const __m128i*>(block)), zero)));
        if (mask) return static_cast<std::size_t>(block - text) + __builtin_ctz(mask);
    }
}

inline std::size_t textLengthWords(const char* text) {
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

// AddressSanitizer cannot know that an aligned block read stays inside the pages of the
// string, so the sanitizer build measures with strlen, whose reads it understands.
#if defined(__SANITIZE_ADDRESS__)
#define KEX_TEXT_LENGTH_PLAIN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KEX_TEXT_LENGTH_PLAIN 1
#endif
#endif

inline std::size_t textLength(const char* text) {
#ifdef KEX_TEXT_LENGTH_PLAIN
    return std::strlen(text);
#else
    return gHaveSse2 ? textLengthSse2(text) : textLengthWords(text);
#endif
}

} // namespace kex::core
