// kexcore/builtins/uac.cpp - user account control: UacElevationLevel, UacExePromptTest,
// UacManifestSettings and UacProtectedDirectory.
#include <windows.h>

#include <shlobj.h>

#include <cctype>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::guarded;

constexpr uint16_t kErrOpen = 1800; // Error opening file
const LPCWSTR kManifestType = MAKEINTRESOURCEW(24);

// The elevation type of the process's token: 1 no split token (account control off, or a
// standard user), 2 elevated, 3 limited (an administrator's filtered token). Systems without
// account control give 1.
int32_t elevationType() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return 1;
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const BOOL ok = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    CloseHandle(token);
    return ok ? static_cast<int32_t>(type) : 1;
}

// The text of attribute `name` in a manifest ("" when absent): name="value" or name='value'.
std::string manifestAttribute(const std::string& manifest, const char* name) {
    const std::string key = std::string(name) + "=";
    for (std::size_t at = manifest.find(key); at != std::string::npos;
         at = manifest.find(key, at + 1)) {
        if (at > 0 &&
            (std::isalnum(static_cast<unsigned char>(manifest[at - 1])) || manifest[at - 1] == ':'))
            continue; // part of a longer name
        const std::size_t open = at + key.size();
        if (open >= manifest.size() || (manifest[open] != '"' && manifest[open] != '\''))
            continue;
        const std::size_t close = manifest.find(manifest[open], open + 1);
        if (close == std::string::npos)
            return std::string();
        return manifest.substr(open + 1, close - open - 1);
    }
    return std::string();
}

// The manifest of a module (resource 1 of type manifest), "" when it has none.
std::string manifestOf(HMODULE module) {
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), kManifestType);
    HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
    const char* text = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
    return text ? std::string(text, SizeofResource(module, found)) : std::string();
}

bool nameSuggestsInstaller(std::u16string path) {
    const std::size_t slash = path.find_last_of(u"\\/");
    if (slash != std::u16string::npos)
        path.erase(0, slash + 1);
    std::string lower;
    for (char16_t ch : path)
        lower.push_back(ch < 128 ? static_cast<char>(std::tolower(ch)) : '_');
    for (const char* word : {"setup", "install", "update", "patch"})
        if (lower.find(word) != std::string::npos)
            return true;
    return false;
}

// UacElevationLevel(): 1 account control does not apply (off, or a standard user), 2 the
// script runs elevated, 3 it runs with an administrator's limited rights.
bool uacElevationLevel(Call& c) {
    return c.returnInt(elevationType());
}

// UacExePromptTest(program): 1 when starting the program from this script would ask for
// elevation, by the level that its manifest requests (for programs without a manifest, by
// the installer names the system looks for), else 0.
bool uacExePromptTest(Call& c) {
    const std::u16string program = sys::wideArg(c, 1);
    HMODULE module = LoadLibraryExW(sys::wide(program), nullptr,
                                    LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module)
        return c.fail(kErrOpen);
    const std::string manifest = manifestOf(module);
    FreeLibrary(module);
    const int32_t type = elevationType();
    if (type == TokenElevationTypeFull)
        return c.returnInt(0); // its children are elevated too
    const std::string level = manifestAttribute(manifest, "level");
    const bool limitedAdministrator = type == TokenElevationTypeLimited;
    const bool standardUser = type == TokenElevationTypeDefault && !sys::userIsAdministrator();
    bool prompts;
    if (level == "requireAdministrator")
        prompts = limitedAdministrator || standardUser;
    else if (level == "highestAvailable")
        prompts = limitedAdministrator;
    else if (level.empty())
        prompts = (limitedAdministrator || standardUser) && nameSuggestsInstaller(program);
    else
        prompts = false;
    return c.returnInt(prompts ? 1 : 0);
}

// UacManifestSettings(request): from the manifest of the program running the script: 0 the
// execution level it requests ("asInvoker", "highestAvailable", "requireAdministrator"; ""
// when it requests none), 1 its uiAccess setting ("true", "false" or "").
bool uacManifestSettings(Call& c) {
    const int32_t request = c.integer(1);
    if (request != 0 && request != 1)
        return c.fail(text::kErrRequest);
    const std::string manifest = manifestOf(GetModuleHandleW(nullptr));
    return c.returnText(manifestAttribute(manifest, request == 0 ? "level" : "uiAccess").c_str());
}

// UacProtectedDirectory(folder): 1 when the folder lies in a folder that only administrators
// may change (the program folders, the Windows folder), else 0.
bool uacProtectedDirectory(Call& c) {
    wchar_t full[MAX_PATH + 1];
    const std::u16string folder = sys::wideArg(c, 1);
    const DWORD n = GetFullPathNameW(sys::wide(folder), MAX_PATH + 1, full, nullptr);
    if (folder.empty() || n == 0 || n > MAX_PATH)
        return c.returnInt(0);
    for (int csidl : {CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILESX86, CSIDL_WINDOWS}) {
        wchar_t root[MAX_PATH + 1] = {};
        if (FAILED(sys::shellFolderPath(csidl, root)) || !root[0])
            continue;
        const std::size_t length = wcslen(root);
        if (n >= length &&
            CompareStringOrdinal(full, static_cast<int>(length), root, static_cast<int>(length),
                                 TRUE) == CSTR_EQUAL &&
            (full[length] == 0 || full[length] == L'\\' || root[length - 1] == L'\\'))
            return c.returnInt(1);
    }
    return c.returnInt(0);
}

} // namespace

const Entry uacBuiltins[] = {
    {core::kwUacElevationLevel, guarded<uacElevationLevel>},
    {core::kwUacExePromptTest, guarded<uacExePromptTest>},
    {core::kwUacManifestSettings, guarded<uacManifestSettings>},
    {core::kwUacProtectedDirectory, guarded<uacProtectedDirectory>},
};
const std::size_t uacBuiltinCount = sizeof uacBuiltins / sizeof uacBuiltins[0];

} // namespace kex::builtins
