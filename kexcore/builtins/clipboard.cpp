// kexcore/builtins/clipboard.cpp - the clipboard built-ins: ClipGet, ClipGetEx, ClipPut,
// ClipAppend and ClipHasFormat, and the shared clipboard opening of clipboard.h.
#include "clipboard.h"

#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "binary_buffers.h"
#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "frame/pump.h"
#include "text_util.h"

namespace kex::builtins::clip {

namespace {

constexpr uint16_t kErrFormat = 1562; // ClipGetEx: Unsupported clipboard format
constexpr int kOpenTries = 20;
constexpr uint32_t kRetryMs = 50;

// The window that owns what the library puts on the clipboard: putting data there needs an
// owner. A message-only window of the system's static class, made once per thread.
HWND ownerWindow() {
    static thread_local HWND window = nullptr;
    if (!window || !IsWindow(window))
        window = CreateWindowExA(0, "STATIC", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 GetModuleHandleA(nullptr), nullptr);
    return window;
}

} // namespace

ClipboardOpen::ClipboardOpen(BDS* bds) {
    for (int attempt = 0; attempt < kOpenTries && !bds->terminate; ++attempt) {
        if (OpenClipboard(ownerWindow())) {
            open_ = true;
            return;
        }
        frame::timedWait(bds, kRetryMs);
    }
    if (!failed(bds)) setError(bds, kErrClipboard);
}

ClipboardOpen::~ClipboardOpen() {
    if (open_) CloseClipboard();
}

bool putBlock(unsigned format, const void* data, std::size_t bytes) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes ? bytes : 1);
    void* address = block ? GlobalLock(block) : nullptr;
    if (!address) {
        if (block) GlobalFree(block);
        return false;
    }
    if (bytes) std::memcpy(address, data, bytes);
    GlobalUnlock(block);
    EmptyClipboard();
    if (!SetClipboardData(format, block)) {
        GlobalFree(block);
        return false;
    }
    return true; // the clipboard owns the block now
}

namespace {

// The text of a text format on the open clipboard (up to its NUL), "" when there is none.
template <typename Ch> std::basic_string<Ch> clipboardText(unsigned format) {
    HANDLE data = GetClipboardData(format);
    const auto* text = data ? static_cast<const Ch*>(GlobalLock(data)) : nullptr;
    if (!text) return {};
    const std::size_t room = GlobalSize(data) / sizeof(Ch);
    std::size_t n = 0;
    while (n < room && text[n]) ++n;
    std::basic_string<Ch> out(text, n);
    GlobalUnlock(data);
    return out;
}

// The files of a dropped-file list on the open clipboard, tab-delimited.
std::string clipboardFiles() {
    HANDLE data = GetClipboardData(CF_HDROP);
    const auto* drop = data ? static_cast<const DROPFILES*>(GlobalLock(data)) : nullptr;
    if (!drop) return {};
    std::string out;
    const std::size_t size = GlobalSize(data);
    const auto* base = reinterpret_cast<const char*>(drop);
    for (std::size_t at = drop->pFiles; at < size;) {
        std::string name;
        if (drop->fWide) {
            std::u16string wide;
            for (; at + 1 < size; at += 2) {
                char16_t c;
                std::memcpy(&c, base + at, 2);
                if (!c) break;
                wide.push_back(c);
            }
            at += 2;
            if (wide.empty()) break;
            const int n = WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                                              static_cast<int>(wide.size()), nullptr, 0, nullptr,
                                              nullptr);
            name.assign(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
            if (n > 0)
                WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<LPCWSTR>(wide.data()),
                                    static_cast<int>(wide.size()), name.data(), n, nullptr,
                                    nullptr);
        } else {
            for (; at < size && base[at]; ++at) name.push_back(base[at]);
            ++at;
            if (name.empty()) break;
        }
        if (!out.empty()) out.push_back('\t');
        out += name;
    }
    GlobalUnlock(data);
    return out;
}

bool clipGet(Call& call) {
    ClipboardOpen open(call.bds);
    if (!open.ok()) return false;
    const std::string text = clipboardText<char>(CF_TEXT);
    return call.returnText(text.data(), static_cast<int>(text.size()));
}

// ClipGetEx(format): 1 text, 7 OEM text (as its bytes), 13 Unicode text (a wide string),
// 15 the dropped-file list (tab-delimited names).
bool clipGetEx(Call& call) {
    const int32_t format = call.integer(1);
    if (format != CF_TEXT && format != CF_OEMTEXT && format != CF_UNICODETEXT &&
        format != CF_HDROP)
        return call.fail(kErrFormat);
    ClipboardOpen open(call.bds);
    if (!open.ok()) return false;
    if (format == CF_UNICODETEXT) {
        const std::u16string text = clipboardText<char16_t>(CF_UNICODETEXT);
        return call.returnWide(text.data(), static_cast<int>(text.size()));
    }
    const std::string text =
        format == CF_HDROP ? clipboardFiles() : clipboardText<char>(static_cast<unsigned>(format));
    return call.returnText(text.data(), static_cast<int>(text.size()));
}

// Puts text on the clipboard as text (narrow) or Unicode text (wide); `append` adds it to the
// text already there.
template <typename Ch> bool putText(Call& call, bool append) {
    const text::View<Ch> s = text::arg<Ch>(call, 1);
    constexpr unsigned format = sizeof(Ch) == 1 ? CF_TEXT : CF_UNICODETEXT;
    ClipboardOpen open(call.bds);
    if (!open.ok()) return false;
    std::basic_string<Ch> text = append ? clipboardText<Ch>(format) : std::basic_string<Ch>();
    text.append(s.s, static_cast<std::size_t>(s.n));
    if (!putBlock(format, text.c_str(), (text.size() + 1) * sizeof(Ch)))
        return call.fail(kErrClipboard);
    return call.returnInt(1);
}

bool clipPut(Call& call) {
    return call.wide ? putText<char16_t>(call, false) : putText<char>(call, false);
}

bool clipAppend(Call& call) {
    return call.wide ? putText<char16_t>(call, true) : putText<char>(call, true);
}

bool clipHasFormat(Call& call) {
    return call.returnInt(IsClipboardFormatAvailable(static_cast<UINT>(call.integer(1))) ? 1 : 0);
}

} // namespace

} // namespace kex::builtins::clip

namespace kex::builtins {

const Entry clipboardBuiltins[] = {
    {core::kwClipAppend, binary::guardedCall<clip::clipAppend>},
    {core::kwClipGet, binary::guardedCall<clip::clipGet>},
    {core::kwClipGetEx, binary::guardedCall<clip::clipGetEx>},
    {core::kwClipHasFormat, binary::guardedCall<clip::clipHasFormat>},
    {core::kwClipPut, binary::guardedCall<clip::clipPut>},
};
const std::size_t clipboardBuiltinCount = sizeof clipboardBuiltins / sizeof clipboardBuiltins[0];

} // namespace kex::builtins
