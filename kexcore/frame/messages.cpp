// kexcore/frame/messages.cpp - message lookup: the language file chosen once per process, the
// string-table fallback, the ~ and | conversion, and bounded copies into the caller's buffer.
#include "frame/messages.h"

#include <cstring>
#include <mutex>
#include <string>

#include "core/os.h"
#include "frame/module.h"

namespace kex::frame {

namespace {

constexpr unsigned kFirstTranslated = 100; // numbers below are internal strings, never translated
constexpr DWORD kValueCapacity = 4096;     // longest text read from a language file
constexpr std::size_t kMaxLanguageCode = 16;

// The language file of the process (empty: none found, the string table serves every number).
struct LanguageState {
    bool known = false;
    std::wstring file;
};

std::mutex g_languageLock;
LanguageState g_language;

bool isFile(const std::wstring& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A language code names a file beside the library: letters, digits, '_' and '-' only, so that
// a settings value cannot point somewhere else ("..\x", "c:\y").
bool usableCode(const char* code) {
    std::size_t length = std::strlen(code);
    if (length == 0 || length > kMaxLanguageCode) return false;
    if (lstrcmpiA(code, "XXX") == 0) return false; // "not set"
    for (std::size_t i = 0; i < length; ++i) {
        char c = code[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                  c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// The language: QUORVANE.INI [MAIN] Language, else the system's [intl] sLanguage, else "enu".
std::wstring languageCode() {
    char code[64] = {};
    os::settingsText("MAIN", "Language", "XXX", code, sizeof code);
    if (!usableCode(code)) {
        GetProfileStringA("intl", "sLanguage", "enu", code, sizeof code);
        if (!usableCode(code)) std::strcpy(code, "enu");
    }
    return std::wstring(code, code + std::strlen(code)); // ASCII by usableCode
}

std::wstring libraryDirectory() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(libraryModule(), &path[0], static_cast<DWORD>(path.size()));
        if (length == 0) return std::wstring();
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= 32768) return std::wstring();
        path.resize(path.size() * 2);
    }
    std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Looks `name` up on the search path; empty when absent.
std::wstring searchPath(const std::wstring& name) {
    std::wstring found(MAX_PATH, L'\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        DWORD length = SearchPathW(nullptr, name.c_str(), nullptr,
                                   static_cast<DWORD>(found.size()), &found[0], nullptr);
        if (length == 0) return std::wstring();
        if (length < found.size()) {
            found.resize(length);
            return isFile(found) ? found : std::wstring();
        }
        found.resize(length + 1); // too small: length is the size needed
    }
    return std::wstring();
}

// PLWDLANG.<code> in the library's directory, then on the search path, then plain PLWDLANG on
// the search path.
std::wstring findLanguageFile() {
    std::wstring name = L"PLWDLANG." + languageCode();
    std::wstring directory = libraryDirectory();
    if (!directory.empty() && isFile(directory + name)) return directory + name;
    std::wstring found = searchPath(name);
    if (found.empty()) found = searchPath(L"PLWDLANG");
    return found;
}

std::wstring languageFile(unsigned number) {
    std::lock_guard<std::mutex> hold(g_languageLock);
    if (!g_language.known || number == 0) {
        g_language.file = findLanguageFile();
        g_language.known = true;
    }
    return g_language.file;
}

// Message `number` of `module`'s string table, read in place: block number / 16 + 1 holds 16
// strings, each a 16-bit length followed by that many UTF-16 units.
std::wstring tableString(HMODULE module, unsigned number) {
    if (number > 0xFFFF) return std::wstring();
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(number / 16 + 1),
                                MAKEINTRESOURCEW(6)); // RT_STRING
    if (!found) return std::wstring();
    HGLOBAL loaded = LoadResource(module, found);
    const WCHAR* block = loaded ? static_cast<const WCHAR*>(LockResource(loaded)) : nullptr;
    if (!block) return std::wstring();
    std::size_t units = SizeofResource(module, found) / sizeof(WCHAR);
    std::size_t at = 0;
    for (unsigned index = 0; index < number % 16; ++index) {
        if (at >= units) return std::wstring();
        at += 1 + block[at];
    }
    if (at >= units) return std::wstring();
    std::size_t length = block[at];
    if (at + 1 + length > units) return std::wstring();
    return std::wstring(block + at + 1, length);
}

std::wstring lookUp(HMODULE module, unsigned number) {
    std::wstring file = languageFile(number);
    std::wstring text;
    bool translated = false;
    if (number >= kFirstTranslated && !file.empty()) {
        std::wstring key = L"X" + std::to_wstring(number);
        std::wstring value(kValueCapacity, L'\0');
        DWORD length = GetPrivateProfileStringW(L"MAIN", key.c_str(), L"XXX", &value[0],
                                                kValueCapacity, file.c_str());
        value.resize(length);
        if (value != L"XXX") {
            text = value;
            translated = true;
        }
    }
    if (!translated) text = tableString(module ? module : libraryModule(), number);
    for (wchar_t& c : text) {
        if (c == L'~') c = L'\n';
        else if (c == L'|') c = L'\t';
    }
    return text;
}

int copyWide(const std::wstring& text, wchar_t* out, int size) {
    if (!out || size < 1) return 0;
    std::size_t count = text.size();
    if (count > static_cast<std::size_t>(size - 1)) {
        count = static_cast<std::size_t>(size - 1);
        if (count > 0 && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF) --count;
    }
    std::memcpy(out, text.data(), count * sizeof(wchar_t));
    out[count] = L'\0';
    return static_cast<int>(count);
}

// Length of the longest prefix of `bytes` (in `codePage`) that fits `limit` bytes without
// cutting a character.
std::size_t wholeCharacters(const std::string& bytes, std::size_t limit, UINT codePage) {
    if (bytes.size() <= limit) return bytes.size();
    if (codePage == CP_UTF8) {
        std::size_t end = limit;
        while (end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80) --end;
        return end;
    }
    std::size_t at = 0;
    while (at < limit) {
        std::size_t width = IsDBCSLeadByteEx(codePage, static_cast<BYTE>(bytes[at])) ? 2 : 1;
        if (at + width > limit) break;
        at += width;
    }
    return at;
}

int copyNarrow(const std::wstring& text, UINT codePage, char* out, int size) {
    if (!out || size < 1) return 0;
    std::string bytes;
    if (!text.empty()) {
        int needed = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
        if (needed > 0) {
            bytes.resize(static_cast<std::size_t>(needed));
            WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &bytes[0],
                                needed, nullptr, nullptr);
        }
    }
    std::size_t count = wholeCharacters(bytes, static_cast<std::size_t>(size - 1), codePage);
    std::memcpy(out, bytes.data(), count);
    out[count] = '\0';
    return static_cast<int>(count);
}

} // namespace

int loadMessage(BDS* bds, unsigned number, char* out, int size) {
    UINT codePage = bds ? bds->codePage : CP_ACP;
    return copyNarrow(lookUp(nullptr, number), codePage, out, size);
}

int loadMessageW(BDS*, unsigned number, char16_t* out, int size) {
    return copyWide(lookUp(nullptr, number), reinterpret_cast<wchar_t*>(out), size);
}

std::string messageText(BDS* bds, unsigned number) {
    char text[kLineSize];
    loadMessage(bds, number, text, sizeof text);
    return text;
}

int loadMyString(void*, HINSTANCE module, unsigned number, char* buffer, int size) {
    return copyNarrow(lookUp(module, number), CP_ACP, buffer, size);
}

int loadMyStringW(void*, HINSTANCE module, unsigned number, wchar_t* buffer, int size) {
    return copyWide(lookUp(module, number), buffer, size);
}

} // namespace kex::frame
