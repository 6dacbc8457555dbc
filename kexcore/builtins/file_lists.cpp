// kexcore/builtins/file_lists.cpp - FileItemize, FileItemPath and DirItemize: the files or
// folders that a list of patterns matches, as one delimited list, with hidden and system
// entries left out unless asked for and names re-matched by their long form.
#include <windows.h>

#include <cstring>

#include "core/keyword_ids.h"
#include "core/keywords.h"
#include "extenders/call_protocol.h"
#include "families.h"
#include "file_util.h"

namespace kex::builtins::files {

namespace {

// Growth of the list: 32,768 + 300 units first, doubling up to 1 MB, then 1 MB at a time.
constexpr std::size_t kFirstListSize = 32768 + 300;
constexpr std::size_t kListStepLimit = 1 << 20;

// Reserves room for `more` units in the list, growing it by the list's own steps; false (3397)
// when the memory cannot be had.
bool makeRoom(Call& call, std::u16string* list, std::size_t more) {
    const std::size_t needed = list->size() + more;
    if (needed <= list->capacity()) return true;
    std::size_t size = list->capacity() < kFirstListSize ? kFirstListSize : list->capacity();
    while (size < needed) size = size < kListStepLimit ? size * 2 : size + kListStepLimit;
    if (size > text::kMaxResultUnits) return call.fail(kErrListBuffer);
    try {
        list->reserve(size);
    } catch (const std::bad_alloc&) {
        return call.fail(kErrListBuffer);
    }
    return true;
}

// An empty pattern list goes to the host's "itemizenull" ("itemizenull2" for FileItemPath)
// when it offers one, with "0" for files or "1" for folders. False when it offers none.
bool offerEmptyToHost(Call& call, const char* name, bool folders, bool* answered) {
    *answered = false;
    BDS* bds = call.bds;
    if (!bds->hostTable) return true;
    int32_t row = 0;
    for (; row < core::kMaxHostRows && bds->hostTable[row].nameLength != 0; ++row) {
        const KexKeywordRow& r = bds->hostTable[row];
        if (!(r.cls & KEX_KW_DISABLED) && std::strncmp(r.name, name, sizeof r.name) == 0) break;
    }
    if (row == core::kMaxHostRows || bds->hostTable[row].nameLength == 0) return true;
    *answered = true;
    core::Value slots[2] = {};
    bool ok = core::valueInitString(bds, &slots[1], folders ? "1" : "0") &&
              extenders::callHostFunction(bds, KEX_PARENTSTART + row, 1, call.result, slots);
    core::valueRelease(bds, &slots[1]);
    if (ok && (call.result->flags & KEX_VF_STRING) && !(call.result->flags & KEX_VF_WIDE))
        ok = core::toWide(bds, call.result);
    return ok;
}

enum class ListKind { Files, FilesWithPath, Folders };

template <ListKind kind> bool itemize(Call& call) {
    const Path patterns = pathArg(call, 1);
    if (patterns.empty()) {
        bool answered = false;
        const char* hostName = kind == ListKind::FilesWithPath ? "itemizenull2" : "itemizenull";
        if (!offerEmptyToHost(call, hostName, kind == ListKind::Folders, &answered)) return false;
        if (answered) return true;
    }
    BDS* bds = call.bds;
    const char16_t delimiter = listDelimiter(bds);
    std::u16string list;
    if (!makeRoom(call, &list, 1)) return false;
    const Want want = kind == ListKind::Folders ? Want::Folders : Want::Files;
    for (const Path& entry : splitFileList(bds, patterns)) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrBadItem);
        std::vector<Found> found;
        enumerate(entry, want, bds->settings.listHidden != 0, bds->settings.longNameCheck,
                  &found);
        Path prefix;
        if (kind == ListKind::FilesWithPath) {
            // The pattern's folder as written, or the current folder with a trailing backslash.
            prefix = folderPart(entry);
            if (prefix.empty()) {
                prefix = fullPath(u".");
                if (!prefix.empty() && prefix.back() != u'\\') prefix += u'\\';
            }
        }
        for (const Found& f : found) {
            if (!makeRoom(call, &list, prefix.size() + f.name.size() + 1)) return false;
            list += prefix;
            list += f.name;
            list += delimiter;
        }
    }
    if (!list.empty()) list.pop_back();
    return call.returnWide(list.c_str(), static_cast<int>(list.size()));
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileListsBuiltins[] = {
    {core::kwDirItemize, guarded<itemize<ListKind::Folders>>},
    {core::kwFileItemPath, guarded<itemize<ListKind::FilesWithPath>>},
    {core::kwFileItemize, guarded<itemize<ListKind::Files>>},
};
const std::size_t fileListsBuiltinCount = sizeof fileListsBuiltins / sizeof fileListsBuiltins[0];

} // namespace kex::builtins
