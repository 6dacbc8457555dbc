// kexcore/builtins/file_warn.h - the dialog that asks before a copy or move replaces a file.
// Private to kexcore/builtins.
#pragma once

#include <string>

#include "core/instance.h"

namespace kex::builtins::files {

// The answers of the replace dialog.
enum class ReplaceAnswer { Overwrite, OverwriteAll, Skip, Newer, NewerAll, Older, OlderAll, Cancel };

// Shows "FILEWARN" for replacing `target` by `source` (full paths) and returns the button the
// user pressed; Cancel when the dialog cannot be shown.
ReplaceAnswer askReplace(BDS* bds, const std::u16string& target, const std::u16string& source);

} // namespace kex::builtins::files
