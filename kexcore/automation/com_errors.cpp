// kexcore/automation/com_errors.cpp - failure codes to message numbers, the failure record in
// the settings file, and the exception and parameter reports of failed member calls.
#include "com_errors.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/error_detail.h"
#include "core/os.h"

namespace kex::automation {

namespace {

constexpr uint16_t kErrNotRecognized = 1298; // Ole: Error code not recognized
constexpr int kReportPart = 255;             // bytes kept of an exception's source and text

struct CodeRange {
    uint32_t first, last;
    uint16_t message; // message of `first`; the range counts up from it
};

// Ranges of failure codes and the message numbers they count through.
const CodeRange kCodes[] = {
    {0x80020001u, 0x80020001u, 1254}, {0x80020003u, 0x80020011u, 1255},
    {0x80028016u, 0x80028016u, 1275}, {0x80028018u, 0x80028019u, 1277},
    {0x8002801Cu, 0x8002801Du, 1281}, {0x80028027u, 0x8002802Cu, 1286},
    {0x8002802Fu, 0x8002802Fu, 1293}, {0x800288BDu, 0x800288BDu, 1294},
    {0x80028CA0u, 0x80028CA0u, 1292}, {0x80028CA2u, 0x80028CA2u, 1270},
    {0x80028CA3u, 0x80028CA3u, 1272}, {0x80029C4Au, 0x80029C4Au, 1297},
    {0x800401F3u, 0x800401F3u, 1727}, {0x80040201u, 0x80040201u, 1755},
    {0x80040202u, 0x80040202u, 1754}, {0x80070005u, 0x80070005u, 1728},
    {0x8007000Eu, 0x8007000Eu, 1513}, {0x80070057u, 0x80070057u, 1570},
};

// The system's text for a failure code without its trailing line break; empty when none.
void systemText(HRESULT hr, char* out, DWORD size) {
    out[0] = '\0';
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(hr), 0, out, size, nullptr);
    if (length == 0) {
        out[0] = '\0';
        return;
    }
    std::size_t end = std::strlen(out);
    while (end > 0 && (out[end - 1] == '\r' || out[end - 1] == '\n' || out[end - 1] == ' '))
        out[--end] = '\0';
}

// Cuts `text` to `limit` bytes; with `ellipsis` a cut text ends in "...". Never splits a
// double-byte character of the code page.
void cutText(char* text, std::size_t limit, bool ellipsis) {
    if (std::strlen(text) <= limit) return;
    std::size_t keep = ellipsis ? limit - 3 : limit;
    std::size_t whole = 0;
    for (std::size_t i = 0; i < keep;) {
        const std::size_t step = os::isDbcsLeadByte(static_cast<uint8_t>(text[i])) ? 2 : 1;
        if (i + step > keep) break;
        i += step;
        whole = i;
    }
    text[whole] = '\0';
    if (ellipsis) std::strcat(text, "...");
}

// Text of `wide` in the instance's code page in `out` (`size` bytes); a longer text is cut.
void narrowText(BDS* bds, const wchar_t* wide, char* out, int size) {
    out[0] = '\0';
    if (!wide || !*wide) return;
    const int written = os::wideToMultiByte(bds->codePage, reinterpret_cast<const char16_t*>(wide),
                                            -1, out, size);
    if (written <= 0) {
        // A text longer than the buffer: keep what fits.
        const int needed = os::wideToMultiByte(bds->codePage,
                                               reinterpret_cast<const char16_t*>(wide), -1,
                                               nullptr, 0);
        if (needed <= 0) return;
        std::string whole(static_cast<std::size_t>(needed), '\0');
        os::wideToMultiByte(bds->codePage, reinterpret_cast<const char16_t*>(wide), -1,
                            whole.data(), needed);
        std::strncpy(out, whole.c_str(), static_cast<std::size_t>(size) - 1);
        out[size - 1] = '\0';
    }
}

} // namespace

uint16_t messageForFailure(HRESULT hr) {
    const uint32_t code = static_cast<uint32_t>(hr);
    for (const CodeRange& range : kCodes)
        if (code >= range.first && code <= range.last)
            return static_cast<uint16_t>(range.message + (code - range.first));
    return kErrNotRecognized;
}

bool reportFailure(BDS* bds, HRESULT hr, const char* operation) {
    const uint32_t code = static_cast<uint32_t>(hr);
    char text[512];
    os::settingsWrite("COM Sub-system", "Function", operation);
    std::snprintf(text, sizeof text, "%u (0x%08lX)", static_cast<unsigned>(code & 0xFFFF),
                  static_cast<unsigned long>(code));
    os::settingsWrite("COM Sub-system", "ErrorCode", text);
    systemText(hr, text, sizeof text);
    os::settingsWrite("COM Sub-system", "ErrorDesc", text);
    setError(bds, messageForFailure(hr));
    return false;
}


void reportException(BDS* bds, const wchar_t* source, const wchar_t* description) {
    char from[kReportPart + 8], what[kReportPart + 8];
    char longer[1024];
    narrowText(bds, source, longer, sizeof longer);
    cutText(longer, kReportPart, false);
    std::strcpy(from, longer);
    narrowText(bds, description, longer, sizeof longer);
    // A description may end in a line break; the report puts it on its own line.
    std::size_t end = std::strlen(longer);
    while (end > 0 && (longer[end - 1] == '\r' || longer[end - 1] == '\n')) longer[--end] = '\0';
    cutText(longer, kReportPart, true);
    std::strcpy(what, longer);
    if (!from[0]) std::strcpy(from, "?");
    if (!what[0]) std::strcpy(what, "?");
    os::settingsWrite("COM Exception", from, what);
    char report[2 * kReportPart + 64];
    std::snprintf(report, sizeof report, "%s:\n\n    %s\n    %s", "COM Exception", from, what);
    core::appendErrorDetail(bds, report);
}

void reportParameter(BDS* bds, const char* variable, int position) {
    char argument[64];
    if (variable && *variable) std::snprintf(argument, sizeof argument, "%s", variable);
    else std::snprintf(argument, sizeof argument, "parameter %d", position);
    char report[128];
    std::snprintf(report, sizeof report, "%s:\n\n    %s", "Method Parameter", argument);
    core::appendErrorDetail(bds, report);
}

} // namespace kex::automation
