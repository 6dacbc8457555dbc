// kexcore/builtins/clipboard.h - opening the clipboard for the clipboard and buffer families:
// a few tries a short wait apart, since another program may hold it for a moment. Private to
// kexcore/builtins.
#pragma once

#include "core/instance.h"

namespace kex::builtins::clip {

constexpr uint16_t kErrClipboard = 1559; // Clipboard: Unable to open the clipboard

// Holds the clipboard open for its scope; false from ok() (with 1559 set) when it could not
// be opened within about a second.
class ClipboardOpen {
public:
    explicit ClipboardOpen(BDS* bds);
    ~ClipboardOpen();
    ClipboardOpen(const ClipboardOpen&) = delete;
    ClipboardOpen& operator=(const ClipboardOpen&) = delete;
    bool ok() const { return open_; }

private:
    bool open_ = false;
};

// Replaces the clipboard's contents with one block of `format`; the clipboard must be open.
// False when the block could not be made or handed over.
bool putBlock(unsigned format, const void* data, std::size_t bytes);

} // namespace kex::builtins::clip
