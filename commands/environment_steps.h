// commands/environment_steps.h - builds the whole shell environment in its fixed order:
// code page, locale, Cadmus flag, build ID, registry keys, BIOS strings, variable files.
#pragma once

#include "command_line.h"
#include "locale_values.h"
#include "run_context.h"

namespace kex::commands {

void buildEnvironment(const RunContext& run, const CCommandsCommandLine& commandLine,
                      const LocaleValues& locale);

} // namespace kex::commands
