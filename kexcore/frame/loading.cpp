// kexcore/frame/loading.cpp - turns a host buffer or a script file into the text that the
// statement loop reads: UTF-16 conversion, line ends, #include expansion with source-line
// markers; reads lines and rewrites run-time #include lines into Calls.
#include "frame/loading.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "core/os.h"
#include "core/tokenizer.h"
#include "frame/source_lines.h"

namespace kex::frame {

namespace {

constexpr uint32_t kMaxBlock = 0x7FFFFFF0u; // largest text block we allocate

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}
bool isQuote(char c) {
    return c == '"' || c == '\'' || c == '`';
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// True when [p, end) starts with `word` (lower case), compared case-insensitively.
bool startsWithWord(const char* p, const char* end, const char* word) {
    for (; *word; ++word, ++p)
        if (p >= end || lowerAscii(*p) != *word)
            return false;
    return true;
}

// A name is absolute when it has a drive and a root, or begins with two backslashes.
bool isAbsolutePath(const char* name) {
    if (name[0] == '\\' && name[1] == '\\')
        return true;
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
           name[1] == ':' && (name[2] == '\\' || name[2] == '/');
}

bool isBareName(const char* name) {
    return !std::strpbrk(name, "\\/:");
}

// The directory part of `path` with its trailing separator ("" when it has none).
void directoryOf(const char* path, char* out) {
    size_t n = strnlen(path, kPathSize);
    size_t cut = 0;
    for (size_t i = 0; i < n; ++i)
        if (path[i] == '\\' || path[i] == '/' || (i == 1 && path[i] == ':'))
            cut = i + 1;
    std::memcpy(out, path, cut);
    out[cut] = 0;
}

// dir + name into out (outSize bytes); false when it does not fit.
bool joinPath(const char* dir, const char* name, char* out, size_t outSize) {
    size_t a = std::strlen(dir), b = std::strlen(name);
    if (a + b + 1 > outSize)
        return false;
    std::memcpy(out, dir, a);
    std::memcpy(out + a, name, b + 1);
    return true;
}

bool fileExists(const char* path) {
    return os::isFile(path);
}

// A movable global-memory block kept locked while we work on it; freed unless released.
class Block {
  public:
    Block() = default;
    ~Block() { reset(); }
    Block(const Block&) = delete;
    Block& operator=(const Block&) = delete;

    // 0 on success, 1 when the block cannot be allocated, 2 when it cannot be locked.
    int allocate(uint32_t bytes) {
        reset();
        handle_ = os::globalAlloc(bytes ? bytes : 1, false);
        if (!handle_)
            return 1;
        data_ = static_cast<char*>(os::globalLock(handle_));
        if (!data_) {
            os::globalFree(handle_);
            handle_ = nullptr;
            return 2;
        }
        return 0;
    }
    // Takes over an unlocked block; false (and nothing owned) when it cannot be locked.
    bool adopt(Handle handle) {
        reset();
        handle_ = handle;
        data_ = static_cast<char*>(os::globalLock(handle_));
        if (!data_)
            reset();
        return data_ != nullptr;
    }
    // Unlocks the block and hands it to the caller.
    Handle release() {
        if (data_)
            os::globalUnlock(handle_);
        Handle handle = handle_;
        handle_ = nullptr;
        data_ = nullptr;
        return handle;
    }
    void reset() {
        if (handle_) {
            if (data_)
                os::globalUnlock(handle_);
            os::globalFree(handle_);
        }
        handle_ = nullptr;
        data_ = nullptr;
    }
    void swap(Block& other) {
        std::swap(handle_, other.handle_);
        std::swap(data_, other.data_);
    }
    char* data() const { return data_; }

  private:
    Handle handle_ = nullptr;
    char* data_ = nullptr;
};

LoadStatus fail(LoadFailure* failure, LoadStatus status, const char* name = nullptr,
                size_t nameLength = 0) {
    if (!failure)
        return status;
    failure->firstMessage = 0;
    failure->secondMessage = kMsgRunNotStarted;
    failure->name[0] = 0;
    switch (status) {
    case LoadStatus::Ok:
        failure->secondMessage = 0;
        break;
    case LoadStatus::NotFound:
        failure->secondMessage = kMsgFileNotFound;
        break;
    case LoadStatus::NoMemory:
        failure->firstMessage = kMsgNoFileMemory;
        break;
    case LoadStatus::LockFailed:
        failure->firstMessage = kMsgCannotLockFile;
        break;
    case LoadStatus::ReadFailed:
        failure->firstMessage = kMsgFileReadError;
        break;
    case LoadStatus::UnicodeFailed:
        failure->firstMessage = kMsgUnicodeFailed;
        break;
    case LoadStatus::IncludeMemory:
        failure->firstMessage = kMsgNoWorkBuffer;
        break;
    case LoadStatus::IncludeFailed:
        failure->secondMessage = kMsgIncludeFailed;
        break;
    case LoadStatus::TooDeep:
        failure->firstMessage = kMsgIncludeTooDeep;
        break;
    }
    if (name) {
        if (nameLength > kPathSize)
            nameLength = kPathSize;
        std::memcpy(failure->name, name, nameLength);
        failure->name[nameLength] = 0;
    }
    return status;
}

enum class FileRead { Ok, OpenFailed, NoMemory, LockFailed, ShortRead };

// Reads a whole file (opened for shared reading) into a new block of size + 1 bytes and
// terminates it.
FileRead readWholeFile(const char* path, Block* block, uint32_t* size) {
    void* file = os::openFileForRead(path);
    if (!file)
        return FileRead::OpenFailed;
    uint64_t fileSize = 0;
    FileRead result = FileRead::Ok;
    if (!os::fileSize(file, &fileSize)) {
        result = FileRead::ShortRead;
    } else if (fileSize >= kMaxBlock) {
        result = FileRead::NoMemory;
    } else {
        auto bytes = static_cast<uint32_t>(fileSize);
        int allocated = block->allocate(bytes + 1);
        if (allocated == 1) {
            result = FileRead::NoMemory;
        } else if (allocated == 2) {
            result = FileRead::LockFailed;
        } else {
            uint32_t got = 0;
            while (got < bytes) {
                uint32_t chunk = 0;
                if (!os::readFile(file, block->data() + got, bytes - got, &chunk) || !chunk)
                    break;
                got += chunk;
            }
            if (got < bytes)
                result = FileRead::ShortRead;
            block->data()[got] = 0;
            *size = bytes;
        }
    }
    os::closeFile(file);
    if (result != FileRead::Ok)
        block->reset();
    return result;
}

// The text length of a block just read: UTF-16 is converted (the result must fit in the file
// size), anything else runs to the first NUL.
LoadStatus textOfFile(char* text, uint32_t size, uint32_t* length) {
    if (isUnicodeText(text, size))
        return convertUnicode(text, size, size, length);
    *length = static_cast<uint32_t>(strnlen(text, size));
    if (isUtf8MarkedText(text, *length))
        return convertUtf8(text, *length, length);
    return LoadStatus::Ok;
}

// Directive lines get a marker after them, so that included text and function bodies can
// say where the following text comes from.
bool isMarkedDirective(const char* p, const char* end) {
    while (p < end && isBlank(*p))
        ++p;
    return startsWithWord(p, end, "#include") || startsWithWord(p, end, "#definefunction") ||
           startsWithWord(p, end, "#definesubroutine");
}

uint32_t lineEndOf(const char* text, uint32_t length, uint32_t pos) {
    const void* lf = std::memchr(text + pos, '\n', length - pos);
    return lf ? static_cast<uint32_t>(static_cast<const char*>(lf) - text) : length;
}

// Copies the text into a new block with a marker for line 1 first and a marker after every
// directive line giving the number of the line that follows it.
bool rebuildWithMarkers(const char* text, uint32_t length, const char* path, Block* out,
                        uint32_t* outLength) {
    auto pathLength = static_cast<uint32_t>(strnlen(path, kPathSize));
    uint64_t count = 0;
    for (uint32_t pos = 0; pos < length;) {
        Marker marker;
        if (decodeMarker(text, length, pos, &marker)) {
            pos += marker.size;
            continue;
        }
        uint32_t end = lineEndOf(text, length, pos);
        if (isMarkedDirective(text + pos, text + end))
            ++count;
        pos = end + 1;
    }
    uint64_t size = length + (count + 1) * (pathLength + kMarkerOverhead) + count + 1;
    if (size > kMaxBlock || out->allocate(static_cast<uint32_t>(size)) != 0)
        return false;

    char* w = out->data();
    w += encodeMarker(w, 1, kMarkerFlagSource, path, pathLength);
    uint32_t line = 1;
    for (uint32_t pos = 0; pos < length;) {
        Marker marker;
        if (decodeMarker(text, length, pos, &marker)) {
            std::memcpy(w, text + pos, marker.size);
            w += marker.size;
            pos += marker.size;
            continue;
        }
        uint32_t end = lineEndOf(text, length, pos);
        bool directive = isMarkedDirective(text + pos, text + end);
        std::memcpy(w, text + pos, end - pos);
        w += end - pos;
        if (end < length || directive)
            *w++ = '\n';
        pos = end + 1;
        ++line;
        if (directive)
            w += encodeMarker(w, line, kMarkerFlagSource, path, pathLength);
    }
    *w = 0;
    *outLength = static_cast<uint32_t>(w - out->data());
    return true;
}

// Reads the name of an #include directive from [p, end): after blanks, a name in double,
// single or back quotes, or the rest of the line without trailing blanks. False (with the
// name as far as it goes) when a quote is not closed or the name is too long.
bool parseIncludeName(const char* p, const char* end, const char** name, size_t* nameLength) {
    while (p < end && isBlank(*p))
        ++p;
    if (p < end && isQuote(*p)) {
        char quote = *p++;
        const char* close = static_cast<const char*>(std::memchr(p, quote, end - p));
        *name = p;
        if (!close) {
            while (end > p && isBlank(end[-1]))
                --end;
            *nameLength = end - p;
            return false;
        }
        *nameLength = close - p;
    } else {
        while (end > p && isBlank(end[-1]))
            --end;
        *name = p;
        *nameLength = end - p;
    }
    return *nameLength <= kMaxIncludeName;
}

// Finds and reads an include file: base directory + name first for a relative name, then the
// name unchanged, then a bare name on the search path. `opened` receives the path read.
LoadStatus readIncludeFile(const char* name, const char* baseDir, Block* block, uint32_t* size,
                           char* opened, LoadFailure* failure) {
    char candidates[3][os::kMaxPath + 1];
    int count = 0;
    if (isAbsolutePath(name)) {
        joinPath("", name, candidates[count++], os::kMaxPath + 1);
    } else {
        if (baseDir[0] && joinPath(baseDir, name, candidates[count], os::kMaxPath + 1))
            ++count;
        if (joinPath("", name, candidates[count], os::kMaxPath + 1))
            ++count;
        if (isBareName(name) &&
            os::searchPath(name, candidates[count], os::kMaxPath + 1) - 1u <
                os::kMaxPath)
            ++count;
    }
    for (int i = 0; i < count; ++i) {
        switch (readWholeFile(candidates[i], block, size)) {
        case FileRead::Ok:
            std::strcpy(opened, candidates[i]);
            return LoadStatus::Ok;
        case FileRead::OpenFailed:
            continue;
        case FileRead::NoMemory:
        case FileRead::LockFailed:
            return fail(failure, LoadStatus::IncludeMemory);
        case FileRead::ShortRead:
            return fail(failure, LoadStatus::IncludeFailed, name, std::strlen(name));
        }
    }
    return fail(failure, LoadStatus::IncludeFailed, name, std::strlen(name));
}

} // namespace

void releaseScript(PreparedScript* script) {
    if (script->owned && script->buffer)
        os::globalFree(script->buffer);
    script->buffer = nullptr;
    script->length = 0;
    script->owned = false;
}

bool isUnicodeText(const char* text, uint32_t length) {
    if (length < 2)
        return false;
    auto b0 = static_cast<uint8_t>(text[0]), b1 = static_cast<uint8_t>(text[1]);
    return (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
}

namespace {

// Writes `units` UTF-16 units as text of the ANSI code page over `text` (at most `capacity`
// bytes, then a NUL); characters the code page lacks become its default character.
LoadStatus wideToScriptText(const char16_t* wide, uint32_t units, char* text, uint32_t capacity,
                            uint32_t* newLength) {
    if (units == 0 || units > 0x7FFFFFFFu)
        return LoadStatus::UnicodeFailed;
    int needed =
        os::wideToMultiByte(os::kAnsiCodePage, wide, static_cast<int>(units), nullptr, 0);
    if (needed <= 0 || static_cast<uint32_t>(needed) > capacity)
        return LoadStatus::UnicodeFailed;
    Block scratch;
    if (scratch.allocate(static_cast<uint32_t>(needed)) != 0)
        return LoadStatus::UnicodeFailed;
    int made = os::wideToMultiByte(os::kAnsiCodePage, wide, static_cast<int>(units),
                                  scratch.data(), needed);
    if (made <= 0)
        return LoadStatus::UnicodeFailed;
    std::memcpy(text, scratch.data(), made);
    text[made] = 0;
    *newLength = static_cast<uint32_t>(made);
    return LoadStatus::Ok;
}

} // namespace

LoadStatus convertUnicode(char* text, uint32_t length, uint32_t capacity, uint32_t* newLength) {
    if (!isUnicodeText(text, length))
        return LoadStatus::UnicodeFailed;
    uint32_t units = (length - 2) / 2;
    auto* wide = reinterpret_cast<char16_t*>(text + 2);
    // Text saved with a big-endian mark is swapped into this machine's order first, so that
    // it converts to its real characters instead of to garbage.
    if (static_cast<uint8_t>(text[0]) == 0xFE) {
        for (uint32_t i = 0; i < units; ++i)
            std::swap(text[2 + 2 * i], text[3 + 2 * i]);
        text[0] = static_cast<char>(0xFF);
        text[1] = static_cast<char>(0xFE);
    }
    return wideToScriptText(wide, units, text, capacity, newLength);
}

bool isUtf8MarkedText(const char* text, uint32_t length) {
    return length >= 3 && static_cast<uint8_t>(text[0]) == 0xEF &&
           static_cast<uint8_t>(text[1]) == 0xBB && static_cast<uint8_t>(text[2]) == 0xBF;
}

LoadStatus convertUtf8(char* text, uint32_t length, uint32_t* newLength) {
    if (!isUtf8MarkedText(text, length))
        return LoadStatus::UnicodeFailed;
    if (length == 3) { // the mark alone: an empty script
        text[0] = 0;
        *newLength = 0;
        return LoadStatus::Ok;
    }
    const char* utf8 = text + 3;
    const int bytes = static_cast<int>(length - 3);
    const int units = os::multiByteToWide(os::kUtf8CodePage, utf8, bytes, nullptr, 0);
    if (units <= 0)
        return LoadStatus::UnicodeFailed;
    Block wide;
    if (wide.allocate(static_cast<uint32_t>(units) * sizeof(char16_t)) != 0)
        return LoadStatus::UnicodeFailed;
    auto* wideText = reinterpret_cast<char16_t*>(wide.data());
    if (os::multiByteToWide(os::kUtf8CodePage, utf8, bytes, wideText, units) != units)
        return LoadStatus::UnicodeFailed;
    // Every character takes no more bytes in the ANSI code page than in UTF-8 (one that the
    // code page lacks becomes a one-byte default), so the text fits where it was.
    return wideToScriptText(wideText, static_cast<uint32_t>(units), text, length,
                            newLength);
}

void normaliseLineEnds(char* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        if (text[i] != '\r')
            continue;
        text[i] = (i + 1 < length && text[i + 1] == '\n') ? ' ' : '\n';
    }
}

LoadStatus expandIncludes(char* text, uint32_t length, const char* path, const char* baseDir,
                          int depth, Handle* out, uint32_t* outLength, LoadFailure* failure) {
    if (depth >= kMaxIncludeDepth)
        return fail(failure, LoadStatus::TooDeep);
    normaliseLineEnds(text, length);
    Block current;
    uint32_t curLength = 0;
    if (!rebuildWithMarkers(text, length, path, &current, &curLength))
        return fail(failure, LoadStatus::IncludeMemory);

    for (uint32_t pos = 0; pos < curLength;) {
        const char* cur = current.data();
        uint32_t end = lineEndOf(cur, curLength, pos);
        uint32_t p = pos;
        while (p < end && isBlank(cur[p]))
            ++p;
        if (cur[pos] == ';' || end - p < 9 || !startsWithWord(cur + p, cur + end, "#include") ||
            !isBlank(cur[p + 8])) {
            pos = end + 1;
            continue;
        }
        const char* nameStart;
        size_t nameLength;
        if (!parseIncludeName(cur + p + 9, cur + end, &nameStart, &nameLength))
            return fail(failure, LoadStatus::IncludeFailed, nameStart, nameLength);
        char name[kMaxIncludeName + 1];
        std::memcpy(name, nameStart, nameLength);
        name[nameLength] = 0;

        Block file;
        uint32_t fileSize = 0;
        char opened[os::kMaxPath + 1];
        LoadStatus status = readIncludeFile(name, baseDir, &file, &fileSize, opened, failure);
        if (status != LoadStatus::Ok)
            return status;
        uint32_t fileLength = 0;
        if (textOfFile(file.data(), fileSize, &fileLength) != LoadStatus::Ok)
            return fail(failure, LoadStatus::IncludeFailed, name, nameLength);

        Handle expandedHandle = nullptr;
        uint32_t expandedLength = 0;
        status = expandIncludes(file.data(), fileLength, opened, baseDir, depth + 1,
                                &expandedHandle, &expandedLength, failure);
        if (status != LoadStatus::Ok)
            return status;
        file.reset();
        Block expanded;
        if (!expanded.adopt(expandedHandle)) {
            os::globalFree(expandedHandle);
            return fail(failure, LoadStatus::IncludeMemory);
        }

        // Before the #include line, the included text (ending with a line feed), after it.
        uint32_t insert = expandedLength;
        bool addFeed = insert == 0 || expanded.data()[insert - 1] != '\n';
        if (addFeed)
            ++insert;
        uint32_t after = end < curLength ? end + 1 : curLength;
        uint64_t size = uint64_t(pos) + insert + (curLength - after) + 1;
        Block joined;
        if (size > kMaxBlock || joined.allocate(static_cast<uint32_t>(size)) != 0)
            return fail(failure, LoadStatus::IncludeMemory);
        char* w = joined.data();
        std::memcpy(w, cur, pos);
        std::memcpy(w + pos, expanded.data(), expandedLength);
        if (addFeed)
            w[pos + expandedLength] = '\n';
        std::memcpy(w + pos + insert, cur + after, curLength - after);
        curLength = static_cast<uint32_t>(size - 1);
        w[curLength] = 0;
        current.swap(joined);
        pos += insert;
    }
    *outLength = curLength;
    *out = current.release();
    return LoadStatus::Ok;
}

LoadStatus prepareHostBuffer(BDS* bds, Handle script, PreparedScript* out, LoadFailure* failure) {
    *out = PreparedScript{nullptr, 0, false};
    char* text = script ? static_cast<char*>(os::globalLock(script)) : nullptr;
    if (!text)
        return fail(failure, LoadStatus::LockFailed);
    std::size_t blockSize = os::globalSize(script);
    uint32_t size = blockSize > kMaxBlock ? kMaxBlock : static_cast<uint32_t>(blockSize);

    // The text runs to its NUL (a wide NUL for UTF-16) but never past the block.
    bool unicode = isUnicodeText(text, size);
    uint32_t length;
    if (unicode) {
        uint32_t units = 0;
        const auto* wide = reinterpret_cast<const uint16_t*>(text);
        while (units < size / 2 && wide[units])
            ++units;
        length = units * 2;
    } else {
        length = static_cast<uint32_t>(strnlen(text, size));
    }
    // A block without a terminator gets a terminated copy of our own: nothing is ever
    // written past the host's block.
    Block copy;
    char* work = text;
    uint32_t writable = size;
    if (length + (unicode ? 2 : 1) > size) {
        if (copy.allocate(length + 2) != 0) {
            os::globalUnlock(script);
            return fail(failure, LoadStatus::NoMemory);
        }
        std::memcpy(copy.data(), text, length);
        copy.data()[length] = copy.data()[length + 1] = 0;
        work = copy.data();
        writable = length + 2;
    }
    if (unicode) {
        uint32_t capacity = length < writable - 1 ? length : writable - 1;
        if (convertUnicode(work, length, capacity, &length) != LoadStatus::Ok) {
            os::globalUnlock(script);
            return fail(failure, LoadStatus::UnicodeFailed);
        }
    } else if (isUtf8MarkedText(work, length)) {
        if (convertUtf8(work, length, &length) != LoadStatus::Ok) {
            os::globalUnlock(script);
            return fail(failure, LoadStatus::UnicodeFailed);
        }
    }
    normaliseLineEnds(work, length);

    LoadStatus status = LoadStatus::Ok;
    if (bds->preprocessFlags & kExpandIncludes) {
        char baseDir[kPathSize + 1];
        char path[kPathSize + 1];
        std::memcpy(path, bds->scriptPath, kPathSize);
        path[strnlen(path, kPathSize)] = 0;
        directoryOf(path, baseDir);
        Handle expanded = nullptr;
        uint32_t expandedLength = 0;
        status =
            expandIncludes(work, length, path, baseDir, 0, &expanded, &expandedLength, failure);
        if (status == LoadStatus::Ok)
            *out = PreparedScript{expanded, expandedLength, true};
    } else if (copy.data()) {
        *out = PreparedScript{copy.release(), length, true};
    } else {
        *out = PreparedScript{script, length, false};
    }
    os::globalUnlock(script);
    return status;
}

LoadStatus loadScriptFile(BDS* bds, const char* path, PreparedScript* out, LoadFailure* failure) {
    *out = PreparedScript{nullptr, 0, false};
    size_t pathLength = path ? strnlen(path, kPathSize + 1) : 0;
    if (pathLength == 0 || pathLength > kPathSize)
        return fail(failure, LoadStatus::NotFound, path ? path : "", pathLength);

    Block file;
    uint32_t size = 0;
    switch (readWholeFile(path, &file, &size)) {
    case FileRead::Ok:
        break;
    case FileRead::OpenFailed:
        return fail(failure, LoadStatus::NotFound, path, pathLength);
    case FileRead::NoMemory:
        return fail(failure, LoadStatus::NoMemory);
    case FileRead::LockFailed:
        return fail(failure, LoadStatus::LockFailed);
    case FileRead::ShortRead:
        return fail(failure, LoadStatus::ReadFailed);
    }
    uint32_t length = 0;
    if (textOfFile(file.data(), size, &length) != LoadStatus::Ok)
        return fail(failure, LoadStatus::UnicodeFailed);
    normaliseLineEnds(file.data(), length);

    if (!(bds->preprocessFlags & kExpandIncludes)) {
        *out = PreparedScript{file.release(), length, true};
        return LoadStatus::Ok;
    }
    char baseDir[kPathSize + 1];
    directoryOf(path, baseDir);
    Handle expanded = nullptr;
    uint32_t expandedLength = 0;
    LoadStatus status =
        expandIncludes(file.data(), length, path, baseDir, 0, &expanded, &expandedLength, failure);
    if (status == LoadStatus::Ok)
        *out = PreparedScript{expanded, expandedLength, true};
    return status;
}

bool readLine(const char* text, uint32_t length, uint32_t* readOffset, uint32_t* lineOffset,
              char* out, uint16_t* pending) {
    uint32_t p = *readOffset;
    *pending = 0;
    while (p < length && isBlank(text[p]))
        ++p;
    *lineOffset = p;
    uint32_t n = 0;
    bool endedByFeed = false;
    while (p < length) {
        char c = text[p];
        if (c == '\n') {
            ++p;
            endedByFeed = true;
            break;
        }
        if (c == 26 || c == 0)
            break;
        if (n < kMaxLineChars) {
            out[n++] = c;
            ++p;
            continue;
        }
        // The 2,049th character: only the space left by a CR LF may follow a full line.
        if (c == ' ' && p + 1 < length && text[p + 1] == '\n') {
            out[n++] = c;
            p += 2;
            endedByFeed = true;
            break;
        }
        *pending = kErrLineTooLong;
        while (p < length && text[p] != '\n' && text[p] != 26 && text[p] != 0)
            ++p;
        if (p < length && text[p] == '\n') {
            ++p;
            endedByFeed = true;
        }
        break;
    }
    out[n] = 0;
    *readOffset = p;
    return endedByFeed || n > 0;
}

bool readNextLine(BDS* bds, const char* text, uint32_t length, uint32_t* readOffset,
                  uint32_t* lineOffset) {
    return readLine(text, length, readOffset, lineOffset, bds->line, &bds->pendingLineError);
}

bool rewriteIncludeLine(BDS* bds) {
    char* line = bds->line;
    if (line[0] != '#') return false; // nearly every line: no need to measure it
    size_t n = strnlen(line, kLineSize - 1);
    if (n < 10 || !startsWithWord(line, line + n, "#include") || !isBlank(line[8]))
        return false;
    const char* s = line + 9;
    const char* e = line + n;
    while (s < e && isBlank(*s))
        ++s;
    while (e > s && isBlank(e[-1]))
        --e;
    if (s < e && isQuote(*s)) {
        char quote = *s++;
        if (e > s && e[-1] == quote)
            --e;
    }
    size_t nameLength = static_cast<size_t>(e - s);
    if (nameLength > kMaxIncludeName)
        nameLength = kMaxIncludeName;
    char name[kMaxIncludeName + 1];
    std::memcpy(name, s, nameLength);
    name[nameLength] = 0;

    char joined[2 * kPathSize + 2];
    const char* file = name;
    if (!isAbsolutePath(name)) {
        char script[kPathSize + 1];
        char dir[kPathSize + 1];
        std::memcpy(script, bds->scriptPath, kPathSize);
        script[strnlen(script, kPathSize)] = 0;
        directoryOf(script, dir);
        if (dir[0] && joinPath(dir, name, joined, sizeof joined) && fileExists(joined))
            file = joined;
    }
    std::snprintf(line, kLineSize, "Call(\"%s\", ``)", file);
    return true;
}

int prepareLine(BDS* bds) {
    int result = core::substitute(bds, bds->line);
    if (result == 0)
        return 0;
    if (bds->preprocessFlags & kIncludeAsCall)
        rewriteIncludeLine(bds);
    return result;
}

} // namespace kex::frame
