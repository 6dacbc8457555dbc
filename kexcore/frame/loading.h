// kexcore/frame/loading.h - prepares script text for the statement loop: UTF-16 conversion,
// line-end normalisation, #include expansion with source-line markers, the file loader of
// Call, the line reader and the run-time #include rewrite of a line.
#pragma once

#include <cstdint>

#include "core/instance.h"

namespace kex::frame {

// Preprocessing flags (BDS::preprocessFlags, DLLServices service 39).
constexpr uint32_t kExpandIncludes = 1; // expand #include lines when a buffer is loaded
constexpr uint32_t kIncludeAsCall = 2;  // turn #include lines into Calls while running

constexpr int kMaxIncludeDepth = 16;     // the main text and at most 15 levels of included files
constexpr uint32_t kMaxLineChars = 2048; // characters of a line after its leading blanks
constexpr uint32_t kMaxIncludeName = 260;

// Message numbers of the preparation failures and of the line stage.
constexpr uint16_t kMsgFileNotFound = 102;
constexpr uint16_t kMsgRunNotStarted = 111;
constexpr uint16_t kMsgNoFileMemory = 203;
constexpr uint16_t kMsgCannotLockFile = 204;
constexpr uint16_t kMsgFileReadError = 206;
constexpr uint16_t kMsgUnicodeFailed = 215;
constexpr uint16_t kMsgNoWorkBuffer = 216;
constexpr uint16_t kMsgIncludeFailed = 217;
constexpr uint16_t kMsgIncludeTooDeep = 218;
constexpr uint16_t kErrLineTooLong = 3722;

enum class LoadStatus : uint8_t {
    Ok,
    NotFound,      // the script file cannot be opened
    NoMemory,      // no memory for the file buffer
    LockFailed,    // the buffer cannot be locked
    ReadFailed,    // fewer bytes read than the file size
    UnicodeFailed, // UTF-16 text that cannot be converted
    IncludeMemory, // no memory for an include work buffer
    IncludeFailed, // an include file is missing, unreadable or badly named
    TooDeep,       // includes nested deeper than 15 levels
};

// What the error box shows for a failed preparation: the first line is message `firstMessage`,
// or the file name `name` when firstMessage is 0; the second line is message `secondMessage`.
// Preparation failures are fatal: the run does not start.
struct LoadFailure {
    uint16_t firstMessage;
    uint16_t secondMessage;
    char name[kPathSize + 1];
};

// A prepared script: a movable global-memory block (unlocked) holding NUL-terminated text.
struct PreparedScript {
    Handle buffer;
    uint32_t length; // text length in bytes, without the NUL
    bool owned;      // the library's block, to be freed with releaseScript (false: the host's)
};
void releaseScript(PreparedScript* script);

// --- Buffer preparation ---------------------------------------------------------------------

// True when the text starts with a UTF-16 byte-order mark (in either byte order).
bool isUnicodeText(const char* text, uint32_t length);

// Converts the UTF-16 text after the byte-order mark to the ANSI code page and copies it over
// `text`, terminated. The result must be non-empty and at most `capacity` bytes; `text` must
// have capacity + 1 writable bytes. A mark in the other byte order is honoured.
LoadStatus convertUnicode(char* text, uint32_t length, uint32_t capacity, uint32_t* newLength);

// True when the text starts with the UTF-8 byte-order mark (EF BB BF).
bool isUtf8MarkedText(const char* text, uint32_t length);

// Converts UTF-8 text after its byte-order mark to the ANSI code page, as convertUnicode does
// for UTF-16, over `text` (length + 1 writable bytes), terminated. Text without the mark is
// never converted: a script saved without it is read byte for byte as before.
LoadStatus convertUtf8(char* text, uint32_t length, uint32_t* newLength);

// Turns CR LF into space LF and every other CR into LF, in place, so offsets stay valid.
void normaliseLineEnds(char* text, uint32_t length);

// Expands the #include lines of `text` (writable, length bytes; its line ends are normalised in
// place) at nesting depth `depth` into a new block with source-line markers naming `path`.
// Relative include names are tried under `baseDir` (may be empty) first. The input is left to
// its owner. On success *out is an unlocked block with *outLength bytes of text.
LoadStatus expandIncludes(char* text, uint32_t length, const char* path, const char* baseDir,
                          int depth, Handle* out, uint32_t* outLength, LoadFailure* failure);

// Prepares the host's script block for a run: converts UTF-16 and normalises line ends in
// place, then expands includes into a block of the library's own when the instance asks for it
// (base directory: that of BDS::scriptPath). A conversion failure returns UnicodeFailed; the
// host entry then returns 0 without a message.
LoadStatus prepareHostBuffer(BDS* bds, Handle script, PreparedScript* out, LoadFailure* failure);

// Loads a script file for Call: opens it for shared reading, reads it whole, terminates it,
// converts UTF-16, normalises line ends and expands includes (when the instance asks for it)
// with the file's own directory as the base for relative names.
LoadStatus loadScriptFile(BDS* bds, const char* path, PreparedScript* out, LoadFailure* failure);

// --- Lines ----------------------------------------------------------------------------------

// Reads the line at *readOffset into `out` (kLineSize bytes) without its leading spaces and
// tabs, sets *lineOffset to its first non-blank character and moves *readOffset past the line
// feed. A line feed, character 26 or NUL ends the line; character 26 and NUL also end the text.
// A line of more than 2,048 characters (not counting the space left by a CR LF) is cut, its
// rest skipped, and *pending set to 3722 (else 0). Returns false at the end of the text when
// nothing was read.
bool readLine(const char* text, uint32_t length, uint32_t* readOffset, uint32_t* lineOffset,
              char* out, uint16_t* pending);

// readLine into BDS::line, the pending error into BDS::pendingLineError.
bool readNextLine(BDS* bds, const char* text, uint32_t length, uint32_t* readOffset,
                  uint32_t* lineOffset);

// Rewrites an "#include name" line in BDS::line into a Call of that file without parameters;
// a relative name is joined to the running script's directory when the file exists there.
// Returns true when the line was rewritten.
bool rewriteIncludeLine(BDS* bds);

// Prepares the line in BDS::line for execution: %name% substitution, then the #include rewrite
// when preprocessing flag kIncludeAsCall is set. Returns 0 on error (error code set), 1 when
// nothing was substituted, 2 when a substitution was made.
int prepareLine(BDS* bds);

} // namespace kex::frame
