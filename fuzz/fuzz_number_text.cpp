// fuzz/fuzz_number_text.cpp - number-text conversions: integers in every radix written and read
// back, decimal and radix text read, and floats written with every decimals setting into
// buffers of every size (each buffer exactly its size on the heap, so ASan sees an overrun).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/number_text.h"

namespace {

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "number text: %s\n", what);
        std::abort();
    }
}

void integerRoundTrip(int32_t value, int radix) {
    char text[34];
    const int length = kex::core::intToText(value, radix, text);
    require(length == static_cast<int>(std::strlen(text)), "length differs from the text");
    const bool negative = value < 0;
    uint32_t back = 0;
    require(kex::core::textToUintRadix(text + negative, length - negative, radix, &back),
            "written digits are not read back");
    const uint32_t magnitude =
        negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    require(back == magnitude, "digits read back differ");
    if (radix == 10)
        require(kex::core::textToInt(text) == value, "decimal text read back differs");
    char16_t wide[34];
    require(kex::core::intToTextW(value, radix, wide) == length, "wide length differs");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 13)
        return 0;
    int32_t value;
    double real;
    std::memcpy(&value, data, 4);
    std::memcpy(&real, data + 4, 8);
    const int radix = 2 + data[12] % 35;
    integerRoundTrip(value, radix);

    // The rest as text: decimal and radix readers must stop at its end.
    std::vector<char> text(data + 13, data + size);
    text.push_back('\0');
    kex::core::textToInt(text.data());
    kex::core::textToIntRadix(text.data(), radix);
    kex::core::textToIntRadix(text.data(), static_cast<int8_t>(data[12])); // any radix, even bad
    uint32_t ignored;
    kex::core::textToUintRadix(text.data(), static_cast<int>(text.size() - 1), radix, &ignored);

    for (int decimals = -3; decimals <= 8; ++decimals) {
        char full[64];
        const bool written = kex::core::floatToText(real, decimals, full, sizeof full);
        require(written == !std::isnan(real), "only a NaN has no text");
        if (!written)
            continue;
        const std::size_t length = std::strlen(full);
        for (std::size_t capacity = 1; capacity <= length + 1; capacity += 1 + capacity / 4) {
            std::vector<char> cut(capacity);
            kex::core::floatToText(real, decimals, cut.data(), capacity);
            require(std::strlen(cut.data()) == (length < capacity ? length : capacity - 1) &&
                        std::memcmp(cut.data(), full, std::strlen(cut.data())) == 0,
                    "a cut text is not the start of the full one");
        }
    }
    return 0;
}
