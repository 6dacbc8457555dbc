// kexcore/dialogs/dialog_text.cpp - UTF-8 text of the dialog engine: conversions, script
// variables read and written in either width, window texts.
#include "dialog_text.h"

#include "builtins/window_names.h"
#include "core/string_heap.h"
#include "core/value.h"
#include "core/variables.h"

namespace kex::dialogs {

// The conversion runs in two passes: the first call measures the output, the second fills it. If
// the measurement fails (n <= 0), the result is empty.
std::u16string utf16(const std::string& text) {
    if (text.empty())
        return std::u16string();
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<std::size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                            reinterpret_cast<wchar_t*>(&out[0]), n);
    return out;
}

// Each char16_t unit is copied into a wchar_t, and on Windows both are 16 bits wide, so the units
// stay the same.
std::wstring wideText(const std::string& text) {
    const std::u16string w = utf16(text);
    return std::wstring(w.begin(), w.end());
}

std::string utf8(const std::u16string& text) {
    if (text.empty())
        return std::string();
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    const int units = static_cast<int>(text.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, w, units, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, w, units, &out[0], n, nullptr, nullptr);
    return out;
}

// `text` must be null-terminated; its length is found from that terminator.
std::string utf8(const wchar_t* text) {
    return utf8(std::u16string(reinterpret_cast<const char16_t*>(text)));
}

std::string utf8FromScript(BDS* bds, const std::string& narrow) {
    return utf8(builtins::windows::toWide(bds, narrow.c_str()));
}

std::string scriptFromUtf8(BDS* bds, const std::string& text) {
    return builtins::windows::toNarrow(bds, utf16(text));
}

// Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx. Example: for
// the two bytes C3 A9 and a count of 1, i moves to 1, then skips A9 to 2, returning both bytes.
std::string clipCharacters(const std::string& text, std::size_t count) {
    std::size_t i = 0;
    for (std::size_t characters = 0; i < text.size() && characters < count; ++characters) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            ++i;
    }
    return text.substr(0, i);
}

bool readVariable(BDS* bds, const std::string& name, std::string* out, bool* wide) {
    // Names that are empty or longer than 30 characters are treated as absent without any lookup.
    if (name.empty() || name.size() > 30)
        return false;
    const uint16_t slot = core::varLookup(bds, name.c_str());
    // Only a slot with value flags counts, so a variable that exists but holds no value reads as
    // missing.
    if (slot == core::kNoSlot || !(bds->vars[slot].flags & core::kValueFlags))
        return false;
    core::Value value = core::emptyValue();
    if (!core::varRead(bds, slot, &value)) {
        // Clearing the error stops a failed read from ending the run; the caller sees only false.
        bds->err.code = 0; // a value that cannot be read counts as missing
        return false;
    }
    bool ok = true;
    // Wide values are converted straight to UTF-8. Any other value is first turned into narrow
    // text, then converted from the script's code page.
    if ((value.flags & KEX_VF_WIDE) && value.wstr) {
        out->assign(utf8(std::u16string(core::heapWide(bds, value.wstr))));
        if (wide)
            *wide = true;
    } else if (core::toText(bds, &value) && (value.flags & KEX_VF_STRING) && value.str) {
        out->assign(utf8FromScript(bds, core::heapText(bds, value.str)));
    } else {
        ok = false;
        bds->err.code = 0;
    }
    // The value is released on both the success and the failure path.
    core::valueRelease(bds, &value);
    return ok;
}

bool fitsCodePage(BDS* bds, const std::string& text) {
    // The text fits if converting it to the code page and back gives identical UTF-8.
    return utf8FromScript(bds, scriptFromUtf8(bds, text)) == text;
}

bool storeText(BDS* bds, const std::string& name, const std::string& text) {
    const std::string narrow = scriptFromUtf8(bds, text);
    // This is the same round trip as fitsCodePage. Text that survives it is stored narrow; any
    // other text is stored as a wide string.
    if (utf8FromScript(bds, narrow) == text)
        return core::varSetText(bds, name.c_str(), narrow.c_str());
    const uint16_t slot = core::varCreate(bds, name.c_str());
    if (slot == core::kNoSlot)
        return false;
    core::Value v = core::emptyValue();
    const std::u16string w = utf16(text);
    if (!core::valueInitWide(bds, &v, w.c_str(), static_cast<int>(w.size())))
        return false;
    return core::varAssignTake(bds, slot, &v);
}

std::string windowText(HWND window) {
    const int length = GetWindowTextLengthW(window);
    // The buffer has room for the terminator. It is then cut to the count actually copied, since
    // the text may change between the two calls.
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, L'\0');
    const int n = GetWindowTextW(window, &text[0], length + 1);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return utf8(text.c_str());
}

void setWindowText(HWND window, const std::string& text) {
    SetWindowTextW(window, wideText(text).c_str());
}

} // namespace kex::dialogs
