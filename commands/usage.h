// commands/usage.h - the usage text printed for /?.
#pragma once

#include "locale_values.h"

namespace kex::commands {

void printUsage(const LocaleValues& locale);

} // namespace kex::commands
