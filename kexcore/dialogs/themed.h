// kexcore/dialogs/themed.h - the themed common-controls library for the dialog engine; windows
// get themed controls inside frame::ThemedControlsScope (kexcore/frame/module.h). Private to
// kexcore/dialogs.
#pragma once

#include <windows.h>

#include "frame/module.h"

namespace kex::dialogs {

// Registers the common-control classes `classes` (ICC_... bits) of the themed common-controls
// library, loaded on first use; false when the system cannot provide them.
bool initCommonControls(DWORD classes);

using ThemedScope = frame::ThemedControlsScope;

} // namespace kex::dialogs
