// kexcore/frame/source_lines.cpp - writes and reads the source-line markers of prepared script
// text and finds the file and line that an offset of a buffer comes from.
#include "frame/source_lines.h"

#include <cstring>

#include "core/os.h"

namespace kex::frame {

namespace {

// A marker character holds 6 bits; the top bit of the byte is never set, so a marker never
// contains a line feed, a NUL or a double-byte lead byte.
bool isMarkerChar(char c) {
    auto u = static_cast<uint8_t>(c);
    return u >= 64 && u <= 127;
}

constexpr uint32_t kMarkerHead = kMarkerOverhead - 1; // bytes before the path

} // namespace

uint32_t encodeMarker(char* out, uint32_t line, uint8_t flag, const char* path,
                      uint32_t pathLength) {
    if (line > kMaxMarkerLine)
        line = kMaxMarkerLine;
    out[0] = ';';
    out[1] = kMarkerLead;
    out[2] = static_cast<char>(64 | (flag & 63));
    out[3] = '@';
    for (int group = 0; group < 4; ++group) {
        int shift = 18 - 6 * group;
        out[4 + group] = static_cast<char>(64 | ((line >> shift) & 63));
    }
    std::memcpy(out + kMarkerHead, path, pathLength);
    out[kMarkerHead + pathLength] = '\n';
    return pathLength + kMarkerOverhead;
}

bool decodeMarker(const char* text, uint32_t length, uint32_t at, Marker* marker) {
    if (at > length || length - at < kMarkerHead)
        return false;
    const char* m = text + at;
    if (m[0] != ';' || m[1] != kMarkerLead || !isMarkerChar(m[2]) || m[3] != '@')
        return false;
    uint32_t line = 0;
    for (int group = 0; group < 4; ++group) {
        if (!isMarkerChar(m[4 + group]))
            return false;
        line = (line << 6) | (static_cast<uint8_t>(m[4 + group]) & 63);
    }
    uint32_t end = at + kMarkerHead;
    while (end < length && text[end] != '\n' && text[end] != 0)
        ++end;
    if (marker) {
        marker->line = line;
        marker->flag = static_cast<uint8_t>(m[2] & 63);
        marker->path = m + kMarkerHead;
        marker->pathLength = end - (at + kMarkerHead);
        marker->size = end - at + (end < length && text[end] == '\n' ? 1 : 0);
    }
    return true;
}

static void copyPath(char* out, const char* path, uint32_t length) {
    if (length > kPathSize)
        length = kPathSize;
    std::memcpy(out, path, length);
    out[length] = 0;
}

void findSourceLine(const char* text, uint32_t length, uint32_t offset, const char* defaultPath,
                    uint32_t firstLine, SourceLine* result, char* lineText) {
    copyPath(result->file, defaultPath ? defaultPath : "",
             defaultPath ? static_cast<uint32_t>(strnlen(defaultPath, kPathSize)) : 0);
    result->line = 0;
    result->flag = 0;
    result->bufferLine = 0;
    result->lineStart = length;
    if (lineText)
        lineText[0] = 0;

    uint32_t line = firstLine;
    uint32_t bufferLine = 1;
    uint32_t pos = 0;
    while (pos < length && offset < length) {
        Marker marker;
        if (decodeMarker(text, length, pos, &marker)) {
            // An offset inside a marker is reported as the line the marker introduces.
            copyPath(result->file, marker.path, marker.pathLength);
            result->flag = marker.flag;
            line = marker.line;
            pos += marker.size;
            continue;
        }
        uint32_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        if (offset <= end) {
            result->line = line;
            result->bufferLine = bufferLine;
            result->lineStart = pos;
            break;
        }
        pos = end + 1;
        ++line;
        ++bufferLine;
    }
    if (offset >= length) {
        // Beyond the text: the file of the last marker is still the best name to give.
        while (pos < length) {
            Marker marker;
            if (decodeMarker(text, length, pos, &marker)) {
                copyPath(result->file, marker.path, marker.pathLength);
                result->flag = marker.flag;
                pos += marker.size;
                continue;
            }
            while (pos < length && text[pos] != '\n')
                ++pos;
            ++pos;
        }
        return;
    }
    if (!lineText || result->line == 0)
        return;
    uint32_t p = result->lineStart;
    while (p < length && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    uint32_t n = 0;
    while (p < length && n < kLineSize - 2 && text[p] != '\n' && text[p] != 26 && text[p] != 0)
        lineText[n++] = text[p++];
    lineText[n] = 0;
}

bool findSourceLine(BDS* bds, Handle buffer, uint32_t offset, SourceLine* result, char* lineText) {
    void* handle = buffer;
    if (!handle)
        return false;
    auto* text = static_cast<const char*>(os::globalLock(handle));
    if (!text)
        return false;
    std::size_t size = os::globalSize(handle);
    auto length = static_cast<uint32_t>(strnlen(text, size > 0xFFFFFFFFu ? 0xFFFFFFFFu : size));
    findSourceLine(text, length, offset, bds->scriptPath, 1, result, lineText);
    os::globalUnlock(handle);
    return true;
}

} // namespace kex::frame
