// kexcore/builtins/shortcuts.cpp - shell shortcuts (.lnk files) and the shell's folders:
// ShortcutMake, ShortcutEdit, ShortcutExtra, ShortcutInfo and ShortcutDir.
#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::ComPtr;
using sys::ComScope;
using sys::guarded;

constexpr uint16_t kErrShowMode = 1951;   // Shortcut functions: Invalid window show mode
constexpr uint16_t kErrRead = 1952;       // Shortcut functions: Unable to read the shortcut
constexpr uint16_t kErrSave = 1953;       // Shortcut functions: Unable to create or save ...
constexpr uint16_t kErrHotkey = 1954;     // ShortcutExtra: Invalid hotkey
constexpr uint16_t kErrFolderName = 1955; // ShortcutDir: Unknown folder name
constexpr uint16_t kErrFlags = text::kErrFlags;
constexpr int32_t kFlagRunAsAdministrator = 1;

// One shortcut file, opened for reading and writing.
class Shortcut {
  public:
    bool create() {
        return SUCCEEDED(
                   sys::coCreateInstance(CLSID_ShellLink, IID_IShellLinkW, link_.outVoid())) &&
               SUCCEEDED(link_->QueryInterface(IID_IPersistFile, file_.outVoid()));
    }
    bool load(const std::u16string& path) {
        return create() && SUCCEEDED(file_->Load(sys::wide(path), STGM_READ));
    }
    bool save(const std::u16string& path) { return SUCCEEDED(file_->Save(sys::wide(path), TRUE)); }
    IShellLinkW* operator->() const { return link_.operator->(); }

  private:
    ComPtr<IShellLinkW> link_;
    ComPtr<IPersistFile> file_;
};

// A shortcut's show command from a script's display mode (@normal 2, @icon 1, @zoomed 3;
// 0 counts as normal) and back.
bool showCommandOf(int32_t mode, int* show) {
    switch (mode) {
    case 0:
    case 2:
        *show = SW_SHOWNORMAL;
        return true;
    case 1:
        *show = SW_SHOWMINNOACTIVE;
        return true;
    case 3:
        *show = SW_SHOWMAXIMIZED;
        return true;
    default:
        return false;
    }
}
int displayModeOf(int show) {
    if (show == SW_SHOWMINNOACTIVE || show == SW_SHOWMINIMIZED || show == SW_MINIMIZE)
        return 1;
    if (show == SW_SHOWMAXIMIZED)
        return 3;
    return 2;
}

// The fixed 76-byte header that starts every shortcut file: its link flags at offset 20 and
// its show command at offset 60. Read and patched directly, because not every shell reports
// back (or keeps) the show command and the run-as-administrator flag it was given.
constexpr DWORD kHeaderSize = 76;
constexpr DWORD kFlagsOffset = 20;
constexpr DWORD kShowOffset = 60;

bool headerField(const std::u16string& path, DWORD offset, DWORD* value) {
    HANDLE file = CreateFileW(sys::wide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BYTE header[kHeaderSize] = {};
    DWORD got = 0;
    const bool read = ReadFile(file, header, sizeof header, &got, nullptr) && got == sizeof header;
    CloseHandle(file);
    if (!read || header[0] != kHeaderSize)
        return false;
    std::memcpy(value, header + offset, sizeof *value);
    return true;
}

// Sets or clears the run-as-administrator bit of a saved shortcut's link flags.
bool storeRunAsAdministrator(const std::u16string& path, bool on) {
    DWORD flags;
    if (!headerField(path, kFlagsOffset, &flags))
        return false;
    const DWORD wanted =
        on ? (flags | SLDF_RUNAS_USER) : (flags & ~static_cast<DWORD>(SLDF_RUNAS_USER));
    if (wanted == flags)
        return true;
    HANDLE file =
        CreateFileW(sys::wide(path), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD put = 0;
    const bool ok = SetFilePointer(file, kFlagsOffset, nullptr, FILE_BEGIN) == kFlagsOffset &&
                    WriteFile(file, &wanted, sizeof wanted, &put, nullptr) && put == sizeof wanted;
    CloseHandle(file);
    return ok;
}

// The full path of a shortcut file named by argument n.
std::u16string linkPath(const Call& c, int n) {
    const std::u16string name = sys::wideArg(c, n);
    wchar_t full[MAX_PATH + 1];
    const DWORD got = GetFullPathNameW(sys::wide(name), MAX_PATH + 1, full, nullptr);
    if (got == 0 || got > MAX_PATH)
        return name;
    return sys::fromWide(full);
}

// Sets target, parameters, working folder, show mode and flags from arguments 2 to 6.
bool applyMain(Call& c, Shortcut& link) {
    int show;
    if (!showCommandOf(c.integer(5), &show))
        return c.fail(kErrShowMode);
    const int32_t flags = text::intOr(c, 6, 0);
    if (flags & ~kFlagRunAsAdministrator)
        return c.fail(kErrFlags);
    link->SetPath(sys::wide(sys::wideArg(c, 2)));
    link->SetArguments(sys::wide(sys::wideArg(c, 3)));
    link->SetWorkingDirectory(sys::wide(sys::wideArg(c, 4)));
    link->SetShowCmd(show);
    return true;
}

// Saves the shortcut with the run-as-administrator flag of argument 6; when that is not given,
// an existing shortcut keeps its flag and a new one has none.
bool saveOrFail(Call& c, Shortcut& link, const std::u16string& path, bool existing) {
    DWORD before = 0;
    const bool hadFlag =
        existing && headerField(path, kFlagsOffset, &before) && (before & SLDF_RUNAS_USER);
    const bool runAs = c.given(6) ? (c.integer(6) & kFlagRunAsAdministrator) != 0 : hadFlag;
    if (!link.save(path) || !storeRunAsAdministrator(path, runAs))
        return c.fail(kErrSave);
    return c.returnInt(1);
}

// ShortcutMake(link, target, parameters, folder, mode [, flags]): a new shortcut file (an
// existing one is replaced). Flags: 1 the target runs as administrator.
bool shortcutMake(Call& c) {
    ComScope com;
    Shortcut link;
    if (!link.create())
        return c.fail(kErrSave);
    if (!applyMain(c, link))
        return false;
    return saveOrFail(c, link, linkPath(c, 1), false);
}

// ShortcutEdit(link, target, parameters, folder, mode [, flags]): the same fields of an
// existing shortcut; its description, hotkey and icon stay, and its flags when none are given.
bool shortcutEdit(Call& c) {
    ComScope com;
    Shortcut link;
    const std::u16string path = linkPath(c, 1);
    if (!link.load(path))
        return c.fail(kErrRead);
    if (!applyMain(c, link))
        return false;
    return saveOrFail(c, link, path, true);
}

// Hotkeys are written as keys are sent: "^" Ctrl, "+" Shift, "!" Alt, then one letter or
// digit or a key name in braces ({F1} to {F24}, {HOME}, {END}, {INSERT}, {DELETE}, {PGUP},
// {PGDN}, {LEFT}, {RIGHT}, {UP}, {DOWN}). "" is no hotkey.
struct NamedKey {
    const char* name;
    WORD key;
};
constexpr NamedKey kNamedKeys[] = {
    {"HOME", VK_HOME},  {"END", VK_END},   {"INSERT", VK_INSERT}, {"DELETE", VK_DELETE},
    {"PGUP", VK_PRIOR}, {"PGDN", VK_NEXT}, {"LEFT", VK_LEFT},     {"RIGHT", VK_RIGHT},
    {"UP", VK_UP},      {"DOWN", VK_DOWN}};

bool parseHotkey(const std::string& text, WORD* hotkey) {
    *hotkey = 0;
    if (text.empty())
        return true;
    BYTE modifiers = 0;
    std::size_t at = 0;
    for (; at < text.size(); ++at) {
        if (text[at] == '^')
            modifiers |= HOTKEYF_CONTROL;
        else if (text[at] == '+')
            modifiers |= HOTKEYF_SHIFT;
        else if (text[at] == '!')
            modifiers |= HOTKEYF_ALT;
        else
            break;
    }
    const std::string key = text.substr(at);
    WORD vk = 0;
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        vk = static_cast<WORD>(std::toupper(static_cast<unsigned char>(key[0])));
    } else if (key.size() > 2 && key.front() == '{' && key.back() == '}') {
        std::string name = key.substr(1, key.size() - 2);
        for (char& ch : name)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        int number = 0;
        if (name[0] == 'F' && std::sscanf(name.c_str() + 1, "%d", &number) == 1 && number >= 1 &&
            number <= 24 && std::to_string(number) == name.substr(1))
            vk = static_cast<WORD>(VK_F1 + number - 1);
        for (const NamedKey& k : kNamedKeys)
            if (name == k.name)
                vk = k.key;
    }
    if (!vk)
        return false;
    *hotkey = static_cast<WORD>(vk | (modifiers << 8));
    return true;
}

std::string hotkeyText(WORD hotkey) {
    if (!hotkey)
        return std::string();
    std::string out;
    const BYTE modifiers = HIBYTE(hotkey);
    const BYTE vk = LOBYTE(hotkey);
    if (modifiers & HOTKEYF_CONTROL)
        out += '^';
    if (modifiers & HOTKEYF_SHIFT)
        out += '+';
    if (modifiers & HOTKEYF_ALT)
        out += '!';
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z'))
        return out + static_cast<char>(vk);
    if (vk >= VK_F1 && vk <= VK_F24)
        return out + "{F" + std::to_string(vk - VK_F1 + 1) + "}";
    for (const NamedKey& k : kNamedKeys)
        if (k.key == vk)
            return out + "{" + k.name + "}";
    return out + "{" + std::to_string(vk) + "}";
}

// ShortcutExtra(link, description, hotkey, icon file, icon index [, flags]): the other fields
// of an existing shortcut. Flags as ShortcutMake's; when none are given the shortcut keeps its.
bool shortcutExtra(Call& c) {
    ComScope com;
    Shortcut link;
    const std::u16string path = linkPath(c, 1);
    WORD hotkey;
    if (!parseHotkey(c.text(3), &hotkey))
        return c.fail(kErrHotkey);
    const int32_t flags = text::intOr(c, 6, 0);
    if (flags & ~kFlagRunAsAdministrator)
        return c.fail(kErrFlags);
    if (!link.load(path))
        return c.fail(kErrRead);
    DWORD show;
    if (headerField(path, kShowOffset, &show))
        link->SetShowCmd(static_cast<int>(show)); // kept as stored
    link->SetDescription(sys::wide(sys::wideArg(c, 2)));
    link->SetHotkey(hotkey);
    link->SetIconLocation(sys::wide(sys::wideArg(c, 4)), c.integer(5));
    return saveOrFail(c, link, path, true);
}

// ShortcutInfo(link [, raw]): a tab-delimited list of target, parameters, working folder,
// display mode (1 @icon, 2 @normal, 3 @zoomed), description, hotkey, icon file, icon index
// and the run-as-administrator flag. With raw 1 the target is given as stored, environment
// variables unexpanded.
bool shortcutInfo(Call& c) {
    ComScope com;
    Shortcut link;
    const std::u16string path = linkPath(c, 1);
    if (!link.load(path))
        return c.fail(kErrRead);
    wchar_t target[MAX_PATH + 1] = {}, folder[MAX_PATH + 1] = {}, description[MAX_PATH + 1] = {};
    wchar_t icon[MAX_PATH + 1] = {}, parameters[4096] = {};
    const DWORD raw = text::intOr(c, 2, 0) == 1 ? SLGP_RAWPATH : 0;
    link->GetPath(target, MAX_PATH, nullptr, raw);
    link->GetArguments(parameters, 4095);
    link->GetWorkingDirectory(folder, MAX_PATH);
    link->GetDescription(description, MAX_PATH);
    int show = SW_SHOWNORMAL, iconIndex = 0;
    WORD hotkey = 0;
    DWORD stored = 0, linkFlags = 0;
    if (headerField(path, kShowOffset, &stored))
        show = static_cast<int>(stored);
    else
        link->GetShowCmd(&show);
    headerField(path, kFlagsOffset, &linkFlags);
    link->GetHotkey(&hotkey);
    link->GetIconLocation(icon, MAX_PATH, &iconIndex);
    const std::u16string tab(1, u'\t');
    std::u16string out =
        sys::fromWide(target) + tab + sys::fromWide(parameters) + tab + sys::fromWide(folder) + tab;
    out += windows::toWide(c.bds, std::to_string(displayModeOf(show)).c_str()) + tab;
    out += sys::fromWide(description) + tab;
    out += windows::toWide(c.bds, hotkeyText(hotkey).c_str()) + tab + sys::fromWide(icon) + tab;
    out += windows::toWide(
        c.bds,
        (std::to_string(iconIndex) + "\t" + ((linkFlags & SLDF_RUNAS_USER) ? "1" : "0")).c_str());
    return sys::returnNarrow(c, out);
}

// The shell folders by the names the shell gives them in the registry; the second number is
// the folder shared by all users, -1 where there is none.
struct ShellFolder {
    const char* name;
    int user;
    int common;
};
constexpr ShellFolder kFolders[] = {
    {"AppData", CSIDL_APPDATA, CSIDL_COMMON_APPDATA},
    {"Cache", CSIDL_INTERNET_CACHE, -1},
    {"Cookies", CSIDL_COOKIES, -1},
    {"Desktop", CSIDL_DESKTOPDIRECTORY, CSIDL_COMMON_DESKTOPDIRECTORY},
    {"Favorites", CSIDL_FAVORITES, CSIDL_COMMON_FAVORITES},
    {"Fonts", CSIDL_FONTS, CSIDL_FONTS},
    {"History", CSIDL_HISTORY, -1},
    {"Local AppData", CSIDL_LOCAL_APPDATA, -1},
    {"My Music", CSIDL_MYMUSIC, CSIDL_COMMON_MUSIC},
    {"My Pictures", CSIDL_MYPICTURES, CSIDL_COMMON_PICTURES},
    {"My Video", CSIDL_MYVIDEO, CSIDL_COMMON_VIDEO},
    {"NetHood", CSIDL_NETHOOD, -1},
    {"Personal", CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS},
    {"PrintHood", CSIDL_PRINTHOOD, -1},
    {"Programs", CSIDL_PROGRAMS, CSIDL_COMMON_PROGRAMS},
    {"Recent", CSIDL_RECENT, -1},
    {"SendTo", CSIDL_SENDTO, -1},
    {"Start Menu", CSIDL_STARTMENU, CSIDL_COMMON_STARTMENU},
    {"Startup", CSIDL_STARTUP, CSIDL_COMMON_STARTUP},
    {"Templates", CSIDL_TEMPLATES, CSIDL_COMMON_TEMPLATES},
};

// ShortcutDir(name [, which [, slash]]): the path of a shell folder named as the shell names
// it ("Desktop", "Programs", "Start Menu", "Startup", "Personal", "Favorites", "SendTo",
// "AppData"...): which 0 (default) the user's own, 1 the one shared by all users; slash 1 ends
// the path with a backslash.
bool shortcutDir(Call& c) {
    const char* name = c.text(1);
    const int32_t which = text::intOr(c, 2, 0);
    if (which != 0 && which != 1)
        return c.fail(text::kErrRequest);
    int csidl = -1;
    for (const ShellFolder& f : kFolders)
        if (lstrcmpiA(f.name, name) == 0)
            csidl = which ? f.common : f.user;
    if (csidl < 0)
        return c.fail(kErrFolderName);
    wchar_t path[MAX_PATH + 2] = {};
    if (FAILED(sys::shellFolderPath(csidl | CSIDL_FLAG_CREATE, path)))
        return c.fail(kErrFolderName);
    std::u16string out = sys::fromWide(path);
    if (text::intOr(c, 3, 0) == 1 && (out.empty() || out.back() != u'\\'))
        out.push_back(u'\\');
    return sys::returnNarrow(c, out);
}

} // namespace

const Entry shortcutsBuiltins[] = {
    {core::kwShortcutDir, guarded<shortcutDir>},     {core::kwShortcutEdit, guarded<shortcutEdit>},
    {core::kwShortcutExtra, guarded<shortcutExtra>}, {core::kwShortcutInfo, guarded<shortcutInfo>},
    {core::kwShortcutMake, guarded<shortcutMake>},
};
const std::size_t shortcutsBuiltinCount = sizeof shortcutsBuiltins / sizeof shortcutsBuiltins[0];

} // namespace kex::builtins
