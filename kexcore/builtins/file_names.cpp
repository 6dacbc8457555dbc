// kexcore/builtins/file_names.cpp - functions on file names: the parts of a name (folder, base
// name, extension), full, long and short forms, names derived from a mask, the search for a
// file along the path, and new temporary files.
#include <windows.h>

#include "core/keyword_ids.h"
#include "families.h"
#include "file_util.h"

namespace kex::builtins::files {

namespace {

// Offset of the extension's full stop in the last component, npos when it has none.
std::size_t extensionStop(const Path& path) {
    const std::size_t start = nameStart(path);
    const std::size_t dot = path.rfind(u'.');
    return dot == Path::npos || dot < start ? Path::npos : dot;
}

// FileFullName(name): the full path as the system resolves it against the current folder.
bool fileFullName(Call& call) {
    const Path name = pathArg(call, 1);
    if (!checkLength(call, name)) return false;
    return returnPath(call, name.empty() ? Path() : fullPath(name));
}

// FileBaseName(name [, flag]): the last component with its extension ("c:\a\r.txt" gives
// "r.txt"); with flag 1 a path that ends with a backslash gives its last folder ("c:\a\b\"
// gives "b").
bool fileBaseName(Call& call) {
    Path name = pathArg(call, 1);
    if (text::intOr(call, 2, 0) == 1)
        while (!name.empty() && (name.back() == u'\\' || name.back() == u'/')) name.pop_back();
    return returnPath(call, namePart(name));
}

// FileExtension(name): the extension without its full stop ("" when none).
bool fileExtension(Call& call) {
    const Path name = pathArg(call, 1);
    const std::size_t stop = extensionStop(name);
    return returnPath(call, stop == Path::npos ? Path() : name.substr(stop + 1));
}

// FileRoot(name): the last component without its extension ("c:\a\r.txt" gives "r").
bool fileRoot(Call& call) {
    const Path name = pathArg(call, 1);
    const std::size_t stop = extensionStop(name);
    const std::size_t start = nameStart(name);
    return returnPath(call, name.substr(start, stop == Path::npos ? Path::npos : stop - start));
}

// FilePath(name): the drive and folder of the name's full path, with a trailing backslash.
bool filePath(Call& call) {
    const Path name = pathArg(call, 1);
    if (!checkLength(call, name)) return false;
    if (name.empty()) return returnPath(call, Path());
    const Path full = fullPath(name);
    return returnPath(call, folderPart(full));
}

// FileLocate(name): the full path of the file found along the system's search order (current
// folder, the program's folder, the system folders, PATH); "" when it is nowhere.
bool fileLocate(Call& call) {
    const Path name = pathArg(call, 1);
    if (!checkLength(call, name)) return false;
    if (name.empty() || hasWildcards(name)) return call.fail(kErrWildcards);
    wchar_t found[MAX_PATH * 2];
    QuietErrors quiet;
    const DWORD n = SearchPathW(nullptr, w(name), nullptr, MAX_PATH * 2, found, nullptr);
    if (n == 0 || n >= MAX_PATH * 2 || isFolder(Path(u(found), n))) return returnPath(call, Path());
    return returnPath(call, Path(u(found), n));
}

// FileNameLong / FileNameShort(name): the long or short (8.3) form of an existing path.
template <bool longForm> bool fileNameForm(Call& call) {
    const Path name = pathArg(call, 1);
    if (!checkLength(call, name)) return false;
    if (attributesOf(name) == INVALID_FILE_ATTRIBUTES) return call.fail(kErrNotFound);
    wchar_t out[MAX_PATH * 2];
    QuietErrors quiet;
    const DWORD n = longForm ? GetLongPathNameW(w(name), out, MAX_PATH * 2)
                             : GetShortPathNameW(w(name), out, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return failSystem(call, kErrNotFound,
                                                       longForm ? "GetLongPathName"
                                                                : "GetShortPathName");
    return returnPath(call, Path(u(out), n));
}

// FileNameEval1(name): the full path of a name that may hold wildcards (which stay).
bool fileNameEval1(Call& call) {
    const Path name = pathArg(call, 1);
    if (!checkLength(call, name)) return false;
    if (name.empty()) return returnPath(call, Path());
    return returnPath(call, fullPath(folderPart(name).empty() ? name : folderPart(name)) +
                                (folderPart(name).empty() ? Path() : namePart(name)));
}

// The name that a mask gives a file: the mask's folder (resolved), and its name part applied
// to the file's name as the copy functions derive target names.
Path mapName(const Path& file, const Path& mask) {
    const Path maskName = namePart(mask).empty() ? Path(u"*.*") : namePart(mask);
    const Path derived = deriveName(maskName, namePart(file));
    const Path folder = folderPart(mask);
    return folder.empty() ? derived : folder + derived;
}

// FileNameEval2(name, mask): the name part that the mask derives from the file's name.
bool fileNameEval2(Call& call) {
    const Path file = pathArg(call, 1), mask = pathArg(call, 2);
    if (!checkLength(call, file) || !checkLength(call, mask)) return false;
    return returnPath(call, mapName(namePart(file), namePart(mask)));
}

// FileMapName(name, mask): the full path that the mask gives the file.
bool fileMapName(Call& call) {
    const Path file = pathArg(call, 1), mask = pathArg(call, 2);
    if (!checkLength(call, file) || !checkLength(call, mask)) return false;
    const Path mapped = mapName(file, mask);
    if (!checkLength(call, mapped)) return false;
    return returnPath(call, fullPath(mapped));
}

// FileCreateTemp(prefix): a new empty file with a unique name in the temporary folder (or in
// the prefix's own folder when it names one); its full path.
bool fileCreateTemp(Call& call) {
    const Path given = pathArg(call, 1);
    if (!checkLength(call, given)) return false;
    Path folder = folderPart(given);
    if (folder.empty()) {
        wchar_t temp[MAX_PATH + 1];
        const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
        if (n == 0 || n > MAX_PATH) return failSystem(call, kErrTempFailed, "GetTempPath");
        folder.assign(u(temp), n);
    }
    const Path prefix = namePart(given).substr(0, 3);
    wchar_t name[MAX_PATH + 1];
    QuietErrors quiet;
    if (!GetTempFileNameW(w(folder), w(prefix), 0, name))
        return failSystem(call, kErrTempFailed, "GetTempFileName");
    return returnPath(call, fullPath(Path(u(name))));
}

} // namespace

} // namespace kex::builtins::files

namespace kex::builtins {

using namespace files;

const Entry fileNamesBuiltins[] = {
    {core::kwFileBaseName, guarded<fileBaseName>},
    {core::kwFileCreateTemp, guarded<fileCreateTemp>},
    {core::kwFileExtension, guarded<fileExtension>},
    {core::kwFileFullName, guarded<fileFullName>},
    {core::kwFileLocate, guarded<fileLocate>},
    {core::kwFileMapName, guarded<fileMapName>},
    {core::kwFileNameEval1, guarded<fileNameEval1>},
    {core::kwFileNameEval2, guarded<fileNameEval2>},
    {core::kwFileNameLong, guarded<fileNameForm<true>>},
    {core::kwFileNameShort, guarded<fileNameForm<false>>},
    {core::kwFilePath, guarded<filePath>},
    {core::kwFileRoot, guarded<fileRoot>},
};
const std::size_t fileNamesBuiltinCount = sizeof fileNamesBuiltins / sizeof fileNamesBuiltins[0];

} // namespace kex::builtins
