// commands/text.cpp - single-byte text helpers: case, trimming and code-page conversion.
#include "text.h"

#include <windows.h>

#include <vector>

namespace kex::commands {

std::string upperAnsi(const std::string& text) {
    std::string result = text;
    if (!result.empty()) {
        // Upper-cases the copy in place over its full length. The length stays the same, which the
        // size check in equalsNoCase relies on.
        CharUpperBuffA(result.data(), static_cast<DWORD>(result.size()));
    }
    return result;
}

bool equalsNoCase(const std::string& a, const std::string& b) {
    // Different lengths return false without converting either string.
    return a.size() == b.size() && upperAnsi(a) == upperAnsi(b);
}

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    // A prefix longer than the text gives false; an empty prefix always gives true.
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

bool containsNoCase(const std::string& text, const std::string& part) {
    // An empty part is found at position 0, so the result is true.
    return upperAnsi(text).find(upperAnsi(part)) != std::string::npos;
}

std::string trim(const std::string& text) {
    const char* space = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(space);
    // Empty or all-blank text gives an empty string. For example, "  ab \n" has first 2 and last
    // 3, so substr(2, 2) gives "ab".
    if (first == std::string::npos) {
        return std::string();
    }
    const std::size_t last = text.find_last_not_of(space);
    return text.substr(first, last - first + 1);
}

namespace {

// Re-encodes text from one single-byte code page to another through UTF-16.
std::string convert(const std::string& text, UINT from, UINT to) {
    // Empty text is returned as it is, since both conversion calls would report zero length.
    if (text.empty()) {
        return text;
    }
    // First pass with a null buffer only measures the result. The explicit length means no
    // terminator is counted.
    const int wideLength =
        MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (wideLength <= 0) {
        // On any failure the original bytes come back unconverted, and callers cannot tell this
        // from success.
        return text;
    }
    std::vector<wchar_t> wide(static_cast<std::size_t>(wideLength));
    MultiByteToWideChar(from, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        wideLength);
    const int length =
        WideCharToMultiByte(to, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return text;
    }
    std::string result(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(to, 0, wide.data(), wideLength, result.data(), length, nullptr, nullptr);
    return result;
}

} // namespace

std::string ansiToOem(const std::string& text) {
    // Converts from the Windows (ANSI) code page to the DOS (OEM) code page.
    return convert(text, CP_ACP, CP_OEMCP);
}

std::string oemToAnsi(const std::string& text) {
    return convert(text, CP_OEMCP, CP_ACP);
}

} // namespace kex::commands
