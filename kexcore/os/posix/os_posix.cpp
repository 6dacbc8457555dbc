// kexcore/os/posix/os_posix.cpp - the POSIX implementation of the core's operating-system layer,
// for the native sanitizer and fuzzing build of the language core (never part of kexcore.dll). Code
// pages are Windows-1252 and UTF-8; there are no boxes, settings files or automation.
#include "os/posix/os_posix.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pthread.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/os.h"

// A failed allocation is a null pointer, as the system's allocators give on Windows, not a
// sanitizer report: the interpreter answers it with a numbered error.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}

namespace kex::os {

// ---- address-space reservations ----------------------------------------------------------------

namespace {
std::mutex g_reservationLock;
std::map<const void*, std::size_t>& reservations() {
    static std::map<const void*, std::size_t> table;
    return table;
}
} // namespace

void* reserveRegion(std::size_t bytes) {
    void* base =
        mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return nullptr;
    std::lock_guard<std::mutex> lock(g_reservationLock);
    reservations()[base] = bytes;
    return base;
}

void releaseRegion(void* base) {
    std::lock_guard<std::mutex> lock(g_reservationLock);
    auto found = reservations().find(base);
    if (found == reservations().end())
        return;
    munmap(base, found->second);
    reservations().erase(found);
}

bool commitRegion(void* base, std::size_t bytes) {
    return mprotect(base, bytes, PROT_READ | PROT_WRITE) == 0;
}

std::size_t pageSize() {
    return static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

uint32_t lastSystemError() {
    return errno == ENOMEM ? kNotEnoughMemory : static_cast<uint32_t>(errno);
}

std::size_t reservationSize(const void* base) {
    std::lock_guard<std::mutex> lock(g_reservationLock);
    auto found = reservations().find(base);
    return found == reservations().end() ? 0 : found->second;
}

// ---- movable blocks ----------------------------------------------------------------------------
// A handle points at a header in front of the data; blocks never move here, so the locked
// address is fixed and the handle is found again from it.

namespace {
constexpr uint32_t kBlockMagic = 0x4B424C4Bu; // "KBLK"
struct alignas(16) BlockHeader {
    uint32_t magic;
    uint32_t locks;
    std::size_t bytes;
};

BlockHeader* headerOf(void* handle) {
    auto* header = static_cast<BlockHeader*>(handle);
    if (!header || header->magic != kBlockMagic) {
        std::fprintf(stderr, "os: not a global block handle: %p\n", handle);
        std::abort();
    }
    return header;
}
} // namespace

// Blocks of 1 GB or more are refused: a 32-bit Windows process seldom finds that much free
// address space in one piece, and a fuzzer's memory limit stays out of reach.
constexpr std::size_t kLargestBlock = (1u << 30) - 1;

void* globalAlloc(std::size_t bytes, bool zeroFill) {
    if (bytes > kLargestBlock)
        return nullptr;
    auto* header =
        static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + (bytes ? bytes : 1)));
    if (!header)
        return nullptr;
    header->magic = kBlockMagic;
    header->locks = 0;
    header->bytes = bytes;
    if (zeroFill)
        std::memset(header + 1, 0, bytes);
    return header;
}

void* globalLock(void* handle) {
    BlockHeader* header = headerOf(handle);
    ++header->locks;
    return header + 1;
}

bool globalUnlock(void* handle) {
    BlockHeader* header = headerOf(handle);
    if (header->locks > 0)
        --header->locks;
    return header->locks > 0;
}

void* globalHandle(const void* lockedAddress) {
    if (!lockedAddress)
        return nullptr;
    return const_cast<BlockHeader*>(static_cast<const BlockHeader*>(lockedAddress) - 1);
}

unsigned globalLockCount(void* handle) {
    return headerOf(handle)->locks;
}

void globalFree(void* handle) {
    if (!handle)
        return;
    BlockHeader* header = headerOf(handle);
    header->magic = 0;
    std::free(header);
}

std::size_t globalSize(void* handle) {
    return handle ? headerOf(handle)->bytes : 0;
}

void* fixedAlloc(std::size_t bytes) {
    return std::calloc(bytes ? bytes : 1, 1);
}

void fixedFree(void* block) {
    std::free(block);
}

// ---- thread-local slots ------------------------------------------------------------------------

uint32_t tlsAlloc() {
    pthread_key_t key;
    if (pthread_key_create(&key, nullptr) != 0)
        return kNoTlsSlot;
    return static_cast<uint32_t>(key);
}
void* tlsGet(uint32_t slot) {
    return pthread_getspecific(static_cast<pthread_key_t>(slot));
}
bool tlsSet(uint32_t slot, void* value) {
    return pthread_setspecific(static_cast<pthread_key_t>(slot), value) == 0;
}
void tlsFree(uint32_t slot) {
    if (slot != kNoTlsSlot)
        pthread_key_delete(static_cast<pthread_key_t>(slot));
}

// ---- code pages --------------------------------------------------------------------------------

namespace {
constexpr uint32_t kUtf8 = 65001;

// Windows-1252 at 0x80..0x9F; the rest of the page is Latin-1. Unassigned bytes map to
// themselves, as Windows does.
const char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                  0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                  0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                  0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t cp1252ToWide(uint8_t byte) {
    return byte >= 0x80 && byte < 0xA0 ? kCp1252High[byte - 0x80] : byte;
}

char wideToCp1252(char16_t unit) {
    if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
        return static_cast<char>(unit);
    for (int i = 0; i < 32; ++i)
        if (kCp1252High[i] == unit)
            return static_cast<char>(0x80 + i);
    return '?';
}

// Writes `unit` at dst[count] when there is room; counts it either way. False past capacity.
template <typename T> bool put(T* dst, int capacity, int& count, T unit) {
    if (capacity > 0) {
        if (count >= capacity)
            return false;
        dst[count] = unit;
    }
    ++count;
    return true;
}

int decodeUtf8(const uint8_t* s, int length, char16_t* dst, int capacity) {
    int count = 0;
    for (int i = 0; i < length;) {
        uint32_t c = s[i];
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        bool valid = extra >= 0;
        if (valid && extra > 0) {
            c &= 0x3F >> extra;
            for (int k = 1; k <= extra && valid; ++k) {
                if (i + k >= length || (s[i + k] & 0xC0) != 0x80)
                    valid = false;
                else
                    c = (c << 6) | (s[i + k] & 0x3F);
            }
        }
        if (!valid) {
            c = 0xFFFD;
            extra = 0;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            if (!put<char16_t>(dst, capacity, count, static_cast<char16_t>(0xD800 + (c >> 10))) ||
                !put<char16_t>(dst, capacity, count, static_cast<char16_t>(0xDC00 + (c & 0x3FF))))
                return 0;
        } else if (!put<char16_t>(dst, capacity, count, static_cast<char16_t>(c))) {
            return 0;
        }
    }
    return count;
}

int encodeUtf8(const char16_t* s, int length, char* dst, int capacity) {
    int count = 0;
    for (int i = 0; i < length; ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < length && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        char bytes[4];
        int n = 0;
        if (c < 0x80) {
            bytes[n++] = static_cast<char>(c);
        } else if (c < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (c >> 6));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            bytes[n++] = static_cast<char>(0xE0 | (c >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xF0 | (c >> 18));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (c & 0x3F));
        }
        for (int k = 0; k < n; ++k)
            if (!put<char>(dst, capacity, count, bytes[k]))
                return 0;
    }
    return count;
}

int wideLength(const char16_t* s) {
    int n = 0;
    while (s[n])
        ++n;
    return n;
}
} // namespace

int multiByteToWide(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                    int dstCapacity) {
    if (!src || srcLength < -1 || dstCapacity < 0)
        return 0;
    const int length = srcLength == -1 ? static_cast<int>(std::strlen(src)) + 1 : srcLength;
    if (codePage == kUtf8)
        return decodeUtf8(reinterpret_cast<const uint8_t*>(src), length, dst, dstCapacity);
    int count = 0;
    for (int i = 0; i < length; ++i)
        if (!put<char16_t>(dst, dstCapacity, count, cp1252ToWide(static_cast<uint8_t>(src[i]))))
            return 0;
    return count;
}

int wideToMultiByte(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                    int dstCapacity) {
    if (!src || srcLength < -1 || dstCapacity < 0)
        return 0;
    const int length = srcLength == -1 ? wideLength(src) + 1 : srcLength;
    if (codePage == kUtf8)
        return encodeUtf8(src, length, dst, dstCapacity);
    int count = 0;
    for (int i = 0; i < length; ++i)
        if (!put<char>(dst, dstCapacity, count, wideToCp1252(src[i])))
            return 0;
    return count;
}

uint32_t ansiCodePage() {
    return 1252;
}

uint32_t oemCodePage() {
    return 1252; // the one single-byte code page of the native build
}

bool isValidCodePage(uint32_t codePage) {
    return codePage == 1252 || codePage == kUtf8;
}

int multiByteToWideStrict(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                          int dstCapacity) {
    if (codePage == kUtf8) {
        // A decoded character needs as many bytes again when encoded: a replacement shows
        // as a length or byte difference.
        const int units = multiByteToWide(codePage, src, srcLength, nullptr, 0);
        if (units <= 0)
            return 0;
        std::u16string wide(static_cast<std::size_t>(units), u'\0');
        multiByteToWide(codePage, src, srcLength, &wide[0], units);
        const int length = srcLength == -1 ? static_cast<int>(std::strlen(src)) + 1 : srcLength;
        std::string back(static_cast<std::size_t>(length) + 4, '\0');
        const int bytes = wideToMultiByte(codePage, wide.data(), units, &back[0],
                                          static_cast<int>(back.size()));
        if (bytes != length || std::memcmp(back.data(), src, static_cast<std::size_t>(length)))
            return 0;
    }
    return multiByteToWide(codePage, src, srcLength, dst, dstCapacity);
}

int wideToMultiByteChecked(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                           int dstCapacity, bool* usedDefault) {
    if (usedDefault) {
        const int length = srcLength == -1 ? wideLength(src) + 1 : srcLength;
        *usedDefault = false;
        for (int i = 0; i < length; ++i)
            if (src[i] != u'?' && wideToCp1252(src[i]) == '?')
                *usedDefault = true;
    }
    return wideToMultiByte(codePage, src, srcLength, dst, dstCapacity);
}

bool codePageInfo(uint32_t codePage, int* maxCharSize, bool lead[256]) {
    *maxCharSize = codePage == kUtf8 ? 4 : 1;
    for (int b = 0; b < 256; ++b)
        lead[b] = false;
    return true;
}

// ---- comparison and classification -------------------------------------------------------------

namespace {
// Case pairs of Latin-1 and of the Windows-1252 letters beyond it.
char16_t upperOf(char16_t c) {
    if ((c >= u'a' && c <= u'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<char16_t>(c - 0x20);
    switch (c) {
    case 0xFF: return 0x178;
    case 0x153: return 0x152;
    case 0x161: return 0x160;
    case 0x17E: return 0x17D;
    default: return c;
    }
}

char16_t lowerOf(char16_t c) {
    if ((c >= u'A' && c <= u'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7))
        return static_cast<char16_t>(c + 0x20);
    switch (c) {
    case 0x178: return 0xFF;
    case 0x152: return 0x153;
    case 0x160: return 0x161;
    case 0x17D: return 0x17E;
    default: return c;
    }
}
} // namespace

// Type 1 bits (upper 1, lower 2, digit 4, space 8, punctuation 0x10, control 0x20, blank
// 0x40, hex digit 0x80, alpha 0x100, defined 0x200) of Latin-1 and the letters above it; type 2
// says left-to-right (1) for letters and digits and other neutrals (11) for the rest; type 3
// marks letters alphabetic (0x8000). Enough for the native build, which knows no other script.
namespace {
uint16_t typeOne(char16_t c) {
    if (c < 0x20 || (c >= 0x7F && c < 0xA0))
        return static_cast<uint16_t>(0x220 | (c == 9 ? 0x48 : (c >= 10 && c <= 13) ? 0x8 : 0));
    if (c == u' ' || c == 0xA0)
        return 0x248;
    if (c >= u'0' && c <= u'9')
        return 0x284;
    if (upperOf(c) != c || c == 0xDF || c == 0xAA || c == 0xBA)
        return static_cast<uint16_t>(0x302 | (c >= u'a' && c <= u'f' ? 0x80 : 0));
    if (lowerOf(c) != c)
        return static_cast<uint16_t>(0x301 | (c >= u'A' && c <= u'F' ? 0x80 : 0));
    if (c < 0x100 || (c >= 0x2000 && c < 0x2070) || c == 0x20AC || c == 0x2122)
        return 0x210;
    return 0x200;
}

char16_t unitChar(char c) {
    return cp1252ToWide(static_cast<uint8_t>(c));
}
char16_t unitChar(char16_t c) {
    return c;
}
} // namespace

void upperCaseWide(char16_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        text[i] = upperOf(text[i]);
}

void lowerCaseWide(char16_t* text, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i)
        text[i] = lowerOf(text[i]);
}

bool characterTypes(int kind, const char16_t* text, int count, uint16_t* types) {
    if (kind < 1 || kind > 3 || count < 0)
        return false;
    for (int i = 0; i < count; ++i) {
        const uint16_t one = typeOne(text[i]);
        const bool letterOrDigit = one & 0x104;
        types[i] = kind == 1 ? one
                   : kind == 2 ? (letterOrDigit ? 1 : 11)
                               : (one & 0x100 ? 0x8000 : 0);
    }
    return true;
}

int compareLocaleIgnoreCase(const char* a, const char* b) {
    while (*a && toLowerChar(*a) == toLowerChar(*b))
        ++a, ++b;
    const auto x = static_cast<uint8_t>(toLowerChar(*a)), y = static_cast<uint8_t>(toLowerChar(*b));
    return x < y ? -1 : x > y ? 1 : 0;
}

int compareLocaleIgnoreCaseW(const char16_t* a, const char16_t* b) {
    while (*a && lowerOf(*a) == lowerOf(*b))
        ++a, ++b;
    const char16_t x = lowerOf(*a), y = lowerOf(*b);
    return x < y ? -1 : x > y ? 1 : 0;
}

// The locale's order as far as the native build follows it: letters compare without their
// case first; between texts equal but for case, the first difference puts the lower-case
// letter first ("apple" before "Apple").
namespace {
template <typename Unit> int localeOrder(const Unit* a, const Unit* b) {
    int tie = 0;
    for (;; ++a, ++b) {
        const char16_t x = unitChar(*a), y = unitChar(*b);
        const char16_t lx = lowerOf(x), ly = lowerOf(y);
        if (lx != ly)
            return lx < ly ? -1 : 1;
        if (!tie && x != y)
            tie = x == lx ? -1 : 1;
        if (!x)
            return tie;
    }
}
} // namespace

int compareLocale(const char* a, const char* b) {
    return localeOrder(a, b);
}

int compareLocaleW(const char16_t* a, const char16_t* b) {
    return localeOrder(a, b);
}

char toLowerChar(char c) {
    const uint8_t u = static_cast<uint8_t>(c);
    if ((u >= 'A' && u <= 'Z') || (u >= 0xC0 && u <= 0xDE && u != 0xD7))
        return static_cast<char>(u + 0x20);
    if (u == 0x8A || u == 0x8C || u == 0x8E)
        return static_cast<char>(u + 0x10);
    if (u == 0x9F)
        return static_cast<char>(0xFF);
    return c;
}

bool isDbcsLeadByte(uint8_t) {
    return false;
}

void leadBytesOf(uint32_t, bool lead[256]) {
    for (int b = 0; b < 256; ++b)
        lead[b] = false;
}

bool isCharAlpha(uint8_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
           (c >= 0xC0 && c != 0xD7 && c != 0xF7) || c == 0x8A || c == 0x8C || c == 0x8E ||
           c == 0x9A || c == 0x9C || c == 0x9E || c == 0x9F || c == 0x83 || c == 0xAA ||
           c == 0xB5 || c == 0xBA;
}

// ---- what the native build has no use for ------------------------------------------------------

void messageBox(const char* text, const char* caption) {
    std::fprintf(stderr, "%s: %s\n", caption, text);
}

uint32_t tickCount() {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000u + now.tv_nsec / 1000000);
}

void beep(uint32_t) {}
void setCursor(void*) {}

// ---- files and paths ---------------------------------------------------------------------------
// Script paths are written with backslashes: they are read as slashes here.

namespace {
std::string nativePath(const char* path) {
    std::string native(path);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    return native;
}

// Copies `text` into out as the Windows path functions do: its length when it fits, else the
// size needed (with the NUL).
uint32_t pathResult(const std::string& text, char* out, uint32_t size) {
    if (text.size() + 1 > size)
        return static_cast<uint32_t>(text.size() + 1);
    std::memcpy(out, text.c_str(), text.size() + 1);
    return static_cast<uint32_t>(text.size());
}

std::string workingFolder() {
    char folder[4096];
    return getcwd(folder, sizeof folder) ? std::string(folder) : std::string();
}
} // namespace

void* openFileForRead(const char* path) {
    const int fd = open(nativePath(path).c_str(), O_RDONLY);
    if (fd < 0)
        return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
}

namespace {
int descriptorOf(void* file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file) - 1);
}
} // namespace

bool fileSize(void* file, uint64_t* size) {
    struct stat info;
    if (fstat(descriptorOf(file), &info) != 0)
        return false;
    *size = static_cast<uint64_t>(info.st_size);
    return true;
}

bool readFile(void* file, void* buffer, uint32_t bytes, uint32_t* got) {
    const ssize_t n = read(descriptorOf(file), buffer, bytes);
    *got = n > 0 ? static_cast<uint32_t>(n) : 0;
    return n >= 0;
}

void closeFile(void* file) {
    close(descriptorOf(file));
}

bool isFile(const char* path) {
    struct stat info;
    return stat(nativePath(path).c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

// Only the current folder is searched: the native build has no system folders.
uint32_t searchPath(const char* name, char* out, uint32_t size) {
    if (!isFile(name))
        return 0;
    return fullPathName(name, out, size);
}

uint32_t fullPathName(const char* name, char* out, uint32_t size) {
    // The name keeps its own separators: error reports show it as it was written.
    if (!*name)
        return 0;
    return pathResult(nativePath(name)[0] == '/' ? std::string(name)
                                                  : workingFolder() + "/" + name,
                      out, size);
}

uint32_t currentDirectory(char* out, uint32_t size) {
    const std::string folder = workingFolder();
    return folder.empty() ? 0 : pathResult(folder, out, size);
}

bool equalIgnoringCase(const char* a, const char* b, int length) {
    for (int i = 0; i < length; ++i)
        if (toLowerChar(a[i]) != toLowerChar(b[i]))
            return false;
    return true;
}

bool isNtFamily() {
    return true;
}

int settingsInt(const char*, const char*, int fallback) {
    return fallback;
}

void settingsText(const char*, const char*, const char* fallback, char* out, uint32_t size) {
    if (!out || size == 0)
        return;
    std::snprintf(out, size, "%s", fallback ? fallback : "");
}

void settingsWrite(const char*, const char*, const char*) {}

// Nothing native ever puts an automation object into a variant: clearing only empties it.
void variantClear(void* variant) {
    std::memset(variant, 0, 2);
}
bool variantCopy(void* dst, const void*) {
    std::memset(dst, 0, 2);
    return false;
}
bool safeArrayInfo(const void*, int32_t, int32_t*) {
    return false;
}

bool playSoundAlias(const char*) {
    return false;
}
bool compactPath(void*, char*, unsigned) {
    return false;
}
bool shellOpen(void*, const char*) {
    return false;
}
bool createFolderPath(const char*) {
    return false;
}
const char* missingLateEntry() {
    return nullptr;
}

} // namespace kex::os
