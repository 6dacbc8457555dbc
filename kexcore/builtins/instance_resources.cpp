// kexcore/builtins/instance_resources.cpp - what the families hold for an instance and give back
// when it ends: buffers, libraries kept by DllLoad, open files, pipes and DDE conversations.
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
}

} // namespace kex::builtins
