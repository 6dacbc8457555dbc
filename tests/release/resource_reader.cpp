// tests/release/resource_reader.cpp - prints what Windows reads from the resources of each file
// named on the command line: the fixed and text version information and the manifest's
// resource number and requests. One line per file, for tests/release/check_release.py.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts to UTF-8 in a fixed 512-byte buffer. Passing -1 as the length includes the terminator,
// so the output is terminated on success. Text that does not fit makes the conversion fail, and
// "?" is printed instead of a cut-off value.
std::string narrow(const wchar_t* text) {
    char buffer[512];
    if (!WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr)) {
        return "?";
    }
    return buffer;
}

// A value of the English/Unicode block of the version information, "-" when absent.
std::string versionText(std::vector<unsigned char>& info, const wchar_t* key) {
    // Only this one translation block is read, so a file whose strings sit under another language
    // or code page prints "-" for every key.
    std::wstring path = L"\\StringFileInfo\\040904B0\\";
    path += key;
    wchar_t* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
        return "-";
    }
    return narrow(value);
}

void printVersion(const wchar_t* file) {
    DWORD ignored = 0;
    // A size of zero covers both a file without a version resource and one that cannot be opened;
    // both print version=none.
    const DWORD size = GetFileVersionInfoSizeW(file, &ignored);
    if (size == 0) {
        std::printf(" version=none");
        return;
    }
    std::vector<unsigned char> info(size);
    if (!GetFileVersionInfoW(file, 0, size, info.data())) {
        std::printf(" version=unreadable");
        return;
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The signature check rejects a root block that is not a real fixed-info structure. For
    // example, a dwFileVersionMS of 0x00020003 and a dwFileVersionLS of 0x00040005 print
    // fixed=2.3.4.5.
    if (VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed &&
        fixed->dwSignature == VS_FFI_SIGNATURE) {
        std::printf(" fixed=%u.%u.%u.%u type=%s", unsigned{HIWORD(fixed->dwFileVersionMS)},
                    unsigned{LOWORD(fixed->dwFileVersionMS)},
                    unsigned{HIWORD(fixed->dwFileVersionLS)},
                    unsigned{LOWORD(fixed->dwFileVersionLS)},
                    fixed->dwFileType == VFT_DLL   ? "dll"
                    : fixed->dwFileType == VFT_APP ? "app"
                                                   : "other");
    } else {
        std::printf(" fixed=none");
    }
    for (const wchar_t* key :
         {L"FileVersion", L"ProductVersion", L"OriginalFilename", L"ProductName"}) {
        std::printf(" %s=%s", narrow(key).c_str(), versionText(info, key).c_str());
    }
}

void printManifest(const wchar_t* file) {
    // Loading as a data file and image resource maps only the resources, so none of the file's
    // code runs, and executables can be read as well as libraries.
    HMODULE module =
        LoadLibraryExW(file, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (!module) {
        std::printf(" manifest=unloadable");
        return;
    }
    // Resource type 24 is the manifest type. Ids 1 to 3 are tried in order and only the first one
    // found is reported.
    for (WORD id = 1; id <= 3; ++id) {
        HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(24));
        if (!resource)
            continue;
        const DWORD size = SizeofResource(module, resource);
        HGLOBAL loaded = LoadResource(module, resource);
        const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
        // Resource data is not terminated, so the copy is bounded by the resource size.
        const std::string text = bytes ? std::string(bytes, size) : std::string();
        // The two common-controls strings only need to appear somewhere in the text, not in the
        // same element.
        std::printf(" manifest=%u controls=%s dpi=%s", id,
                    text.find("Microsoft.Windows.Common-Controls") != std::string::npos &&
                            text.find("version=\"6.0.0.0\"") != std::string::npos
                        ? "v6"
                        : "none",
                    text.find("PerMonitorV2") != std::string::npos ? "permonitor" : "none");
        // The early return needs its own release of the module.
        FreeLibrary(module);
        return;
    }
    std::printf(" manifest=none");
    FreeLibrary(module);
}

} // namespace

int main() {
    int count = 0;
    // args[0] is the program itself, so files start at index 1. With no file named, the program
    // exits with code 2.
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!args || count < 2) {
        std::fprintf(stderr, "usage: resource_reader file...\n");
        return 2;
    }
    for (int i = 1; i < count; ++i) {
        std::printf("%s", narrow(args[i]).c_str());
        printVersion(args[i]);
        printManifest(args[i]);
        std::printf("\n");
    }
    LocalFree(args);
    return 0;
}
