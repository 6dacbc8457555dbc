// kexcore/builtins/ini_files.cpp - the INI built-ins over the system's profile services: the
// main INI file (IniRead, IniWrite, IniDelete, IniItemize) and private INI files (the Pvt
// forms, which name the file last).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "binary_buffers.h"
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"

namespace kex::builtins::ini {

namespace {

constexpr uint16_t kErrWrite = 1563;         // IniWrite: Unable to write the INI file
constexpr char kWholeSection[] = "692837";   // @WHOLESECTION in its text form
constexpr DWORD kLargestRead = 1u << 24;

// Null for the main INI file, else the private file's name.
using File = const char*;

DWORD profileString(File file, const char* section, const char* key, const char* fallback,
                    char* out, DWORD size) {
    return file ? GetPrivateProfileStringA(section, key, fallback, out, size, file)
                : GetProfileStringA(section, key, fallback, out, size);
}

// Reads a profile string, growing the buffer while the system reports it full. `list` reads
// NUL-separated names (sections or keys), whose full buffer is size - 2. A value past 16 MB is cut there.
void readProfile(File file, const char* section, const char* key,
                 const char* fallback, bool list, std::string* out) {
    for (DWORD size = 1024;; size *= 2) {
        std::vector<char> buffer(size);
        const DWORD n = profileString(file, section, key, fallback, buffer.data(), size);
        if (n < size - (list ? 2 : 1) || size >= kLargestRead) {
            out->assign(buffer.data(), n);
            return;
        }
    }
}

bool writeProfile(Call& call, File file, const char* section, const char* key, const char* value) {
    const BOOL ok = file ? WritePrivateProfileStringA(section, key, value, file)
                         : WriteProfileStringA(section, key, value);
    if (!ok) return call.fail(kErrWrite);
    return call.returnInt(1);
}

// ---- Main INI file and private files -------------------------------------------------------

bool read(Call& call, File file) {
    std::string value;
    readProfile(file, call.text(1), call.text(2), call.text(3), false, &value);
    return call.returnText(value.data(), static_cast<int>(value.size()));
}

bool write(Call& call, File file) {
    return writeProfile(call, file, call.text(1), call.text(2), call.text(3));
}

// The key @WHOLESECTION removes the whole section.
bool remove(Call& call, File file) {
    const char* key = call.text(2);
    return writeProfile(call, file, call.text(1), std::strcmp(key, kWholeSection) ? key : nullptr,
                        nullptr);
}

// The names of the keys of a section, or of every section when the section is "", as a
// tab-delimited list.
bool itemize(Call& call, File file) {
    const char* section = call.text(1);
    std::string names;
    readProfile(file, *section ? section : nullptr, nullptr, "", true, &names);
    while (!names.empty() && names.back() == '\0') names.pop_back();
    for (char& c : names)
        if (c == '\0') c = '\t';
    return call.returnText(names.data(), static_cast<int>(names.size()));
}

bool iniRead(Call& call) { return read(call, nullptr); }
bool iniReadPvt(Call& call) { return read(call, call.text(4)); }
bool iniWrite(Call& call) { return write(call, nullptr); }
bool iniWritePvt(Call& call) { return write(call, call.text(4)); }
bool iniDelete(Call& call) { return remove(call, nullptr); }
bool iniDeletePvt(Call& call) { return remove(call, call.text(3)); }
bool iniItemize(Call& call) { return itemize(call, nullptr); }
bool iniItemizePvt(Call& call) { return itemize(call, call.text(2)); }

} // namespace

} // namespace kex::builtins::ini

namespace kex::builtins {

const Entry iniFilesBuiltins[] = {
    {core::kwIniDelete, binary::guardedCall<ini::iniDelete>},
    {core::kwIniDeletePvt, binary::guardedCall<ini::iniDeletePvt>},
    {core::kwIniItemize, binary::guardedCall<ini::iniItemize>},
    {core::kwIniItemizePvt, binary::guardedCall<ini::iniItemizePvt>},
    {core::kwIniRead, binary::guardedCall<ini::iniRead>},
    {core::kwIniReadPvt, binary::guardedCall<ini::iniReadPvt>},
    {core::kwIniWrite, binary::guardedCall<ini::iniWrite>},
    {core::kwIniWritePvt, binary::guardedCall<ini::iniWritePvt>},
};
const std::size_t iniFilesBuiltinCount = sizeof iniFilesBuiltins / sizeof iniFilesBuiltins[0];

} // namespace kex::builtins
