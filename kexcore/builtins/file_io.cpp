// kexcore/builtins/file_io.cpp - FileOpen, FileRead, FileWrite and FileClose: the 128-slot table
// of open files, line reading of ANSI and UTF-16 files with the "*EOF*" sequence, line writing
// with the terminator setting, and the retries while another program holds a file.
#include <windows.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_io.h"
#include "file_util.h"
#include "frame/pump.h"

namespace kex::builtins::files {

namespace {

constexpr uint16_t kErrOpenFailed = 1077;
constexpr uint16_t kErrLineTooLong = 1591;
constexpr uint16_t kErrBadMode = 3076;
constexpr uint16_t kErrTooMany = 3078;
constexpr uint16_t kErrCloseInvalid = 3079, kErrCloseNotOpen = 3080;
constexpr uint16_t kErrReadInvalid = 3081, kErrReadNotOpen = 3082;
constexpr uint16_t kErrWriteInvalid = 3084, kErrWriteNotOpen = 3085;
constexpr uint16_t kErrNotForReading = 3087;
constexpr uint16_t kErrPastEnd = 3088;
constexpr uint16_t kErrNotForWriting = 3089;
constexpr uint16_t kErrWriteFailed = 3467;

constexpr int kUnbufferedLineLimit = 1280;
constexpr char16_t kCtrlZ = 26;

// Mode word bits.
enum : uint32_t { kReading = 1, kEndReached = 2, kWriting = 4, kEofReturned = 8, kWritten = 16 };
enum Encoding : int { kAnsi = 0, kUtf16Le = 1, kUtf16Be = 2 };

// One open file. BDS::files[slot] points at it while the slot is in use.
struct OpenFile {
    HANDLE handle = INVALID_HANDLE_VALUE;
    uint32_t mode = 0;
    Encoding encoding = kAnsi;
    bool wideResult = false;
    // Read buffer: raw bytes of the file, `filled` of them valid, `position` the next to use.
    std::unique_ptr<uint8_t[]> buffer;
    uint32_t capacity = 0; // 0 = unbuffered (one unit per read)
    bool wholeFile = false; // the buffer was sized to hold the whole file
    uint32_t filled = 0, position = 0;
};

OpenFile* slotOf(BDS* bds, int slot) { return static_cast<OpenFile*>(bds->files[slot]); }

// The slot of a script handle: -1 when no slot holds it.
int findSlot(BDS* bds, int32_t handle) {
    for (int i = 0; i < kFileSlots; ++i) {
        const OpenFile* f = slotOf(bds, i);
        if (f && reinterpret_cast<intptr_t>(f->handle) == handle) return i;
    }
    return -1;
}

// The open file of argument 1, or nullptr with `invalid` (a value that is no handle) or
// `notOpen` (no slot holds it).
OpenFile* fileArg(Call& call, uint16_t invalid, uint16_t notOpen, int* slot = nullptr) {
    const int32_t handle = call.integer(1);
    if (handle == 0 || handle == -1) {
        call.fail(invalid);
        return nullptr;
    }
    const int at = findSlot(call.bds, handle);
    if (at < 0) {
        call.fail(notOpen);
        return nullptr;
    }
    if (slot) *slot = at;
    return slotOf(call.bds, at);
}

// ---- Opening ----------------------------------------------------------------------------------

bool isSharingFailure(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// Opens with the retry policy for files that another program holds: -1 retries without end,
// one second apart; 0 and other negative values once; 1 to 19 seconds 20 retries spread over
// the time; 20 and more that many retries one second apart.
HANDLE openWithRetries(BDS* bds, const Path& name, DWORD access, DWORD share, DWORD disposition,
                       int32_t timeout) {
    int64_t retries;
    uint32_t interval;
    if (timeout == -1) {
        retries = -1;
        interval = 1000;
    } else if (timeout <= 0) {
        retries = 0;
        interval = 0;
    } else if (timeout < 20) {
        retries = 20;
        interval = static_cast<uint32_t>(timeout) * 1000 / 20;
    } else {
        retries = timeout;
        interval = 1000;
    }
    QuietErrors quiet;
    for (int64_t attempt = 0;; ++attempt) {
        HANDLE h = CreateFileW(w(name), access, share, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) return h;
        const DWORD error = GetLastError();
        if (!isSharingFailure(error) || (retries >= 0 && attempt >= retries) || bds->terminate) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
        frame::timedWait(bds, interval);
        if (bds->terminate) {
            SetLastError(error);
            return INVALID_HANDLE_VALUE;
        }
    }
}

// The encoding that a file's first two bytes announce, and whether they are a byte-order mark.
Encoding encodingOf(const uint8_t* first, DWORD n) {
    if (n >= 2 && first[0] == 0xFF && first[1] == 0xFE) return kUtf16Le;
    if (n >= 2 && first[0] == 0xFE && first[1] == 0xFF) return kUtf16Be;
    return kAnsi;
}

// The encoding of an existing file read through a separate read-only open; ANSI when the file
// is missing or empty.
Encoding encodingOfFile(const Path& name) {
    QuietErrors quiet;
    OwnedHandle h(CreateFileW(w(name), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h.ok()) return kAnsi;
    uint8_t first[2];
    DWORD n = 0;
    if (!ReadFile(h.get(), first, 2, &n, nullptr)) return kAnsi;
    return encodingOf(first, n);
}

bool writeBytes(HANDLE h, const void* data, DWORD n) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    while (n) {
        DWORD done = 0;
        if (!WriteFile(h, bytes, n, &done, nullptr) || done == 0) return false;
        bytes += done;
        n -= done;
    }
    return true;
}

// Sets up reading: the byte-order mark decides the encoding, the read-buffer setting the
// buffer (a whole-file buffer for -2).
bool prepareReading(Call& call, OpenFile* f) {
    uint8_t first[2];
    DWORD n = 0;
    if (!ReadFile(f->handle, first, 2, &n, nullptr)) n = 0;
    f->encoding = encodingOf(first, n);
    if (f->encoding == kAnsi) SetFilePointer(f->handle, 0, nullptr, FILE_BEGIN);
    int64_t size = call.bds->settings.readBufferSize;
    if (size == -2) {
        LARGE_INTEGER fileSize{};
        GetFileSizeEx(f->handle, &fileSize);
        size = fileSize.QuadPart > 0 ? fileSize.QuadPart : 1;
        if (size > 0x10000000) size = 0x10000000; // larger files are read in 256 MB blocks
        f->wholeFile = true;
    }
    if (size < 0) size = 0;
    if (size > 0) {
        if (f->encoding != kAnsi) size = size * 2 + 2;
        f->buffer.reset(new (std::nothrow) uint8_t[static_cast<std::size_t>(size)]);
        if (!f->buffer) return call.fail(kErrNoMemory);
        f->capacity = static_cast<uint32_t>(size);
    }
    return true;
}

// FileOpen(name, mode [, flag [, timeout]]).
bool fileOpen(Call& call) {
    BDS* bds = call.bds;
    int slot = -1;
    for (int i = 0; i < kFileSlots && slot < 0; ++i)
        if (!bds->files[i]) slot = i;
    if (slot < 0) return call.fail(kErrTooMany);
    const Path name = pathArg(call, 1);
    Path modeText = pathArg(call, 2);
    for (char16_t& c : modeText)
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    const bool flag = call.given(3) && call.integer(3) != 0;
    const int32_t timeout = text::intOr(call, 4, 0);
    enum { Read, Write, Append } mode;
    if (modeText == u"READ")
        mode = Read;
    else if (modeText == u"WRITE")
        mode = Write;
    else if (modeText == u"APPEND")
        mode = Append;
    else
        return call.fail(kErrBadMode);
    if (!checkLength(call, name)) return false;

    auto f = std::make_unique<OpenFile>();
    Encoding appendEncoding = kAnsi;
    if (mode == Append) appendEncoding = encodingOfFile(name);
    const DWORD readShare = static_cast<DWORD>(bds->settings.readShareMode);
    const DWORD writeShare = static_cast<DWORD>(bds->settings.writeShareMode);
    switch (mode) {
    case Read:
        f->handle = openWithRetries(bds, name, GENERIC_READ, readShare, OPEN_EXISTING, timeout);
        break;
    case Write:
        f->handle = openWithRetries(bds, name, GENERIC_WRITE, writeShare, CREATE_ALWAYS, timeout);
        break;
    case Append:
        f->handle = openWithRetries(bds, name, GENERIC_WRITE, writeShare, OPEN_ALWAYS, timeout);
        break;
    }
    if (f->handle == INVALID_HANDLE_VALUE) return failSystem(call, kErrOpenFailed, "CreateFile");
    OwnedHandle guard(f->handle); // closes the file when anything below fails
    if (mode == Read) {
        f->mode = kReading;
        f->wideResult = flag;
        if (!prepareReading(call, f.get())) return false;
    } else {
        f->mode = kWriting;
        LARGE_INTEGER zero{}, end{};
        if (mode == Append) SetFilePointerEx(f->handle, zero, &end, FILE_END);
        if (mode == Append && end.QuadPart > 0) {
            f->encoding = appendEncoding;
        } else if (flag) {
            // A new UTF-16 file starts with its byte-order mark.
            static const uint8_t kBom[2] = {0xFF, 0xFE};
            if (!writeBytes(f->handle, kBom, 2)) return failSystem(call, kErrWriteFailed, "WriteFile");
            f->encoding = kUtf16Le;
        }
    }
    const int32_t handle = static_cast<int32_t>(reinterpret_cast<intptr_t>(f->handle));
    if (!call.returnInt(handle)) return false;
    bds->files[slot] = f.release();
    guard.release(); // the table owns the handle now
    return true;
}

// ---- Reading ----------------------------------------------------------------------------------

// Reads the next code unit (a byte, or a UTF-16 unit in the file's byte order); false at the
// end of the file or when it cannot be read.
bool nextUnit(OpenFile* f, char16_t* unit) {
    const uint32_t width = f->encoding == kAnsi ? 1 : 2;
    uint8_t bytes[2];
    if (f->capacity == 0) {
        DWORD got = 0;
        if (!ReadFile(f->handle, bytes, width, &got, nullptr) || got < width) return false;
    } else {
        if (f->filled - f->position < width) {
            // Keep a lone byte of a split unit and refill behind it.
            const uint32_t keep = f->filled - f->position;
            if (keep) std::memmove(f->buffer.get(), f->buffer.get() + f->position, keep);
            DWORD got = 0;
            if (!ReadFile(f->handle, f->buffer.get() + keep, f->capacity - keep, &got, nullptr))
                got = 0;
            f->filled = keep + got;
            f->position = 0;
            if (f->filled < width) return false;
        }
        std::memcpy(bytes, f->buffer.get() + f->position, width);
        f->position += width;
    }
    if (width == 1)
        *unit = bytes[0];
    else if (f->encoding == kUtf16Le)
        *unit = static_cast<char16_t>(bytes[0] | (bytes[1] << 8));
    else
        *unit = static_cast<char16_t>((bytes[0] << 8) | bytes[1]);
    return true;
}

bool returnLine(Call& call, const OpenFile* f, const std::u16string& line) {
    if (f->encoding == kAnsi && !f->wideResult) {
        std::string narrow(line.begin(), line.end()); // units are the file's bytes
        return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
    }
    if (f->wideResult) {
        if (f->encoding == kAnsi) {
            std::string narrow(line.begin(), line.end());
            const std::u16string wide = text::widen(call.bds, {narrow.data(), static_cast<int>(narrow.size())});
            return call.returnWide(wide.c_str(), static_cast<int>(wide.size()));
        }
        return call.returnWide(line.c_str(), static_cast<int>(line.size()));
    }
    const std::string narrow = text::narrow(call.bds, {line.data(), static_cast<int>(line.size())});
    return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
}

bool returnEof(Call& call, OpenFile* f) {
    f->mode |= kEndReached | kEofReturned;
    return call.returnText("*EOF*");
}

// FileRead(handle): the next line without its terminator, "*EOF*" at the end, then 3088.
bool fileRead(Call& call) {
    OpenFile* f = fileArg(call, kErrReadInvalid, kErrReadNotOpen);
    if (!f) return false;
    if (!(f->mode & kReading)) return call.fail(kErrNotForReading);
    if (f->mode & kEofReturned) return call.fail(kErrPastEnd);
    if (f->mode & kEndReached) return returnEof(call, f);
    // The longest line: 1,280 characters unbuffered, below the buffer's size with a buffer of
    // a given size; a whole-file buffer takes any line the file holds.
    const std::size_t limit = f->capacity == 0 ? kUnbufferedLineLimit
                              : f->wholeFile   ? SIZE_MAX
                              : f->encoding == kAnsi ? f->capacity
                                                     : (f->capacity - 2) / 2;
    std::u16string line;
    bool any = false;
    char16_t c;
    while (nextUnit(f, &c)) {
        if (c == kCtrlZ) break; // the end of the data, whatever follows
        any = true;
        if (c == u'\n') return returnLine(call, f, line);
        if (c == u'\r' || c == 0) continue;
        if (line.size() + 1 >= limit) return call.fail(kErrLineTooLong);
        line += c;
    }
    f->mode |= kEndReached;
    if (!any) return returnEof(call, f);
    return returnLine(call, f, line);
}

// ---- Writing ----------------------------------------------------------------------------------

// FileWrite(handle, text): the text in the file's encoding, then the line terminator.
bool fileWrite(Call& call) {
    OpenFile* f = fileArg(call, kErrWriteInvalid, kErrWriteNotOpen);
    if (!f) return false;
    if (!(f->mode & kWriting)) return call.fail(kErrNotForWriting);
    static const char16_t* const kTerminators[] = {u"", u"\r\n", u"\n", u"\r", u"\t"};
    const int32_t setting = call.bds->settings.lineTerminator;
    const char16_t* terminator = kTerminators[(setting >= 0 && setting <= 4) ? setting : 1];
    bool ok;
    if (f->encoding == kAnsi) {
        std::string bytes;
        if (call.arg[2].flags & KEX_VF_WIDE) {
            const char16_t* wide = call.wideText(2);
            bytes = text::narrow(call.bds, {wide, static_cast<int>(std::char_traits<char16_t>::length(wide))});
        } else {
            bytes = call.text(2);
        }
        for (const char16_t* t = terminator; *t; ++t) bytes += static_cast<char>(*t);
        ok = writeBytes(f->handle, bytes.data(), static_cast<DWORD>(bytes.size()));
    } else {
        std::u16string units;
        if (call.arg[2].flags & KEX_VF_WIDE) {
            units = call.wideText(2);
        } else {
            const char* narrow = call.text(2);
            units = text::widen(call.bds, {narrow, static_cast<int>(std::strlen(narrow))});
        }
        units += terminator;
        std::string bytes;
        bytes.reserve(units.size() * 2);
        for (char16_t unit : units) {
            const char low = static_cast<char>(unit & 0xFF), high = static_cast<char>(unit >> 8);
            if (f->encoding == kUtf16Le) {
                bytes += low;
                bytes += high;
            } else {
                bytes += high;
                bytes += low;
            }
        }
        ok = writeBytes(f->handle, bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    if (!ok) return failSystem(call, kErrWriteFailed, "WriteFile");
    f->mode |= kWritten;
    return call.returnInt(1);
}

// ---- Closing ----------------------------------------------------------------------------------

void closeSlot(BDS* bds, int slot) {
    OpenFile* f = slotOf(bds, slot);
    if (!f) return;
    CloseHandle(f->handle);
    delete f;
    bds->files[slot] = nullptr;
}

// FileClose(handle).
bool fileClose(Call& call) {
    int slot = -1;
    if (!fileArg(call, kErrCloseInvalid, kErrCloseNotOpen, &slot)) return false;
    closeSlot(call.bds, slot);
    return call.returnInt(1);
}

} // namespace

void closeAllFiles(BDS* bds) {
    for (int i = 0; i < kFileSlots; ++i) closeSlot(bds, i);
}

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileIoBuiltins[] = {
    {core::kwFileClose, guarded<fileClose>},
    {core::kwFileOpen, guarded<fileOpen>},
    {core::kwFileRead, guarded<fileRead>},
    {core::kwFileWrite, guarded<fileWrite>},
};
const std::size_t fileIoBuiltinCount = sizeof fileIoBuiltins / sizeof fileIoBuiltins[0];

} // namespace kex::builtins
