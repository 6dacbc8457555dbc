// kexcore/menus/menu_windows.cpp - the host's side of menu files: locating and reading the
// file, building Windows menus, the hot-key table and the menu variables from its entries,
// extracting one item's code into a script buffer, change detection and the error boxes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "core/variables.h"
#include "frame/instance.h"
#include "frame/loading.h"
#include "frame/message_box.h"
#include "frame/messages.h"
#include "frame/run.h"
#include "frame/services.h"
#include "frame/source_lines.h"
#include "menus/menus.h"

namespace kex::menus {

namespace {

constexpr uint16_t kMsgUndefined = 503;
constexpr uint16_t kMsgOpenFailed = 504;
constexpr uint16_t kMsgNoBuildMemory = 505;
constexpr uint16_t kMsgBuildLock = 506;
constexpr uint16_t kMsgBuildRead = 507;
constexpr uint16_t kMsgNoMenuBar = 513;
// Indexed by the level of the popup that could not be created; levels above 3 use the last entry.
constexpr uint16_t kMsgPopupFailed[3] = {516, 517, 518};
constexpr uint16_t kMsgReopenFailed = 522;
constexpr uint16_t kMsgNoScanMemory = 523;
constexpr uint16_t kMsgScanLock = 524;
constexpr uint16_t kMsgScanRead = 525;
constexpr uint16_t kMsgEndedEarly = 527;
// Shown when the menu file was written after it was loaded.
constexpr uint16_t kMsgChanged = 528;
constexpr uint16_t kMsgTooManyItems = 599;

// Shows a menu error in a message box owned by `owner`: the message text (message 503 and the
// number when it has none); the caption names the file and line.
void showMenuError(BDS* bds, HWND owner, uint16_t message, const char* path, uint32_t line) {
    // When the message has no text, the number is padded to three digits, so message 42 is shown
    // as 042 after message 503's text.
    char text[kLineSize];
    if (frame::loadMessage(bds, message, text, sizeof text) <= 0) {
        char number[8];
        std::snprintf(number, sizeof number, "%03u", static_cast<unsigned>(message));
        std::snprintf(text, sizeof text, "%s%s", frame::messageText(bds, kMsgUndefined).c_str(),
                      number);
    }
    char caption[kPathSize + 32];
    // A zero line leaves the line number off the caption, and an empty or null path shows menu
    // instead.
    if (line)
        std::snprintf(caption, sizeof caption, "%s(%lu)", path && *path ? path : "menu",
                      static_cast<unsigned long>(line));
    else
        std::snprintf(caption, sizeof caption, "%s", path && *path ? path : "menu");
    frame::interpreterMessageBox(bds, owner, text, caption, MB_OK | MB_ICONSTOP | MB_SETFOREGROUND);
}

// The menu file's full path: on the search path, else in the host module's folder.
bool locateMenuFile(BDS* bds, const char* name, char* path) {
    // The search path is tried first. A name containing a backslash, slash or colon is a path, so
    // it is not retried next to the host module.
    if (frame::locateScript(name, path))
        return true;
    if (std::strpbrk(name, "\\/:"))
        return false;
    char folder[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(static_cast<HMODULE>(bds->hostModule), folder, MAX_PATH);
    // A count equal to MAX_PATH means the module path was cut off, so the folder derived from it
    // would be wrong.
    if (n == 0 || n >= MAX_PATH)
        return false;
    char* slash = std::strrchr(folder, '\\');
    if (!slash)
        return false;
    // The folder keeps its final backslash so the name can be appended directly.
    slash[1] = 0;
    char candidate[MAX_PATH * 2];
    std::snprintf(candidate, sizeof candidate, "%s%s", folder, name);
    return frame::locateScript(candidate, path);
}

// The last-write time, converted to local time and then to packed DOS date and time, is stored by
// loadStandardMenu and compared by parseStandardMenu. When it returns false, the outputs are left
// untouched.
bool lastWrite(const char* path, uint16_t* date, uint16_t* time) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data))
        return false;
    FILETIME local;
    FileTimeToLocalFileTime(&data.ftLastWriteTime, &local);
    WORD d = 0, t = 0;
    if (!FileTimeToDosDateTime(&local, &d, &t))
        return false;
    *date = d;
    *time = t;
    return true;
}

// The read file: its text (locked while this lives) and its parse.
struct ReadMenu {
    frame::PreparedScript script{};
    char* text = nullptr;
    MenuFile file;
    // Unlocks only if readMenu managed to lock the buffer, then releases the loaded script. The
    // offsets in file point into text, so text may be read only while this object lives.
    ~ReadMenu() {
        if (text)
            GlobalUnlock(script.buffer);
        frame::releaseScript(&script);
    }
};

// Reads and parses the menu file at `path`; `rescan` picks the messages of a re-read.
bool readMenu(BDS* bds, HWND owner, const char* path, bool rescan, ReadMenu* menu) {
    // Menu files are loaded with include expansion only, whatever preprocessing the host set. The
    // host's flags are restored and the load's error code is cleared before the status is
    // examined, so neither leaks into the caller's state.
    const uint32_t savedFlags = bds->preprocessFlags;
    bds->preprocessFlags = frame::kExpandIncludes;
    frame::LoadFailure failure{};
    const frame::LoadStatus status = frame::loadScriptFile(bds, path, &menu->script, &failure);
    bds->preprocessFlags = savedFlags;
    bds->err.code = 0;
    uint16_t message = 0;
    // Each load failure maps to its build message or, when rescan is set, to the matching re-read
    // message; the Unicode and include failures use one message in both cases.
    switch (status) {
    case frame::LoadStatus::Ok:
        break;
    case frame::LoadStatus::NotFound:
        message = rescan ? kMsgReopenFailed : kMsgOpenFailed;
        break;
    case frame::LoadStatus::NoMemory:
        message = rescan ? kMsgNoScanMemory : kMsgNoBuildMemory;
        break;
    case frame::LoadStatus::LockFailed:
        message = rescan ? kMsgScanLock : kMsgBuildLock;
        break;
    case frame::LoadStatus::ReadFailed:
        message = rescan ? kMsgScanRead : kMsgBuildRead;
        break;
    case frame::LoadStatus::UnicodeFailed:
        message = frame::kMsgUnicodeFailed;
        break;
    case frame::LoadStatus::IncludeMemory:
        message = frame::kMsgNoWorkBuffer;
        break;
    case frame::LoadStatus::IncludeFailed:
        message = frame::kMsgIncludeFailed;
        break;
    case frame::LoadStatus::TooDeep:
        message = frame::kMsgIncludeTooDeep;
        break;
    }
    if (message) {
        // For a failed include, the caption names the include file when its name is known, and the
        // menu file otherwise.
        showMenuError(
            bds, owner, message,
            status == frame::LoadStatus::IncludeFailed && failure.name[0] ? failure.name : path, 0);
        return false;
    }
    // The lock is held until ReadMenu is destroyed, because both the parse and the later code
    // extraction read this text.
    menu->text = static_cast<char*>(GlobalLock(menu->script.buffer));
    if (!menu->text) {
        showMenuError(bds, owner, rescan ? kMsgScanLock : kMsgBuildLock, path, 0);
        return false;
    }
    MenuError error;
    // The parse runs on the loaded text with includes already expanded, so error line numbers
    // count the lines of that text.
    if (!parseMenuText(menu->text, menu->script.length, &menu->file, &error)) {
        showMenuError(bds, owner, error.message, path, error.line);
        return false;
    }
    return true;
}

// The menu letter of a state: 'A'..'Z', 'A' when the host left it unset.
char letterOf(const KexMenuState* state) {
    // A lowercase letter is upper-cased, and any other value outside A..Z becomes A.
    const char c = state->letter;
    if (c >= 'a' && c <= 'z')
        return static_cast<char>(c - 32);
    return c >= 'A' && c <= 'Z' ? c : 'A';
}

// Sets the entry's menu variable: its text, or an existing variable emptied.
void setMenuVariable(BDS* bds, const MenuEntry& entry, char letter, uint32_t firstCommand) {
    const std::string name = menuVariableName(entry, letter, firstCommand);
    // An entry without variable text empties a variable left by an earlier load rather than
    // creating one. A failing set does not stop the build, because the error code is cleared
    // afterwards.
    if (entry.hasVariableText) {
        core::varSetText(bds, name.c_str(), entry.variableText.c_str());
    } else if (core::varLookup(bds, name.c_str()) != core::kNoSlot) {
        core::varSetText(bds, name.c_str(), "");
    }
    bds->err.code = 0;
}

std::string shownText(const MenuEntry& entry) {
    std::string text = entry.text;
    // The tab before the hot-key text makes Windows show it right-aligned in the menu item.
    if (entry.hotKey.code)
        text += "\t" + entry.hotKey.shown;
    return text;
}

// Builds the Windows menus of `file` under `root`. False with the message of the failure.
bool buildMenus(BDS* bds, const MenuFile& file, HMENU root, UINT firstCommand,
                KexMenuHotKeys* hotKeys, char letter, uint16_t* message, uint32_t* line) {
    // menus[i] holds the popup created for entry i. A parent always comes before its children in
    // entries, so the parent's slot is already filled when a child needs it.
    std::vector<HMENU> menus(file.entries.size(), nullptr);
    std::vector<HMENU> detached; // popups of hidden titles: built for their items' sake only
    if (hotKeys)
        hotKeys->count = 0;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const MenuEntry& entry = file.entries[i];
        *line = entry.line;
        setMenuVariable(bds, entry, letter, firstCommand);
        HMENU parent = entry.parent >= 0 ? menus[static_cast<std::size_t>(entry.parent)] : root;
        UINT flags = MF_STRING;
        if (entry.columnBreak)
            flags |= MF_MENUBARBREAK;
        if (entry.popup) {
            HMENU popup = CreatePopupMenu();
            // Only detached popups are destroyed here. Popups already appended hang under root,
            // and the caller destroys root, with its submenus, when it created root.
            if (!popup) {
                *message = kMsgPopupFailed[entry.level - 1 < 3 ? entry.level - 1 : 2];
                for (HMENU m : detached)
                    DestroyMenu(m);
                return false;
            }
            menus[i] = popup;
            // A hidden popup gets a menu so that its children have a parent, but it is not
            // appended. Its items are still numbered and their hot keys are still registered.
            if (entry.hidden) {
                detached.push_back(popup);
                continue;
            }
            if (entry.separator)
                AppendMenuA(parent, MF_SEPARATOR, 0, nullptr);
            AppendMenuA(parent, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                        shownText(entry).c_str());
            continue;
        }
        // Command ids are firstCommand plus the entry's number, so firstCommand 100 and command 3
        // give 103.
        const UINT command = firstCommand + entry.command;
        // Hot keys beyond KEX_MENU_HOTKEYS are dropped without an error. Hidden items keep their
        // hot keys, so a hidden item can still be reached by its key.
        if (hotKeys && entry.hotKey.code && hotKeys->count < KEX_MENU_HOTKEYS) {
            hotKeys->pairs[hotKeys->count][0] = entry.hotKey.code;
            hotKeys->pairs[hotKeys->count][1] = static_cast<uint16_t>(command);
            ++hotKeys->count;
        }
        if (entry.hidden)
            continue;
        if (entry.separator)
            AppendMenuA(parent, MF_SEPARATOR, 0, nullptr);
        AppendMenuA(parent, flags, command, shownText(entry).c_str());
    }
    // A hidden popup's menu belongs to no one: destroyed once its items are known.
    for (HMENU m : detached)
        DestroyMenu(m);
    return true;
}

// A new global block with `length` bytes of code from `text`, after a source marker that
// names the menu file and the code's first line (errors then point into the menu file).
HGLOBAL codeBlock(const char* text, uint32_t start, uint32_t end, const char* path, uint32_t line) {
    // The block holds the encoded marker, the code bytes and a terminating zero, and is
    // zero-initialised. A range whose end is not after its start gives the marker with an empty
    // body.
    const uint32_t pathLength = static_cast<uint32_t>(std::strlen(path));
    const uint32_t length = end > start ? end - start : 0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT,
                                pathLength + frame::kMarkerOverhead + length + 2);
    if (!block)
        return nullptr;
    auto* out = static_cast<char*>(GlobalLock(block));
    if (!out) {
        GlobalFree(block);
        return nullptr;
    }
    // encodeMarker returns the offset where the code starts.
    const uint32_t at = frame::encodeMarker(out, line, frame::kMarkerFlagSource, path, pathLength);
    std::memcpy(out + at, text + start, length);
    out[at + length] = 0;
    GlobalUnlock(block);
    return block;
}

} // namespace

// target selects the root: null creates a new popup menu, the value 1 creates a new menu bar, and
// any other value is an existing menu that receives the entries and is never destroyed here. The
// instance and its variable table stay locked for the whole build.
HMENU loadStandardMenu(HGLOBAL instance, HWND window, UINT firstCommand, UINT commandLimit,
                       KexMenuState* state, HWND owner, KexMenuHotKeys* hotKeys, HMENU target) {
    frame::InstanceLock bds(instance);
    if (!bds || !state)
        return nullptr;
    frame::VariableTableLock table(bds.get());
    HWND boxOwner = owner ? owner : window;
    char name[KEX_MENU_PATH_SIZE + 1];
    // The host's path field need not be zero-terminated, so it is copied into a buffer one byte
    // longer and terminated there.
    std::memcpy(name, state->path, KEX_MENU_PATH_SIZE);
    name[KEX_MENU_PATH_SIZE] = 0;
    char path[kPathSize];
    if (!locateMenuFile(bds.get(), name, path)) {
        showMenuError(bds.get(), boxOwner, kMsgOpenFailed, name, 0);
        return nullptr;
    }
    ReadMenu menu;
    if (!readMenu(bds.get(), boxOwner, path, false, &menu))
        return nullptr;
    // commandLimit bounds how many command ids, counted from firstCommand, the host reserved.
    if (menu.file.commandCount > commandLimit) {
        showMenuError(bds.get(), boxOwner, kMsgTooManyItems, path, 0);
        return nullptr;
    }
    HMENU root = target;
    const bool created = target == nullptr || target == reinterpret_cast<HMENU>(1);
    if (target == reinterpret_cast<HMENU>(1))
        root = CreateMenu();
    else if (!target)
        root = CreatePopupMenu();
    if (!root) {
        showMenuError(bds.get(), boxOwner, kMsgNoMenuBar, path, 0);
        return nullptr;
    }
    uint16_t message = 0;
    uint32_t line = 0;
    if (!buildMenus(bds.get(), menu.file, root, firstCommand, hotKeys, letterOf(state), &message,
                    &line)) {
        if (created)
            DestroyMenu(root);
        showMenuError(bds.get(), boxOwner, message, path, line);
        return nullptr;
    }
    // The located full path replaces the name, so parseStandardMenu reopens the same file without
    // searching again.
    std::snprintf(state->path, sizeof state->path, "%s", path);
    // The date and time are zeroed first, so a failed lookup stores zeros.
    state->fileDate = state->fileTime = 0;
    lastWrite(path, &state->fileDate, &state->fileTime);
    state->firstCommand = firstCommand;
    // The normalised letter is stored, so later variable names use the same letter.
    state->letter = letterOf(state);
    return root;
}

// Returns a new global block of code to run: the auto-run code when autoRun is nonzero, otherwise
// the code of the item whose id is command. It returns KEX_MENU_CHANGED when the file was written
// after loadStandardMenu, and null on other failures.
HGLOBAL parseStandardMenu(HGLOBAL instance, HWND window, UINT command, long autoRun,
                          UINT firstCommand, UINT commandLimit, KexMenuState* state, HWND owner) {
    frame::InstanceLock bds(instance);
    if (!bds || !state)
        return nullptr;
    frame::VariableTableLock table(bds.get());
    HWND boxOwner = owner ? owner : window;
    char path[KEX_MENU_PATH_SIZE + 1];
    std::memcpy(path, state->path, KEX_MENU_PATH_SIZE);
    path[KEX_MENU_PATH_SIZE] = 0;

    uint16_t date = 0, time = 0;
    if (!lastWrite(path, &date, &time)) {
        showMenuError(bds.get(), boxOwner, kMsgReopenFailed, path, 0);
        return nullptr;
    }
    // Any difference in the stored DOS date or time counts as a change, including the zeros stored
    // when the time could not be read at load.
    if (date != state->fileDate || time != state->fileTime) {
        showMenuError(bds.get(), boxOwner, kMsgChanged, path, 0);
        return KEX_MENU_CHANGED;
    }
    ReadMenu menu;
    if (!readMenu(bds.get(), boxOwner, path, true, &menu))
        return nullptr;
    if (menu.file.commandCount > commandLimit) {
        showMenuError(bds.get(), boxOwner, kMsgTooManyItems, path, 0);
        return nullptr;
    }
    // setParameters is called with an empty string before the block is returned, and any error it
    // sets is cleared.
    frame::setParameters(bds.get(), "");
    bds->err.code = 0;

    const char* text = menu.text;
    if (autoRun) {
        // No code before the first title: an empty buffer, which runs without doing anything.
        return codeBlock(text, menu.file.autoRunStart, menu.file.autoRunEnd, path,
                         menu.file.autoRunLine ? menu.file.autoRunLine : 1);
    }
    // The lookup uses the firstCommand argument, not the value stored in state, so it must match
    // the one given at load. Popups are skipped because they have no command.
    for (const MenuEntry& entry : menu.file.entries) {
        if (entry.popup || firstCommand + entry.command != command)
            continue;
        return codeBlock(text, entry.codeStart, entry.codeEnd, path, entry.codeLine);
    }
    // A command that matches no item is reported with message 527 and returns null.
    showMenuError(bds.get(), boxOwner, kMsgEndedEarly, path, 0);
    return nullptr;
}

long menuSelectProcessing(HGLOBAL instance, HWND, WPARAM wParam, LPARAM, const KexMenuState* state,
                          char* text, long size) {
    if (!text || size <= 0)
        return 0;
    // text is emptied first, so every early return leaves an empty string.
    text[0] = 0;
    const UINT flags = HIWORD(wParam);
    // For the menu-select message, flags of 0xFFFF mean the menu closed. Popup and separator items
    // have no item variable to show.
    if (!state || flags == 0xFFFF || (flags & (MF_POPUP | MF_SEPARATOR)))
        return 0;
    frame::InstanceLock bds(instance);
    if (!bds)
        return 0;
    frame::VariableTableLock table(bds.get());
    if (!table)
        return 0;
    MenuEntry item;
    // Only the command matters for an item's name: LOWORD 103 with firstCommand 100 gives command
    // 3 and, with letter A, the name %MA103.
    item.command = LOWORD(wParam) - state->firstCommand;
    const std::string name = menuVariableName(item, letterOf(state), state->firstCommand);
    char value[kLineSize];
    // A missing variable returns 0 and leaves text empty. Otherwise the value is cut to fit size,
    // and the returned count is the length actually copied.
    if (!core::varValueText(bds.get(), name.c_str(), value, sizeof value))
        return 0;
    std::snprintf(text, static_cast<std::size_t>(size), "%s", value);
    return static_cast<long>(std::strlen(text));
}

} // namespace kex::menus
