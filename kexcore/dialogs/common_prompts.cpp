// kexcore/dialogs/common_prompts.cpp - the prompts of the system's common dialogs: AskFileName
// (open and save), AskDirectory (folder browser), AskColor and AskFont.
#include <windows.h>

#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include <cstdio>
#include <cstring>

#include "builtins/window_names.h"
#include "core/os.h"
#include "dialogs.h"
#include "os/late_binding.h"
#include "runtime.h"
#include "themed.h"

namespace kex::dialogs {

namespace {

using builtins::windows::toNarrow;
using builtins::windows::toWide;

// Shows the system's open and save, folder, colour and font prompts and returns the choice as
// text. After its argument checks, each prompt tests bds->settings.background and then returns its
// starting value without a box. Otherwise it binds the system entry it needs late, plays the
// question sound when sounds are on, and shows the box themed and owned by the script's owner
// window. The wide result is converted back to the script's narrow form. In the file, colour and
// font prompts, a failed box goes through cancelled: no extended error means a cancel, anything
// else the prompt's own error code.
constexpr uint16_t kErrDialogFailed = 1337;
constexpr uint16_t kErrFileMode = 1611;
constexpr uint16_t kErrFileTypes = 1689;

// The common dialogs, the shell's folder browser and COM are bound on first use, so that
// loading the library does not load them.
template <typename Fn> Fn bound(os::late::Entry entry) {
    return os::late::entry<Fn>(entry);
}

// Gives 0 also when the function cannot be bound, which cancelled treats as a plain cancel.
DWORD commonDialogError() {
    auto error = bound<decltype(&CommDlgExtendedError)>(os::late::kCommDlgExtendedError);
    return error ? error() : 0;
}

// Uses the owner only while that window still exists; otherwise the box has no owner.
HWND ownerOf(BDS* bds) {
    HWND owner = static_cast<HWND>(bds->ownerWindow);
    return owner && IsWindow(owner) ? owner : nullptr;
}

// Copies each UTF-16 unit into a wchar_t, which is also 16 bits on Windows.
std::wstring wideOf(BDS* bds, const std::string& text) {
    const std::u16string w = toWide(bds, text.c_str());
    return std::wstring(w.begin(), w.end());
}

std::string narrowOf(BDS* bds, const wchar_t* text) {
    return toNarrow(bds, reinterpret_cast<const char16_t*>(text));
}

// Ends a common dialog's call: Cancel is 9999, a failure of the dialog `failure`.
bool cancelled(BDS* bds, uint16_t failure) {
    setError(bds, commonDialogError() == 0 ? kCancelCode : failure);
    return false;
}

// "desc|pattern|desc|pattern|" into the filter form (pairs of NUL-ended texts, a final NUL).
bool filterOf(BDS* bds, const std::string& types, std::wstring* filter) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < types.size()) {
        const std::size_t bar = types.find('|', start);
        parts.push_back(types.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos)
            break;
        start = bar + 1;
    }
    if (parts.size() % 2 != 0) {
        setError(bds, kErrFileTypes);
        return false;
    }
    filter->clear();
    for (const std::string& part : parts) {
        *filter += wideOf(bds, part);
        filter->push_back(L'\0');
    }
    filter->push_back(L'\0');
    return true;
}

} // namespace

// Mode 0 saves with an overwrite prompt, 1 opens one existing file, 2 opens several, and 3 saves
// without that prompt; any other mode is an error. The folder is cut to MAX_PATH-1 characters and
// loses a trailing separator unless it is three characters, such as C:\.
bool askFileName(BDS* bds, const std::string& title, const std::string& folderArg,
                 const std::string& types, const std::string& name, int32_t mode,
                 std::string* out) {
    if (mode < 0 || mode > 3) {
        setError(bds, kErrFileMode);
        return false;
    }
    std::wstring filter;
    if (!filterOf(bds, types, &filter))
        return false;
    std::string folder = folderArg.substr(0, MAX_PATH - 1);
    if (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/'))
        folder.pop_back();
    const std::wstring wideTitle = wideOf(bds, title), wideFolder = wideOf(bds, folder);
    if (bds->settings.background) { // no box: the default name in the starting folder
        // The name is joined to the folder only when it has no drive or separator of its own.
        // Example: folder C:\Data and name out.txt give C:\Data\out.txt, which is then made into a
        // full path; if that fails, the joined path is returned.
        std::string path = folder.empty() || name.find_first_of(":\\/") != std::string::npos
                               ? name
                               : folder + (folder.back() == '\\' ? "" : "\\") + name;
        char full[MAX_PATH] = {};
        *out = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr) ? full : path;
        return true;
    }

    // Several files may need more room than one path: the buffer grows until they fit.
    std::vector<wchar_t> buffer(mode == 2 ? 32768 : MAX_PATH * 4, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::fill(buffer.begin(), buffer.end(), L'\0');
        const std::wstring wideName = wideOf(bds, name);
        wcsncpy(buffer.data(), wideName.c_str(), buffer.size() - 1);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = ownerOf(bds);
        ofn.lpstrFilter = filter.size() > 1 ? filter.c_str() : nullptr;
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = buffer.data();
        ofn.nMaxFile = static_cast<DWORD>(buffer.size());
        ofn.lpstrInitialDir = folder.empty() ? nullptr : wideFolder.c_str();
        ofn.lpstrTitle = title.empty() ? nullptr : wideTitle.c_str();
        ofn.Flags = OFN_EXPLORER | OFN_ENABLESIZING | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        if (mode == 0)
            ofn.Flags |= OFN_OVERWRITEPROMPT;
        if (mode == 1 || mode == 2)
            ofn.Flags |= OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST;
        if (mode == 2)
            ofn.Flags |= OFN_ALLOWMULTISELECT;
        if (bds->sounds)
            os::playSoundAlias("SystemQuestion");
        ThemedScope themed;
        auto show = bound<decltype(&GetOpenFileNameW)>(
            (mode == 1 || mode == 2) ? os::late::kGetOpenFileNameW : os::late::kGetSaveFileNameW);
        if (!show) {
            setError(bds, kErrDialogFailed);
            return false;
        }
        const BOOL ok = show(&ofn);
        if (!ok) {
            // Only a multiple selection retries on a buffer that is too small; any other failure
            // or a cancel ends the call.
            if (mode == 2 && commonDialogError() == FNERR_BUFFERTOOSMALL) {
                buffer.resize(buffer.size() * 4);
                continue;
            }
            return cancelled(bds, kErrDialogFailed);
        }
        if (mode != 2) {
            *out = narrowOf(bds, buffer.data());
            return true;
        }
        // Several files: the folder, then the names, each NUL-ended, then a second NUL.
        const std::wstring first(buffer.data());
        const wchar_t* next = buffer.data() + first.size() + 1;
        // With a single file chosen nothing follows the first text, so that text is the whole
        // path.
        if (!*next) {
            *out = narrowOf(bds, first.c_str());
            return true;
        }
        std::string joined;
        const char delimiter = bds->settings.listDelimiter;
        // Example: C:\Data with a.txt and b.txt and delimiter | give C:\Data\a.txt|C:\Data\b.txt;
        // the trailing delimiter is removed after the loop.
        for (; *next; next += std::wcslen(next) + 1) {
            std::wstring path = first;
            if (!path.empty() && path.back() != L'\\')
                path += L'\\';
            path += next;
            joined += narrowOf(bds, path.c_str());
            joined += delimiter;
        }
        if (!joined.empty())
            joined.pop_back();
        *out = joined;
        return true;
    }
    setError(bds, kErrDialogFailed);
    return false;
}

namespace {

struct BrowseStart {
    std::wstring folder;
};

// Selects the starting folder once the browser is ready; TRUE tells it the selection is given as a
// path string.
int CALLBACK browseCallback(HWND window, UINT message, LPARAM, LPARAM data) {
    const auto* start = reinterpret_cast<const BrowseStart*>(data);
    if (message == BFFM_INITIALIZED && start && !start->folder.empty())
        SendMessageW(window, BFFM_SETSELECTIONW, TRUE,
                     reinterpret_cast<LPARAM>(start->folder.c_str()));
    return 0;
}

} // namespace

// A flags value with bit 1 set adds an edit box, and bit 2 the newer dialog style; only
// file-system folders can be chosen. A root that parses limits the tree, and one that does not
// leaves rootList null.
bool askDirectory(BDS* bds, const std::string& prompt, const std::string& root,
                  const std::string& start, const std::string& confirm, int32_t flags,
                  std::string* out) {
    if (bds->settings.background) { // no box: the starting folder
        *out = start;
        return true;
    }
    using namespace os::late;
    auto parseName = bound<decltype(&SHParseDisplayName)>(kSHParseDisplayName);
    auto browse = bound<decltype(&SHBrowseForFolderW)>(kSHBrowseForFolderW);
    auto pathOf = bound<decltype(&SHGetPathFromIDListW)>(kSHGetPathFromIDListW);
    auto comInit = bound<decltype(&CoInitializeEx)>(kCoInitializeEx);
    auto comDone = bound<decltype(&CoUninitialize)>(kCoUninitialize);
    auto freeList = bound<decltype(&CoTaskMemFree)>(kCoTaskMemFree);
    if (!parseName || !browse || !pathOf || !comInit || !comDone || !freeList) {
        setError(bds, kErrWindow);
        return false;
    }
    const std::wstring widePrompt = wideOf(bds, prompt);
    BrowseStart startAt{wideOf(bds, start)};
    PIDLIST_ABSOLUTE rootList = nullptr;
    if (!root.empty()) {
        const std::wstring wideRoot = wideOf(bds, root);
        parseName(wideRoot.c_str(), nullptr, &rootList, 0, nullptr);
    }
    // COM is uninitialised afterwards only when this call succeeded, which keeps the calls
    // balanced.
    const bool comInitialised = SUCCEEDED(comInit(nullptr, COINIT_APARTMENTTHREADED));
    BROWSEINFOW info{};
    info.hwndOwner = ownerOf(bds);
    info.pidlRoot = rootList;
    info.lpszTitle = widePrompt.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | ((flags & 1) ? BIF_EDITBOX : 0u) |
                   ((flags & 2) ? BIF_NEWDIALOGSTYLE : 0u);
    info.lpfn = browseCallback;
    info.lParam = reinterpret_cast<LPARAM>(&startAt);
    if (bds->sounds)
        os::playSoundAlias("SystemQuestion");
    PIDLIST_ABSOLUTE chosen;
    {
        ThemedScope themed;
        chosen = browse(&info);
    }
    wchar_t path[MAX_PATH] = {};
    const bool ok = chosen && pathOf(chosen, path);
    // Both item lists are freed with CoTaskMemFree whether or not a path was read.
    if (chosen)
        freeList(chosen);
    if (rootList)
        freeList(rootList);
    if (comInitialised)
        comDone();
    if (!ok) {
        setError(bds, kCancelCode);
        return false;
    }
    // A confirmation text is asked before a folder that does not exist yet is returned.
    if (!confirm.empty() && GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) {
        const std::string message = confirm + "\r\n" + narrowOf(bds, path);
        int32_t yes = 0;
        // A failed Yes/No prompt keeps its own error; No counts as a cancel.
        if (!askYesNo(bds, prompt, message, &yes))
            return false;
        if (!yes) {
            setError(bds, kCancelCode);
            return false;
        }
    }
    *out = narrowOf(bds, path);
    return true;
}

bool askColor(BDS* bds, const std::string& initial, const std::string&, int32_t flags,
              std::string* out) {
    // Static, so the custom colours picked in the box last between calls for the life of the
    // process.
    static COLORREF custom[16] = {};
    Colour start;
    if (bds->settings.background) { // no box: the starting colour (black when none is given)
        parseColour(initial, &start);
        char text[16];
        std::snprintf(text, sizeof text, "%u|%u|%u", GetRValue(start.rgb), GetGValue(start.rgb),
                      GetBValue(start.rgb));
        *out = text;
        return true;
    }
    CHOOSECOLORW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = ownerOf(bds);
    choose.lpCustColors = custom;
    choose.Flags = CC_ANYCOLOR | ((flags & 1) ? CC_FULLOPEN : 0u);
    if (parseColour(initial, &start)) {
        choose.rgbResult = start.rgb;
        choose.Flags |= CC_RGBINIT;
    }
    if (bds->sounds)
        os::playSoundAlias("SystemQuestion");
    ThemedScope themed;
    auto chooseColour = bound<decltype(&ChooseColorW)>(os::late::kChooseColorW);
    if (!chooseColour) {
        setError(bds, kErrWindow);
        return false;
    }
    if (!chooseColour(&choose))
        return cancelled(bds, kErrWindow);
    char text[16];
    // The result is red|green|blue in decimal, e.g. 255|128|0; the longest form, 255|255|255, fits
    // the buffer.
    std::snprintf(text, sizeof text, "%u|%u|%u", GetRValue(choose.rgbResult),
                  GetGValue(choose.rgbResult), GetBValue(choose.rgbResult));
    *out = text;
    return true;
}

// A flags value with bit 1 set offers effects. An initial description that parses and yields a
// font preselects that font.
bool askFont(BDS* bds, int32_t, int32_t flags, const std::string& initial, std::string* out) {
    LOGFONTW font{};
    FontSpec start;
    if (bds->settings.background) { // no box: the starting description
        *out = initial;
        return true;
    }
    CHOOSEFONTW choose{};
    choose.lStructSize = sizeof choose;
    choose.hwndOwner = ownerOf(bds);
    choose.lpLogFont = &font;
    choose.Flags = CF_SCREENFONTS | ((flags & 1) ? CF_EFFECTS : 0u);
    if (parseFont(initial, &start)) {
        HFONT made = createFont(start);
        if (made) {
            // The made font only fills the LOGFONT the box starts from, and is deleted at once.
            GetObjectW(made, sizeof font, &font);
            DeleteObject(made);
            choose.Flags |= CF_INITTOLOGFONTSTRUCT;
        }
    }
    if (bds->sounds)
        os::playSoundAlias("SystemQuestion");
    ThemedScope themed;
    auto chooseFont = bound<decltype(&ChooseFontW)>(os::late::kChooseFontW);
    if (!chooseFont) {
        setError(bds, kErrWindow);
        return false;
    }
    if (!chooseFont(&choose))
        return cancelled(bds, kErrWindow);
    // Back into the description form: the size undoes the height rule of the reader.
    const int base = HIWORD(GetDialogBaseUnits());
    const long height = font.lfHeight < 0 ? -font.lfHeight : font.lfHeight;
    // Example: with a base of 16 and a chosen height of 12, size is 12*8192/16 = 6144; a base of 0
    // leaves the height unchanged.
    const long size = base ? height * 1024L * 8L / base : height;
    // Weight divided by ten, plus 100 for italic, 1000 for underline and 10000 for strikeout: bold
    // (700) italic gives 170.
    long style = font.lfWeight / 10;
    if (font.lfItalic)
        style += 100;
    if (font.lfUnderline)
        style += 1000;
    if (font.lfStrikeOut)
        style += 10000;
    char text[128];
    // The last field puts the character set above the pitch-and-family byte, e.g. character set 0
    // with pitch and family 34 gives 34.
    std::snprintf(text, sizeof text, "%s|%ld|%ld|%d", narrowOf(bds, font.lfFaceName).c_str(), size,
                  style, (font.lfCharSet << 8) | font.lfPitchAndFamily);
    *out = text;
    return true;
}

} // namespace kex::dialogs
