// fuzz/statements.h - runs input lines through the tokenizer and the evaluator as the statement
// loop does for an assignment or expression statement, checking the heap after each line.
#pragma once

#include <cstring>

#include "core/evaluator.h"
#include "core/tokenizer.h"
#include "native_instance.h"

namespace kex::fuzz {

// Evaluates one line (assignments allowed); returns its error code, 0 when it ran cleanly.
inline uint16_t runLine(BDS* bds, const char* line) {
    bds->err.code = 0;
    bds->err.detail[0] = '\0';
    std::strncpy(bds->line, line, sizeof bds->line - 1);
    bds->line[sizeof bds->line - 1] = '\0';
    bds->tok.prog = bds->line;
    bds->tok.tokenClass = 0;
    bds->tok.delim_type = 0;
    core::Value value{};
    if (core::get_token(bds) && bds->tok.tokenClass != core::kTokEnd)
        core::ProcessSubExpression(bds, &value, 1, 0, nullptr);
    core::valueRelease(bds, &value);
    requireHeapSound(bds, "a line");
    return bds->err.code;
}

// Calls `each` with every line of the input (split at line feeds, NULs made spaces).
template <typename Fn> void forEachLine(const uint8_t* data, std::size_t size, Fn each) {
    static char line[4096];
    std::size_t start = 0;
    while (start <= size) {
        std::size_t end = start;
        while (end < size && data[end] != '\n')
            ++end;
        inputLine(data + start, end - start, line, sizeof line);
        each(line, end >= size);
        start = end + 1;
    }
}

} // namespace kex::fuzz
