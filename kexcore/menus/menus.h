// kexcore/menus/menus.h - menu files: the reading of a menu file into entries (titles with
// levels, separators, column breaks, hidden items, hot keys and menu-variable texts, and the
// code under each command item), the building of Windows menus and a hot-key table from them,
// and the extraction of one item's code for a run. The one header of kexcore/menus.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/instance.h"
#include "kex/kexhost.h"

namespace kex::menus {

constexpr int kMaxLevels = 4;
constexpr int kMaxTitleText = 38; // characters of a title's visible text
constexpr uint32_t kMaxMenuLine = 2052;

// Hot-key code bits.
constexpr uint16_t kHotVirtual = 0x1000; // matched on key-down (virtual-key code)
constexpr uint16_t kHotAlt = 0x3000;
constexpr uint16_t kHotCtrl = 0x4000;
constexpr uint16_t kHotShift = 0x8000;

// A hot key as written after a title's backslash: its code and the text the menu shows.
struct HotKey {
    uint16_t code = 0;
    std::string shown; // "Ctrl+O", "Alt+Shift+F1"...
};
// Reads the keystroke notation `text` (modifiers !+^, then one character or {NAME}); false
// when it is not a hot key.
bool parseHotKey(const std::string& text, HotKey* out);

// One title of a menu file.
struct MenuEntry {
    int level = 1;            // 1..4
    bool separator = false;   // '_': a separator goes before it
    bool columnBreak = false; // '|': it starts a new column
    bool hidden = false;      // '@' first: not shown, keeps its identifier and code
    bool popup = false;       // titles of the next level follow it
    std::string text;         // visible text (the '@' removed)
    HotKey hotKey;            // code 0: none
    bool hasVariableText = false;
    std::string variableText; // the text after ';'
    uint32_t line = 0;        // line number in the file (1-based, after #include expansion)
    uint32_t command = 0;     // command items: index from 0 in file order
    uint32_t popupNumber = 0; // popups: number from 1 in file order
    uint32_t codeStart = 0;   // command items: offset of the first code line
    uint32_t codeEnd = 0;     //                offset after the last code line
    uint32_t codeLine = 0;    //                line number of the first code line
    int parent = -1;          // index of the popup it belongs to, -1 for the top
};

// A menu file read into entries.
struct MenuFile {
    std::vector<MenuEntry> entries;
    uint32_t commandCount = 0;
    uint32_t autoRunStart = 0; // code lines before the first title
    uint32_t autoRunEnd = 0;
    uint32_t autoRunLine = 0;
};

// A failure: the message number and the line of the file where it was found (0: none).
struct MenuError {
    uint16_t message = 0;
    uint32_t line = 0;
};

// Reads the text of a menu file (line ends normalised, includes expanded). False with the
// error's message and line.
bool parseMenuText(const char* text, uint32_t length, MenuFile* out, MenuError* error);

// The name of an entry's menu variable: '%', 'P' or 'M', the menu letter and the number.
std::string menuVariableName(const MenuEntry& entry, char letter, uint32_t firstCommand);

// ---- exports ---------------------------------------------------------------------------------

HMENU loadStandardMenu(HGLOBAL instance, HWND window, UINT firstCommand, UINT commandLimit,
                       KexMenuState* state, HWND owner, KexMenuHotKeys* hotKeys, HMENU target);
HGLOBAL parseStandardMenu(HGLOBAL instance, HWND window, UINT command, long autoRun,
                          UINT firstCommand, UINT commandLimit, KexMenuState* state, HWND owner);
long menuSelectProcessing(HGLOBAL instance, HWND window, WPARAM wParam, LPARAM lParam,
                          const KexMenuState* state, char* text, long size);

} // namespace kex::menus
