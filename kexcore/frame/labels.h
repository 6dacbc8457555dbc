// kexcore/frame/labels.h - label search in the running buffer and the jump cache: a GoTo or
// GoSub whose label was found is patched in the script text into a marker with the label
// line's offset, so that the next execution jumps without searching.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "frame/run.h"

namespace kex::frame {

// The markers written over the first five characters of "goto " and "gosub", each followed by
// the label line's offset in four characters (6-bit groups, most significant first, OR 64).
constexpr char kJumpGoTo = 0x1E;
constexpr char kJumpGoSub = 0x1F;
constexpr uint32_t kJumpSize = 5;
constexpr uint32_t kMaxJumpTarget = 0xFFFFFF; // larger offsets are searched every time

constexpr uint16_t kErrLabelNotFound = 3033;
constexpr int kMaxLabelName = 256;

inline bool isJumpMarker(char c) { return c == kJumpGoTo || c == kJumpGoSub; }

// Finds the first label line ":name" of the run's buffer (case-insensitive; bodies of
// #DefineFunction and #DefineSubroutine blocks are skipped). Sets *offset to the start of the
// label line. No error is set when it is absent.
bool findLabel(const RunContext& run, const char* name, uint32_t* offset);

// GoTo and GoSub: finds `name` and makes the label line the next one read; 3033 when absent.
// When `patch` is set and the statement at `statement` (inside BDS::line) still stands in the
// buffer as written, it is replaced by a resolved-jump marker.
bool jumpToLabel(BDS* bds, RunContext& run, const char* name, const char* statement, bool patch);

// The target of a resolved jump written at `statement`; false when the marker is malformed or
// points outside the buffer.
bool decodeJump(const RunContext& run, const char* statement, uint32_t* target);

// Shows resolved-jump markers in a copy of a line as the words they replaced ("goto "/"gosub").
void showJumpWords(char* text);

} // namespace kex::frame
