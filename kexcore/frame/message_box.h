// kexcore/frame/message_box.h - the interpreter's own message boxes: each is appended to the
// message log when one is named, and none is shown in background mode (IntControl 38).
#pragma once

#include "os/win_types.h"

#include "core/instance.h"

namespace kex::frame {

// Shows a message box as MessageBoxA does, after logging it. In background mode nothing is
// shown and the answer is the box's first button (IDOK for OK and OK/Cancel boxes).
int interpreterMessageBox(BDS* bds, HWND owner, const char* text, const char* caption, UINT style);

} // namespace kex::frame
