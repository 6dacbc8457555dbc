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

// Locale-aware, case-sensitive comparison of NUL-terminated strings (<0, 0, >0).
int compareLocale(const char* a, const char* b);
int compareLocaleW(const char16_t* a, const char16_t* b);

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
