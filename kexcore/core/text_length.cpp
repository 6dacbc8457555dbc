// kexcore/core/text_length.cpp - decides once, when the library loads, whether textLength may
// use SSE2 (every processor that runs current Windows has it; older 32-bit ones may not).
#include "core/text_length.h"

#include <cpuid.h>

namespace kex::core {

namespace {

bool processorHasSse2() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (edx & bit_SSE2) != 0;
}

} // namespace

const bool gHaveSse2 = processorHasSse2();

} // namespace kex::core
