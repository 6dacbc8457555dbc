// kexcore/builtins/binary_files.cpp - binary buffers and the world outside: reading and writing
// files (whole and in parts), compression with zlib, checksums and hashes, and transfer to and
// from the clipboard.
#include <windows.h>
#include <wincrypt.h>

#include <zlib.h>

#include <cstdio>
#include <string>

#include "binary_buffers.h"
#include "clipboard.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "hashing.h"
#include "text_util.h"

namespace kex::builtins::binary {

namespace {

constexpr uint16_t kErrOpen = 1077;        // FileOpen: Open failed
constexpr uint16_t kErrTooLarge = 1330;    // BinaryRead: File size larger than buffer size
constexpr uint16_t kErrRead = 1612;        // BinaryRead: Error reading file
constexpr uint16_t kErrWrite = 1613;       // BinaryWrite: Error writing file
constexpr uint16_t kErrCompress = 1592;    // BinaryComp: Error compressing data
constexpr uint16_t kErrUncompress = 1593;  // BinaryUncomp: Error uncompressing data
constexpr uint16_t kErrHash = 1557;        // BinaryChecksum: Hashing failed
constexpr uint16_t kErrRequest = 1809;     // Invalid request number

// ---- Files ----------------------------------------------------------------------------------

// A file handle closed on every way out.
class FileHandle {
public:
    explicit FileHandle(HANDLE h) : h_(h) {}
    ~FileHandle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE get() const { return h_; }
    bool ok() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

// Opens the file named by argument n (narrow or wide by its type) with the share mode of the
// instance's settings; system error boxes stay hidden meanwhile. 1077 when it fails.
HANDLE openFile(Call& call, int n, bool forWriting, DWORD disposition) {
    const DWORD access = forWriting ? GENERIC_WRITE : GENERIC_READ;
    const DWORD share = static_cast<DWORD>(forWriting ? call.bds->settings.writeShareMode
                                                      : call.bds->settings.readShareMode);
    const UINT previousMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HANDLE h;
    if (call.arg[n].flags & KEX_VF_WIDE)
        h = CreateFileW(reinterpret_cast<LPCWSTR>(call.wideText(n)), access, share, nullptr,
                        disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    else
        h = CreateFileA(call.text(n), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
    SetErrorMode(previousMode);
    if (h == INVALID_HANDLE_VALUE) call.fail(kErrOpen);
    return h;
}

bool seekTo(HANDLE h, int64_t offset, DWORD method) {
    LARGE_INTEGER at;
    at.QuadPart = offset;
    return SetFilePointerEx(h, at, nullptr, method) != 0;
}

// Reads `count` bytes into `to`; false when the system refuses or gives fewer than asked.
bool readAll(HANDLE h, uint8_t* to, uint32_t count, uint32_t* got) {
    *got = 0;
    while (*got < count) {
        DWORD n = 0;
        if (!ReadFile(h, to + *got, count - *got, &n, nullptr)) return false;
        if (n == 0) break;
        *got += n;
    }
    return true;
}

bool writeAll(HANDLE h, const uint8_t* from, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        DWORD n = 0;
        if (!WriteFile(h, from + done, count - done, &n, nullptr) || n == 0) return false;
        done += n;
    }
    return true;
}

// BinaryRead(handle, file): the whole file into the buffer from offset 0; its size becomes
// the EOD. A file larger than the buffer is 1330 and nothing is read.
bool binaryRead(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    FileHandle file(openFile(call, 2, false, OPEN_EXISTING));
    if (!file.ok()) return false;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.get(), &size)) return call.fail(kErrRead);
    if (size.QuadPart > b->size) return call.fail(kErrTooLarge);
    uint32_t got = 0;
    if (!readAll(file.get(), b->data(), static_cast<uint32_t>(size.QuadPart), &got))
        return call.fail(kErrRead);
    b->eod = got;
    return call.returnInt(static_cast<int32_t>(got));
}

// BinaryWrite(handle, file): bytes 0 to EOD - 1 into the file, created or truncated.
bool binaryWrite(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    FileHandle file(openFile(call, 2, true, CREATE_ALWAYS));
    if (!file.ok()) return false;
    if (!writeAll(file.get(), b->data(), b->eod)) return call.fail(kErrWrite);
    return call.returnInt(static_cast<int32_t>(b->eod));
}

// BinaryReadEx(handle, buffer offset, file, file offset, count): count bytes of the file from
// its offset (-1 count: to the end of the file) into the buffer at its offset. The EOD grows
// to the end of what was read; returns the bytes read (fewer at the end of the file).
bool binaryReadEx(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t at = call.integer(2), fileOffset = call.integer(4);
    int32_t count = call.integer(5);
    if (at < 0 || fileOffset < 0) return call.fail(kErrBadOffset);
    if (count < -1) return call.fail(kErrBadCount);
    if (static_cast<uint32_t>(at) > b->size) return call.fail(kErrOffsetPastSize);
    FileHandle file(openFile(call, 3, false, OPEN_EXISTING));
    if (!file.ok()) return false;
    if (count == -1) {
        LARGE_INTEGER size;
        if (!GetFileSizeEx(file.get(), &size)) return call.fail(kErrRead);
        const int64_t rest = size.QuadPart - fileOffset;
        count = static_cast<int32_t>(rest < 0 ? 0 : rest > INT32_MAX ? INT32_MAX : rest);
    }
    if (static_cast<uint64_t>(at) + static_cast<uint32_t>(count) > b->size)
        return call.fail(kErrCountPastSize);
    if (!seekTo(file.get(), fileOffset, FILE_BEGIN)) return call.fail(kErrRead);
    uint32_t got = 0;
    if (!readAll(file.get(), b->data() + at, static_cast<uint32_t>(count), &got))
        return call.fail(kErrRead);
    extendEod(b, static_cast<uint32_t>(at) + got);
    return call.returnInt(static_cast<int32_t>(got));
}

// BinaryWriteEx(handle, buffer offset, file, file offset, count): count bytes of the buffer's
// data into the file at its offset (-1: appended); the file is created when missing and is
// not truncated. Returns the count.
bool binaryWriteEx(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t at = call.integer(2), fileOffset = call.integer(4), count = call.integer(5);
    if (at < 0 || fileOffset < -1) return call.fail(kErrBadOffset);
    if (count < 0) return call.fail(kErrBadCount);
    if (count > 0 && !checkRange(call, b, at, count, true)) return false;
    FileHandle file(openFile(call, 3, true, OPEN_ALWAYS));
    if (!file.ok()) return false;
    if (!(fileOffset == -1 ? seekTo(file.get(), 0, FILE_END)
                           : seekTo(file.get(), fileOffset, FILE_BEGIN)))
        return call.fail(kErrWrite);
    if (!writeAll(file.get(), b->data() + at, static_cast<uint32_t>(count)))
        return call.fail(kErrWrite);
    return call.returnInt(count);
}

// ---- Compression ------------------------------------------------------------------------------

// BinaryComp(source, target, level): the source's data compressed (zlib format, level -1 to 9)
// into the target, whose size is the room; the compressed size becomes its EOD.
bool binaryComp(Call& call) {
    Buffer* source = bufferArg(call, 1);
    Buffer* target = source ? bufferArg(call, 2) : nullptr;
    if (!target) return false;
    if (source == target) return call.fail(kErrCompress);
    uLongf room = target->size;
    if (compress2(target->data(), &room, source->data(), source->eod, call.integer(3)) != Z_OK)
        return call.fail(kErrCompress);
    target->eod = static_cast<uint32_t>(room);
    return call.returnInt(static_cast<int32_t>(room));
}

// BinaryUncomp(source, target): the reverse; the uncompressed size becomes the target's EOD.
bool binaryUncomp(Call& call) {
    Buffer* source = bufferArg(call, 1);
    Buffer* target = source ? bufferArg(call, 2) : nullptr;
    if (!target) return false;
    if (source == target) return call.fail(kErrUncompress);
    uLongf room = target->size;
    if (uncompress(target->data(), &room, source->data(), source->eod) != Z_OK)
        return call.fail(kErrUncompress);
    target->eod = static_cast<uint32_t>(room);
    return call.returnInt(static_cast<int32_t>(room));
}

// ---- Checksums and hashes ---------------------------------------------------------------------

// Checksum requests.
enum Checksum { kMd5 = 0, kSha1 = 1, kSha256 = 2, kCrc32 = 3, kCrc16 = 4 };

// The digest of `bytes` by the system's cryptographic provider, as upper-case hex pairs.
bool cryptoHash(Call& call, ALG_ID algorithm, const uint8_t* bytes, uint32_t n) {
    hashing::Bytes digest;
    if (!hashing::digestOf(algorithm, bytes, n, &digest)) return call.fail(kErrHash);
    const std::string text = hashing::hexOf(digest);
    return call.returnText(text.c_str(), static_cast<int>(text.size()));
}

// CRC-16 with the polynomial 0x8005 in reflected form (0xA001), start value 0.
uint16_t crc16(const uint8_t* bytes, uint32_t n) {
    uint16_t crc = 0;
    for (uint32_t i = 0; i < n; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

// BinaryChecksum(handle, request) over the data (0 to EOD - 1): 0 MD5, 1 SHA-1, 2 SHA-256 (hex
// text), 3 CRC-32, 4 CRC-16 (numbers).
bool binaryChecksum(Call& call) {
    const Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const uint8_t* data = b->data();
    switch (call.integer(2)) {
    case kMd5: return cryptoHash(call, CALG_MD5, data, b->eod);
    case kSha1: return cryptoHash(call, CALG_SHA1, data, b->eod);
    case kSha256: return cryptoHash(call, CALG_SHA_256, data, b->eod);
    case kCrc32:
        return call.returnInt(static_cast<int32_t>(crc32(crc32(0L, Z_NULL, 0), data, b->eod)));
    case kCrc16: return call.returnInt(crc16(data, b->eod));
    default: return call.fail(kErrRequest);
    }
}

// ---- Clipboard --------------------------------------------------------------------------------

// BinaryClipGet(handle, format): the clipboard's data of that format into the buffer from
// offset 0 (its EOD becomes the data's size); 0 when the clipboard has no such data. Data
// larger than the buffer is 1544 and nothing is copied.
bool binaryClipGet(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    clip::ClipboardOpen open(call.bds);
    if (!open.ok()) return false;
    HANDLE data = GetClipboardData(static_cast<UINT>(call.integer(2)));
    const void* bytes = data ? GlobalLock(data) : nullptr;
    if (!bytes) return call.returnInt(0);
    const std::size_t size = GlobalSize(data);
    const bool fits = size <= b->size;
    if (fits) {
        std::memcpy(b->data(), bytes, size);
        b->eod = static_cast<uint32_t>(size);
    }
    GlobalUnlock(data);
    if (!fits) return call.fail(kErrCountPastSize);
    return call.returnInt(static_cast<int32_t>(size));
}

// BinaryClipPut(handle, format): replaces the clipboard's contents by the buffer's data in that
// format; returns 1.
bool binaryClipPut(Call& call) {
    Buffer* b = bufferArg(call, 1);
    if (!b) return false;
    const int32_t format = call.integer(2);
    if (format <= 0) return call.fail(kErrRequest);
    clip::ClipboardOpen open(call.bds);
    if (!open.ok()) return false;
    if (!clip::putBlock(static_cast<unsigned>(format), b->data(), b->eod))
        return call.fail(clip::kErrClipboard);
    return call.returnInt(1);
}

} // namespace

} // namespace kex::builtins::binary

namespace kex::builtins {

using namespace binary;

const Entry binaryFilesBuiltins[] = {
    {core::kwBinaryChecksum, binary::guardedCall<binaryChecksum>},
    {core::kwBinaryClipGet, binary::guardedCall<binaryClipGet>},
    {core::kwBinaryClipPut, binary::guardedCall<binaryClipPut>},
    {core::kwBinaryComp, binary::guardedCall<binaryComp>},
    {core::kwBinaryRead, binary::guardedCall<binaryRead>},
    {core::kwBinaryReadEx, binary::guardedCall<binaryReadEx>},
    {core::kwBinaryUncomp, binary::guardedCall<binaryUncomp>},
    {core::kwBinaryWrite, binary::guardedCall<binaryWrite>},
    {core::kwBinaryWriteEx, binary::guardedCall<binaryWriteEx>},
};
const std::size_t binaryFilesBuiltinCount =
    sizeof binaryFilesBuiltins / sizeof binaryFilesBuiltins[0];

} // namespace kex::builtins
