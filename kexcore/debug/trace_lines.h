// kexcore/debug/trace_lines.h - the statement lines of the trace, shared by the statement hook
// and the trace writer. Private to kexcore/debug.
#pragma once

#include "core/instance.h"
#include "frame/run.h"

namespace kex::debug {

// The line of the statement about to run (with "In UDF" first when the function changed).
void traceStatementLine(BDS* bds, const frame::RunContext& run, const char* statement);
// The outcome of the statement that ran: its kind's word and value.
void traceOutcome(BDS* bds, const char* outcome);

} // namespace kex::debug
