// kexcore/core/line_cache.h - remembers how each executed script line was split into tokens,
// so that a line run again (a loop body, a function called often) is not scanned and looked up
// anew: the tokenizer replays the remembered token when it is asked to read at the same place.
#pragma once

#include <cstdint>

#include "instance.h"

namespace kex::core {

// Bounds of what one instance remembers (see LineCacheStats for the bytes they come to).
constexpr int kCachedLineChars = 240; // longer lines are always tokenized afresh
constexpr int kCachedTokens = 40;     // tokens remembered per line; more are read afresh
constexpr int kCachedTextBytes = 256; // token texts per line
constexpr int kCachedLines = 512;     // lines remembered per instance (sets of eight)

// Where the statement loop stands: the line whose tokens may be replayed. A nested run (a
// user-defined function, a called script) saves it and gives it back when it ends.
struct LineCacheCursor {
    void* entry;
    uint32_t serial;
};

// A line just read into BDS::line from `source` (its address in the script text): true when
// it is a remembered line exactly as it stands, which needs no preparation (it holds no
// %name%) and whose tokens are replayed from now on.
bool lineCacheResume(BDS* bds, const void* source);
// The statement in BDS::line, prepared (no %name% was in it), starts. A line met for the
// first time is only noted; from its second run on its tokens are remembered and replayed.
void lineCacheBegin(BDS* bds, const void* source);
LineCacheCursor lineCacheSave(const BDS* bds);
void lineCacheRestore(BDS* bds, const LineCacheCursor& cursor);

// The part of the cache that the tokenizer looks at for every token: is a line active?
struct LineCacheHead {
    void* active; // the entry of the line being executed, or null
};
inline bool lineCacheActive(const BDS* bds) {
    const auto* head = static_cast<const LineCacheHead*>(bds->lineCache);
    return head != nullptr && head->active != nullptr;
}
// The current line is not served from the cache (substituted, traced, debugged...).
inline void lineCacheStop(BDS* bds) {
    if (auto* head = static_cast<LineCacheHead*>(bds->lineCache)) head->active = nullptr;
}

// Tokenizer side, for a token starting at `at` (blanks skipped). Replay fills BDS::tok as a
// fresh read would and returns true, or returns false when the token must be read afresh;
// Record remembers the token just read (called only after a successful read).
bool lineCacheReplay(BDS* bds, char* at);
void lineCacheRecord(BDS* bds, const char* at);

// Room that each remembered line keeps for the statement executor's compiled form of it. The
// cache clears it (first byte 0) whenever the line's tokens are forgotten; a first byte of 0
// (not compiled yet) or 1 (the line has no compiled form) is a room without a form.
constexpr int kLineProgramBytes = 48;

// A remembered token of the active line, as the compiler of statement forms reads it.
struct LineTokenView {
    uint16_t start; // columns of the token in the line
    uint16_t end;
    uint8_t cls;
    uint8_t textLength;
    uint16_t slot;  // variable tokens: the slot they were found in
    int32_t delim;  // keyword tokens: the row's identifier
    const char* text; // stays valid, unchanged, while the compiled-form room is not cleared
};
// The active line as remembered: its compiled-form room, its text and length, and its tokens
// in column order.
struct LineProgramView {
    void* program;
    const char* text;
    uint32_t length;
    int tokenCount;
    LineTokenView tokens[kCachedTokens];
};
// The compiled-form room of the active line; null when no remembered line is active.
void* lineCacheActiveProgram(BDS* bds);
// The whole view of the active line; false when no remembered line is active.
bool lineCacheProgram(BDS* bds, LineProgramView* view);
// A remembered line found where the statement loop is about to read.
struct LineCacheHit {
    void* entry;
    void* program;   // its compiled-form room
    uint32_t length; // of the line, the line feed not counted
};
// The remembered line that starts at `source` in a script text with `available` bytes from
// there, when its text stands there unchanged, ends with a line feed and does not start with
// '#', and the name tables are still those its tokens were read with.
bool lineCacheFind(BDS* bds, const char* source, uint32_t available, LineCacheHit* hit);
// Puts a line found by lineCacheFind into BDS::line and makes it the active line, as
// lineCacheResume does for a line that was read.
void lineCacheEnter(BDS* bds, const LineCacheHit& hit);

// Frees what the instance remembers.
void lineCacheRelease(BDS* bds);

struct LineCacheStats {
    uint32_t lines;        // lines whose tokens are remembered
    uint32_t bytesPerLine; // memory of one remembered line (fixed, whatever its length)
    uint32_t bytes;        // memory in use, the index included
    uint32_t replayed;     // tokens served from the cache
    uint32_t read;         // tokens read afresh on remembered lines
    uint32_t formsRun;     // lines run from their compiled form
};
LineCacheStats lineCacheStats(const BDS* bds);

} // namespace kex::core
