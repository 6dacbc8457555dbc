// kexcore/frame/traceback.h - the traceback dialog "STACKINFO" (procedure StackInfoProc): the
// rows of the structure stack of the current error in a list, one frame a line.
#pragma once

#include "os/win_types.h"

#include <string>
#include <vector>

#include "core/instance.h"

namespace kex::frame {

// The lines the list shows: the header, an empty line, one row per frame from the outermost
// and the <error> row.
std::vector<std::string> tracebackLines(BDS* bds);

// Shows the traceback of the current error, owned by `owner`; plays "SystemAsterisk" when
// sounds are on. Returns once the dialog is closed.
void showTraceback(BDS* bds, HWND owner);

// The dialog procedure (exported as StackInfoProc). The WM_INITDIALOG parameter is the
// instance (null: an empty list).
INT_PTR CALLBACK stackInfoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace kex::frame
