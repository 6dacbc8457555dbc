// kexcore/dialogs/description_file.cpp - DialogBox: a dialog description kept in a file, one
// "suffix=value" line per description variable, copied into the script's variables and run.
#include <windows.h>

#include <cctype>
#include <string>
#include <vector>

#include "core/error_detail.h"
#include "description.h"
#include "dialog_text.h"
#include "dialogs.h"

namespace kex::dialogs {

namespace {

constexpr uint16_t kErrFileOpen = 3090;  // Dialog Box: File open error
constexpr uint16_t kErrFileLine = 3420;  // DialogBox: Bad line in dialog description file
constexpr uint16_t kErrFileName = 3421;  // DialogBox: Bad dialog name
constexpr DWORD kMaxFileBytes = 1 << 20; // a description is a few kilobytes; more is no description
constexpr std::size_t kMaxVariableName = 30;

bool readWholeFile(const std::string& file, std::string* bytes) {
    const std::u16string name = utf16(file);
    HANDLE handle =
        CreateFileW(reinterpret_cast<const wchar_t*>(name.c_str()), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(handle, nullptr);
    bool ok = size != INVALID_FILE_SIZE && size <= kMaxFileBytes;
    if (ok) {
        bytes->assign(size, '\0');
        DWORD got = 0;
        ok = size == 0 || (ReadFile(handle, &(*bytes)[0], size, &got, nullptr) && got == size);
    }
    CloseHandle(handle);
    return ok;
}

// The file's text as UTF-8: UTF-16 and UTF-8 files are known by their byte-order mark, any other
// file is in the run's code page.
std::string fileText(BDS* bds, const std::string& bytes) {
    if (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
        static_cast<unsigned char>(bytes[1]) == 0xFE) {
        std::u16string wide((bytes.size() - 2) / 2, u'\0');
        for (std::size_t i = 0; i < wide.size(); ++i)
            wide[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 + 2 * i]) |
                                            static_cast<unsigned char>(bytes[3 + 2 * i]) << 8);
        return utf8(wide);
    }
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return bytes.substr(3);
    return utf8FromScript(bds, bytes);
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return std::string();
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool isNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isName(const std::string& text) {
    if (text.empty())
        return false;
    for (char c : text)
        if (!isNameCharacter(c))
            return false;
    return true;
}

// A value written as a script would write it, in one kind of quotes, loses them.
std::string unquoted(const std::string& value) {
    if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'' || value[0] == '`') &&
        value.back() == value[0])
        return value.substr(1, value.size() - 2);
    return value;
}

bool badLine(BDS* bds, int number, const std::string& line) {
    core::raiseWithDetail(bds, kErrFileLine, "Line %d: %s", number,
                          scriptFromUtf8(bds, clipCharacters(line, 200)).c_str());
    return false;
}

// Sets one description variable for every "suffix=value" line; blank lines and lines that
// start with ";" are skipped. Every line is checked before the first variable is set.
bool storeLines(BDS* bds, const std::string& name, const std::string& text) {
    struct Assignment {
        std::string variable, value;
    };
    std::vector<Assignment> assignments;
    std::size_t start = 0;
    for (int number = 1; start <= text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == ';')
            continue;
        const std::size_t equals = content.find('=');
        if (equals == std::string::npos)
            return badLine(bds, number, line);
        const std::string suffix = trimmed(content.substr(0, equals));
        if (!isName(suffix) || name.size() + suffix.size() > kMaxVariableName)
            return badLine(bds, number, line);
        assignments.push_back({name + suffix, unquoted(trimmed(content.substr(equals + 1)))});
    }
    for (const Assignment& a : assignments)
        if (!storeText(bds, a.variable, a.value))
            return false;
    return true;
}

} // namespace

bool runDialogFile(BDS* bds, const char* name, const char* file, int32_t* result) {
    const std::string dialogName = name ? name : "";
    if (dialogName.size() > static_cast<std::size_t>(kMaxNameLength)) {
        core::raiseWithDetail(bds, kErrNameLong, "%s", dialogName.c_str());
        return false;
    }
    if (!isName(dialogName)) {
        core::raiseWithDetail(bds, kErrFileName, "%s", dialogName.c_str());
        return false;
    }
    std::string bytes;
    const std::string fileName = utf8FromScript(bds, file ? file : "");
    if (fileName.empty() || !readWholeFile(fileName, &bytes)) {
        core::raiseWithDetail(bds, kErrFileOpen, "%s", file ? file : "");
        return false;
    }
    if (!storeLines(bds, dialogName, fileText(bds, bytes)))
        return false;
    return runDialog(bds, dialogName.c_str(), result);
}

} // namespace kex::dialogs
