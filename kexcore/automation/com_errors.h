// kexcore/automation/com_errors.h - turns automation failure codes into script errors: the
// message number, the failure details written to the settings file, and the server's own
// exception text added to the error's extended information. Private to kexcore/automation.
#pragma once

#include <windows.h>

#include "core/instance.h"

namespace kex::automation {

// The message number of failure code `hr` (1298 when the code has no message of its own).
uint16_t messageForFailure(HRESULT hr);

// Records failure `hr` of operation `operation` in the settings file (section "COM
// Sub-system") and makes its message the pending script error. Always returns false.
bool reportFailure(BDS* bds, HRESULT hr, const char* operation);

// Adds the server's exception (source, description; either may be null) to the extended error
// information and to the settings file (section "COM Exception").
void reportException(BDS* bds, const wchar_t* source, const wchar_t* description);

// Adds the argument at `position` (from 1) of a failed call to the extended information: the
// name of the script variable passed there, or the position when `variable` is null.
void reportParameter(BDS* bds, const char* variable, int position);

} // namespace kex::automation
