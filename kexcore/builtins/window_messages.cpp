// kexcore/builtins/window_messages.cpp - messages to other programs' windows: SendMenusTo and
// SendMenusToEx choose menu items, SendMessageA and SendMessageW send a message with a text.
#include <windows.h>

#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrMessageNotFound = 1185;
constexpr uint16_t kErrMenusNotFound = 1186;
constexpr uint16_t kErrMenusDelimiter = 3295;
constexpr uint16_t kErrMenusMode = 3296;
constexpr UINT kSendTimeoutMs = 60000; // a window that takes longer is left to finish alone
constexpr int kMaxMenuDepth = 8;

// One character lower-cased by the system's rules (CharLowerW's single-character form).
char16_t lowerChar(char16_t ch) {
    const auto asPointer = reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(ch));
    return static_cast<char16_t>(reinterpret_cast<uintptr_t>(CharLowerW(asPointer)));
}

// A menu item's text as it is compared: "&" marks, the accelerator part after a tab and a
// trailing "..." dropped, blanks removed, letters lower-cased.
std::u16string comparable(const std::u16string& text, bool keepBlanks) {
    std::u16string plain;
    for (std::size_t k = 0; k < text.size(); ++k) {
        char16_t ch = text[k];
        if (ch == u'\t')
            break;
        if (ch == u'&') {
            if (k + 1 >= text.size())
                break;
            ch = text[++k];
        }
        if (ch == u' ' && !keepBlanks)
            continue;
        plain += lowerChar(ch);
    }
    while (plain.size() >= 3 && plain.compare(plain.size() - 3, 3, u"...") == 0)
        plain.resize(plain.size() - 3);
    while (!plain.empty() && plain.back() == u' ')
        plain.pop_back();
    return plain;
}

std::u16string menuItemText(HMENU menu, int position) {
    wchar_t text[512] = {};
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING;
    info.dwTypeData = text;
    info.cch = 511;
    if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &info))
        return std::u16string();
    return std::u16string(reinterpret_cast<const char16_t*>(text));
}

struct MenuHit {
    UINT command = 0;
    bool enabled = false;
    bool found = false;
};

// SendMenusTo's search: the names of the levels joined (blanks removed) must equal the wanted
// name, as in "FileOpen" for File > Open...
bool findJoined(HMENU menu, const std::u16string& wanted, const std::u16string& prefix, int depth,
                MenuHit* hit) {
    const int count = GetMenuItemCount(menu);
    for (int k = 0; k < count; ++k) {
        const std::u16string text = comparable(menuItemText(menu, k), false);
        if (text.empty())
            continue;
        const std::u16string path = prefix + text;
        if (wanted.compare(0, path.size(), path) != 0)
            continue;
        HMENU sub = GetSubMenu(menu, k);
        if (sub) {
            if (depth < kMaxMenuDepth && findJoined(sub, wanted, path, depth + 1, hit))
                return true;
            continue;
        }
        if (path.size() != wanted.size())
            continue;
        hit->found = true;
        hit->command = GetMenuItemID(menu, k);
        hit->enabled =
            !(GetMenuState(menu, static_cast<UINT>(k), MF_BYPOSITION) & (MF_DISABLED | MF_GRAYED));
        return true;
    }
    return false;
}

// SendMenusToEx's search: one name per level, each equal to the item's text, or with
// `prefixes` the beginning of it.
bool findLevels(HMENU menu, const std::vector<std::u16string>& levels, std::size_t level,
                bool prefixes, MenuHit* hit) {
    const int count = GetMenuItemCount(menu);
    for (int k = 0; k < count; ++k) {
        const std::u16string text = comparable(menuItemText(menu, k), true);
        const std::u16string& wanted = levels[level];
        const bool match = prefixes ? !text.empty() && text.compare(0, wanted.size(), wanted) == 0
                                    : text == wanted;
        if (!match)
            continue;
        HMENU sub = GetSubMenu(menu, k);
        if (level + 1 < levels.size()) {
            if (sub && findLevels(sub, levels, level + 1, prefixes, hit))
                return true;
            continue;
        }
        if (sub)
            continue;
        hit->found = true;
        hit->command = GetMenuItemID(menu, k);
        hit->enabled =
            !(GetMenuState(menu, static_cast<UINT>(k), MF_BYPOSITION) & (MF_DISABLED | MF_GRAYED));
        return true;
    }
    return false;
}

// Chooses a found menu item: posts its command to the window (or sends it and waits).
bool chooseItem(Call& c, HWND window, const MenuHit& hit, bool wait) {
    if (!hit.found || !hit.enabled)
        return c.returnInt(0);
    const WPARAM command = MAKEWPARAM(hit.command, 0);
    bool done;
    if (wait) {
        DWORD_PTR ignored = 0;
        done = SendMessageTimeoutW(window, WM_COMMAND, command, 0, SMTO_ABORTIFHUNG, kSendTimeoutMs,
                                   &ignored) != 0;
    } else {
        done = PostMessageW(window, WM_COMMAND, command, 0) != FALSE;
        if (done)
            settle(window);
    }
    return c.returnInt(done ? 1 : 0);
}

// SendMenusTo(window, menu name): chooses the menu item whose level names, joined and with
// blanks, "&" marks and "..." ignored, give the menu name ("FileOpen", "file open"). 1 when
// chosen, 0 when the window's menu has no such enabled item.
bool sendMenusTo(Call& c) {
    HWND window = findOrFail(c, 1, kErrMenusNotFound);
    if (!window)
        return false;
    HMENU menu = GetMenu(window);
    MenuHit hit;
    const std::u16string wanted = comparable(nameArg(c, 2), false);
    if (menu && !wanted.empty())
        findJoined(menu, wanted, std::u16string(), 0, &hit);
    return chooseItem(c, window, hit, false);
}

// SendMenusToEx(window, menu path, delimiter, match, wait): the path names one level per
// item, separated by the one-character delimiter ("File|Save As"); match 0 compares whole
// names, 1 lets a name be the beginning of the item's text; wait 1 sends the command and waits
// until the program has handled it, 0 posts it.
bool sendMenusToEx(Call& c) {
    const std::u16string delimiter = nameArg(c, 3);
    const int32_t match = c.integer(4), wait = c.integer(5);
    if (delimiter.size() != 1)
        return c.fail(kErrMenusDelimiter);
    if ((match != 0 && match != 1) || (wait != 0 && wait != 1))
        return c.fail(kErrMenusMode);
    HWND window = findOrFail(c, 1, kErrMenusNotFound);
    if (!window)
        return false;
    std::vector<std::u16string> levels;
    const std::u16string path = nameArg(c, 2);
    for (std::size_t at = 0;;) {
        const std::size_t next = path.find(delimiter[0], at);
        levels.push_back(
            comparable(path.substr(at, next == std::u16string::npos ? next : next - at), true));
        if (next == std::u16string::npos)
            break;
        at = next + 1;
    }
    HMENU menu = GetMenu(window);
    MenuHit hit;
    if (menu && levels.size() <= kMaxMenuDepth)
        findLevels(menu, levels, 0, match == 1, &hit);
    return chooseItem(c, window, hit, wait == 1);
}

// SendMessageA/W(window, message, wParam, text): sends the message with lParam pointing at a
// copy of the text (narrow or wide); the result is what the window returns (0 when it did
// not answer within a minute).
template <bool Wide> bool sendMessageWithText(Call& c) {
    HWND window = findOrFail(c, 1, kErrMessageNotFound);
    if (!window)
        return false;
    DWORD_PTR answer = 0;
    LPARAM text;
    std::string narrow;
    std::u16string wide;
    if (Wide) {
        wide = c.given(4) && c.wideText(4) ? std::u16string(c.wideText(4)) : std::u16string();
        text = reinterpret_cast<LPARAM>(wide.c_str());
    } else {
        narrow = c.given(4) && c.text(4) ? c.text(4) : "";
        text = reinterpret_cast<LPARAM>(narrow.c_str());
    }
    const UINT message = static_cast<UINT>(c.integer(2));
    const WPARAM wParam = static_cast<WPARAM>(static_cast<uint32_t>(c.integer(3)));
    const LRESULT sent = Wide ? SendMessageTimeoutW(window, message, wParam, text, SMTO_ABORTIFHUNG,
                                                    kSendTimeoutMs, &answer)
                              : SendMessageTimeoutA(window, message, wParam, text, SMTO_ABORTIFHUNG,
                                                    kSendTimeoutMs, &answer);
    return c.returnInt(sent ? static_cast<int32_t>(answer) : 0);
}

} // namespace

const Entry windowMessagesBuiltins[] = {
    {core::kwSendMenusTo, guarded<sendMenusTo>},
    {core::kwSendMenusToEx, guarded<sendMenusToEx>},
    {core::kwSendMessageA, guarded<sendMessageWithText<false>>},
    {core::kwSendMessageW, guarded<sendMessageWithText<true>>},
};
const std::size_t windowMessagesBuiltinCount =
    sizeof windowMessagesBuiltins / sizeof windowMessagesBuiltins[0];

} // namespace kex::builtins
