// kexcore/core/error_detail.cpp - keeps the pending detail text of the current error.
#include "error_detail.h"

#include "os.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace kex::core {

namespace {
constexpr std::size_t kDetailLimit = sizeof(ErrorState::detail) - 1; // 1,024 characters

void appendBounded(char* buffer, const char* text) {
    std::size_t used = std::strlen(buffer);
    // Appends as much as fits: with 1,020 characters used, a 10-character text copies only 4, and
    // a full buffer stays unchanged.
    if (used >= kDetailLimit) return;
    std::size_t room = kDetailLimit - used;
    std::size_t length = std::strlen(text);
    if (length > room) length = room;
    std::memcpy(buffer + used, text, length);
    buffer[used + length] = '\0';
}
} // namespace

void appendErrorDetail(BDS* bds, const char* text) {
    char* detail = bds->err.detail;
    // The separator goes only between pieces, so the first detail has none.
    if (detail[0] != '\0') {
        static const char separator[] = "\n\n----------------------------------------\n\xA0\n";
        appendBounded(detail, separator);
    }
    appendBounded(detail, text);
}

// Resetting the first byte is enough, because appends measure the buffer with strlen.
void clearErrorDetail(BDS* bds) { bds->err.detail[0] = '\0'; }

void appendErrorDetailMessage(BDS* bds, unsigned number) {
    char text[kDetailLimit + 1];
    // A message that fails to load (0 or less) adds nothing.
    if (os::loadMessage(bds, number, text, sizeof text) > 0) appendErrorDetail(bds, text);
}

void raiseWithDetailMessage(BDS* bds, uint16_t code, unsigned detailNumber, const char* prefix) {
    char hint[kDetailLimit + 1];
    // A hint that fails to load becomes empty text, so a prefix is still recorded.
    if (os::loadMessage(bds, detailNumber, hint, sizeof hint) <= 0) hint[0] = '\0';
    bds->err.code = code;
    if (prefix) {
        char line[kDetailLimit + 1];
        // snprintf cuts the combined line to the buffer size.
        std::snprintf(line, sizeof line, "%s %s", prefix, hint);
        appendErrorDetail(bds, line);
    } else {
        appendErrorDetail(bds, hint);
    }
}

void raiseWithDetail(BDS* bds, uint16_t code, const char* format, ...) {
    char text[kDetailLimit + 1];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The code is replaced, but the text is added to any earlier detail rather than replacing it.
    bds->err.code = code;
    appendErrorDetail(bds, text);
}

} // namespace kex::core
