// kexcore/builtins/dialogs.cpp - the dialog built-ins: Dialog and the requests to a running
// dialog, and the prompts (AskLine, AskYesNo, AskItemList, Message, ...). The work is done by
// the dialog engine in kexcore/dialogs; this file reads the arguments and returns the answers.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/string_heap.h"
#include "dialogs/dialogs.h"
#include "families.h"
#include "text_util.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

// Implements the script's dialog and prompt built-ins as thin adapters over the dialogs engine.
// Each handler reads its arguments through Call, turning texts into the run's code page with
// textArg or into engine Arguments (UTF-8 plus an optional number) with anyArg. It then calls one
// dialogs function and hands back the answer with returnAnswer, returnString or an integer. A
// false return from the engine is passed straight up as the built-in's failure, and no result is
// set on that path. The table at the end maps each keyword id to its handler wrapped in
// windows::guarded.
constexpr uint16_t kErrSortFlag = 3367;
constexpr uint16_t kErrSelectMode = 3366;
constexpr uint16_t kErrResultForm = 1764;

// Argument n as text in the run's code page, whatever width it came in; "" when not given.
std::string textArg(const Call& call, int n) {
    // An absent argument gives an empty text. Otherwise narrow text is tried first, then wide
    // text, then an integer, so 42 gives "42". Floats and any other types fall through to "".
    if (!call.given(n))
        return std::string();
    const core::Value& v = call.arg[n];
    if ((v.flags & KEX_VF_STRING) && v.str)
        return call.text(n);
    if ((v.flags & KEX_VF_WIDE) && v.wstr)
        return windows::toNarrow(call.bds, call.wideText(n));
    if (v.flags & KEX_VF_INT)
        return std::to_string(v.ival);
    return std::string();
}

// An argument of any type, as a request reads it: a number when it is one, and its text
// (UTF-8, as the dialog engine holds texts).
dialogs::Argument anyArg(const Call& call, int n) {
    dialogs::Argument a;
    const core::Value& v = call.arg[n];
    // Wide text is used only when the value carries no integer flag. The text is converted to
    // UTF-8 here and still goes through the number check further down.
    if ((v.flags & KEX_VF_WIDE) && v.wstr && !(v.flags & KEX_VF_INT)) {
        a.text = dialogs::utf8(call.wideText(n));
    } else if (v.flags & KEX_VF_INT) {
        a.isNumber = true;
        a.number = v.ival;
        a.text = std::to_string(v.ival);
        if ((v.flags & KEX_VF_STRING) && v.str)
            a.text = dialogs::utf8FromScript(call.bds, call.text(n));
        return a;
    }
    // A float's number is truncated toward zero and its text comes from %g, so 2.5 gives number 2
    // and text "2.5".
    if (v.flags & KEX_VF_FLOAT) {
        a.isNumber = true;
        a.number = static_cast<int32_t>(v.fval);
        char text[40];
        std::snprintf(text, sizeof text, "%g", v.fval);
        a.text = text;
        return a;
    }
    // The text is still empty here unless the wide branch filled it. The whole text must parse as
    // base 10 to count as a number: "12" gives 12, while "12a" and "" stay text only.
    if (a.text.empty())
        a.text = dialogs::utf8FromScript(call.bds, textArg(call, n));
    char* end = nullptr;
    const long number = std::strtol(a.text.c_str(), &end, 10);
    if (!a.text.empty() && end && *end == 0) {
        a.isNumber = true;
        a.number = static_cast<int32_t>(number);
    }
    return a;
}

// A number, or a text in the run's code page (wide when the code page cannot hold it).
bool returnAnswer(Call& call, const dialogs::Answer& answer) {
    // A text answer goes back narrow when the code page can hold it, so callers see wide strings
    // only for characters the code page lacks.
    if (!answer.isText)
        return call.returnInt(answer.number);
    if (!dialogs::fitsCodePage(call.bds, answer.text)) {
        const std::u16string wide = dialogs::utf16(answer.text);
        return call.returnWide(wide.c_str(), static_cast<int>(wide.size()));
    }
    const std::string narrow = dialogs::scriptFromUtf8(call.bds, answer.text);
    return call.returnText(narrow.c_str(), static_cast<int>(narrow.size()));
}

bool returnString(Call& call, const std::string& text) {
    return call.returnText(text.c_str(), static_cast<int>(text.size()));
}

bool dialog(Call& call) {
    // The result is only read after runDialog succeeds; on failure the built-in fails without
    // returning a value.
    int32_t result = 0;
    if (!dialogs::runDialog(call.bds, call.text(1), &result))
        return false;
    return call.returnInt(result);
}

bool dialogBox(Call& call) {
    int32_t result = 0;
    if (!dialogs::runDialogFile(call.bds, call.text(1), call.text(2), &result))
        return false;
    return call.returnInt(result);
}

bool dialogObject(Call& call) {
    // Argument 4 is converted to UTF-8 only when given, and argument 5 defaults to 0. The engine
    // writes straight into call.result, and its bool is returned unchanged.
    const std::string text = call.given(4) ? dialogs::utf8FromScript(call.bds, textArg(call, 4))
                                           : std::string();
    return dialogs::dialogObject(call.bds, call.integer(1), call.integer(2), call.integer(3), text,
                                 call.given(5) ? call.integer(5) : 0, call.result);
}

bool dialogProcOptions(Call& call) {
    dialogs::Answer answer;
    if (!dialogs::procOptions(call.bds, call.integer(1), call.integer(2), anyArg(call, 3), &answer))
        return false;
    return returnAnswer(call, answer);
}

bool dialogControlState(Call& call) {
    dialogs::Answer answer;
    dialogs::Argument value = anyArg(call, 4);
    if (!dialogs::controlState(call.bds, call.integer(1), call.integer(2), call.integer(3), value,
                               &answer))
        return false;
    return returnAnswer(call, answer);
}

bool dialogControlGet(Call& call) {
    dialogs::Answer answer;
    if (!dialogs::controlGet(call.bds, call.integer(1), call.integer(2), call.integer(3), &answer))
        return false;
    return returnAnswer(call, answer);
}

bool dialogControlSet(Call& call) {
    dialogs::Answer answer;
    if (!dialogs::controlSet(call.bds, call.integer(1), call.integer(2), call.integer(3),
                             anyArg(call, 4), &answer))
        return false;
    return returnAnswer(call, answer);
}

// ---- Prompts ----

std::vector<std::string> splitAt(const std::string& text, char delimiter) {
    // An empty text gives no items at all, but empty fields are kept elsewhere. For example,
    // "a,,b" gives three items with an empty middle one, and "a," gives {"a", ""}. When no
    // delimiter is left, substr with npos takes the rest of the text.
    std::vector<std::string> items;
    if (text.empty())
        return items;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(delimiter, start);
        items.push_back(text.substr(start, at == std::string::npos ? at : at - start));
        if (at == std::string::npos)
            break;
        start = at + 1;
    }
    return items;
}

// The lines of a text file, or a note that it could not be read.
std::vector<std::string> fileLines(const std::string& file) {
    // The file is opened with read and write sharing, so a file another program holds open for
    // writing can still be listed. When it cannot be opened, the two-line note becomes the list's
    // items instead of a failure.
    HANDLE handle = CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return {"Error opening/finding file:", file};
    std::string content;
    char chunk[65536];
    DWORD got = 0;
    // Reading stops at the first failed read or at a zero-byte read, which marks the end of the
    // file.
    while (ReadFile(handle, chunk, sizeof chunk, &got, nullptr) && got > 0)
        content.append(chunk, got);
    CloseHandle(handle);
    std::vector<std::string> lines;
    std::size_t start = 0;
    // Lines are split at LF, and one CR before the LF is dropped. A trailing newline adds no empty
    // last line, so "a\r\nb\n" gives {"a", "b"}. A line holding only the Ctrl-Z end-of-file
    // character is skipped.
    while (start < content.size()) {
        std::size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::size_t stop = end;
        if (stop > start && content[stop - 1] == '\r')
            --stop;
        if (content.compare(start, stop - start, "\x1a") != 0)
            lines.push_back(content.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}

// The sort flag must be exactly 0 or 1 and the selection mode 2 to 4. Each failure uses its own
// error code, and neither value is otherwise interpreted here.
bool checkListArguments(Call& call, int sortArg, int modeArg) {
    if (call.integer(sortArg) != 0 && call.integer(sortArg) != 1)
        return call.fail(kErrSortFlag);
    if (call.integer(modeArg) < 2 || call.integer(modeArg) > 4)
        return call.fail(kErrSelectMode);
    return true;
}

bool askLine(Call& call) {
    std::string answer;
    // Argument 4 defaults to 0, and anything outside 0..3 fails before the prompt is shown. Form 0
    // returns code-page text, form 1 wide text, and forms 2 and 3 both return the same hex text.
    const int32_t form = call.given(4) ? call.integer(4) : 0;
    if (form < 0 || form > 3)
        return call.fail(kErrResultForm);
    if (!dialogs::askLine(call.bds, textArg(call, 1), textArg(call, 2), textArg(call, 3), false,
                          &answer))
        return false;
    if (form == 0)
        return returnString(call, answer);
    const std::u16string wide = windows::toWide(call.bds, answer.c_str());
    if (form == 1)
        return call.returnWide(wide.c_str(), static_cast<int>(wide.size()));
    // Four hexadecimal digits per UTF-16 unit, low byte first.
    std::string hex;
    static const char kDigits[] = "0123456789ABCDEF";
    // Each unit gives two bytes, low byte first, so 'A' (0x0041) becomes "4100" and a two-unit
    // answer gives eight digits.
    for (char16_t unit : wide) {
        const unsigned bytes[2] = {static_cast<unsigned>(unit) & 0xFF,
                                   static_cast<unsigned>(unit) >> 8};
        for (unsigned b : bytes) {
            hex += kDigits[b >> 4];
            hex += kDigits[b & 15];
        }
    }
    return returnString(call, hex);
}

bool askPassword(Call& call) {
    std::string answer;
    // A password prompt has no default text and passes true where askLine takes false, with the
    // third text left empty.
    if (!dialogs::askLine(call.bds, textArg(call, 1), textArg(call, 2), "", true, &answer))
        return false;
    return returnString(call, answer);
}

bool askTextBox(Call& call) {
    std::string answer;
    if (!dialogs::askTextBox(call.bds, textArg(call, 1), textArg(call, 2), textArg(call, 3),
                             call.integer(4), &answer))
        return false;
    return returnString(call, answer);
}

bool askItemList(Call& call) {
    if (!checkListArguments(call, 4, 5))
        return false;
    const std::string delimiterText = textArg(call, 3);
    // The delimiter may be at most one character; an empty delimiter means tab. That same
    // character is passed to the engine along with the split items.
    if (delimiterText.size() > 1)
        return call.fail(text::kErrDelimiter);
    const char delimiter = delimiterText.empty() ? '\t' : delimiterText[0];
    std::string answer;
    // Sorting is on only when argument 4 is 1, which checkListArguments has already limited to 0
    // or 1.
    if (!dialogs::askItems(call.bds, textArg(call, 1), splitAt(textArg(call, 2), delimiter),
                           call.integer(4) == 1, call.integer(5), delimiter, &answer))
        return false;
    return returnString(call, answer);
}

bool askFileText(Call& call) {
    if (!checkListArguments(call, 3, 4))
        return false;
    std::string answer;
    if (!dialogs::askItems(call.bds, textArg(call, 1), fileLines(textArg(call, 2)),
                           call.integer(3) == 1, call.integer(4), '\t', &answer))
        return false;
    return returnString(call, answer);
}

// ItemSelect and TextSelect: a choice from a delimited list (several with Shift and Ctrl),
// in the list's order or sorted.
bool selectFromList(Call& call, bool sorted) {
    const std::string delimiterText = textArg(call, 3);
    if (delimiterText.size() > 1)
        return call.fail(text::kErrDelimiter);
    const char delimiter = delimiterText.empty() ? '\t' : delimiterText[0];
    std::string answer;
    // The selection mode is fixed at 4 and sorting comes from the caller, so these built-ins take
    // no sort or mode arguments and skip checkListArguments.
    if (!dialogs::askItems(call.bds, textArg(call, 1), splitAt(textArg(call, 2), delimiter), sorted,
                           4, delimiter, &answer))
        return false;
    return returnString(call, answer);
}
bool itemSelect(Call& call) {
    return selectFromList(call, false);
}
bool textSelect(Call& call) {
    return selectFromList(call, true);
}

// TextBox and TextBoxSort: one line of a text file.
bool showTextFile(Call& call, bool sorted) {
    std::string answer;
    // The mode is fixed at 2 with a tab delimiter, and the whole file's lines become the items,
    // including the note when the file could not be opened.
    if (!dialogs::askItems(call.bds, textArg(call, 1), fileLines(textArg(call, 2)), sorted, 2, '\t',
                           &answer))
        return false;
    return returnString(call, answer);
}
bool textBox(Call& call) {
    return showTextFile(call, false);
}
bool textBoxSort(Call& call) {
    return showTextFile(call, true);
}

bool askYesNo(Call& call) {
    int32_t answer = 0;
    if (!dialogs::askYesNo(call.bds, textArg(call, 1), textArg(call, 2), &answer))
        return false;
    return call.returnInt(answer);
}

bool message(Call& call) {
    if (!dialogs::showMessage(call.bds, textArg(call, 1), textArg(call, 2)))
        return false;
    return call.returnInt(1);
}

bool pause(Call& call) {
    if (!dialogs::showPause(call.bds, textArg(call, 1), textArg(call, 2)))
        return false;
    return call.returnInt(1);
}

bool display(Call& call) {
    if (!dialogs::showDisplay(call.bds, call.integer(1), textArg(call, 2), textArg(call, 3)))
        return false;
    return call.returnInt(1);
}

bool msgTextGet(Call& call) {
    return returnString(call, dialogs::messageTextOf(call.bds, textArg(call, 1)));
}

bool buttonNames(Call& call) {
    // setButtonNames reports no failure, so ButtonNames always returns 1 once it has run.
    dialogs::setButtonNames(call.bds, textArg(call, 1), textArg(call, 2));
    return call.returnInt(1);
}

bool askFileName(Call& call) {
    std::string answer;
    if (!dialogs::askFileName(call.bds, textArg(call, 1), textArg(call, 2), textArg(call, 3),
                              textArg(call, 4), call.integer(5), &answer))
        return false;
    return returnString(call, answer);
}

bool askDirectory(Call& call) {
    std::string answer;
    if (!dialogs::askDirectory(call.bds, textArg(call, 1), textArg(call, 2), textArg(call, 3),
                               textArg(call, 4), call.integer(5), &answer))
        return false;
    return returnString(call, answer);
}

bool askColor(Call& call) {
    std::string answer;
    if (!dialogs::askColor(call.bds, textArg(call, 1), textArg(call, 2), call.integer(3), &answer))
        return false;
    return returnString(call, answer);
}

bool askFont(Call& call) {
    std::string answer;
    if (!dialogs::askFont(call.bds, call.integer(1), call.integer(2), textArg(call, 3), &answer))
        return false;
    return returnString(call, answer);
}

} // namespace

// Every handler is wrapped in windows::guarded. dialogsBuiltinCount is computed from the array's
// size, so adding an entry here updates the count without further edits.
const Entry dialogsBuiltins[] = {
    {core::kwAskColor, windows::guarded<askColor>},
    {core::kwAskDirectory, windows::guarded<askDirectory>},
    {core::kwAskFileName, windows::guarded<askFileName>},
    {core::kwAskFileText, windows::guarded<askFileText>},
    {core::kwAskFont, windows::guarded<askFont>},
    {core::kwAskItemList, windows::guarded<askItemList>},
    {core::kwAskLine, windows::guarded<askLine>},
    {core::kwAskPassword, windows::guarded<askPassword>},
    {core::kwAskTextBox, windows::guarded<askTextBox>},
    {core::kwAskYesNo, windows::guarded<askYesNo>},
    {core::kwButtonNames, windows::guarded<buttonNames>},
    {core::kwDialog, windows::guarded<dialog>},
    {core::kwDialogBox, windows::guarded<dialogBox>},
    {core::kwDialogObject, windows::guarded<dialogObject>},
    {core::kwDialogControlGet, windows::guarded<dialogControlGet>},
    {core::kwDialogControlSet, windows::guarded<dialogControlSet>},
    {core::kwDialogControlState, windows::guarded<dialogControlState>},
    {core::kwDialogProcOptions, windows::guarded<dialogProcOptions>},
    {core::kwDisplay, windows::guarded<display>},
    {core::kwItemSelect, windows::guarded<itemSelect>},
    {core::kwMessage, windows::guarded<message>},
    {core::kwMsgTextGet, windows::guarded<msgTextGet>},
    {core::kwPause, windows::guarded<pause>},
    {core::kwTextBox, windows::guarded<textBox>},
    {core::kwTextBoxSort, windows::guarded<textBoxSort>},
    {core::kwTextSelect, windows::guarded<textSelect>},
};
const std::size_t dialogsBuiltinCount = sizeof dialogsBuiltins / sizeof dialogsBuiltins[0];

} // namespace kex::builtins
