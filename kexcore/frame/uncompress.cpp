// kexcore/frame/uncompress.cpp - UncompressBuffer: in-place zlib decompression of a host's
// buffer through a scratch block, leaving the buffer untouched on every failure.
#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "frame/services.h"

namespace kex::frame {

long uncompressBuffer(unsigned char* buffer, long compressedLength, long capacity) {
    // Negative lengths are as meaningless as zero ones.
    if (!buffer || buffer[0] == 0 || compressedLength <= 0 || capacity <= 0) return -1;
    auto* scratch = static_cast<unsigned char*>(std::malloc(static_cast<std::size_t>(capacity)));
    if (!scratch) return -1;
    uLongf produced = static_cast<uLongf>(capacity);
    const int rc = uncompress(scratch, &produced, buffer, static_cast<uLong>(compressedLength));
    long result = -1;
    if (rc == Z_OK) {
        std::memcpy(buffer, scratch, produced);
        buffer[produced] = 0;
        result = static_cast<long>(produced);
    }
    std::free(scratch);
    return result;
}

} // namespace kex::frame
