// commands/recovery_copy.h - turns the block being installed into a recovery block of the
// image: a new block description, a copy of the block's program (or, in Cadmus mode, of a
// prepared folder) in the block tree, and an entry in the block log.
#pragma once

#include "run_context.h"

namespace kex::commands {

// Runs before the shell starts; reads BLOCKNAME, APPRECOVERY, ARTICLE_CODE, DESCRIPTION
// and SECTION from the environment built for the shell.
void prepareRecoveryCopy(const RunContext& run);

} // namespace kex::commands
