// kexcore/dialogs/list_requests.cpp - DialogControlGet and DialogControlSet on the list controls
// (item box, drop list box, file list box): their items, adding and removing items, the file
// list's mask, and the selection by text or by position.
#include <windows.h>

#include <string>
#include <vector>

#include "core/error_detail.h"
#include "runtime.h"

namespace kex::dialogs {

namespace {

// The list messages of a list box and of a combo box's list.
struct ListMessages {
    UINT count, textLength, text, add, remove, findExact, getCurrent, setCurrent, reset;
};
constexpr ListMessages kListBox{LB_GETCOUNT,  LB_GETTEXTLEN,   LB_GETTEXT,
                                LB_ADDSTRING, LB_DELETESTRING, LB_FINDSTRINGEXACT,
                                LB_GETCURSEL, LB_SETCURSEL,    LB_RESETCONTENT};
constexpr ListMessages kComboBox{CB_GETCOUNT,  CB_GETLBTEXTLEN, CB_GETLBTEXT,
                                 CB_ADDSTRING, CB_DELETESTRING, CB_FINDSTRINGEXACT,
                                 CB_GETCURSEL, CB_SETCURSEL,    CB_RESETCONTENT};

const ListMessages& messagesOf(const ControlRecord& c) {
    return c.def.type == kDropListBox ? kComboBox : kListBox;
}

bool isList(int type) {
    return type == kItemBox || type == kDropListBox || type == kFileListBox;
}

std::vector<std::string> tabItems(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (!text.empty()) {
        const std::size_t tab = text.find('\t', start);
        items.push_back(text.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos)
            break;
        start = tab + 1;
    }
    return items;
}

int itemCount(const ControlRecord& c) {
    const LRESULT n = SendMessageW(c.window, messagesOf(c).count, 0, 0);
    return n > 0 ? static_cast<int>(n) : 0;
}

std::string itemAt(const ControlRecord& c, int index) {
    const ListMessages& m = messagesOf(c);
    const LRESULT n = SendMessageW(c.window, m.textLength, static_cast<WPARAM>(index), 0);
    const std::size_t length = static_cast<std::size_t>(n > 0 ? n : 0);
    std::u16string item(length + 1, u'\0');
    SendMessageW(c.window, m.text, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item[0]));
    item.resize(length);
    return utf8(item);
}

// The position of the item whose whole text is `item` at or after `from`, -1 when none.
int findItem(const ControlRecord& c, const std::string& item, int from = -1) {
    const std::u16string w = utf16(item);
    const LRESULT at = SendMessageW(c.window, messagesOf(c).findExact, static_cast<WPARAM>(from),
                                    reinterpret_cast<LPARAM>(w.c_str()));
    // The search wraps around to the start; a match before `from` is no match after it.
    if (at < 0 || (from >= 0 && at <= from))
        return -1;
    return static_cast<int>(at);
}

bool multiple(const ControlRecord& c) {
    return c.def.type == kItemBox;
}

// Positions of the selected items from 1, tab-separated; "0" when nothing is selected.
std::string selectedPositions(const ControlRecord& c) {
    std::string joined;
    if (multiple(c)) {
        const int count = itemCount(c);
        for (int i = 0; i < count; ++i)
            if (SendMessageW(c.window, LB_GETSEL, static_cast<WPARAM>(i), 0) > 0)
                joined += (joined.empty() ? "" : "\t") + std::to_string(i + 1);
    } else {
        const LRESULT at = SendMessageW(c.window, messagesOf(c).getCurrent, 0, 0);
        if (at >= 0)
            joined = std::to_string(at + 1);
    }
    return joined.empty() ? "0" : joined;
}

bool outOfRange(BDS* bds, const std::string& position) {
    core::raiseWithDetail(bds, kErrListPosition, "--> %s", scriptFromUtf8(bds, position).c_str());
    return false;
}

// Selects the items at the tab-separated positions (from 1); "0" clears the selection. A
// position that is no number or that the list does not have is an error, and then the
// selection is left as it was.
bool selectPositions(DialogRecord* d, ControlRecord* c, const std::string& text) {
    const std::vector<std::string> fields = tabItems(text);
    std::vector<int> positions;
    const int count = itemCount(*c);
    for (const std::string& field : fields) {
        int32_t position = 0;
        if (!parseNumber(field, &position)) {
            core::raiseWithDetail(d->bds, kErrNotNumeric, "%s",
                                  scriptFromUtf8(d->bds, field).c_str());
            return false;
        }
        if (position < 0 || position > count || (position == 0 && fields.size() > 1) ||
            (position > 0 && !multiple(*c) && fields.size() > 1))
            return outOfRange(d->bds, field);
        if (position > 0)
            positions.push_back(position - 1);
    }
    if (fields.empty())
        return outOfRange(d->bds, text);
    if (multiple(*c)) {
        SendMessageW(c->window, LB_SETSEL, FALSE, -1);
        for (int at : positions)
            SendMessageW(c->window, LB_SETSEL, TRUE, at);
    } else {
        SendMessageW(c->window, messagesOf(*c).setCurrent,
                     static_cast<WPARAM>(positions.empty() ? -1 : positions[0]), 0);
    }
    return true;
}

// Selects the items named (ITEMBOX: every one of the tab-separated items found; DROPLISTBOX:
// the item, or its text when the list does not have it).
void selectByText(ControlRecord* c, const std::string& text) {
    if (c->def.type == kDropListBox) {
        const int at = findItem(*c, text);
        if (at < 0)
            setWindowText(c->window, text);
        else
            SendMessageW(c->window, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
        return;
    }
    SendMessageW(c->window, LB_SETSEL, FALSE, -1);
    for (const std::string& item : tabItems(text)) {
        const int at = findItem(*c, item);
        if (at >= 0)
            SendMessageW(c->window, LB_SETSEL, TRUE, at);
    }
}

void addItems(ControlRecord* c, const std::string& text) {
    for (const std::string& item : tabItems(text)) {
        const std::u16string w = utf16(item);
        SendMessageW(c->window, messagesOf(*c).add, 0, reinterpret_cast<LPARAM>(w.c_str()));
    }
}

// Removes every item whose text is one of the tab-separated items.
void removeItems(ControlRecord* c, const std::string& text) {
    for (const std::string& item : tabItems(text))
        for (int at = findItem(*c, item); at >= 0; at = findItem(*c, item))
            SendMessageW(c->window, messagesOf(*c).remove, static_cast<WPARAM>(at), 0);
}

} // namespace

bool listGet(DialogRecord* d, ControlRecord* c, int32_t request, Answer* out) {
    if (!isList(c->def.type))
        return false;
    out->isText = true;
    switch (request) {
    case 5: {
        std::string joined;
        const int count = itemCount(*c);
        for (int i = 0; i < count; ++i)
            joined += (i ? "\t" : "") + itemAt(*c, i);
        out->text = joined;
        return true;
    }
    case 6:
        out->text = c->def.type == kDropListBox ? windowText(c->window) : listSelection(d, *c);
        return true;
    case 9:
        out->isText = false;
        out->number = itemCount(*c);
        return true;
    case 15:
        out->text = selectedPositions(*c);
        return true;
    default:
        return false;
    }
}

bool listSet(DialogRecord* d, ControlRecord* c, int32_t request, const Argument& value,
             bool* handled) {
    *handled = isList(c->def.type) &&
               (request == 5 || request == 6 || request == 9 || request == 14 || request == 15);
    if (!*handled)
        return false;
    const bool files = c->def.type == kFileListBox;
    switch (request) {
    case 5:
    case 6:
        if (files) { // the file list's contents come from its mask (request 9)
            *handled = false;
            return false;
        }
        if (request == 5) {
            SendMessageW(c->window, messagesOf(*c).reset, 0, 0);
            addItems(c, value.text);
        } else {
            selectByText(c, value.text);
        }
        return true;
    case 9:
        if (files) {
            const std::string previous = c->initialText;
            c->initialText = value.text.empty() ? "*.*" : value.text;
            if (!fillFileList(d, c)) {
                c->initialText = previous;
                fillFileList(d, c);
                core::raiseWithDetail(d->bds, kErrFileMask, "%s",
                                      scriptFromUtf8(d->bds, value.text).c_str());
                return false;
            }
        } else {
            addItems(c, value.text);
        }
        return true;
    case 14:
        if (files) {
            *handled = false;
            return false;
        }
        removeItems(c, value.text);
        return true;
    default: // 15
        return selectPositions(d, c, value.text);
    }
}

} // namespace kex::dialogs
