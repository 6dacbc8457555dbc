// kexcore/builtins/instance_resources.cpp - what the families hold for an instance and give back
// when it ends: buffers, libraries kept by DllLoad, open files, pipes, DDE conversations and
// registry keys, and the thread priority that Exclusive raised.
#include <windows.h>

#include "binary_buffers.h"
#include "dispatcher.h"
#include "dll_call.h"
#include "file_io.h"
#include "system_calls.h"

namespace kex::builtins {

void releaseInstanceResources(BDS* bds) {
    binary::releaseAll(bds);
    dll::releaseLoaded(bds);
    files::closeAllFiles(bds);
    pipes::releaseAll(bds);
    dde::releaseAll(bds);
    reg::releaseAll(bds);
    if (bds->settings.exclusive) {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
        bds->settings.exclusive = 0;
    }
}

} // namespace kex::builtins
