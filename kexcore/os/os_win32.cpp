// kexcore/os/os_win32.cpp - the Win32 implementation of the core's operating-system layer.
#include <windows.h>
#include <shlobj.h>
#include <oleauto.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/os.h"
#include "frame/messages.h"
#include "os/late_binding.h"

namespace kex::os {

// Commits pages inside a region that is already reserved. VirtualAlloc returns the start of the
// committed range rounded down to a page, so the result equals `base` only when `base` is
// page-aligned and the commit succeeds.
bool commitRegion(void* base, std::size_t bytes) {
    return VirtualAlloc(base, bytes, MEM_COMMIT, PAGE_READWRITE) == base;
}

std::size_t pageSize() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwPageSize;
}

uint32_t lastSystemError() { return GetLastError(); }

// Returns the whole size of the reservation that starts at `base`, or 0 when `base` is not the
// start of an allocation. It adds up consecutive regions of the same allocation, committed or only
// reserved, until it reaches a free region or another allocation. For example, a reserve of 65536
// bytes whose first 4096 are committed gives 4096 + 61440 = 65536.
std::size_t reservationSize(const void* base) {
    MEMORY_BASIC_INFORMATION info;
    if (!base || !VirtualQuery(base, &info, sizeof info) || info.AllocationBase != base)
        return 0;
    std::size_t total = 0;
    const auto* p = static_cast<const uint8_t*>(base);
    while (VirtualQuery(p + total, &info, sizeof info) && info.AllocationBase == base &&
           info.State != MEM_FREE && info.RegionSize > 0)
        total += info.RegionSize;
    return total;
}

// A moveable block is a handle, not an address: globalLock yields the address, and each lock needs
// a matching globalUnlock before the block can move again.
void* globalAlloc(std::size_t bytes, bool zeroFill) {
    return GlobalAlloc(GMEM_MOVEABLE | (zeroFill ? GMEM_ZEROINIT : 0), bytes);
}
void* globalLock(void* handle) { return GlobalLock(static_cast<HGLOBAL>(handle)); }
bool globalUnlock(void* handle) { return GlobalUnlock(static_cast<HGLOBAL>(handle)) != 0; }
void* globalHandle(const void* lockedAddress) { return GlobalHandle(lockedAddress); }
// GMEM_LOCKCOUNT masks the low byte of the flags, which holds the number of outstanding locks; it
// is always 0 for a fixed block.
unsigned globalLockCount(void* handle) {
    return GlobalFlags(static_cast<HGLOBAL>(handle)) & GMEM_LOCKCOUNT;
}
void globalFree(void* handle) { GlobalFree(static_cast<HGLOBAL>(handle)); }
std::size_t globalSize(void* handle) { return GlobalSize(static_cast<HGLOBAL>(handle)); }
// With GMEM_FIXED the handle is the address itself, which is why fixedFree can hand `block`
// straight to GlobalFree.
void* fixedAlloc(std::size_t bytes) { return GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, bytes); }
void fixedFree(void* block) { GlobalFree(static_cast<HGLOBAL>(block)); }

uint32_t tlsAlloc() { return TlsAlloc(); } // TLS_OUT_OF_INDEXES is kNoTlsSlot
void* tlsGet(uint32_t slot) { return TlsGetValue(slot); }
bool tlsSet(uint32_t slot, void* value) { return TlsSetValue(slot, value) != 0; }
void tlsFree(uint32_t slot) {
    if (slot != kNoTlsSlot) TlsFree(slot);
}

// Lengths are counted in code units. A `srcLength` of -1 converts through the terminator and
// counts it. A `dstCapacity` of 0 writes nothing and returns the size needed.
int multiByteToWide(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                    int dstCapacity) {
    return MultiByteToWideChar(codePage, 0, src, srcLength, reinterpret_cast<wchar_t*>(dst),
                               dstCapacity);
}

int wideToMultiByte(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                    int dstCapacity) {
    return WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(src), srcLength,
                               dst, dstCapacity, nullptr, nullptr);
}

uint32_t ansiCodePage() { return GetACP(); }
uint32_t oemCodePage() { return GetOEMCP(); }
bool isValidCodePage(uint32_t codePage) { return IsValidCodePage(codePage) != 0; }

// Returns 0 instead of substituting when `src` holds a byte sequence that is invalid in
// `codePage`.
int multiByteToWideStrict(uint32_t codePage, const char* src, int srcLength, char16_t* dst,
                          int dstCapacity) {
    return MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, src, srcLength,
                               reinterpret_cast<wchar_t*>(dst), dstCapacity);
}

// `usedDefault` reports whether any character had no mapping and was replaced by the default
// character. The system rejects a non-null flag for UTF-8, so for that code page it must be null.
int wideToMultiByteChecked(uint32_t codePage, const char16_t* src, int srcLength, char* dst,
                           int dstCapacity, bool* usedDefault) {
    BOOL used = FALSE;
    const int written =
        WideCharToMultiByte(codePage, 0, reinterpret_cast<const wchar_t*>(src), srcLength, dst,
                            dstCapacity, nullptr, usedDefault ? &used : nullptr);
    if (usedDefault) *usedDefault = used != FALSE;
    return written;
}

// LeadByte holds pairs of range bounds and ends at a zero byte. Each range is marked inclusively,
// so a pair 0x81, 0x84 sets lead[0x81] through lead[0x84]. Bytes outside the ranges keep their old
// value, so the caller clears `lead` first.
bool codePageInfo(uint32_t codePage, int* maxCharSize, bool lead[256]) {
    CPINFO info;
    if (!GetCPInfo(codePage, &info)) return false;
    *maxCharSize = static_cast<int>(info.MaxCharSize);
    for (int k = 0; k + 1 < MAX_LEADBYTES && info.LeadByte[k]; k += 2)
        for (int b = info.LeadByte[k]; b <= info.LeadByte[k + 1]; ++b) lead[b] = true;
    return true;
}

void upperCaseWide(char16_t* text, uint32_t length) {
    CharUpperBuffW(reinterpret_cast<wchar_t*>(text), length);
}
void lowerCaseWide(char16_t* text, uint32_t length) {
    CharLowerBuffW(reinterpret_cast<wchar_t*>(text), length);
}

int compareLocale(const char* a, const char* b) { return lstrcmpA(a, b); }
int compareLocaleIgnoreCase(const char* a, const char* b) { return lstrcmpiA(a, b); }
int compareLocaleIgnoreCaseW(const char16_t* a, const char16_t* b) {
    return lstrcmpiW(reinterpret_cast<const wchar_t*>(a), reinterpret_cast<const wchar_t*>(b));
}
int compareLocaleW(const char16_t* a, const char16_t* b) {
    return lstrcmpW(reinterpret_cast<const wchar_t*>(a), reinterpret_cast<const wchar_t*>(b));
}

// CharLowerA treats an argument whose high word is zero as one character rather than a pointer,
// and returns the lowered character in the low word. The cast through uint8_t keeps bytes of 0x80
// and above from sign-extending into a value that would be taken as an address.
char toLowerChar(char c) {
    return static_cast<char>(
        reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(static_cast<uint8_t>(c)))));
}

// `kind` 1, 2 or 3 selects CT_CTYPE1, CT_CTYPE2 or CT_CTYPE3. Any other kind returns false and
// leaves `types` untouched.
bool characterTypes(int kind, const char16_t* text, int count, uint16_t* types) {
    const DWORD kinds[3] = {CT_CTYPE1, CT_CTYPE2, CT_CTYPE3};
    if (kind < 1 || kind > 3) return false;
    return GetStringTypeW(kinds[kind - 1], reinterpret_cast<const wchar_t*>(text), count,
                          reinterpret_cast<WORD*>(types)) != 0;
}

bool isDbcsLeadByte(uint8_t c) { return IsDBCSLeadByte(c) != 0; }

// Unlike codePageInfo, this clears the whole table first. UTF-8, an unknown code page, or any code
// page whose characters are not at most two bytes leaves every entry false.
void leadBytesOf(uint32_t codePage, bool lead[256]) {
    for (int b = 0; b < 256; ++b) lead[b] = false;
    CPINFO info;
    if (codePage == CP_UTF8 || !GetCPInfo(codePage, &info) || info.MaxCharSize != 2) return;
    for (int k = 0; k + 1 < MAX_LEADBYTES && info.LeadByte[k]; k += 2)
        for (int b = info.LeadByte[k]; b <= info.LeadByte[k + 1]; ++b) lead[b] = true;
}

bool isCharAlpha(uint8_t c) { return IsCharAlphaA(static_cast<CHAR>(c)) != 0; }

int loadMessage(BDS* bds, unsigned number, char* out, int size) {
    return frame::loadMessage(bds, number, out, size);
}

void messageBox(const char* text, const char* caption) {
    MessageBoxA(GetActiveWindow(), text, caption, MB_OK | MB_SETFOREGROUND);
}

uint32_t tickCount() { return GetTickCount(); }

void beep(uint32_t type) { MessageBeep(type); }
void setCursor(void* cursor) { SetCursor(static_cast<HCURSOR>(cursor)); }

// Other handles may read the file at the same time but not write to it. A missing file or a
// refused open returns nullptr, not INVALID_HANDLE_VALUE.
void* openFileForRead(const char* path) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    return file == INVALID_HANDLE_VALUE ? nullptr : file;
}

bool fileSize(void* file, uint64_t* size) {
    LARGE_INTEGER bytes;
    if (!GetFileSizeEx(file, &bytes)) return false;
    *size = static_cast<uint64_t>(bytes.QuadPart);
    return true;
}

// `got` is written even when the read fails, so the caller can see how much arrived before the
// failure.
bool readFile(void* file, void* buffer, uint32_t bytes, uint32_t* got) {
    DWORD chunk = 0;
    const bool ok = ReadFile(file, buffer, bytes, &chunk, nullptr) != 0;
    *got = chunk;
    return ok;
}

void closeFile(void* file) { CloseHandle(file); }

bool isFile(const char* path) {
    const DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Returns the length copied, the size needed including the terminator when `size` is too small, or
// 0 when nothing is found.
uint32_t searchPath(const char* name, char* out, uint32_t size) {
    return SearchPathA(nullptr, name, nullptr, size, out, nullptr);
}

uint32_t fullPathName(const char* name, char* out, uint32_t size) {
    return GetFullPathNameA(name, size, out, nullptr);
}

uint32_t currentDirectory(char* out, uint32_t size) { return GetCurrentDirectoryA(size, out); }

// Compares exactly `length` bytes of each string; a terminator inside that range is compared like
// any other byte.
bool equalIgnoringCase(const char* a, const char* b, int length) {
    return CompareStringA(LOCALE_SYSTEM_DEFAULT, NORM_IGNORECASE, a, length, b, length) ==
           CSTR_EQUAL;
}

// Computed once for the process. If the version query itself fails, the system is taken as NT.
bool isNtFamily() {
    static const bool nt = [] {
        OSVERSIONINFOA info = {};
        info.dwOSVersionInfoSize = sizeof info;
        return !GetVersionExA(&info) || info.dwPlatformId == VER_PLATFORM_WIN32_NT;
    }();
    return nt;
}

// QUORVANE.INI lives in Quorvane\Settings under the user's application-data folder, or under
// the Windows directory when that folder cannot be found (also on a system whose shell cannot
// tell it).
static std::string settingsPath() {
    char dir[MAX_PATH] = {};
    auto folderPath = late::entry<decltype(&SHGetFolderPathA)>(late::kSHGetFolderPathA);
    // Falls back to the Windows directory when shell32 lacks the function, when the call fails, or
    // when it gives an empty folder.
    if (!folderPath || FAILED(folderPath(nullptr, CSIDL_APPDATA, nullptr, 0, dir)) || !dir[0]) {
        // A bare file name is left for the profile functions, which look for it in the Windows
        // directory.
        if (!GetWindowsDirectoryA(dir, MAX_PATH)) return "QUORVANE.INI";
    }
    std::string path(dir);
    path += "\\Quorvane\\Settings";
    // For example "<application data>\Quorvane\Settings\QUORVANE.INI". The path is worked out
    // again on every settings call.
    return path + "\\QUORVANE.INI";
}

void settingsFilePath(char* out, uint32_t size) {
    if (!out || size == 0) return;
    // snprintf truncates to `size` and always terminates the text.
    std::snprintf(out, size, "%s", settingsPath().c_str());
}

int settingsInt(const char* section, const char* key, int fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, settingsPath().c_str()));
}

void settingsText(const char* section, const char* key, const char* fallback, char* out,
                  uint32_t size) {
    GetPrivateProfileStringA(section, key, fallback, out, size, settingsPath().c_str());
}

// The Settings folder chain is created first, because the profile write does not create missing
// folders. A failure there is not checked; the write then simply fails.
void settingsWrite(const char* section, const char* key, const char* value) {
    std::string path = settingsPath();
    const std::size_t slash = path.rfind('\\');
    // A bare file name (no folder could be found) is the profile functions' Windows directory.
    if (slash != std::string::npos) createFolderPath(path.substr(0, slash).c_str());
    WritePrivateProfileStringA(section, key, value, path.c_str());
}

// The automation library is bound on first use. Without it no variant can hold anything that
// needs releasing, so clearing one only marks it empty, and copying one fails.
void variantClear(void* variant) {
    if (auto clear = late::entry<decltype(&VariantClear)>(late::kVariantClear))
        clear(static_cast<VARIANT*>(variant));
    else
        V_VT(static_cast<VARIANT*>(variant)) = VT_EMPTY;
}

bool variantCopy(void* dst, const void* src) {
    // VariantCopy clears the destination before copying, so marking it empty keeps stale contents
    // from being released. When the automation library is missing, `dst` stays empty and the
    // result is false.
    V_VT(static_cast<VARIANT*>(dst)) = VT_EMPTY; // what VariantInit does
    auto copy = late::entry<decltype(&VariantCopy)>(late::kVariantCopy);
    return copy && SUCCEEDED(copy(static_cast<VARIANT*>(dst),
                                  const_cast<VARIANT*>(static_cast<const VARIANT*>(src))));
}

// `request` selects the answer. -1 gives 1 for any array variant, even one with no array; 0 gives
// the number of dimensions; 1 to 5 give the element count of that dimension; 6 gives the total
// element count. For bounds 0..2 and 1..4, requests 1, 2, 3 and 6 give 3, 4, 0 and 12.
bool safeArrayInfo(const void* variant, int32_t request, int32_t* out) {
    const VARIANT* v = static_cast<const VARIANT*>(variant);
    if (!(V_VT(v) & VT_ARRAY)) return false;
    // A by-reference array is reached through one more pointer, and a null reference is treated
    // like a missing array.
    SAFEARRAY* sa = (V_VT(v) & VT_BYREF) ? (V_ARRAYREF(v) ? *V_ARRAYREF(v) : nullptr)
                                         : V_ARRAY(v);
    if (request == -1) {
        *out = 1;
        return true;
    }
    if (!sa) return false;
    auto getDim = late::entry<decltype(&SafeArrayGetDim)>(late::kSafeArrayGetDim);
    auto getLower = late::entry<decltype(&SafeArrayGetLBound)>(late::kSafeArrayGetLBound);
    auto getUpper = late::entry<decltype(&SafeArrayGetUBound)>(late::kSafeArrayGetUBound);
    if (!getDim || !getLower || !getUpper) return false;
    const UINT dims = getDim(sa);
    if (request == 0) {
        *out = static_cast<int32_t>(dims);
        return true;
    }
    auto extent = [sa, getLower, getUpper](UINT dim, LONG* size) {
        LONG lower = 0, upper = 0;
        if (FAILED(getLower(sa, dim, &lower)) || FAILED(getUpper(sa, dim, &upper)))
            return false;
        *size = upper - lower + 1;
        return true;
    };
    LONG size = 0;
    if (request >= 1 && request <= 5) {
        // A dimension the array does not have counts as size 0 and still succeeds.
        if (static_cast<UINT>(request) > dims) {
            *out = 0;
            return true;
        }
        if (!extent(static_cast<UINT>(request), &size)) return false;
        *out = size;
        return true;
    }
    if (request == 6) {
        // Starting at 0 makes an array with no dimensions count 0 elements, not 1.
        int64_t count = dims ? 1 : 0;
        for (UINT d = 1; d <= dims; ++d) {
            if (!extent(d, &size)) return false;
            count *= size;
        }
        *out = count > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(count);
        return true;
    }
    return false;
}

} // namespace kex::os
