// kexcore/builtins/winreg.cpp - the registry built-ins: key handles and key-and-value strings,
// open modes and the 32/64-bit registry view, the query and set functions of every value
// format, key and value enumeration, deletion, hives and remote registries.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "binary_buffers.h"
#include "system_calls.h"
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/instance.h"
#include "text_util.h"

namespace kex::builtins::reg {

namespace {

constexpr uint16_t kErrOpenFailed = 1158;    // RegOpenKey: Function Failed
constexpr uint16_t kErrBadItem = 1402;       // REG Functions: Bad Data Item [name]
constexpr uint16_t kErrBadKey = 1451;        // REG Functions: Invalid key handle
constexpr uint16_t kErrSubkey = 1452;        // Unable to open (or create) specified subkey
constexpr uint16_t kErrDeleteKey = 1453;     // REG Functions: Unable to delete specified key
constexpr uint16_t kErrValue = 1454;         // REG Functions: Value not found or of another type
constexpr uint16_t kErrNoMemory = 1455;      // REG Functions: Unable to allocate or lock memory
constexpr uint16_t kErrConnect = 1456;       // RegConnect: Unable to connect to the registry
constexpr uint16_t kErrBinary = 1457;        // RegSetBin: Invalid binary value string
constexpr uint16_t kErrSetValue = 1458;      // REG Functions: Unable to set value
constexpr uint16_t kErrDword = 1459;         // RegSetDword: Invalid DWORD value
constexpr uint16_t kErrSubkeyLength = 1460;  // REG functions: Subkey string too long
constexpr uint16_t kErrDelimiter = 1487;     // RegQueryMulSz/RegSetMulSz: Invalid delimiter
constexpr uint16_t kErrHive = 1529;          // RegLoadHive/RegUnloadHive: Function failed
constexpr uint16_t kErrMode = 1621;          // RegOpenKeyEx: Invalid mode
constexpr uint16_t kErrQword = 1743;         // RegSetQword: Invalid QWORD value string
constexpr uint16_t kErrFlags = 1822;         // Invalid flag(s)

constexpr std::size_t kWorkBuffer = 2050; // longest subkey path

// ---- Keys, views and names ---------------------------------------------------------------------

HKEY keyOf(int32_t handle) { return reinterpret_cast<HKEY>(static_cast<uintptr_t>(static_cast<uint32_t>(handle))); }
int32_t handleOf(HKEY key) { return static_cast<int32_t>(reinterpret_cast<uintptr_t>(key)); }

// Keys handed to scripts, with the instance that opened them, so that the keys a script never
// closed are closed when its instance ends. Instances may run on several threads of a host.
struct HandedKey {
    HKEY key;
    const BDS* owner;
};
std::vector<HandedKey> g_handedKeys;
SRWLOCK g_handedKeysLock = SRWLOCK_INIT;

void rememberKey(const BDS* owner, HKEY key) {
    AcquireSRWLockExclusive(&g_handedKeysLock);
    g_handedKeys.push_back({key, owner});
    ReleaseSRWLockExclusive(&g_handedKeysLock);
}

void forgetKey(HKEY key) {
    AcquireSRWLockExclusive(&g_handedKeysLock);
    for (std::size_t i = 0; i < g_handedKeys.size(); ++i)
        if (g_handedKeys[i].key == key) {
            g_handedKeys.erase(g_handedKeys.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    ReleaseSRWLockExclusive(&g_handedKeysLock);
}

// The view flag that every open and create adds: only a 32-bit process on a 64-bit system
// has a choice, and its default is the 64-bit view.
REGSAM viewFlag(BDS* bds) {
    if (!frame::osInfo().wow64) return 0;
    return bds->registryView == 1 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// A key-and-value string split: "sub\key\[value]".
struct KeyValue {
    std::string subkey;
    std::string value;
    bool hasValue = false;
};

bool splitKeyValue(Call& call, const char* text, KeyValue* out) {
    const std::string s = text;
    const std::size_t bracket = s.find('[');
    out->subkey = s.substr(0, bracket);
    if (!out->subkey.empty() && out->subkey.back() == '\\') out->subkey.pop_back();
    if (out->subkey.size() >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    if (bracket == std::string::npos) return true;
    std::string value = s.substr(bracket + 1);
    if (value.empty() || value.back() != ']') return call.fail(kErrBadItem);
    value.pop_back();
    if (value.find(']') != std::string::npos) return call.fail(kErrBadItem);
    out->value = value;
    out->hasValue = true;
    return true;
}

// A key opened for one function, closed on every way out; the handle's own key when no
// subkey is named.
class OpenKey {
public:
    ~OpenKey() {
        if (owned_) RegCloseKey(key_);
    }
    OpenKey() = default;
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // Opens (or with `create` creates) the subkey with `access` plus the view; sets `error`
    // and returns false when that fails.
    bool open(Call& call, int32_t handle, const std::string& subkey, REGSAM access, bool create,
              uint16_t error) {
        key_ = keyOf(handle);
        if (subkey.empty()) return true;
        const REGSAM sam = access | viewFlag(call.bds);
        LONG rc = create ? RegCreateKeyExA(key_, subkey.c_str(), 0, nullptr, 0, sam, nullptr,
                                           &key_, nullptr)
                         : RegOpenKeyExA(key_, subkey.c_str(), 0, sam, &key_);
        if (rc != ERROR_SUCCESS) {
            key_ = nullptr;
            return call.fail(error);
        }
        owned_ = true;
        return true;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
    bool owned_ = false;
};

// Reads a value: its type and bytes. False with 1454 when it is missing.
bool readValue(Call& call, int n, DWORD* type, std::string* bytes) {
    KeyValue kv;
    if (!splitKeyValue(call, call.text(n), &kv)) return false;
    OpenKey key;
    if (!key.open(call, call.integer(1), kv.subkey, KEY_READ, false, kErrSubkey)) return false;
    DWORD size = 256;
    for (;;) {
        bytes->assign(size, '\0');
        DWORD got = size;
        const LONG rc = RegQueryValueExA(key.get(), kv.value.c_str(), nullptr, type,
                                         reinterpret_cast<BYTE*>(bytes->data()), &got);
        if (rc == ERROR_MORE_DATA) {
            if (got > 0x4000000) return call.fail(kErrNoMemory);
            size = got + 2;
            continue;
        }
        if (rc != ERROR_SUCCESS) return call.fail(kErrValue);
        bytes->resize(got);
        return true;
    }
}

// Text of a string value: up to its first NUL.
std::string valueText(const std::string& bytes) { return bytes.substr(0, bytes.find('\0')); }

// The strings of a multi-string value joined by `delimiter`.
std::string joinMulti(const std::string& bytes, char delimiter) {
    std::string out;
    std::size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        const std::size_t end = bytes.find('\0', at);
        const std::string piece = bytes.substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (piece.empty()) break; // the closing NUL
        if (!first) out.push_back(delimiter);
        out += piece;
        first = false;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return out;
}

// Bytes as upper-case hex pairs separated by blanks, the form the set functions read.
std::string hexPairs(const std::string& bytes) {
    std::string out;
    char pair[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(pair, sizeof pair, i ? " %02X" : "%02X", static_cast<uint8_t>(bytes[i]));
        out += pair;
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads blank-separated hex byte pairs; each byte exactly two digits.
bool parseHexPairs(const char* text, std::string* out) {
    out->clear();
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t') ++p;
        if (!*p) return true;
        if (hexDigit(p[0]) < 0 || hexDigit(p[1]) < 0) return false;
        if (p[2] && p[2] != ' ' && p[2] != '\t') return false;
        out->push_back(static_cast<char>(hexDigit(p[0]) * 16 + hexDigit(p[1])));
        p += 2;
    }
}

// The delimiter argument of the multi-string functions: exactly one character.
bool delimiterOf(Call& call, int n, char* delimiter) {
    const char* d = call.text(n);
    if (std::strlen(d) != 1) return call.fail(kErrDelimiter);
    *delimiter = d[0];
    return true;
}

// ---- Setting values ---------------------------------------------------------------------------

// Stores `data` of `type` under the key-and-value string of argument 2.
bool storeValue(Call& call, DWORD type, const std::string& data) {
    KeyValue kv;
    if (!splitKeyValue(call, call.text(2), &kv)) return false;
    OpenKey key;
    if (!key.open(call, call.integer(1), kv.subkey, KEY_WRITE, true, kErrSubkey)) return false;
    const LONG rc = RegSetValueExA(key.get(), kv.value.c_str(), 0, type,
                                   reinterpret_cast<const BYTE*>(data.data()),
                                   static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) return call.fail(kErrSetValue);
    return call.returnInt(1);
}

std::string withNul(const char* text) { return std::string(text) + '\0'; }

// Builds the bytes of a multi-string: pieces split at the delimiter, each ending with a NUL,
// the list with a second one.
std::string multiString(const char* text, char delimiter) {
    std::string out;
    const std::string s = text;
    std::size_t at = 0;
    if (!s.empty())
        for (;;) {
            const std::size_t end = s.find(delimiter, at);
            out += s.substr(at, end == std::string::npos ? std::string::npos : end - at);
            out.push_back('\0');
            if (end == std::string::npos) break;
            at = end + 1;
        }
    out.push_back('\0');
    return out;
}

// Reads a DWORD text, decimal or (hex) hexadecimal; false when it is not one.
bool parseDword(const char* text, bool hex, uint32_t* out) {
    while (*text == ' ' || *text == '\t') ++text;
    if (!*text) return false;
    char* end = nullptr;
    errno = 0;
    const bool negative = !hex && *text == '-';
    const unsigned long long n = std::strtoull(text + (negative ? 1 : 0), &end, hex ? 16 : 10);
    while (*end == ' ' || *end == '\t') ++end;
    if (*end || errno || n > 0xFFFFFFFFull || !std::isxdigit(static_cast<unsigned char>(text[negative ? 1 : 0])))
        return false;
    *out = negative ? static_cast<uint32_t>(0ull - n) : static_cast<uint32_t>(n);
    return true;
}

bool regSetValue(Call& call) { return storeValue(call, REG_SZ, withNul(call.text(3))); }
bool regSetExpSz(Call& call) { return storeValue(call, REG_EXPAND_SZ, withNul(call.text(3))); }

bool regSetMulSz(Call& call) {
    char delimiter = 0;
    if (!delimiterOf(call, 4, &delimiter)) return false;
    return storeValue(call, REG_MULTI_SZ, multiString(call.text(3), delimiter));
}

bool regSetDword(Call& call) {
    uint32_t n;
    if (!parseDword(call.text(3), text::intOr(call, 4, 0) & 1, &n)) return call.fail(kErrDword);
    return storeValue(call, REG_DWORD, std::string(reinterpret_cast<const char*>(&n), 4));
}

bool regSetBin(Call& call) {
    std::string bytes;
    if (!parseHexPairs(call.text(3), &bytes)) return call.fail(kErrBinary);
    return storeValue(call, REG_BINARY, bytes);
}

// RegSetQword: eight bytes from hex pairs (fewer are padded with zero bytes, more refused).
bool regSetQword(Call& call) {
    std::string bytes;
    if (!parseHexPairs(call.text(3), &bytes) || bytes.size() > 8) return call.fail(kErrQword);
    bytes.resize(8, '\0');
    return storeValue(call, REG_QWORD, bytes);
}

// RegSetEx(handle, key-and-value, value, delimiter, type): stores by the value type number:
// 1 string, 2 expandable string, 3 binary (hex pairs), 4 DWORD (decimal), 7 multi-string
// (split at the delimiter), 11 QWORD (hex pairs).
bool regSetEx(Call& call) {
    switch (call.integer(5)) {
    case REG_SZ: return regSetValue(call);
    case REG_EXPAND_SZ: return regSetExpSz(call);
    case REG_BINARY: return regSetBin(call);
    case REG_DWORD: {
        uint32_t n;
        if (!parseDword(call.text(3), false, &n)) return call.fail(kErrDword);
        return storeValue(call, REG_DWORD, std::string(reinterpret_cast<const char*>(&n), 4));
    }
    case REG_MULTI_SZ: return regSetMulSz(call);
    case REG_QWORD: return regSetQword(call);
    default: return call.fail(kErrFlags);
    }
}

// ---- Querying values ------------------------------------------------------------------------

bool returnString(Call& call, const std::string& s) {
    return call.returnText(s.data(), static_cast<int>(s.size()));
}

// Text of any value by its type: strings as they are, multi-strings joined by `delimiter`,
// numbers in decimal, QWORDs and binary data as hex pairs.
std::string anyValueText(DWORD type, const std::string& bytes, char delimiter) {
    switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: return valueText(bytes);
    case REG_MULTI_SZ: return joinMulti(bytes, delimiter);
    case REG_DWORD:
        if (bytes.size() == 4) {
            uint32_t n;
            std::memcpy(&n, bytes.data(), 4);
            return std::to_string(n);
        }
        return hexPairs(bytes);
    default: return hexPairs(bytes);
    }
}

// RegQueryValue and RegQueryExpSz: a string value (REG_SZ or REG_EXPAND_SZ), as stored.
bool regQueryValue(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ) return call.fail(kErrValue);
    return returnString(call, valueText(bytes));
}

// RegQueryStr: any value as text (multi-strings tab-delimited).
bool regQueryStr(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    return returnString(call, anyValueText(type, bytes, '\t'));
}

// RegQueryEx(handle, key-and-value, delimiter, type): any value as text, multi-strings joined
// by the delimiter; a type other than 0 must be the value's type (else 1454).
bool regQueryEx(Call& call) {
    char delimiter = 0;
    if (!delimiterOf(call, 3, &delimiter)) return false;
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    if (call.integer(4) != 0 && static_cast<DWORD>(call.integer(4)) != type) return call.fail(kErrValue);
    return returnString(call, anyValueText(type, bytes, delimiter));
}

bool regQueryMulSz(Call& call) {
    char delimiter = 0;
    if (!delimiterOf(call, 3, &delimiter)) return false;
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    if (type != REG_MULTI_SZ) return call.fail(kErrValue);
    return returnString(call, joinMulti(bytes, delimiter));
}

// RegQueryDword(handle, key-and-value [, flag]): the number; with flag bit 0 its hexadecimal
// text (the form RegSetDword reads with that flag).
bool regQueryDword(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    if (type != REG_DWORD || bytes.size() != 4) return call.fail(kErrValue);
    uint32_t n;
    std::memcpy(&n, bytes.data(), 4);
    if (text::intOr(call, 3, 0) & 1) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%lX", static_cast<unsigned long>(n));
        return returnString(call, hex);
    }
    return call.returnInt(static_cast<int32_t>(n));
}

bool regQueryBin(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    return returnString(call, hexPairs(bytes));
}

bool regQueryQword(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    if (type != REG_QWORD || bytes.size() != 8) return call.fail(kErrValue);
    return returnString(call, hexPairs(bytes));
}

bool regEntryType(Call& call) {
    DWORD type;
    std::string bytes;
    if (!readValue(call, 2, &type, &bytes)) return false;
    return call.returnInt(static_cast<int32_t>(type));
}

// ---- Keys ---------------------------------------------------------------------------------

// Returns a new key handle made by `open` (open or create).
bool returnKey(Call& call, int32_t handle, const char* subkey, REGSAM access, bool create,
               uint16_t error) {
    if (std::strlen(subkey) >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    HKEY key = nullptr;
    const REGSAM sam = access | viewFlag(call.bds);
    const LONG rc = create ? RegCreateKeyExA(keyOf(handle), subkey, 0, nullptr, 0, sam, nullptr,
                                             &key, nullptr)
                           : RegOpenKeyExA(keyOf(handle), subkey, 0, sam, &key);
    if (rc != ERROR_SUCCESS) return call.fail(error);
    rememberKey(call.bds, key);
    return call.returnInt(handleOf(key));
}

bool regCreateKey(Call& call) {
    return returnKey(call, call.integer(1), call.text(2), KEY_ALL_ACCESS, true, kErrSubkey);
}

// RegOpenKey: all access where the caller has it, else read access.
bool regOpenKey(Call& call) {
    if (returnKey(call, call.integer(1), call.text(2), KEY_ALL_ACCESS, false, kErrOpenFailed))
        return true;
    if (call.bds->err.code != kErrOpenFailed) return false;
    call.bds->err.code = 0;
    return returnKey(call, call.integer(1), call.text(2), KEY_READ, false, kErrOpenFailed);
}

// RegOpenKeyEx(handle, subkey, mode, view, ""): mode "READ", "WRITE", "FULL" or a decimal
// access mask; view "" (the instance's), "32" or "64".
bool regOpenKeyEx(Call& call) {
    const char* mode = call.text(3);
    REGSAM access;
    if (!lstrcmpiA(mode, "READ")) access = KEY_READ;
    else if (!lstrcmpiA(mode, "WRITE")) access = KEY_WRITE;
    else if (!lstrcmpiA(mode, "FULL")) access = KEY_ALL_ACCESS;
    else {
        uint32_t mask;
        if (!parseDword(mode, false, &mask)) return call.fail(kErrMode);
        access = mask;
    }
    const char* view = call.text(4);
    const int32_t saved = call.bds->registryView;
    if (!lstrcmpA(view, "32")) call.bds->registryView = 1;
    else if (!lstrcmpA(view, "64")) call.bds->registryView = 2;
    else if (*view) return call.fail(kErrFlags);
    const bool ok = returnKey(call, call.integer(1), call.text(2), access, false, kErrOpenFailed);
    call.bds->registryView = saved;
    return ok;
}

bool regCloseKey(Call& call) {
    const HKEY key = keyOf(call.integer(1));
    if (RegCloseKey(key) != ERROR_SUCCESS) return call.fail(kErrBadKey);
    forgetKey(key);
    return call.returnInt(1);
}

// RegOpenFlags(flag): 0 default view, 1 32-bit, 2 64-bit; returns the previous flag. Outside
// 64-bit emulation nothing changes and the result is 0.
bool regOpenFlags(Call& call) {
    const int32_t flag = call.integer(1);
    if (flag < 0 || flag > 2) return call.fail(kErrFlags);
    if (!frame::osInfo().wow64) return call.returnInt(0);
    const int32_t previous = call.bds->registryView;
    call.bds->registryView = flag;
    return call.returnInt(previous);
}

bool regConnect(Call& call) {
    HKEY key = nullptr;
    const char* computer = call.text(1);
    if (RegConnectRegistryA(*computer ? computer : nullptr, keyOf(call.integer(2)), &key) !=
        ERROR_SUCCESS)
        return call.fail(kErrConnect);
    rememberKey(call.bds, key);
    return call.returnInt(handleOf(key));
}

bool regExistKey(Call& call) {
    if (std::strlen(call.text(2)) >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    HKEY key = nullptr;
    if (RegOpenKeyExA(keyOf(call.integer(1)), call.text(2), 0, KEY_READ | viewFlag(call.bds),
                      &key) != ERROR_SUCCESS)
        return call.returnInt(0);
    RegCloseKey(key);
    return call.returnInt(1);
}

bool regExistValue(Call& call) {
    KeyValue kv;
    if (!splitKeyValue(call, call.text(2), &kv)) return false;
    HKEY key = keyOf(call.integer(1));
    bool owned = false;
    if (!kv.subkey.empty()) {
        if (RegOpenKeyExA(key, kv.subkey.c_str(), 0, KEY_READ | viewFlag(call.bds), &key) !=
            ERROR_SUCCESS)
            return call.returnInt(0);
        owned = true;
    }
    const bool exists =
        RegQueryValueExA(key, kv.value.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    if (owned) RegCloseKey(key);
    return call.returnInt(exists ? 1 : 0);
}

// Deletes `subkey` of `parent` with everything below it, in the instance's view.
LONG deleteTree(BDS* bds, HKEY parent, const std::string& subkey) {
    HKEY key = nullptr;
    LONG rc = RegOpenKeyExA(parent, subkey.c_str(), 0, KEY_ALL_ACCESS | viewFlag(bds), &key);
    if (rc != ERROR_SUCCESS) return rc;
    std::vector<std::string> children;
    char name[256];
    for (DWORD i = 0;; ++i) {
        DWORD length = sizeof name;
        if (RegEnumKeyExA(key, i, name, &length, nullptr, nullptr, nullptr, nullptr) !=
            ERROR_SUCCESS)
            break;
        children.emplace_back(name, length);
    }
    for (const std::string& child : children) {
        rc = deleteTree(bds, key, child);
        if (rc != ERROR_SUCCESS) break;
    }
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return rc;
    using DeleteEx = LONG(WINAPI*)(HKEY, LPCSTR, REGSAM, DWORD);
    const FARPROC deleteEx = frame::systemEntries().regDeleteKeyExA;
    if (deleteEx && viewFlag(bds))
        return reinterpret_cast<DeleteEx>(reinterpret_cast<void*>(deleteEx))(
            parent, subkey.c_str(), viewFlag(bds), 0);
    return RegDeleteKeyA(parent, subkey.c_str());
}

// RegDeleteKey(handle, subkey): deletes the key and all its subkeys. An empty subkey is
// refused: it would name the handle's own key.
bool regDeleteKey(Call& call) {
    const std::string subkey = call.text(2);
    if (subkey.size() >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    if (subkey.empty()) return call.fail(kErrDeleteKey);
    if (deleteTree(call.bds, keyOf(call.integer(1)), subkey) != ERROR_SUCCESS)
        return call.fail(kErrDeleteKey);
    return call.returnInt(1);
}

bool regDelValue(Call& call) {
    KeyValue kv;
    if (!splitKeyValue(call, call.text(2), &kv)) return false;
    OpenKey key;
    if (!key.open(call, call.integer(1), kv.subkey, KEY_SET_VALUE, false, kErrSubkey)) return false;
    if (RegDeleteValueA(key.get(), kv.value.c_str()) != ERROR_SUCCESS) return call.fail(kErrValue);
    return call.returnInt(1);
}

// Names of the subkeys (keys) or values of a key, tab-delimited.
bool enumerate(Call& call, HKEY key, bool keys) {
    std::string out;
    std::vector<char> name(16384);
    for (DWORD i = 0;; ++i) {
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc = keys ? RegEnumKeyExA(key, i, name.data(), &length, nullptr, nullptr,
                                             nullptr, nullptr)
                             : RegEnumValueA(key, i, name.data(), &length, nullptr, nullptr,
                                             nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) break;
        if (rc != ERROR_SUCCESS) return call.fail(kErrBadKey);
        if (!out.empty()) out.push_back('\t');
        out.append(name.data(), length);
    }
    return returnString(call, out);
}

bool regQueryKeys(Call& call) { return enumerate(call, keyOf(call.integer(1)), true); }

bool regQueryItem(Call& call) {
    const std::string subkey = call.text(2);
    if (subkey.size() >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    OpenKey key;
    if (!key.open(call, call.integer(1), subkey, KEY_READ, false, kErrSubkey)) return false;
    return enumerate(call, key.get(), false);
}

// RegQueryKey(handle, index): the name of subkey number index (from 0); "" past the last.
bool regQueryKey(Call& call) {
    const int32_t index = call.integer(2);
    if (index < 0) return call.fail(kErrFlags);
    char name[256];
    DWORD length = sizeof name;
    const LONG rc = RegEnumKeyExA(keyOf(call.integer(1)), static_cast<DWORD>(index), name, &length,
                                  nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS) return returnString(call, "");
    if (rc != ERROR_SUCCESS) return call.fail(kErrBadKey);
    return call.returnText(name, static_cast<int>(length));
}

// RegQueryKeyLastWriteTime(handle, subkey): local time of the key's last change as
// YYYY:MM:DD:HH:MM:SS.
bool regQueryKeyLastWriteTime(Call& call) {
    const std::string subkey = call.text(2);
    if (subkey.size() >= kWorkBuffer) return call.fail(kErrSubkeyLength);
    OpenKey key;
    if (!key.open(call, call.integer(1), subkey, KEY_READ, false, kErrSubkey)) return false;
    FILETIME written{}, local{};
    SYSTEMTIME t{};
    if (RegQueryInfoKeyA(key.get(), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr, nullptr, &written) != ERROR_SUCCESS ||
        !FileTimeToLocalFileTime(&written, &local) || !FileTimeToSystemTime(&local, &t))
        return call.fail(kErrBadKey);
    char text[32];
    std::snprintf(text, sizeof text, "%04u:%02u:%02u:%02u:%02u:%02u", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    return returnString(call, text);
}

// RegApp(program, path): registers the program's path under the system's application paths
// (the default value of App Paths\program, and its folder as the Path value).
bool regApp(Call& call) {
    std::string program = call.text(1);
    const std::string path = call.text(2);
    if (program.empty() || program.find('\\') != std::string::npos) return call.fail(kErrSubkey);
    if (program.find('.') == std::string::npos) program += ".exe";
    const std::string subkey =
        "Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program;
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, nullptr, 0,
                        KEY_WRITE | viewFlag(call.bds), nullptr, &key, nullptr) != ERROR_SUCCESS)
        return call.fail(kErrSubkey);
    std::string folder = path.substr(0, path.find_last_of('\\') == std::string::npos
                                            ? 0
                                            : path.find_last_of('\\'));
    const LONG rc = RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                                   static_cast<DWORD>(path.size() + 1));
    if (rc == ERROR_SUCCESS && !folder.empty())
        RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(folder.c_str()),
                       static_cast<DWORD>(folder.size() + 1));
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return call.fail(kErrSetValue);
    return call.returnInt(1);
}

// Loading and unloading hives needs the backup and restore privileges of the process.
void enableHivePrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return;
    for (const char* name : {"SeRestorePrivilege", "SeBackupPrivilege"}) {
        TOKEN_PRIVILEGES p{};
        p.PrivilegeCount = 1;
        p.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (LookupPrivilegeValueA(nullptr, name, &p.Privileges[0].Luid))
            AdjustTokenPrivileges(token, FALSE, &p, 0, nullptr, nullptr);
    }
    CloseHandle(token);
}

bool regLoadHive(Call& call) {
    enableHivePrivileges();
    if (RegLoadKeyA(keyOf(call.integer(1)), call.text(2), call.text(3)) != ERROR_SUCCESS)
        return call.fail(kErrHive);
    return call.returnInt(1);
}

bool regUnloadHive(Call& call) {
    enableHivePrivileges();
    if (RegUnLoadKeyA(keyOf(call.integer(1)), call.text(2)) != ERROR_SUCCESS)
        return call.fail(kErrHive);
    return call.returnInt(1);
}

} // namespace

void releaseAll(BDS* bds) {
    AcquireSRWLockExclusive(&g_handedKeysLock);
    std::vector<HKEY> left;
    for (std::size_t i = g_handedKeys.size(); i-- > 0;)
        if (g_handedKeys[i].owner == bds) {
            left.push_back(g_handedKeys[i].key);
            g_handedKeys.erase(g_handedKeys.begin() + static_cast<std::ptrdiff_t>(i));
        }
    ReleaseSRWLockExclusive(&g_handedKeysLock);
    for (HKEY key : left) RegCloseKey(key);
}

} // namespace kex::builtins::reg

namespace kex::builtins {

using namespace reg;

const Entry winregBuiltins[] = {
    {core::kwRegApp, binary::guardedCall<regApp>},
    {core::kwRegCloseKey, binary::guardedCall<regCloseKey>},
    {core::kwRegConnect, binary::guardedCall<regConnect>},
    {core::kwRegCreateKey, binary::guardedCall<regCreateKey>},
    {core::kwRegDeleteKey, binary::guardedCall<regDeleteKey>},
    {core::kwRegDelValue, binary::guardedCall<regDelValue>},
    {core::kwRegEntryType, binary::guardedCall<regEntryType>},
    {core::kwRegExistKey, binary::guardedCall<regExistKey>},
    {core::kwRegExistValue, binary::guardedCall<regExistValue>},
    {core::kwRegLoadHive, binary::guardedCall<regLoadHive>},
    {core::kwRegOpenFlags, binary::guardedCall<regOpenFlags>},
    {core::kwRegOpenKey, binary::guardedCall<regOpenKey>},
    {core::kwRegOpenKeyEx, binary::guardedCall<regOpenKeyEx>},
    {core::kwRegQueryBin, binary::guardedCall<regQueryBin>},
    {core::kwRegQueryDword, binary::guardedCall<regQueryDword>},
    {core::kwRegQueryEx, binary::guardedCall<regQueryEx>},
    {core::kwRegQueryExpSz, binary::guardedCall<regQueryValue>},
    {core::kwRegQueryItem, binary::guardedCall<regQueryItem>},
    {core::kwRegQueryKey, binary::guardedCall<regQueryKey>},
    {core::kwRegQueryKeyLastWriteTime, binary::guardedCall<regQueryKeyLastWriteTime>},
    {core::kwRegQueryKeys, binary::guardedCall<regQueryKeys>},
    {core::kwRegQueryMulSz, binary::guardedCall<regQueryMulSz>},
    {core::kwRegQueryQword, binary::guardedCall<regQueryQword>},
    {core::kwRegQueryStr, binary::guardedCall<regQueryStr>},
    {core::kwRegQueryValue, binary::guardedCall<regQueryValue>},
    {core::kwRegSetBin, binary::guardedCall<regSetBin>},
    {core::kwRegSetDword, binary::guardedCall<regSetDword>},
    {core::kwRegSetEx, binary::guardedCall<regSetEx>},
    {core::kwRegSetExpSz, binary::guardedCall<regSetExpSz>},
    {core::kwRegSetMulSz, binary::guardedCall<regSetMulSz>},
    {core::kwRegSetQword, binary::guardedCall<regSetQword>},
    {core::kwRegSetValue, binary::guardedCall<regSetValue>},
    {core::kwRegUnloadHive, binary::guardedCall<regUnloadHive>},
};
const std::size_t winregBuiltinCount = sizeof winregBuiltins / sizeof winregBuiltins[0];

} // namespace kex::builtins
