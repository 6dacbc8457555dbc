// kexcore/core/os.h - the thin operating-system layer under the language core. The core
// reaches memory regions, code pages, locale comparison, message boxes and the message pump
// only through these helpers (implemented in kexcore/os/os_win32.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

namespace kex {
struct BDS;
}

namespace kex::os {

// Reserved address-space regions whose pages are committed on demand (the string heap).
bool commitRegion(void* base, std::size_t bytes); // commits [base, base+bytes)
std::size_t pageSize();
uint32_t lastSystemError();
// Size of the address-space reservation that starts at `base` (committed and reserved pages
// together); 0 when `base` does not start a reservation (a block inside a heap, say).
std::size_t reservationSize(const void* base);
constexpr uint32_t kNotEnoughMemory = 8;

// Movable global-memory blocks (arrays, buffers that cross the export boundary).
void* globalAlloc(std::size_t bytes, bool zeroFill); // returns a handle
void* globalLock(void* handle);
bool globalUnlock(void* handle); // false when the lock count reached 0
void* globalHandle(const void* lockedAddress);
unsigned globalLockCount(void* handle);
void globalFree(void* handle);
std::size_t globalSize(void* handle); // bytes of the block, 0 for a bad handle
// Zero-filled blocks at a fixed address (the block is its own handle), freed with fixedFree.
void* fixedAlloc(std::size_t bytes);
void fixedFree(void* block);

// Thread-local pointer slots: tlsAlloc gives kNoTlsSlot when none is left; a new slot reads
// nullptr on every thread.
constexpr uint32_t kNoTlsSlot = 0xFFFFFFFFu;
uint32_t tlsAlloc();
void* tlsGet(uint32_t slot);
bool tlsSet(uint32_t slot, void* value);
void tlsFree(uint32_t slot);

// Code-page conversion; lengths in characters, -1 = NUL-terminated source.
// Returns the number of units written (including the NUL when the source length was -1),
// or the size needed when dstCapacity is 0; 0 on failure.
int multiByteToWide(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                    int dstCapacity);
int wideToMultiByte(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                    int dstCapacity);
constexpr uint32_t kAnsiCodePage = 0; // CP_ACP
constexpr uint32_t kOemCodePage = 1;  // CP_OEMCP
constexpr uint32_t kThreadAnsiCodePage = 3; // CP_THREAD_ACP
constexpr uint32_t kUtf8CodePage = 65001;
// The numbers of the system's ANSI and OEM code pages.
uint32_t ansiCodePage();
uint32_t oemCodePage();
// True when the system can convert text of code page `codePage`.
bool isValidCodePage(uint32_t codePage);
// multiByteToWide that fails (0) on a byte sequence that is no character of the code page.
int multiByteToWideStrict(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                          int dstCapacity);
// wideToMultiByte that tells, through *usedDefault (not for UTF-8: pass nullptr), whether a
// character was missing from the code page and replaced by its default character.
int wideToMultiByteChecked(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                           int dstCapacity, bool* usedDefault);
// The largest character of a code page in bytes and its lead bytes (lead[0..255]); false for
// a code page the system does not know.
bool codePageInfo(uint32_t codePage, int* maxCharSize, bool lead[256]);
// Upper- or lower-cases `length` UTF-16 units in place by the system's locale rules.
void upperCaseWide(char16_t* text, uint32_t length);
void lowerCaseWide(char16_t* text, uint32_t length);

// Locale-aware, case-sensitive comparison of NUL-terminated strings (<0, 0, >0).
int compareLocale(const char* a, const char* b);
int compareLocaleW(const char16_t* a, const char16_t* b);
// The same, ignoring case.
int compareLocaleIgnoreCase(const char* a, const char* b);
int compareLocaleIgnoreCaseW(const char16_t* a, const char16_t* b);

// The locale's character type bits of `count` UTF-16 units, of type 1, 2 or 3 (the system's
// three classifications: kind, direction, text processing) into types[0..count-1].
bool characterTypes(int kind, const char16_t* text, int count, uint16_t* types);

// Character classification and case mapping in the system's locale (single byte).
char toLowerChar(char c);
bool isDbcsLeadByte(uint8_t c);
// The lead bytes of a double-byte code page (0 = the ANSI code page) into lead[0..255]; all
// false for a single-byte code page or UTF-8 (whose characters no lead-byte test splits).
void leadBytesOf(uint32_t codePage, bool lead[256]);
bool isCharAlpha(uint8_t c); // a letter of the system's classification

// Text of message `number` of the library's message table (language file first); returns the
// length, 0 when the message has no text.
int loadMessage(struct ::kex::BDS* bds, unsigned number, char* out, int size);

// A message box owned by the active window (text, caption).
void messageBox(const char* text, const char* caption);

uint32_t tickCount();

// The system's beep of message-box type `type` (0xFFFFFFFF: the simple beep).
void beep(uint32_t type);
// Shows the mouse cursor `cursor` (a cursor handle of the host).
void setCursor(void* cursor);

// Files and paths. The longest path of the path functions, without its NUL.
constexpr uint32_t kMaxPath = 260;
// Opens an existing file for reading, shared with other readers; nullptr when it cannot.
void* openFileForRead(const char* path);
bool fileSize(void* file, uint64_t* size);
// Reads up to `bytes` into `buffer`; *got is what was read (0 at the end). False on an error.
bool readFile(void* file, void* buffer, uint32_t bytes, uint32_t* got);
void closeFile(void* file);
// True when `path` names an existing file (not a folder).
bool isFile(const char* path);
// The three path queries return the length written (without the NUL), the size needed when
// `size` is too small, and 0 on failure. searchPath looks for a bare file name on the
// system's search path; fullPathName makes a name absolute against the current folder.
uint32_t searchPath(const char* name, char* out, uint32_t size);
uint32_t fullPathName(const char* name, char* out, uint32_t size);
uint32_t currentDirectory(char* out, uint32_t size);
// True when the first `length` bytes of `a` and `b` are equal, ignoring case in the system's
// locale.
bool equalIgnoringCase(const char* a, const char* b, int length);

// True on the NT family of the system (wide-character window functions available).
bool isNtFamily();

// Settings file: reads an integer or a string of section/key from QUORVANE.INI.
int settingsInt(const char* section, const char* key, int fallback);
void settingsText(const char* section, const char* key, const char* fallback, char* out,
                  uint32_t size);
void settingsWrite(const char* section, const char* key, const char* value);
// The settings file's full path into out (size bytes with the NUL).
void settingsFilePath(char* out, uint32_t size);

// Automation variants (16-byte VARIANT records) kept in values and array elements: clear one
// (releasing what it holds) or copy one into an uninitialised record (false on failure).
void variantClear(void* variant);
bool variantCopy(void* dst, const void* src);
// Shape of the automation array held by a variant (also by reference): request 0 number of
// dimensions, 1..5 size of that dimension (0 beyond the last), 6 number of elements, -1 yes.
bool safeArrayInfo(const void* variant, int32_t request, int32_t* out);

// Helpers over the shell, shell utility and multimedia libraries. Those libraries (and the
// automation library under the variant helpers above) are loaded on first use, not with
// kexcore.dll; each helper reports failure when its library or entry point is missing.
bool playSoundAlias(const char* alias);               // system sound, asynchronous, no default
bool compactPath(void* dc, char* path, unsigned width); // shorten with "..." to fit `width`
bool shellOpen(void* ownerWindow, const char* file);  // "open" verb, no error UI
// Creates a folder and every missing folder above it (a full path: "X:\..." or
// "\\server\share\..."); true when the folder exists afterwards.
bool createFolderPath(const char* path);
// Name of the first entry point bound on first use that cannot be reached on this system,
// nullptr when all can (a build or installation check).
const char* missingLateEntry();

} // namespace kex::os
