// kexcore/frame/source_lines.h - source-line markers in prepared script text (which file and
// line the following text comes from) and the search for the file and line of an offset.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// A marker line: ';' (a comment for the statement loop), byte 11, the flag character (64 + a
// 6-bit flag), '@', four characters holding a 24-bit line number in 6-bit groups (most
// significant first, each OR 64), the file path, and a line feed.
constexpr char kMarkerLead = 11;
constexpr uint32_t kMarkerOverhead = 9;       // bytes of a marker besides its path
constexpr uint32_t kMaxMarkerLine = 0xFFFFFF; // larger line numbers are stored as this
constexpr uint8_t kMarkerFlagSource = 1;      // the flag of markers written by include expansion

// Writes a marker for `line` of `path` (pathLength bytes) into `out`, which must hold
// pathLength + kMarkerOverhead bytes. Returns the bytes written. The path is not terminated.
uint32_t encodeMarker(char* out, uint32_t line, uint8_t flag, const char* path,
                      uint32_t pathLength);

// A decoded marker; `path` points into the text (pathLength bytes, no terminator).
struct Marker {
    uint32_t line;
    uint8_t flag;
    const char* path;
    uint32_t pathLength;
    uint32_t size; // bytes of the marker line, its line feed included when present
};

// True when the line starting at `at` is a well-formed marker; fills `marker` when given.
bool decodeMarker(const char* text, uint32_t length, uint32_t at, Marker* marker);

// Where an offset of a buffer comes from.
struct SourceLine {
    char file[kPathSize + 1]; // from the last marker before the offset, else the default path
    uint32_t line;            // line number in that file, 0 when the offset lies beyond the text
    uint8_t flag;             // flag of the last marker, 0 when none was met
    uint32_t bufferLine;      // line number counted from the buffer's start, markers not
                              // counted (the line within a function body), 0 beyond the text
    uint32_t lineStart;       // offset of the start of the offset's line
};

// Finds the file and line of `offset` in `text` (length bytes). Counting starts with line
// `firstLine` of `defaultPath` at offset 0 (1 for a script; for a function body, the line of
// the defining script where the body starts); each line feed advances the number except the
// one that ends a marker, and a marker sets the number of the following line and the file.
// When `lineText` is given (kLineSize bytes) it receives the line without its leading blanks,
// at most 2,048 characters.
void findSourceLine(const char* text, uint32_t length, uint32_t offset, const char* defaultPath,
                    uint32_t firstLine, SourceLine* result, char* lineText = nullptr);

// The same for a global-memory script buffer (NUL-terminated text), counted from line 1 with
// the running script's path as the default file. False when the buffer cannot be locked.
bool findSourceLine(BDS* bds, Handle buffer, uint32_t offset, SourceLine* result,
                    char* lineText = nullptr);

} // namespace kex::frame
