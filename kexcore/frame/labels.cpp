// kexcore/frame/labels.cpp - finds label lines in a buffer, moves the read offset to them, and
// caches a found label in the statement text itself (never for a substituted line).
#include "frame/labels.h"

#include <cstring>

#include "core/os.h"

namespace kex::frame {

namespace {

// ASCII capitals shift by 32 and other ASCII bytes stay as they are; bytes from 128 up are lowered
// by the system.
char lowerOf(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
    if (static_cast<unsigned char>(c) < 128) return c;
    return os::toLowerChar(c);
}

// A line feed, a NUL or character 26 ends a line, as in findLabel's outer loop.
bool isLineEnd(char c) { return c == '\n' || c == 0 || c == 26; }

// True when the text at `p` (up to `end`) starts with `word` (lower case), any case.
bool startsWithWord(const char* p, const char* end, const char* word) {
    for (; *word; ++word, ++p)
        if (p >= end || lowerOf(*p) != *word) return false;
    return true;
}

} // namespace

bool findLabel(const RunContext& run, const char* name, uint32_t* offset) {
    // Measuring at most one byte past the limit is enough to reject a longer name without reading
    // all of it.
    const std::size_t nameLength = strnlen(name, kMaxLabelName + 1);
    if (nameLength == 0 || nameLength > kMaxLabelName) return false;
    const char* text = run.text;
    const char* end = text + run.length;
    bool inDefinition = false;
    const char* p = text;
    while (p < end && *p != 0 && *p != 26) {
        const char* lineStart = p;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        // Directive lines only switch the definition state, so a label line inside a function or
        // subroutine body is never found.
        if (p < end && *p == '#') {
            if (startsWithWord(p, end, "#definefunction") ||
                startsWithWord(p, end, "#definesubroutine"))
                inDefinition = true;
            else if (startsWithWord(p, end, "#endfunction") ||
                     startsWithWord(p, end, "#endsubroutine"))
                inDefinition = false;
        } else if (p < end && *p == ':' && !inDefinition) {
            const char* label = p + 1;
            std::size_t i = 0;
            while (i < nameLength && label + i < end && lowerOf(label[i]) == lowerOf(name[i])) ++i;
            // The name must be followed by a line end, a blank or ';'. For example, ":loopx" does
            // not match "loop", while "  :LOOP ; x" does, with *offset at the line's first blank.
            if (i == nameLength) {
                const char* after = label + i;
                if (after >= end || isLineEnd(*after) || *after == ' ' || *after == '\t' ||
                    *after == ';') {
                    *offset = static_cast<uint32_t>(lineStart - text);
                    return true;
                }
            }
        }
        // Continues after the next line feed; a last line without one ends the search.
        const void* feed = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        if (!feed) break;
        p = static_cast<const char*>(feed) + 1;
    }
    return false;
}

bool jumpToLabel(BDS* bds, RunContext& run, const char* name, const char* statement, bool patch) {
    uint32_t target = 0;
    if (!findLabel(run, name, &target)) {
        setError(bds, kErrLabelNotFound);
        return false;
    }
    bds->nextOffset = target;
    // The jump is already set; a substituted line no longer matches the buffer text, so it is
    // never patched.
    if (!patch || run.substituted || target > kMaxJumpTarget) return true;

    // The statement must still stand in the buffer as the line reader copied it.
    const uint32_t at = bds->lineOffset + static_cast<uint32_t>(statement - bds->line);
    if (at + kJumpSize > run.length) return true;
    char* place = run.text + at;
    const char* end = run.text + run.length;
    char marker;
    // "goto" needs a following blank to fill the five characters that "gosub" takes.
    if (startsWithWord(place, end, "gosub"))
        marker = kJumpGoSub;
    else if (startsWithWord(place, end, "goto") && (place[4] == ' ' || place[4] == '\t'))
        marker = kJumpGoTo;
    else
        return true;
    place[0] = marker;
    // Four 6-bit groups carry 24 bits. For example, 4660 is written as groups 0, 1, 8, 52, plus 64
    // each. Every byte has bit 6 set, so none is a NUL or a line feed.
    place[1] = static_cast<char>(((target >> 18) & 63) | 64);
    place[2] = static_cast<char>(((target >> 12) & 63) | 64);
    place[3] = static_cast<char>(((target >> 6) & 63) | 64);
    place[4] = static_cast<char>((target & 63) | 64);
    return true;
}

bool decodeJump(const RunContext& run, const char* statement, uint32_t* target) {
    uint32_t value = 0;
    for (int i = 1; i < static_cast<int>(kJumpSize); ++i) {
        const auto c = static_cast<unsigned char>(statement[i]);
        // Each character needs its top two bits to be 01, as jumpToLabel wrote them.
        if ((c & 0xC0) != 64) return false;
        value = (value << 6) | (c & 63);
    }
    if (value >= run.length) return false;
    *target = value;
    return true;
}

void showJumpWords(char* text) {
    for (char* p = text; *p; ++p) {
        if (!isJumpMarker(*p)) continue;
        int n = 1;
        while (n < static_cast<int>(kJumpSize) && p[n] != 0) ++n;
        // A marker cut short by the NUL stops the scan; otherwise the restored word is skipped
        // whole.
        if (n < static_cast<int>(kJumpSize)) break;
        std::memcpy(p, *p == kJumpGoTo ? "goto " : "gosub", kJumpSize);
        p += kJumpSize - 1;
    }
}

} // namespace kex::frame
