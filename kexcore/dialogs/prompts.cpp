// kexcore/dialogs/prompts.cpp - the prompts of the library's own templates: a line, a password,
// a block of text and a choice from a list; owned by the host's window, answered with OK or
// cancelled.
#include <windows.h>

#include <algorithm>
#include <cstring>

#include "builtins/window_names.h"
#include "core/os.h"
#include "dialogs.h"
#include "frame/messages.h"
#include "frame/module.h"
#include "resources/prompt_ids.h"
#include "runtime.h"
#include "themed.h"

namespace kex::dialogs {

namespace {

using builtins::windows::toNarrow;
using builtins::windows::toWide;

// Titles, prompts and the starting text of a line prompt are clipped to this many characters, and
// the line prompt's edit field accepts no more than this.
constexpr int kMaxPromptText = 2049;
// Message-table numbers that setButtons passes to frame::messageText to get the standard OK and
// Cancel captions when ButtonNames left none.
constexpr unsigned kMsgOk = 120;
constexpr unsigned kMsgCancel = 121;
// Error set by askItems when `mode` is outside 2..4, before any box is made.
constexpr uint16_t kErrSelectMode = 3366;

// Views the UTF-16 text as the wchar_t string the W functions take; on Windows wchar_t is 16 bits,
// so the code units are the same.
const wchar_t* wide(const std::u16string& s) {
    return reinterpret_cast<const wchar_t*>(s.c_str());
}

std::string clip(const std::string& text) {
    return text.size() > kMaxPromptText ? text.substr(0, kMaxPromptText) : text;
}

// What every prompt shares: its texts going in, the answer coming out.
struct PromptState {
    // Lives on the stack of the ask functions for the whole modal run; its address goes in as the
    // dialog's lParam and commonInit stores it in DWLP_USER, where each procedure reads it back.
    BDS* bds;
    std::string title, prompt, initial;
    std::string answer;
    // Text boxes.
    bool caretToEnd = false;
    // Set on the first focus of the edit field, so the caret is moved to the end only once.
    bool caretMoved = false;
    // Lists.
    const std::vector<std::string>* items = nullptr;
    bool sorted = false;
    bool multiple = false;
    // Separates the chosen items in listAnswer's joined answer.
    char delimiter = '\t';
};

// The captions of OK and Cancel: the names set by ButtonNames for this prompt, else the
// message table's.
void setButtons(PromptState* s, HWND dialog) {
    // Each caption is cleared after use (565), so ButtonNames affects only the next prompt;
    // runPrompt clears them too when no box is shown.
    RunSettings& settings = s->bds->settings;
    const unsigned messages[2] = {kMsgOk, kMsgCancel};
    const int ids[2] = {IDOK, IDCANCEL};
    for (int i = 0; i < 2; ++i) {
        std::string caption = settings.promptButtons[i];
        if (caption.empty())
            caption = frame::messageText(s->bds, messages[i]);
        if (!caption.empty()) {
            const std::u16string w = toWide(s->bds, caption.c_str());
            SetDlgItemTextW(dialog, ids[i], wide(w));
        }
        settings.promptButtons[i][0] = 0;
    }
}

void setText(PromptState* s, HWND window, const std::string& text) {
    const std::u16string w = toWide(s->bds, text.c_str());
    SetWindowTextW(window, wide(w));
}

std::string getText(PromptState* s, HWND window) {
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
    const int n = GetWindowTextW(window, reinterpret_cast<wchar_t*>(&text[0]), length + 1);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return toNarrow(s->bds, text);
}

void commonInit(PromptState* s, HWND dialog) {
    // Must come first, because the procedures read the state from DWLP_USER; messages before
    // WM_INITDIALOG find it unset, which is why each WM_COMMAND branch checks for null.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(s));
    if (!s->title.empty())
        setText(s, dialog, s->title);
    setButtons(s, dialog);
    // Gives every child the stock GUI font when the run asks for it or when the dialog is a
    // Unicode window.
    if (s->bds->settings.promptGuiFont || IsWindowUnicode(dialog)) {
        HGDIOBJ font = GetStockObject(DEFAULT_GUI_FONT);
        for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    if (s->bds->sounds)
        os::playSoundAlias("SystemQuestion");
    SetForegroundWindow(dialog);
}

// Lays out a text box: prompt and edit field as wide as the client less 18 pixels, the edit
// field as high as the client less 160, the buttons 42 pixels above the bottom, centred.
void layoutTextBox(HWND dialog) {
    RECT client;
    GetClientRect(dialog, &client);
    // The controls start 9 pixels in and are 18 narrower than the client, leaving 9 on each side:
    // a 400-pixel client gives width 382, spanning 9 to 391.
    const int width = client.right - 18;
    HWND prompt = GetDlgItem(dialog, IDC_PROMPT_TEXT);
    HWND edit = GetDlgItem(dialog, IDC_PROMPT_EDIT);
    RECT r;
    GetWindowRect(prompt, &r);
    // Converts the screen rectangle to client coordinates so each control keeps its current top
    // and only its left edge and size change.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(prompt, nullptr, 9, r.top, width, r.bottom - r.top, SWP_NOZORDER);
    GetWindowRect(edit, &r);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    // Client height 300 gives an edit field 140 high; below 180 the height stays at the 20-pixel
    // floor.
    SetWindowPos(edit, nullptr, 9, r.top, width,
                 std::max(20, static_cast<int>(client.bottom) - 160), SWP_NOZORDER);
    HWND ok = GetDlgItem(dialog, IDOK), cancel = GetDlgItem(dialog, IDCANCEL);
    GetWindowRect(ok, &r);
    const int bw = r.right - r.left, bh = r.bottom - r.top, gap = 16;
    // Centres both buttons with the 16-pixel gap: client 400 and 75-pixel buttons give OK at (400
    // - 166) / 2 = 117 and Cancel at 208.
    const int left = (client.right - (2 * bw + gap)) / 2;
    SetWindowPos(ok, nullptr, left, client.bottom - 42, bw, bh, SWP_NOZORDER);
    SetWindowPos(cancel, nullptr, left + bw + gap, client.bottom - 42, bw, bh, SWP_NOZORDER);
    InvalidateRect(dialog, nullptr, TRUE);
}

// A text box takes the place set for the next box (thousandths of the screen), once.
void placeTextBox(PromptState* s, HWND dialog) {
    RunSettings& settings = s->bds->settings;
    if (!settings.boxPlaced)
        return;
    // The placement is consumed, so later text boxes keep their template position unless it is set
    // again.
    settings.boxPlaced = 0;
    const int cx = GetSystemMetrics(SM_CXSCREEN), cy = GetSystemMetrics(SM_CYSCREEN);
    const int* p = settings.boxPlace;
    // boxPlace holds left, top, right, bottom in thousandths: 250, 250, 750, 750 on a 1920x1080
    // screen gives x 480, y 270, width 960, height 540.
    SetWindowPos(dialog, nullptr, MulDiv(p[0], cx, 1000), MulDiv(p[1], cy, 1000),
                 MulDiv(p[2] - p[0], cx, 1000), MulDiv(p[3] - p[1], cy, 1000), SWP_NOZORDER);
}

// OK keeps the answer that `read` gives and ends the prompt; Cancel ends it without one. False
// for any other command.
template <class Read>
bool endOnButton(HWND dialog, WORD command, PromptState* s, Read read) {
    if (command == IDOK) {
        // The answer is read before EndDialog, while the controls still exist.
        s->answer = read();
        EndDialog(dialog, IDOK);
        return true;
    }
    if (command == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return true;
    }
    return false;
}

INT_PTR CALLBACK lineProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<PromptState*>(lParam);
        commonInit(s, dialog);
        setText(s, GetDlgItem(dialog, IDC_PROMPT_TEXT), s->prompt);
        HWND edit = GetDlgItem(dialog, IDC_PROMPT_EDIT);
        SendMessageW(edit, EM_LIMITTEXT, kMaxPromptText, 0);
        setText(s, edit, s->initial);
        // Selects the whole starting text so typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
        SetFocus(edit);
        // FALSE because the focus was set here; TRUE would make the dialog manager give focus to
        // its first control.
        return FALSE;
    }
    case WM_COMMAND:
        if (!s)
            return FALSE;
        endOnButton(dialog, LOWORD(wParam), s,
                    [&] { return getText(s, GetDlgItem(dialog, IDC_PROMPT_EDIT)); });
        // Every command is reported as handled once the state is set, whether or not endOnButton
        // acted on it.
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK textBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<PromptState*>(lParam);
        commonInit(s, dialog);
        setText(s, GetDlgItem(dialog, IDC_PROMPT_TEXT), s->prompt);
        HWND edit = GetDlgItem(dialog, IDC_PROMPT_EDIT);
        SendMessageW(edit, EM_LIMITTEXT, 0, 0); // no limit
        setText(s, edit, s->initial);
        // Placement comes before layout, so the controls are fitted to the placed size.
        placeTextBox(s, dialog);
        layoutTextBox(dialog);
        SetFocus(edit);
        return FALSE;
    }
    case WM_SIZE:
        // Resizing relays out the controls; this also runs when placeTextBox changes the size
        // during initialisation.
        layoutTextBox(dialog);
        return TRUE;
    case WM_COMMAND:
        if (!s)
            return FALSE;
        // The caret move is posted, so it runs after the focus change has finished instead of
        // inside it.
        if (LOWORD(wParam) == IDC_PROMPT_EDIT && HIWORD(wParam) == EN_SETFOCUS && s->caretToEnd &&
            !s->caretMoved) {
            s->caretMoved = true;
            HWND edit = reinterpret_cast<HWND>(lParam);
            const int end = GetWindowTextLengthW(edit);
            PostMessageW(edit, EM_SETSEL, static_cast<WPARAM>(end), end);
            PostMessageW(edit, EM_SCROLLCARET, 0, 0);
        } else {
            endOnButton(dialog, LOWORD(wParam), s,
                        [&] { return getText(s, GetDlgItem(dialog, IDC_PROMPT_EDIT)); });
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// Single-choice lists compare each position with the current selection, several-choice lists ask
// each item; chosen items "a" and "c" with delimiter '|' give "a|c", and nothing chosen gives "".
std::string listAnswer(PromptState* s, HWND list) {
    std::string joined;
    bool first = true;
    const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        const bool chosen = s->multiple
                                ? SendMessageW(list, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0
                                : SendMessageW(list, LB_GETCURSEL, 0, 0) == i;
        if (!chosen)
            continue;
        const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::u16string item(static_cast<std::size_t>(length > 0 ? length : 0) + 1, u'\0');
        SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item[0]));
        item.resize(static_cast<std::size_t>(length > 0 ? length : 0));
        if (!first)
            joined += s->delimiter;
        first = false;
        joined += toNarrow(s->bds, item);
    }
    return joined;
}

INT_PTR CALLBACK listProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* s = reinterpret_cast<PromptState*>(GetWindowLongPtrW(dialog, DWLP_USER));
    switch (message) {
    case WM_INITDIALOG: {
        s = reinterpret_cast<PromptState*>(lParam);
        commonInit(s, dialog);
        HWND list = GetDlgItem(dialog, IDC_PROMPT_LIST);
        // A copy, so sorting leaves the caller's vector untouched.
        std::vector<std::string> items = *s->items;
        // Case-insensitive and stable: items that compare equal keep the order they were given in.
        if (s->sorted)
            std::stable_sort(items.begin(), items.end(),
                             [](const std::string& a, const std::string& b) {
                                 return lstrcmpiA(a.c_str(), b.c_str()) < 0;
                             });
        int widest = 0;
        // Measures each item in the list's own font so the horizontal extent, the widest item plus
        // 8 pixels, lets long items scroll into view.
        HDC dc = GetDC(list);
        HGDIOBJ old =
            SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(list, WM_GETFONT, 0, 0)));
        for (const std::string& item : items) {
            const std::u16string w = toWide(s->bds, item.c_str());
            SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(wide(w)));
            SIZE size{};
            GetTextExtentPoint32W(dc, wide(w), static_cast<int>(w.size()), &size);
            widest = std::max(widest, static_cast<int>(size.cx));
        }
        SelectObject(dc, old);
        ReleaseDC(list, dc);
        SendMessageW(list, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
        // A single-choice list starts with its first item chosen, which startingAnswer reproduces
        // for background mode.
        if (!s->multiple && !items.empty())
            SendMessageW(list, LB_SETCURSEL, 0, 0);
        SetFocus(list);
        return FALSE;
    }
    case WM_COMMAND:
        if (!s)
            return FALSE;
        // A double click in a single-choice list is turned into OK and so takes the same path
        // through endOnButton.
        if (LOWORD(wParam) == IDC_PROMPT_LIST && HIWORD(wParam) == LBN_DBLCLK && !s->multiple) {
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        } else {
            endOnButton(dialog, LOWORD(wParam), s,
                        [&] { return listAnswer(s, GetDlgItem(dialog, IDC_PROMPT_LIST)); });
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// What OK on the untouched prompt gives: the starting text, or the first item shown of a
// single-choice list (several-choice lists start with nothing chosen).
std::string startingAnswer(const PromptState& s) {
    if (!s.items)
        return s.initial;
    if (s.multiple || s.items->empty())
        return std::string();
    if (!s.sorted)
        return s.items->front();
    // min_element returns the first of the smallest, and the stable sort also puts that item
    // first, so both paths give the same answer.
    return *std::min_element(s.items->begin(), s.items->end(),
                             [](const std::string& a, const std::string& b) {
                                 return lstrcmpiA(a.c_str(), b.c_str()) < 0;
                             });
}

// Runs a prompt template modally, owned by the host's window; false with 9999 on Cancel and
// with 3104 when the dialog cannot be made. In background mode (IntControl 38) no box is
// shown, as for the interpreter's message boxes, and the prompt answers as OK would at once.
bool runPrompt(PromptState* s, const wchar_t* templateName, DLGPROC procedure) {
    // In background mode no dialog is made; the button names are still cleared, as setButtons
    // would have done.
    if (s->bds->settings.background) {
        s->answer = startingAnswer(*s);
        s->bds->settings.promptButtons[0][0] = s->bds->settings.promptButtons[1][0] = 0;
        return true;
    }
    HWND owner = static_cast<HWND>(s->bds->ownerWindow);
    // An owner window that no longer exists is dropped, and the prompt is shown unowned.
    if (owner && !IsWindow(owner))
        owner = nullptr;
    ThemedScope themed;
    const INT_PTR ended = DialogBoxParamW(frame::libraryModule(), templateName, owner, procedure,
                                          reinterpret_cast<LPARAM>(s));
    // Any result other than OK or Cancel, including a failure to create the dialog, sets the
    // window error.
    if (ended == IDOK)
        return true;
    setError(s->bds, ended == IDCANCEL ? kCancelCode : kErrWindow);
    return false;
}

} // namespace

bool askLine(BDS* bds, const std::string& title, const std::string& prompt,
             const std::string& initial, bool password, std::string* out) {
    // A password prompt always starts empty, whatever starting text is given.
    PromptState s{bds, clip(title), clip(prompt), password ? std::string() : clip(initial), {}};
    if (!runPrompt(&s, password ? L"PSWDASK" : L"LINEASK", lineProc))
        return false;
    *out = s.answer;
    return true;
}

bool askTextBox(BDS* bds, const std::string& title, const std::string& prompt,
                const std::string& initial, int32_t flags, std::string* out) {
    // The starting text is not clipped here, since the text box's edit field has no length limit.
    PromptState s{bds, clip(title), clip(prompt), initial, {}};
    // Bit 1 asks for the caret at the end on the first focus and bit 0 picks the no-wrap template;
    // flags 3 gives both.
    s.caretToEnd = flags & 2;
    if (!runPrompt(&s, (flags & 1) ? L"ASKTEXTBOX_NOWRAP" : L"ASKTEXTBOX_WRAP", textBoxProc))
        return false;
    *out = s.answer;
    return true;
}

bool askItems(BDS* bds, const std::string& title, const std::vector<std::string>& items,
              bool sorted, int32_t mode, char delimiter, std::string* out) {
    if (mode < 2 || mode > 4) {
        setError(bds, kErrSelectMode);
        return false;
    }
    PromptState s{bds, clip(title), {}, {}, {}};
    s.items = &items;
    s.sorted = sorted;
    // Mode 2 is single choice and 3 and 4 are several-choice; the template index is mode - 2, so
    // mode 3 uses BOXITEMM.
    s.multiple = mode != 2;
    s.delimiter = delimiter;
    static const wchar_t* const kTemplates[3] = {L"BOXITEM", L"BOXITEMM", L"BOXITEMME"};
    if (!runPrompt(&s, kTemplates[mode - 2], listProc))
        return false;
    *out = s.answer;
    return true;
}

} // namespace kex::dialogs
