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
    NotRun, // the general path runs the line
    Ran,    // the line ran: go on with the next
    Left,   // a Return left the running buffer
};
// Runs the line that starts at BDS::nextOffset from its compiled form, leaving the read
// offset, the line offset, the variables, the frames and the run's result as the statement
// executor would; NotRun, having changed nothing, when the line has no form or its values
// need the general path (a variable no longer in its slot, a value that is not an integer...).
CompiledRun runCompiledLine(BDS* bds, RunContext& run);

} // namespace kex::frame
