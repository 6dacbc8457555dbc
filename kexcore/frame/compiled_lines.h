// kexcore/frame/compiled_lines.h - compiled forms of the commonest statement shapes (an
// integer assignment, the To clause and the Next of a For loop, Return of an integer): a
// remembered line of such a shape runs from its form without being read, tokenized or
// evaluated again.
#pragma once

#include <cstdint>

#include "core/instance.h"
#include "frame/run.h"

namespace kex::frame {

// After a remembered line ran through the statement executor without an error: gives the line
// its compiled form when its tokens make one of the shapes (tried once per remembered line).
void compileLine(BDS* bds);

enum class CompiledRun : uint8_t {
    NotRun,  // nothing remembered here: the general path reads and runs the line
    Entered, // the general path runs the remembered line, already in BDS::line and active
    Ran,     // the line ran: go on with the next
    Left,    // a Return left the running buffer
};
// Looks for a remembered line at BDS::nextOffset. One with a compiled form runs from it,
// leaving the read offset, the line offset, the variables, the frames and the run's result
// as the statement executor would. One without a form, or whose values need the general path
// (a variable no longer in its slot, a value that is not an integer...), is entered for the
// general path without being read again: BDS::line, the line and read offsets are set.
CompiledRun runCompiledLine(BDS* bds, RunContext& run);

} // namespace kex::frame
