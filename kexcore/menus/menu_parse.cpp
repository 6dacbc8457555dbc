// kexcore/menus/menu_parse.cpp - reads the text of a menu file into entries: classifies each
// line (comment, title of level 1 to 4, code line), reads the title syntax (separator, column
// break, hidden mark, hot key, menu-variable text) and checks the order of titles and code.
#include <cstring>

#include "menus/menus.h"

namespace kex::menus {

namespace {

// Messages of the menu grammar.
constexpr uint16_t kMsgNeedFirstTitle = 512;
// Reported when the text ends while the last title still has neither code nor a title below it.
constexpr uint16_t kMsgEndedEarly = 527;
// After a title of level 1..4 that has nothing under it yet: code or the next level.
constexpr uint16_t kNeedBelow[kMaxLevels] = {514, 519, 521, 580};
// After the code of an item of level 1..4: more code or a title of level 1..that level.
constexpr uint16_t kNeedAfterCode[kMaxLevels] = {515, 520, 579, 581};

// One braced key name of a hot key and the code it stands for; several names share a code, such as
// BACKSPACE and BS.
struct KeyName {
    const char* name;
    uint16_t code;
};
// keyNameCode searches this table in order with an exact, case-sensitive comparison, so names are
// upper-cased before the lookup. Function keys and numeric-pad digits are not listed here; they
// are computed.
const KeyName kKeyNames[] = {
    {"BACKSPACE", 8},    {"BS", 8},           {"CLEAR", 0x100C},   {"DELETE", 0x102E},
    {"DEL", 0x102E},     {"DOWN", 0x1028},    {"END", 0x1023},     {"ENTER", 13},
    {"ESCAPE", 27},      {"ESC", 27},         {"HELP", 0x102F},    {"HOME", 0x1024},
    {"INSERT", 0x102D},  {"INS", 0x102D},     {"LEFT", 0x1025},    {"PGDN", 0x1022},
    {"PGUP", 0x1021},    {"PRTSC", 0x102C},   {"RIGHT", 0x1027},   {"TAB", 0x1009},
    {"UP", 0x1026},      {"SPACE", 32},       {"SP", 32},          {"NUMPAD*", 0x106A},
    {"NUMPAD+", 0x106B}, {"NUMPAD-", 0x106D}, {"NUMPAD.", 0x106E}, {"NUMPAD/", 0x106F},
};

// Upper-cases only ASCII a..z by subtracting 32 and keeps every other byte, so the result has the
// same length as the input.
std::string upper(const std::string& s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 32);
    return out;
}

// Looks the name up in the table first, then accepts F1..F16 and NUMPAD0..NUMPAD9 by arithmetic.
// For example, F5 gives 0x106F + 5 = 0x1074 and NUMPAD3 gives 0x1060 + 3 = 0x1063. When it returns
// false, *code is left untouched.
bool keyNameCode(const std::string& name, uint16_t* code) {
    for (const KeyName& k : kKeyNames)
        if (name == k.name) {
            *code = k.code;
            return true;
        }
    // F1..F16 and NUMPAD0..NUMPAD9.
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int n = 0;
        for (std::size_t i = 1; i < name.size(); ++i) {
            if (name[i] < '0' || name[i] > '9')
                return false;
            n = n * 10 + (name[i] - '0');
        }
        // A leading zero is refused, so F05 and F0 fail while F10..F16 pass; F17 fails on the
        // range check.
        if (n < 1 || n > 16 || name[1] == '0')
            return false;
        *code = static_cast<uint16_t>(0x106F + n);
        return true;
    }
    // The name must be exactly seven characters long, so NUMPAD12 and a bare NUMPAD both fall
    // through to false.
    if (name.size() == 7 && name.compare(0, 6, "NUMPAD") == 0 && name[6] >= '0' && name[6] <= '9') {
        *code = static_cast<uint16_t>(0x1060 + (name[6] - '0'));
        return true;
    }
    return false;
}

enum class LineClass { Comment, Title, Code };

// Classifies a line (without its line end): a tab among the first four positions, or four
// spaces or more, make a code line; 0 to 3 spaces before a character make a title of level 1 to 4.
LineClass classify(const char* line, uint32_t length, int* level) {
    // Two counts are kept: spaces counts only spaces and sets the level, while first skips spaces
    // and tabs to find the first visible character. For example, two spaces and then text make a
    // level-3 title. A blank line, or one whose first visible character is an apostrophe or
    // semicolon, is a comment at any indentation.
    uint32_t spaces = 0;
    while (spaces < length && line[spaces] == ' ')
        ++spaces;
    uint32_t first = 0;
    while (first < length && (line[first] == ' ' || line[first] == '\t'))
        ++first;
    if (first == length || line[first] == '\'' || line[first] == ';')
        return LineClass::Comment;
    // The tab test runs before the space test, so one space followed by a tab is code, not a
    // level-2 title.
    for (uint32_t i = 0; i < 4 && i < length; ++i)
        if (line[i] == '\t')
            return LineClass::Code;
    if (spaces >= 4)
        return LineClass::Code;
    *level = static_cast<int>(spaces) + 1;
    return LineClass::Title;
}

// Reads the title after its level's leading spaces.
void readTitle(const std::string& raw, MenuEntry* entry) {
    // Any mix of leading underscores and vertical bars sets the separator and column-break marks,
    // and either may repeat.
    std::size_t p = 0;
    while (p < raw.size() && (raw[p] == '_' || raw[p] == '|')) {
        if (raw[p] == '_')
            entry->separator = true;
        else
            entry->columnBreak = true;
        ++p;
    }
    std::string body = raw.substr(p);
    // The first semicolon splits off the menu-variable text, and only its trailing blanks are cut.
    // A backslash after the semicolon therefore belongs to the variable text and is never read as
    // a hot key.
    const std::size_t semicolon = body.find(';');
    if (semicolon != std::string::npos) {
        entry->hasVariableText = true;
        entry->variableText = body.substr(semicolon + 1);
        while (!entry->variableText.empty() &&
               (entry->variableText.back() == ' ' || entry->variableText.back() == '\t'))
            entry->variableText.pop_back();
        body.erase(semicolon);
    }
    // Only the last backslash is tried. If the text after it is not a valid hot key, the backslash
    // and that text stay in the title, so Save\xyz is shown as written.
    const std::size_t backslash = body.rfind('\\');
    if (backslash != std::string::npos) {
        std::string key = body.substr(backslash + 1);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\t'))
            key.pop_back();
        HotKey hot;
        if (parseHotKey(key, &hot)) {
            entry->hotKey = hot;
            body.erase(backslash);
        }
    }
    for (char& c : body)
        if (c == '\t')
            c = ' ';
    while (!body.empty() && body.back() == ' ')
        body.pop_back();
    // The hidden mark is tested after the separator and column-break signs are consumed, so
    // _@Title is a hidden title with a separator. An @ that follows blanks stays in the text.
    if (!body.empty() && body[0] == '@') {
        entry->hidden = true;
        body.erase(0, 1);
    }
    // The title is cut to kMaxTitleText only after the hot key and variable text are removed, so
    // those parts do not count toward the limit.
    if (body.size() > static_cast<std::size_t>(kMaxTitleText))
        body.resize(kMaxTitleText);
    entry->text = body;
}

} // namespace

// Reads modifier signs (! for Alt, + for Shift, ^ for Ctrl) and then one key. The loop always
// leaves at least one character, so a sign can itself be the key: ^+ sets Ctrl, takes + as the
// key, and shows Ctrl++.
bool parseHotKey(const std::string& text, HotKey* out) {
    std::size_t p = 0;
    uint16_t modifiers = 0;
    std::string shown;
    bool alt = false, shift = false, ctrl = false;
    while (p < text.size() && (text[p] == '!' || text[p] == '+' || text[p] == '^') &&
           p + 1 < text.size()) {
        if (text[p] == '!')
            alt = true;
        else if (text[p] == '+')
            shift = true;
        else
            ctrl = true;
        ++p;
    }
    if (alt)
        modifiers |= kHotAlt;
    if (shift)
        modifiers |= kHotShift;
    if (ctrl)
        modifiers |= kHotCtrl;
    // The shown prefix always follows the order Alt, Shift, Ctrl, whatever order the signs had,
    // and a repeated sign counts once.
    if (alt)
        shown += "Alt+";
    if (shift)
        shown += "Shift+";
    if (ctrl)
        shown += "Ctrl+";
    const std::string key = text.substr(p);
    uint16_t code;
    // A braced name needs at least one character between the braces and is upper-cased before the
    // lookup, so {f5} and {F5} give the same code and both show F5.
    if (key.size() >= 3 && key.front() == '{' && key.back() == '}') {
        const std::string name = upper(key.substr(1, key.size() - 2));
        if (!keyNameCode(name, &code))
            return false;
        shown += name;
    } else if (key.size() == 1 && static_cast<unsigned char>(key[0]) > ' ') {
        const char c = key[0];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        const char shownChar = letter && c >= 'a' ? static_cast<char>(c - 32) : c;
        code = static_cast<uint8_t>(shownChar);
        // Ctrl with a character that is not a letter arrives as a key-down, not a character.
        if (ctrl && !letter)
            code |= kHotVirtual;
        shown += shownChar;
    } else {
        return false;
    }
    // The modifier bits are ORed into the key code, so one 16-bit value carries the whole
    // combination; out is written only on success.
    out->code = static_cast<uint16_t>(code | modifiers);
    out->shown = shown;
    return true;
}

// Popups are named by their popup number and items by their command id. With letter A, popup 2
// gives %PA2, and an item with command 3 under firstCommand 100 gives %MA103.
std::string menuVariableName(const MenuEntry& entry, char letter, uint32_t firstCommand) {
    std::string name = "%";
    name += entry.popup ? 'P' : 'M';
    name += letter;
    name += std::to_string(entry.popup ? entry.popupNumber : firstCommand + entry.command);
    return name;
}

// Walks the text line by line and appends one MenuEntry per title. Code lines only widen the byte
// range of the latest item, or of the auto-run block when they come before the first title.
// Offsets and line numbers refer to the given text, so the caller must keep that text to extract
// code later.
bool parseMenuText(const char* text, uint32_t length, MenuFile* out, MenuError* error) {
    *out = MenuFile{};
    *error = MenuError{};
    // Where the structure stands: the last title and whether code has followed it.
    int lastIndex = -1;
    bool lastHasCode = false;
    // openPopups[L] holds the entry index of the latest popup at level L, so a title of level L
    // takes openPopups[L-1] as its parent; slot 0 stays unused.
    int openPopups[kMaxLevels + 1] = {-1, -1, -1, -1, -1}; // popup index by level
    bool beforeFirstTitle = true;
    uint32_t lineNumber = 0;
    uint32_t offset = 0;
    auto fail = [&](uint16_t message, uint32_t line) {
        error->message = message;
        error->line = line;
        return false;
    };
    // A zero byte or byte 26 ends the text just as reaching length does.
    while (offset < length && text[offset] != 0 && text[offset] != 26) {
        uint32_t end = offset;
        while (end < length && text[end] != '\n' && text[end] != 0 && text[end] != 26)
            ++end;
        ++lineNumber;
        const uint32_t lineStart = offset;
        uint32_t lineLength = end - offset;
        // Only the first kMaxMenuLine bytes are classified and read as a title, but offset still
        // moves past the whole line, so a code range covers the full line.
        if (lineLength > kMaxMenuLine)
            lineLength = kMaxMenuLine;
        // A last line without a newline leaves offset at its end, which stops the loop.
        offset = end < length && text[end] == '\n' ? end + 1 : end;
        int level = 0;
        const LineClass cls = classify(text + lineStart, lineLength, &level);
        if (cls == LineClass::Comment)
            continue;

        if (cls == LineClass::Code) {
            if (beforeFirstTitle) {
                // The first code line before any title fixes the start and later ones only move
                // the end, so comment lines between them are copied along.
                if (out->autoRunEnd == 0) {
                    out->autoRunStart = lineStart;
                    out->autoRunLine = lineNumber;
                }
                out->autoRunEnd = offset;
                continue;
            }
            MenuEntry& last = out->entries[static_cast<std::size_t>(lastIndex)];
            if (!lastHasCode) {
                // Commands are numbered from 0 in the order items get their first code line; a
                // title that becomes a popup never gets one.
                last.command = out->commandCount++;
                last.codeStart = lineStart;
                last.codeLine = lineNumber;
                lastHasCode = true;
            }
            last.codeEnd = offset;
            continue;
        }

        // A title.
        if (beforeFirstTitle) {
            // The first title must have no leading spaces.
            if (level != 1)
                return fail(kMsgNeedFirstTitle, lineNumber);
            beforeFirstTitle = false;
        } else if (!lastHasCode) {
            // The last title needs code or a title of the next level.
            const int lastLevel = out->entries[static_cast<std::size_t>(lastIndex)].level;
            // A title without code must become a popup, so the new title has to be exactly one
            // level deeper, and a level-4 title can have no children. For example, after a level-2
            // title with no code, a level-2 or level-4 title fails with 519.
            if (level != lastLevel + 1 || lastLevel == kMaxLevels)
                return fail(kNeedBelow[lastLevel - 1], lineNumber);
            MenuEntry& popup = out->entries[static_cast<std::size_t>(lastIndex)];
            popup.popup = true;
            openPopups[lastLevel] = lastIndex;
        } else {
            const int lastLevel = out->entries[static_cast<std::size_t>(lastIndex)].level;
            // After code, the next title may stay at the same level or go back up any number of
            // levels, but it may not go deeper.
            if (level > lastLevel)
                return fail(kNeedAfterCode[lastLevel - 1], lineNumber);
        }
        MenuEntry entry;
        entry.level = level;
        entry.line = lineNumber;
        entry.parent = level > 1 ? openPopups[level - 1] : -1;
        // The title text starts after the level's level-1 leading spaces.
        readTitle(std::string(text + lineStart + (level - 1), lineLength - (level - 1)), &entry);
        out->entries.push_back(entry);
        lastIndex = static_cast<int>(out->entries.size()) - 1;
        lastHasCode = false;
    }
    // An empty or comment-only text fails here, with lineNumber counting the lines that were read.
    if (beforeFirstTitle)
        return fail(kMsgNeedFirstTitle, lineNumber);
    // The last title must end with code, so a trailing popup that has no items fails.
    if (!lastHasCode)
        return fail(kMsgEndedEarly, lineNumber);
    // Popup numbers run from 1 in file order and feed the %P variable names.
    uint32_t popups = 0;
    for (MenuEntry& e : out->entries)
        if (e.popup)
            e.popupNumber = ++popups;
    return true;
}

} // namespace kex::menus
