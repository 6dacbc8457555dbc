// commands/environment_builder.cpp - the set-variable routine and the registry readers
// behind the shell environment.
#include "environment_builder.h"

#include "process_environment.h"
#include "text.h"

#include <cstdio>
#include <cstring>

namespace kex::commands {

namespace {

// Registry data as variable text. Strings end at their first null (or at the data's end when
// the writer left it out); numbers become decimal text instead of their raw bytes.
std::string registryText(DWORD type, const BYTE* data, DWORD length) {
    if (type == REG_DWORD && length == 4) {
        DWORD number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_string(number);
    }
    if (type == REG_QWORD && length == 8) {
        unsigned long long number = 0;
        std::memcpy(&number, data, sizeof number);
        return std::to_string(number);
    }
    const char* text = reinterpret_cast<const char*>(data);
    const void* end = std::memchr(text, '\0', length);
    return std::string(text, end != nullptr ? static_cast<const char*>(end) - text : length);
}

} // namespace

bool environmentIsOem() {
    const std::optional<std::string> codePage = environmentValue("CODEPAGE");
    return codePage.has_value() && !equalsNoCase(*codePage, "ANSI");
}

std::string ansiVariable(const std::string& name) {
    const std::string value = environmentValue(name).value_or(std::string());
    return environmentIsOem() ? oemToAnsi(value) : value;
}

std::string expandReferences(const std::string& value, bool oemEnvironment) {
    std::string result;
    std::size_t position = 0;
    for (;;) {
        const std::size_t open = value.find('%', position);
        const std::size_t close =
            open == std::string::npos ? std::string::npos : value.find('%', open + 1);
        if (close == std::string::npos) {
            result.append(value, position, std::string::npos);
            return result;
        }
        result.append(value, position, open - position);
        const std::string name = value.substr(open + 1, close - open - 1);
        std::string text = environmentValue(name).value_or(std::string());
        if (oemEnvironment) {
            // Held in OEM; the whole text is converted back to OEM once it is complete.
            text = oemToAnsi(text);
        }
        result += text;
        position = close + 1;
    }
}

CEnvironmentBuilder::~CEnvironmentBuilder() {
    closeKey();
}

void CEnvironmentBuilder::setVariable(const std::string& name, const std::string& value) {
    std::string upperName = upperAnsi(name);
    if (!upperName.empty() && upperName[0] == '+') {
        upperName.erase(0, 1);
        if (upperName.empty()) {
            upperName = "ZKLOCALE";
        }
    }
    if (upperName.empty() || upperName.find('=') != std::string::npos) {
        // "=x" would be refused and "A=B" would set A instead of the named variable.
        run_.log("Variable name \"" + name + "\" is not valid; it is not set.");
        return;
    }
    const bool oem = environmentIsOem();
    std::string text = upperName + "=" + expandReferences(value, oem);
    if (oem) {
        text = ansiToOem(text);
    }
    if (!putEnvironment(text)) {
        run_.log("Could not set the variable " + upperName + ".");
    }
}

void CEnvironmentBuilder::applySection(const CProfileDocument& document,
                                       const std::string& section) {
    document.forEachEntry(section, [this](const std::string& key, const std::string& value) {
        setVariable(key, value);
        if (key.empty() || key[0] != '+') {
            return;
        }
        // Persist the value as the file holds it, before expansion; failures are not reported.
        HKEY zentrik = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Zentrik", 0, nullptr,
                            REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &zentrik,
                            nullptr) != ERROR_SUCCESS) {
            return;
        }
        HKEY zkLocale = nullptr;
        if (RegCreateKeyExA(zentrik, "ZKLocale", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS, nullptr, &zkLocale, nullptr) == ERROR_SUCCESS) {
            const std::string valueName = key.substr(1);
            RegSetValueExA(zkLocale, valueName.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1));
            RegCloseKey(zkLocale);
        }
        RegCloseKey(zentrik);
    });
}

void CEnvironmentBuilder::closeKey() {
    if (key_ != nullptr) {
        RegCloseKey(key_);
        key_ = nullptr;
    }
}

bool CEnvironmentBuilder::openKey(HKEY root, const std::string& subkey) {
    closeKey();
    index_ = 0;
    // Only read access is needed; asking for more would fail for users without admin rights.
    if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key_) != ERROR_SUCCESS) {
        key_ = nullptr;
        return false;
    }
    return true;
}

void CEnvironmentBuilder::setAllValues() {
    if (key_ == nullptr) {
        return;
    }
    for (index_ = 0;; ++index_) {
        char name[128];
        DWORD nameLength = sizeof name;
        BYTE data[1024];
        DWORD dataLength = sizeof data;
        DWORD type = REG_NONE;
        const LONG status =
            RegEnumValueA(key_, index_, name, &nameLength, nullptr, &type, data, &dataLength);
        if (status == ERROR_MORE_DATA) {
            run_.log("A registry value whose name or data is too long was skipped.");
            continue;
        }
        if (status != ERROR_SUCCESS) {
            break;
        }
        // The key's default value has no name and is not a variable; the values after it
        // still are (the system may list the default value first).
        if (nameLength == 0) {
            continue;
        }
        setVariable(std::string(name, nameLength), registryText(type, data, dataLength));
    }
}

void CEnvironmentBuilder::setOneValue(const std::string& name) {
    if (key_ == nullptr) {
        return;
    }
    BYTE data[256];
    DWORD dataLength = sizeof data;
    DWORD type = REG_NONE;
    std::string text;
    if (RegQueryValueExA(key_, name.c_str(), nullptr, &type, data, &dataLength) == ERROR_SUCCESS) {
        text = registryText(type, data, dataLength);
    }
    // An empty text removes the variable, so a missing value leaves no stale one behind.
    setVariable(name, text);
}

std::string CEnvironmentBuilder::defaultString() const {
    if (key_ == nullptr) {
        return std::string();
    }
    BYTE data[1024];
    DWORD dataLength = sizeof data;
    DWORD type = REG_NONE;
    if (RegQueryValueExA(key_, nullptr, nullptr, &type, data, &dataLength) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return std::string();
    }
    return registryText(type, data, dataLength);
}

} // namespace kex::commands
