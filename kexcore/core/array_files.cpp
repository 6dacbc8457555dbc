// kexcore/core/array_files.cpp - arrays to and from text files: one element per line, and
// delimited (CSV) files with quoted fields, one row per line.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arrays.h"
#include "number_text.h"
#include "os.h"
#include "string_heap.h"

namespace kex::core {

namespace {

constexpr uint16_t kErrNoMemory = 1588;   // Unable to allocate or lock memory
constexpr uint16_t kErrNotText = 3056;    // Variable could not be converted to string
constexpr std::size_t kChunk = 64 * 1024;

// A growable byte buffer for one line.
struct LineBuffer {
    char* data = nullptr;
    std::size_t length = 0;
    std::size_t capacity = 0;

    ~LineBuffer() { std::free(data); }
    bool push(char c) {
        if (length + 1 >= capacity) {
            std::size_t grown = capacity ? capacity * 2 : 256;
            if (grown < capacity) return false;
            char* bigger = static_cast<char*>(std::realloc(data, grown));
            if (!bigger) return false;
            data = bigger;
            capacity = grown;
        }
        data[length++] = c;
        data[length] = 0;
        return true;
    }
    void clear() {
        length = 0;
        if (data) data[0] = 0;
    }
    const char* text() const { return data ? data : ""; }
};

enum class NulMode { Replace, Drop, Fail };

// Reads a file in chunks and hands out its lines: a line ends at LF, every CR is dropped, a
// NUL byte is replaced, dropped or refused; a last line without LF counts when not empty.
// With `csvRecords` a line is a CSV record instead: inside double quotes LF and CR are text
// of the field, so that a field that holds a line break reads back as it was written.
class LineReader {
public:
    LineReader(std::FILE* file, NulMode mode, char nulReplacement, bool csvRecords = false)
        : file_(file), mode_(mode), replacement_(nulReplacement), csvRecords_(csvRecords) {}

    // True with a line in `line`; false at the end of the file or on an error (then error()
    // is the error number).
    bool next(LineBuffer& line) {
        line.clear();
        bool any = false;
        bool quoted = false; // inside a quoted CSV field (a doubled quote toggles twice)
        for (;;) {
            if (pos_ == len_) {
                if (atEnd_) break;
                len_ = std::fread(chunk_, 1, kChunk, file_);
                pos_ = 0;
                if (len_ < kChunk) {
                    atEnd_ = true;
                    if (std::ferror(file_)) {
                        error_ = kErrFileRead;
                        return false;
                    }
                }
                if (len_ == 0) break;
            }
            const char c = chunk_[pos_++];
            if (csvRecords_ && c == '"') quoted = !quoted;
            if (c == '\n' && !quoted) return true;
            if (c == '\r' && !quoted) continue;
            char stored = c;
            if (c == 0) {
                if (mode_ == NulMode::Fail) {
                    error_ = kErrFileHasNul;
                    return false;
                }
                if (mode_ == NulMode::Drop) continue;
                stored = replacement_;
            }
            if (!line.push(stored)) {
                error_ = kErrNoMemory;
                return false;
            }
            any = true;
        }
        return any;
    }
    uint16_t error() const { return error_; }
    bool rewind() {
        pos_ = len_ = 0;
        atEnd_ = false;
        return std::fseek(file_, 0, SEEK_SET) == 0;
    }

private:
    std::FILE* file_;
    NulMode mode_;
    char replacement_;
    bool csvRecords_;
    char chunk_[kChunk];
    std::size_t pos_ = 0;
    std::size_t len_ = 0;
    bool atEnd_ = false;
    uint16_t error_ = 0;
};

// A file opened to be read by lines: the reader is freed and the file closed on every path.
class LineFile {
public:
    LineFile() = default;
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;
    ~LineFile() {
        delete reader_;
        if (file_) std::fclose(file_);
    }
    // Opens `fileName` with a reader in `mode`; false after setting the error (1800 when the
    // file cannot be opened, 1588 without memory for the reader).
    bool open(BDS* bds, const char* fileName, NulMode mode, char nulReplacement,
              bool csvRecords = false) {
        file_ = fileName ? std::fopen(fileName, "rb") : nullptr;
        if (!file_) {
            setError(bds, kErrFileOpen);
            return false;
        }
        reader_ = new (std::nothrow) LineReader(file_, mode, nulReplacement, csvRecords);
        if (!reader_) {
            setError(bds, kErrNoMemory);
            return false;
        }
        return true;
    }
    LineReader* reader() const { return reader_; }

private:
    std::FILE* file_ = nullptr;
    LineReader* reader_ = nullptr;
};

int32_t clampSize(int64_t n) { return n > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(n); }

// ---- CSV fields -------------------------------------------------------------------------

bool isBlank(char c, char delimiter) { return c == ' ' || (c == '\t' && delimiter != '\t'); }

// Splits one line into fields. Calls `field(index, text, length)` for each field unless it
// is null; returns the field count (0 for an empty line) or -1 for a malformed line. A quote
// opens a quoted field only after nothing but blanks; inside it the delimiter is text and a
// doubled quote stands for one; after the closing quote only blanks may follow. Blanks
// around unquoted fields are removed unless `keepBlanks`; quoted text is kept as it is.
template <typename Field>
int32_t splitCsv(const char* s, std::size_t n, char delim, bool keepBlanks, LineBuffer* scratch,
                 Field field) {
    if (n == 0) return 0;
    int32_t count = 0;
    std::size_t i = 0;
    for (;;) {
        const std::size_t start = i;
        while (i < n && isBlank(s[i], delim)) ++i;
        if (i < n && s[i] == '"') {
            if (scratch) scratch->clear();
            ++i;
            bool closed = false;
            while (i < n) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"') {
                        if (scratch && !scratch->push('"')) return -2;
                        i += 2;
                        continue;
                    }
                    closed = true;
                    ++i;
                    break;
                }
                if (scratch && !scratch->push(s[i])) return -2;
                ++i;
            }
            if (!closed) return -1;
            while (i < n && isBlank(s[i], delim)) ++i;
            if (i < n && s[i] != delim) return -1;
            if (scratch && !field(count, scratch->text(), scratch->length)) return -2;
        } else {
            std::size_t end = i;
            while (end < n && s[end] != delim) {
                if (s[end] == '"') return -1;
                ++end;
            }
            std::size_t from = keepBlanks ? start : i;
            std::size_t to = end;
            if (!keepBlanks)
                while (to > from && isBlank(s[to - 1], delim)) --to;
            if (scratch && !field(count, s + from, to - from)) return -2;
            i = end;
        }
        ++count;
        if (i >= n) break;
        ++i; // the delimiter
        if (i == n) {
            // A delimiter at the very end makes a last, empty field.
            if (scratch && !field(count, "", 0)) return -2;
            ++count;
            break;
        }
    }
    return count;
}

bool validCsvDelimiter(const char* delimiter) {
    return delimiter && delimiter[0] && !delimiter[1] && delimiter[0] != ' ' &&
           delimiter[0] != '"' && delimiter[0] != '\n' && delimiter[0] != '\r';
}

// ---- Writing ----------------------------------------------------------------------------

struct Writer {
    std::FILE* file;
    uint32_t written = 0;
    bool ok = true;

    void put(const char* text, std::size_t n) {
        if (!ok || n == 0) return;
        if (std::fwrite(text, 1, n, file) != n) ok = false;
        written += static_cast<uint32_t>(n);
    }
    void terminator(int32_t setting) {
        switch (setting) {
        case kTermNone: break;
        case kTermLf: put("\n", 1); break;
        case kTermCr: put("\r", 1); break;
        case kTermTab: put("\t", 1); break;
        default: put("\r\n", 2); break;
        }
    }
    // Closes the file: the bytes written become the result; a failed write or close fails
    // with 1802.
    bool finish(BDS* bds, Value* result) {
        if (std::fclose(file) != 0) ok = false;
        if (!ok) {
            setError(bds, kErrFileWrite);
            return false;
        }
        result->ival = static_cast<int32_t>(written);
        return true;
    }
};

// The single-byte text of an assigned element: its own string, or a converted copy that
// `*owned` receives (the caller frees it). 3056 when it cannot be converted.
const char* elementText(BDS* bds, const ArrayElement* e, uint32_t* owned) {
    *owned = 0;
    if ((e->flags & KEX_VF_STRING) && e->str) return heapText(bds, e->str);
    // A view of the element: no strings of its own, the variant only borrowed.
    Value view{};
    std::memcpy(&view, e, sizeof(ArrayElement));
    view.flags = (view.flags & ~KEX_VF_STRING) | kVariantView;
    view.str = 0;
    view.varIndex = KEX_NO_VARIABLE;
    view.frame = KEX_NO_VARIABLE;
    if (!toText(bds, &view) || !view.str) {
        if (view.str) heapFree(bds, view.str);
        if (!failed(bds)) setError(bds, kErrNotText);
        return nullptr;
    }
    *owned = view.str;
    return heapText(bds, view.str);
}

} // namespace

// ---- ArrayFileGet -----------------------------------------------------------------------

bool arrayFileGet(BDS* bds, Value* result, const char* fileName, const char* nullChar,
                  int32_t extraElements) {
    valueInitInt(result, 0);
    if (nullChar && nullChar[0] && nullChar[1]) {
        setError(bds, kErrNullChar);
        return false;
    }
    if (extraElements < 0) extraElements = 0;
    const bool hasNull = nullChar && nullChar[0];
    LineFile file;
    if (!file.open(bds, fileName, hasNull ? NulMode::Replace : NulMode::Drop,
                   hasNull ? nullChar[0] : 0))
        return false;
    LineReader* reader = file.reader();

    LineBuffer line;
    int64_t lines = 0;
    while (reader->next(line)) ++lines;
    if (reader->error()) {
        setError(bds, reader->error());
        return false;
    }
    Value made{};
    if (createMyArray(bds, &made, clampSize(lines + extraElements), 0, 0, 0, 0, 0, 1) < 0)
        return false;
    if (lines > 0) {
        if (!reader->rewind()) {
            arrayRelease(bds, &made);
            setError(bds, kErrFileRead);
            return false;
        }
        ArrayElement* e = arrayElements(arrayOf(&made));
        // The file may have changed since it was counted: never store past the counted rows.
        for (int64_t i = 0; i < lines && reader->next(line); ++i) {
            uint32_t text = heapNewString(bds, line.text(), static_cast<int>(line.length));
            if (!text) {
                arrayRelease(bds, &made);
                return false;
            }
            e[i].flags = KEX_VF_STRING;
            e[i].str = text;
        }
        if (reader->error()) {
            arrayRelease(bds, &made);
            setError(bds, reader->error());
            return false;
        }
    }
    *result = made;
    return true;
}

// ---- ArrayFileGetCsv --------------------------------------------------------------------

bool arrayFileGetCsv(BDS* bds, Value* result, const char* fileName, int32_t flags,
                     const char* delimiter, int32_t extraRows, int32_t extraColumns) {
    valueInitInt(result, 0);
    if (!validCsvDelimiter(delimiter)) {
        setError(bds, kErrCsvDelimiter);
        return false;
    }
    const char delim = delimiter[0];
    const bool keepBlanks = (flags & 1) != 0;
    if (extraRows < 0) extraRows = 0;
    if (extraColumns < 0) extraColumns = 0;
    LineFile file;
    if (!file.open(bds, fileName, NulMode::Fail, 0, true)) return false;
    LineReader* reader = file.reader();

    auto none = [](int32_t, const char*, std::size_t) { return true; };
    LineBuffer line;
    int64_t lines = 0;
    int32_t widest = 0;
    while (reader->next(line)) {
        const int32_t fields = splitCsv(line.text(), line.length, delim, keepBlanks, nullptr, none);
        if (fields < 0) {
            setError(bds, kErrCsvLine);
            return false;
        }
        if (fields > widest) widest = fields;
        ++lines;
    }
    if (reader->error()) {
        setError(bds, reader->error());
        return false;
    }

    const int32_t rows = clampSize(lines + extraRows);
    const int32_t columns = clampSize(static_cast<int64_t>(widest) + extraColumns);
    Value made{};
    // No rows at all: an empty array (a column count after a zero row count is no shape).
    if (createMyArray(bds, &made, rows, rows ? columns : 0, 0, 0, 0, 0, 2) < 0) return false;
    if (lines > 0 && widest > 0) {
        if (!reader->rewind()) {
            arrayRelease(bds, &made);
            setError(bds, kErrFileRead);
            return false;
        }
        ArrayElement* e = arrayElements(arrayOf(&made));
        LineBuffer scratch;
        uint16_t error = 0;
        for (int64_t row = 0; row < lines && !error && reader->next(line); ++row) {
            ArrayElement* cells = e + row * columns;
            auto store = [&](int32_t j, const char* text, std::size_t n) {
                if (j >= widest) return true; // the file grew since it was counted
                uint32_t copy = heapNewString(bds, text, static_cast<int>(n));
                if (!copy) return false;
                arrayElementClear(bds, cells + j);
                cells[j].flags = KEX_VF_STRING;
                cells[j].str = copy;
                return true;
            };
            const int32_t fields =
                splitCsv(line.text(), line.length, delim, keepBlanks, &scratch, store);
            if (fields == -1) {
                error = kErrCsvLine;
                break;
            }
            if (fields < 0) {
                error = failed(bds) ? bds->err.code : kErrNoMemory;
                break;
            }
            for (int32_t j = fields; j < widest; ++j) {
                if (!store(j, "", 0)) {
                    error = 3096;
                    break;
                }
            }
        }
        if (!error) error = reader->error();
        if (error) {
            arrayRelease(bds, &made);
            setError(bds, error);
            return false;
        }
    }
    *result = made;
    return true;
}

namespace {

// Opens `fileName` to write the elements of `a`, an array of at most `maxDims` dimensions
// (an empty one writes nothing); nullptr after setting the error.
std::FILE* openForElements(BDS* bds, ArrayHeader* a, int maxDims, const char* fileName) {
    if (a->dimCount > maxDims) {
        setError(bds, kErrFileDims);
        return nullptr;
    }
    if (a->dimCount > 0 && !arrayHasElements(bds, a)) return nullptr;
    std::FILE* file = fileName ? std::fopen(fileName, "wb") : nullptr;
    if (!file) setError(bds, kErrFileOpen);
    return file;
}

} // namespace

// ---- ArrayFilePut -----------------------------------------------------------------------

bool arrayFilePut(BDS* bds, Value* result, const char* fileName, const Value* arr,
                  int32_t writeUnassigned, int32_t lineTerminator) {
    valueInitInt(result, 0);
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a) return false;
    std::FILE* file = openForElements(bds, a, 1, fileName);
    if (!file) return false;
    Writer out{file};
    const ArrayElement* e = arrayElements(a);
    const uint32_t count = a->dimCount ? a->count : 0;
    for (uint32_t i = 0; i < count && out.ok; ++i) {
        if (e[i].flags == 0) {
            if (writeUnassigned) out.terminator(lineTerminator);
            continue;
        }
        uint32_t owned = 0;
        const char* text = elementText(bds, e + i, &owned);
        if (!text) {
            std::fclose(file);
            return false;
        }
        out.put(text, std::strlen(text));
        if (owned) heapFree(bds, owned);
        out.terminator(lineTerminator);
    }
    return out.finish(bds, result);
}

// ---- ArrayFilePutCsv --------------------------------------------------------------------

bool arrayFilePutCsv(BDS* bds, Value* result, const char* fileName, const Value* arr,
                     const char* delimiter, int32_t writeUnassigned, int32_t flags,
                     int32_t lineTerminator) {
    valueInitInt(result, 0);
    const char* delimText = (delimiter && delimiter[0]) ? delimiter : ",";
    if (!validCsvDelimiter(delimText)) {
        setError(bds, kErrCsvDelimiter);
        return false;
    }
    const char delim = delimText[0];
    ArrayHeader* a = arrayChecked(bds, arr);
    if (!a) return false;
    std::FILE* file = openForElements(bds, a, 2, fileName);
    if (!file) return false;
    Writer out{file};
    const ArrayElement* e = arrayElements(a);
    const uint32_t rows = a->dimCount ? static_cast<uint32_t>(a->dims[0]) : 0;
    const uint32_t columns = a->dimCount == 2 ? static_cast<uint32_t>(a->dims[1]) : 1;
    for (uint32_t r = 0; r < rows && out.ok; ++r) {
        const ArrayElement* cells = e + static_cast<std::size_t>(r) * columns;
        bool any = false;
        for (uint32_t j = 0; j < columns; ++j) any = any || cells[j].flags != 0;
        if (!any && !writeUnassigned) continue;
        for (uint32_t j = 0; j < columns && out.ok; ++j) {
            if (j) out.put(&delim, 1);
            if (cells[j].flags == 0) continue;
            uint32_t owned = 0;
            const char* text = elementText(bds, cells + j, &owned);
            if (!text) {
                std::fclose(file);
                return false;
            }
            const std::size_t n = std::strlen(text);
            // Quote what would not read back as it is: the delimiter, quotes, line breaks,
            // and blanks at either end (reading removes those from unquoted fields).
            bool quote = (flags & 1) != 0;
            for (std::size_t k = 0; k < n && !quote; ++k)
                quote = text[k] == delim || text[k] == '"' || text[k] == '\r' || text[k] == '\n';
            if (n && (isBlank(text[0], 0) || isBlank(text[n - 1], 0))) quote = true;
            if (!quote) {
                out.put(text, n);
            } else {
                out.put("\"", 1);
                const char* run = text;
                for (const char* p = text; *p; ++p) {
                    if (*p != '"') continue;
                    out.put(run, static_cast<std::size_t>(p - run + 1));
                    out.put("\"", 1);
                    run = p + 1;
                }
                out.put(run, std::strlen(run));
                out.put("\"", 1);
            }
            if (owned) heapFree(bds, owned);
        }
        out.terminator(lineTerminator);
    }
    return out.finish(bds, result);
}

} // namespace kex::core
