// kexcore/builtins/items.cpp - item lists kept in plain strings: ItemCount, ItemExtract,
// ItemInsert, ItemRemove, ItemReplace, ItemLocate, ItemSort, ItemSortNc, and the delimited
// (CSV) lines of ItemCountCsv and ItemExtractCsv. Narrow and wide twins share one template.
#include <algorithm>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using text::Chars;
using text::Delimiter;
using text::Str;
using text::View;

constexpr uint16_t kErrCsvCountLine = 1706;      // ItemCountCsv: Invalid line
constexpr uint16_t kErrCsvExtractLine = 1707;    // ItemExtractCsv: Invalid line
constexpr uint16_t kErrCsvCountDelim = 1712;     // ItemCountCsv: Invalid delimiter
constexpr uint16_t kErrCsvExtractDelim = 1713;   // ItemExtractCsv: Invalid delimiter

// One item of a list: its text is [begin, end).
struct Span {
    int begin;
    int end;
};

// The items of `list`; none for the empty list. Delimiters are found at character starts
// only, so a double-byte character whose second byte equals the delimiter does not split.
template <typename Ch>
void itemSpans(const Chars<Ch>& chars, View<Ch> list, const Delimiter<Ch>& d,
               std::vector<Span>* out) {
    out->clear();
    if (list.n == 0) return;
    int begin = 0;
    for (int i = 0; i < list.n;) {
        if (d.at(list.s, i, list.n)) {
            out->push_back({begin, i});
            i += d.length;
            begin = i;
        } else {
            i += chars.step(list.s, i, list.n);
        }
    }
    out->push_back({begin, list.n});
}

// Item number `index` (-1 = the last) as a 0-based position, or -1 when the list does not
// reach it.
int itemPosition(int32_t index, std::size_t count) {
    if (index == -1) return count ? static_cast<int>(count) - 1 : -1;
    if (index < 1 || static_cast<std::size_t>(index) > count) return -1;
    return index - 1;
}

template <typename Ch> Str<Ch> piece(View<Ch> t, int begin, int end) {
    return Str<Ch>(t.s + begin, static_cast<std::size_t>(end - begin));
}

template <typename Ch> void append(Str<Ch>* out, const Delimiter<Ch>& d) {
    out->append(d.unit, static_cast<std::size_t>(d.length));
}

// Reads the list in argument `listArg` and the delimiter in `delimArg`, then splits.
template <typename Ch> struct List {
    Chars<Ch> chars;
    View<Ch> text;
    Delimiter<Ch> delimiter;
    std::vector<Span> items;

    List(Call& call, int listArg, int delimArg) : chars(call.bds) {
        text = text::arg<Ch>(call, listArg);
        ok = text::delimiterArg(call, chars, delimArg, &delimiter);
        if (ok) itemSpans(chars, text, delimiter, &items);
    }
    bool ok;
};

// ---- ItemCount, ItemExtract, ItemLocate -----------------------------------------------------

template <typename Ch> bool itemCountT(Call& call) {
    List<Ch> list(call, 1, 2);
    return list.ok && call.returnInt(static_cast<int32_t>(list.items.size()));
}

template <typename Ch> bool itemExtractT(Call& call) {
    List<Ch> list(call, 2, 3);
    if (!list.ok) return false;
    const int at = itemPosition(call.integer(1), list.items.size());
    if (at < 0) return text::put(call, View<Ch>{list.text.s, 0});
    const Span span = list.items[static_cast<std::size_t>(at)];
    return text::put(call, View<Ch>{list.text.s + span.begin, span.end - span.begin});
}

template <typename Ch> bool itemLocateT(Call& call) {
    List<Ch> list(call, 2, 3);
    if (!list.ok) return false;
    const View<Ch> wanted = text::arg<Ch>(call, 1);
    for (std::size_t k = 0; k < list.items.size(); ++k) {
        const Span span = list.items[k];
        if (span.end - span.begin == wanted.n &&
            std::equal(wanted.s, wanted.s + wanted.n, list.text.s + span.begin))
            return call.returnInt(static_cast<int32_t>(k + 1));
    }
    return call.returnInt(0);
}

// ---- ItemInsert, ItemRemove, ItemReplace ----------------------------------------------------

// The item goes after item number `index`: 0 puts it first; -1, or an index that the list
// does not reach, appends it. The position right after a delimiter that ends the list counts
// as reached, so the item fills that last empty item.
template <typename Ch> bool itemInsertT(Call& call) {
    List<Ch> list(call, 3, 4);
    if (!list.ok) return false;
    const View<Ch> item = text::arg<Ch>(call, 1);
    const int32_t index = call.integer(2);
    if (list.text.n == 0) return text::put(call, item);
    if (!text::fitsResult(call, static_cast<uint64_t>(list.text.n) + item.n + 4)) return false;

    Str<Ch> out;
    out.reserve(static_cast<std::size_t>(list.text.n) + item.n + 2 * list.delimiter.length);
    const std::size_t count = list.items.size();
    if (index >= 0 && static_cast<std::size_t>(index) < count) {
        // Before item index+1: that item begins a character (the first, or one after a delimiter).
        const int at = list.items[static_cast<std::size_t>(index)].begin;
        const bool endsEmpty = at == list.text.n; // the empty item after a final delimiter
        out.append(list.text.s, static_cast<std::size_t>(at));
        out.append(item.s, static_cast<std::size_t>(item.n));
        if (!endsEmpty) {
            append(&out, list.delimiter);
            out.append(list.text.s + at, static_cast<std::size_t>(list.text.n - at));
        }
        return text::put(call, out);
    }
    out.append(list.text.s, static_cast<std::size_t>(list.text.n));
    append(&out, list.delimiter);
    out.append(item.s, static_cast<std::size_t>(item.n));
    return text::put(call, out);
}

// Leaves out the item and the delimiter after it; the last item takes the delimiter before it.
template <typename Ch> bool itemRemoveT(Call& call) {
    List<Ch> list(call, 2, 3);
    if (!list.ok) return false;
    const int at = itemPosition(call.integer(1), list.items.size());
    if (at < 0) return text::put(call, list.text);
    const Span span = list.items[static_cast<std::size_t>(at)];
    Str<Ch> out;
    if (static_cast<std::size_t>(at) + 1 < list.items.size()) {
        const int next = list.items[static_cast<std::size_t>(at) + 1].begin;
        out = piece(list.text, 0, span.begin) + piece(list.text, next, list.text.n);
    } else {
        const int cut = at == 0 ? 0 : span.begin - list.delimiter.length;
        out = piece(list.text, 0, cut);
    }
    return text::put(call, out);
}

template <typename Ch> bool itemReplaceT(Call& call) {
    List<Ch> list(call, 3, 4);
    if (!list.ok) return false;
    const View<Ch> item = text::arg<Ch>(call, 1);
    const int at = itemPosition(call.integer(2), list.items.size());
    if (at < 0) return text::put(call, list.text);
    if (!text::fitsResult(call, static_cast<uint64_t>(list.text.n) + item.n)) return false;
    const Span span = list.items[static_cast<std::size_t>(at)];
    Str<Ch> out = piece(list.text, 0, span.begin);
    out.append(item.s, static_cast<std::size_t>(item.n));
    out.append(list.text.s + span.end, static_cast<std::size_t>(list.text.n - span.end));
    return text::put(call, out);
}

// ---- ItemSort, ItemSortNc -------------------------------------------------------------------

// Ascending by the locale's word-sort comparison, empty items first, equal items in their
// original order (the order a selection of the smallest remaining item gives, in n log n).
template <typename Ch> bool sortItems(Call& call, bool ignoreCase) {
    List<Ch> list(call, 1, 2);
    if (!list.ok) return false;
    std::vector<Str<Ch>> filled;
    std::size_t empty = 0;
    for (const Span& span : list.items) {
        if (span.begin == span.end) ++empty;
        else filled.push_back(piece(list.text, span.begin, span.end));
    }
    std::stable_sort(filled.begin(), filled.end(), [ignoreCase](const Str<Ch>& a, const Str<Ch>& b) {
        return text::compare(a.c_str(), b.c_str(), ignoreCase) < 0;
    });
    Str<Ch> out;
    out.reserve(static_cast<std::size_t>(list.text.n));
    // k empty items before at least one filled item take k delimiters; a list of nothing but
    // empty items keeps its own k - 1.
    const std::size_t leading = filled.empty() && empty ? empty - 1 : empty;
    for (std::size_t k = 0; k < leading; ++k) append(&out, list.delimiter);
    for (std::size_t k = 0; k < filled.size(); ++k) {
        if (k) append(&out, list.delimiter);
        out += filled[k];
    }
    return text::put(call, out);
}

template <typename Ch> bool itemSortT(Call& call) { return sortItems<Ch>(call, false); }

// ---- ItemCountCsv, ItemExtractCsv -----------------------------------------------------------

// One field of a delimited line: its raw text [begin, end), and for a quoted field where
// the opening quote stands.
struct CsvField {
    int begin;
    int end;
    int quote; // offset of the opening quote, -1 when the field is not quoted
};

// Reads the delimiter of a CSV call: comma when not given; otherwise exactly one character
// that is no blank, double quote, CR or LF.
template <typename Ch>
bool csvDelimiter(Call& call, const Chars<Ch>& chars, int n, Delimiter<Ch>* d, uint16_t error) {
    if (!call.given(n)) {
        d->unit[0] = Ch(',');
        d->length = 1;
        return true;
    }
    const View<Ch> t = text::arg<Ch>(call, n);
    if (t.n == 0 || chars.step(t.s, 0, t.n) != t.n || t.n > 4 ||
        (t.n == 1 && (t[0] == Ch(' ') || t[0] == Ch('"') || t[0] == Ch('\r') || t[0] == Ch('\n'))))
        return call.fail(error);
    for (int k = 0; k < t.n; ++k) d->unit[k] = t.s[k];
    d->length = t.n;
    return true;
}

// Splits a delimited line into fields and checks its quoting: a quote may open a field only
// after nothing but blanks, two quotes inside quotes are one quote, and after the closing
// quote only blanks may come before the next delimiter. Tabs count as blanks unless the
// delimiter is a tab. False with `error` for a line that breaks these rules.
template <typename Ch>
bool csvFields(Call& call, const Chars<Ch>& chars, View<Ch> line, const Delimiter<Ch>& d,
               std::vector<CsvField>* fields, uint16_t error) {
    fields->clear();
    if (line.n == 0) return true;
    const bool tabIsBlank = !(d.length == 1 && d.unit[0] == Ch('\t'));
    auto blank = [tabIsBlank](Ch c) { return c == Ch(' ') || (tabIsBlank && c == Ch('\t')); };
    enum State { Start, Plain, Quoted, AfterQuote } state = Start;
    CsvField field{0, 0, -1};
    for (int i = 0; i < line.n;) {
        const Ch c = line[i];
        if (state == Quoted) {
            if (c == Ch('"')) {
                if (i + 1 < line.n && line[i + 1] == Ch('"')) {
                    i += 2;
                    continue;
                }
                state = AfterQuote;
            }
            i += chars.step(line.s, i, line.n);
            continue;
        }
        if (d.at(line.s, i, line.n)) {
            field.end = i;
            fields->push_back(field);
            i += d.length;
            field = CsvField{i, i, -1};
            state = Start;
            continue;
        }
        if (c == Ch('"')) {
            if (state != Start) return call.fail(error);
            field.quote = i;
            state = Quoted;
        } else if (!blank(c)) {
            if (state == AfterQuote) return call.fail(error);
            state = Plain;
        }
        i += chars.step(line.s, i, line.n);
    }
    if (state == Quoted) return call.fail(error);
    field.end = line.n;
    fields->push_back(field);
    return true;
}

template <typename Ch> bool itemCountCsvT(Call& call) {
    const Chars<Ch> chars(call.bds);
    Delimiter<Ch> d;
    if (!csvDelimiter(call, chars, 3, &d, kErrCsvCountDelim)) return false;
    std::vector<CsvField> fields;
    if (!csvFields(call, chars, text::arg<Ch>(call, 1), d, &fields, kErrCsvCountLine))
        return false;
    return call.returnInt(static_cast<int32_t>(fields.size()));
}

// The field's text: a quoted field gives what stands between its quotes (a doubled quote as
// one); an unquoted one its text, without the blanks around it unless bit 0 of the flags
// keeps them.
template <typename Ch> bool itemExtractCsvT(Call& call) {
    const Chars<Ch> chars(call.bds);
    Delimiter<Ch> d;
    if (!csvDelimiter(call, chars, 4, &d, kErrCsvExtractDelim)) return false;
    const View<Ch> line = text::arg<Ch>(call, 2);
    std::vector<CsvField> fields;
    if (!csvFields(call, chars, line, d, &fields, kErrCsvExtractLine)) return false;
    const int at = itemPosition(call.integer(1), fields.size());
    Str<Ch> out;
    if (at < 0) return text::put(call, out);
    const CsvField f = fields[static_cast<std::size_t>(at)];
    if (f.quote >= 0) {
        for (int i = f.quote + 1; i < f.end; ++i) {
            if (line[i] == Ch('"')) {
                if (i + 1 < f.end && line[i + 1] == Ch('"')) ++i;
                else break;
            }
            out += line[i];
        }
        return text::put(call, out);
    }
    const bool keepBlanks = (call.integer(3) & 1) != 0;
    const bool tabIsBlank = !(d.length == 1 && d.unit[0] == Ch('\t'));
    auto blank = [tabIsBlank](Ch c) { return c == Ch(' ') || (tabIsBlank && c == Ch('\t')); };
    int begin = f.begin, end = f.end;
    if (!keepBlanks) {
        while (begin < end && blank(line[begin])) ++begin;
        while (end > begin && blank(line[end - 1])) --end;
    }
    return text::put(call, View<Ch>{line.s + begin, end - begin});
}

// ---- Width selection ------------------------------------------------------------------------

template <bool (*Narrow)(Call&), bool (*Wide)(Call&)> bool byWidth(Call& call) {
    return text::guarded(call, call.wide ? Wide : Narrow);
}

bool itemSortNc(Call& call) {
    return text::guarded(call, [](Call& c) { return sortItems<char>(c, true); });
}

} // namespace

const Entry itemsBuiltins[] = {
    {core::kwItemCount, byWidth<itemCountT<char>, itemCountT<char16_t>>},
    {core::kwItemExtract, byWidth<itemExtractT<char>, itemExtractT<char16_t>>},
    {core::kwItemInsert, byWidth<itemInsertT<char>, itemInsertT<char16_t>>},
    {core::kwItemRemove, byWidth<itemRemoveT<char>, itemRemoveT<char16_t>>},
    {core::kwItemReplace, byWidth<itemReplaceT<char>, itemReplaceT<char16_t>>},
    {core::kwItemLocate, byWidth<itemLocateT<char>, itemLocateT<char16_t>>},
    {core::kwItemSort, byWidth<itemSortT<char>, itemSortT<char16_t>>},
    {core::kwItemSortNc, itemSortNc},
    {core::kwItemCountCsv, byWidth<itemCountCsvT<char>, itemCountCsvT<char16_t>>},
    {core::kwItemExtractCsv, byWidth<itemExtractCsvT<char>, itemExtractCsvT<char16_t>>},
};
const std::size_t itemsBuiltinCount = sizeof itemsBuiltins / sizeof itemsBuiltins[0];

} // namespace kex::builtins
