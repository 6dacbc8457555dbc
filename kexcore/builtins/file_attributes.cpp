// kexcore/builtins/file_attributes.cpp - FileAttrGet/Set, DirAttrGet/Set and their numeric Ex
// forms: attributes of files and folders as letter strings or as the system's bit masks.
#include "file_attributes.h"

#include "core/keyword_ids.h"
#include "families.h"

namespace kex::builtins::files {

namespace {

// One attribute letter: its upper-case form and the system bit it stands for.
struct Letter {
    char16_t upper;
    DWORD bit;
};
// The order R, A, S, H here is the order of the letters in the strings that attributeString
// builds.
constexpr Letter kLetters[] = {{u'R', FILE_ATTRIBUTE_READONLY},
                               {u'A', FILE_ATTRIBUTE_ARCHIVE},
                               {u'S', FILE_ATTRIBUTE_SYSTEM},
                               {u'H', FILE_ATTRIBUTE_HIDDEN}};
// Allows a letter more than once, such as "RrAaSsHh"; setAttributeString applies the letters left
// to right, so the last one for a bit wins.
constexpr std::size_t kMaxAttributeString = 8;

// Folds ASCII lower case by subtracting 32 ('r' becomes 'R'); any other character, such as a digit
// or a space, gives null.
const Letter* letterOf(char16_t c) {
    const char16_t upper = (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c;
    for (const Letter& l : kLetters)
        if (l.upper == upper) return &l;
    return nullptr;
}

// The attributes that may be written (the others belong to the file system).
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE |
                            FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_TEMPORARY |
                            FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_NORMAL;

// Bits outside kSettable, such as the directory bit that attributesOf reports, are dropped before
// writing; a mask that ends up empty is written as FILE_ATTRIBUTE_NORMAL.
bool writeAttributes(Call& call, const Path& path, DWORD attributes) {
    QuietErrors quiet;
    attributes &= kSettable;
    if (!SetFileAttributesW(w(path), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
        return failSystem(call, kErrAttrFailed, "SetFileAttributes");
    return true;
}

// The files (or folders) that a list of names and patterns stands for; a pattern that matches
// nothing is 1002.
bool expand(Call& call, const Path& list, Want want, std::vector<Path>* out) {
    // A name without wildcards is passed on unchecked; readAttributes checks later that it exists
    // and is of the right kind.
    for (const Path& entry : splitFileList(call.bds, list)) {
        if (entry.size() > kMaxListEntry) return call.fail(kErrBadItem);
        if (!hasWildcards(entry)) {
            out->push_back(entry);
            continue;
        }
        std::vector<Found> found;
        enumerate(entry, want, true, call.bds->settings.longNameCheck, &found);
        if (found.empty()) return call.fail(kErrNoMatch);
        // Found names are bare, so the pattern's folder part is put back in front of each.
        for (const Found& f : found) out->push_back(folderPart(entry) + f.name);
    }
    return true;
}

// The attributes of one existing file (folders: `folder`); 1087 / 1094 when there is none.
bool readAttributes(Call& call, const Path& path, bool folder, DWORD* out) {
    if (!checkLength(call, path)) return false;
    const DWORD a = attributesOf(path);
    // The directory bit must match the kind asked for, so FileAttrGet on a folder fails as not
    // found, and DirAttrGet on a file does too.
    if (a == INVALID_FILE_ATTRIBUTES || static_cast<bool>(a & FILE_ATTRIBUTE_DIRECTORY) != folder)
        return call.fail(folder ? kErrFolderNotFound : kErrNotFound);
    *out = a;
    return true;
}

template <bool folder> bool attrGet(Call& call) {
    DWORD a = 0;
    if (!readAttributes(call, pathArg(call, 1), folder, &a)) return false;
    return returnPath(call, attributeString(a));
}

template <bool folder> bool attrGetEx(Call& call) {
    DWORD a = 0;
    if (!readAttributes(call, pathArg(call, 1), folder, &a)) return false;
    return call.returnInt(static_cast<int32_t>(a));
}

// Sets `attributes` (a string, or a mask with a mode) on every file of the list.
template <bool folder, bool numeric> bool attrSet(Call& call) {
    // Arguments are checked before the list is expanded, so a bad string or mode fails before any
    // file is touched.
    const Path attributes = numeric ? Path() : pathArg(call, 2);
    if (!numeric && !checkAttributeString(call, attributes)) return false;
    const DWORD mask = numeric ? static_cast<DWORD>(call.integer(2)) : 0;
    const int32_t mode = numeric ? text::intOr(call, 3, 0) : 0;
    if (numeric && (mode < 0 || mode > 2)) return call.fail(kErrRequest);
    std::vector<Path> targets;
    if (!expand(call, pathArg(call, 1), folder ? Want::Folders : Want::Files, &targets))
        return false;
    for (const Path& path : targets) {
        DWORD a = 0;
        // A missing or wrong-kind target stops the loop, and the files before it keep their new
        // attributes.
        if (!readAttributes(call, path, folder, &a)) return false;
        if (!numeric) {
            if (!setAttributeString(call, path, attributes)) return false;
            continue;
        }
        // Mode 0 replaces the settable attributes, 1 adds the mask, 2 clears it.
        const DWORD next = mode == 0 ? mask : mode == 1 ? (a | mask) : (a & ~mask);
        if (!writeAttributes(call, path, next)) return false;
    }
    return call.returnInt(1);
}

} // namespace

// An empty string passes, and setAttributeString then leaves the file as it is.
bool checkAttributeString(Call& call, const Path& attributes) {
    if (attributes.size() > kMaxAttributeString) return call.fail(kErrAttrString);
    for (char16_t c : attributes)
        if (!letterOf(c)) return call.fail(kErrAttrString);
    return true;
}

// Example: "rA" on a file with only read-only set clears 0x1 and sets 0x20, giving 0x20.
bool setAttributeString(Call& call, const Path& path, const Path& attributes) {
    const DWORD a = attributesOf(path);
    if (a == INVALID_FILE_ATTRIBUTES) return call.fail(kErrNotFound);
    DWORD next = a;
    for (char16_t c : attributes) {
        const Letter* l = letterOf(c);
        if (!l) return call.fail(kErrAttrString);
        if (c == l->upper)
            next |= l->bit;
        else
            next &= ~l->bit;
    }
    // No write is made when the letters change nothing.
    return next == a || writeAttributes(call, path, next);
}

// Example: 0x21 gives "RAsh".
Path attributeString(DWORD attributes) {
    Path out;
    for (const Letter& l : kLetters)
        out += (attributes & l.bit) ? l.upper : static_cast<char16_t>(l.upper + 32);
    return out;
}

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

// Folder and numeric variants are chosen at compile time by the template arguments; the Ex forms
// take a mask and a mode.
const Entry fileAttributesBuiltins[] = {
    {core::kwDirAttrGet, guarded<attrGet<true>>},
    {core::kwDirAttrGetEx, guarded<attrGetEx<true>>},
    {core::kwDirAttrSet, guarded<attrSet<true, false>>},
    {core::kwDirAttrSetEx, guarded<attrSet<true, true>>},
    {core::kwFileAttrGet, guarded<attrGet<false>>},
    {core::kwFileAttrGetEx, guarded<attrGetEx<false>>},
    {core::kwFileAttrSet, guarded<attrSet<false, false>>},
    {core::kwFileAttrSetEx, guarded<attrSet<false, true>>},
};
const std::size_t fileAttributesBuiltinCount =
    sizeof fileAttributesBuiltins / sizeof fileAttributesBuiltins[0];

} // namespace kex::builtins
