// kexcore/builtins/icons.cpp - icons in programs and libraries: IconExtract (an icon to an
// .ico file), IconReplace (an .ico file into a program), IconInfo, and IconArrange (the
// minimised windows of the desktop put in rows).
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "system_calls.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

using sys::guarded;

constexpr uint16_t kErrOpen = 1800;    // Error opening file
constexpr uint16_t kErrWrite = 1802;   // Error writing file
constexpr uint16_t kErrIndex = 3482;   // Icon functions: Icon index out of range
constexpr uint16_t kErrReplace = 3483; // IconReplace: Unable to replace the icon in the file
constexpr uint16_t kErrIcoFile = 3484; // Icon functions: Not a valid icon file

// The resource types of icon images and of icons (groups of images), as wide names.
const LPCWSTR kIconType = MAKEINTRESOURCEW(3);
const LPCWSTR kGroupIconType = MAKEINTRESOURCEW(14);

#pragma pack(push, 1)
// An icon file: this header, one entry per image, then the images.
struct IconDir {
    WORD reserved;
    WORD type; // 1 = icon
    WORD count;
};
struct IconDirEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    DWORD offset; // of the image in the file
};
// The same in a program's icon group resource: the image is the icon resource `id`.
struct GroupEntry {
    BYTE width, height, colors, reserved;
    WORD planes, bitCount;
    DWORD bytes;
    WORD id;
};
#pragma pack(pop)

// A program or library opened for its resources only.
class ResourceFile {
  public:
    explicit ResourceFile(const std::u16string& name)
        : module_(LoadLibraryExW(sys::wide(name), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE)) {}
    ~ResourceFile() { close(); }
    ResourceFile(const ResourceFile&) = delete;
    ResourceFile& operator=(const ResourceFile&) = delete;
    void close() {
        if (module_)
            FreeLibrary(module_);
        module_ = nullptr;
    }
    HMODULE module() const { return module_; }

    // The bytes of a resource; empty when it is not there.
    std::vector<BYTE> data(LPCWSTR name, LPCWSTR type, WORD language = 0) const {
        HRSRC found = language ? FindResourceExW(module_, type, name, language)
                               : FindResourceW(module_, name, type);
        HGLOBAL loaded = found ? LoadResource(module_, found) : nullptr;
        const auto* bytes = loaded ? static_cast<const BYTE*>(LockResource(loaded)) : nullptr;
        if (!bytes)
            return {};
        return std::vector<BYTE>(bytes, bytes + SizeofResource(module_, found));
    }

  private:
    HMODULE module_;
};

// A resource name kept beyond the enumeration: a number or a text.
struct ResourceName {
    WORD number = 0;
    std::u16string text;
    LPCWSTR pointer() const { return number ? MAKEINTRESOURCEW(number) : sys::wide(text); }
    std::u16string shown() const {
        if (!number)
            return text;
        const std::string digits = "#" + std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }
};

BOOL CALLBACK collectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR into) {
    ResourceName n;
    if (IS_INTRESOURCE(name))
        n.number = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
    else
        n.text = sys::fromWide(name);
    reinterpret_cast<std::vector<ResourceName>*>(into)->push_back(n);
    return TRUE;
}

std::vector<ResourceName> iconGroups(HMODULE module) {
    std::vector<ResourceName> names;
    EnumResourceNamesW(module, kGroupIconType, collectName, reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// The entries of an icon group resource; false when the bytes are not one.
bool groupEntries(const std::vector<BYTE>& group, std::vector<GroupEntry>* out) {
    if (group.size() < sizeof(IconDir))
        return false;
    IconDir dir;
    std::memcpy(&dir, group.data(), sizeof dir);
    if (group.size() < sizeof dir + dir.count * sizeof(GroupEntry))
        return false;
    out->resize(dir.count);
    if (dir.count)
        std::memcpy(out->data(), group.data() + sizeof dir, dir.count * sizeof(GroupEntry));
    return true;
}

// The images of an .ico file; false when it is not a well-formed icon file.
bool readIcoFile(const std::u16string& name, std::vector<IconDirEntry>* entries,
                 std::vector<std::vector<BYTE>>* images) {
    HANDLE file = CreateFileW(sys::wide(name), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const DWORD size = GetFileSize(file, nullptr);
    std::vector<BYTE> bytes(size == INVALID_FILE_SIZE ? 0 : size);
    DWORD got = 0;
    const bool read =
        !bytes.empty() && ReadFile(file, bytes.data(), size, &got, nullptr) && got == size;
    CloseHandle(file);
    if (!read || size < sizeof(IconDir))
        return false;
    IconDir dir;
    std::memcpy(&dir, bytes.data(), sizeof dir);
    if (dir.reserved != 0 || dir.type != 1 || dir.count == 0 ||
        size < sizeof dir + dir.count * sizeof(IconDirEntry))
        return false;
    entries->resize(dir.count);
    std::memcpy(entries->data(), bytes.data() + sizeof dir, dir.count * sizeof(IconDirEntry));
    for (const IconDirEntry& e : *entries) {
        if (e.offset > size || e.bytes > size - e.offset || e.bytes == 0)
            return false;
        images->emplace_back(bytes.begin() + e.offset, bytes.begin() + e.offset + e.bytes);
    }
    return true;
}

// IconExtract(file, ico file, index): writes icon number `index` (from 0) of a program or
// library as an .ico file with all its images. Returns the number of images.
bool iconExtract(Call& c) {
    ResourceFile source(sys::wideArg(c, 1));
    if (!source.module())
        return c.fail(kErrOpen);
    const std::vector<ResourceName> groups = iconGroups(source.module());
    const int32_t index = c.integer(3);
    if (index < 0 || static_cast<std::size_t>(index) >= groups.size())
        return c.fail(kErrIndex);
    std::vector<GroupEntry> entries;
    if (!groupEntries(source.data(groups[index].pointer(), kGroupIconType), &entries))
        return c.fail(kErrOpen);

    std::vector<std::vector<BYTE>> images;
    for (const GroupEntry& e : entries) {
        images.push_back(source.data(MAKEINTRESOURCEW(e.id), kIconType));
        if (images.back().empty())
            return c.fail(kErrOpen); // an image the icon names is missing
    }
    std::vector<BYTE> out(sizeof(IconDir) + entries.size() * sizeof(IconDirEntry));
    const IconDir dir{0, 1, static_cast<WORD>(entries.size())};
    std::memcpy(out.data(), &dir, sizeof dir);
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const GroupEntry& g = entries[k];
        const IconDirEntry e{g.width,
                             g.height,
                             g.colors,
                             0,
                             g.planes,
                             g.bitCount,
                             static_cast<DWORD>(images[k].size()),
                             static_cast<DWORD>(out.size())};
        std::memcpy(out.data() + sizeof dir + k * sizeof e, &e, sizeof e);
        out.insert(out.end(), images[k].begin(), images[k].end());
    }
    HANDLE file = CreateFileW(sys::wide(sys::wideArg(c, 2)), GENERIC_WRITE, 0, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return c.fail(kErrWrite);
    DWORD put = 0;
    const bool written =
        WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &put, nullptr) &&
        put == out.size();
    CloseHandle(file);
    if (!written)
        return c.fail(kErrWrite);
    return c.returnInt(static_cast<int32_t>(entries.size()));
}

// IconInfo(file, request): 0 the number of icons of a program or library, 1 the number of
// images of all its icons, 2 the icons' resource names, tab-delimited ("#n" for numbers).
bool iconInfo(Call& c) {
    const int32_t request = c.integer(2);
    if (request < 0 || request > 2)
        return c.fail(text::kErrRequest);
    ResourceFile source(sys::wideArg(c, 1));
    if (!source.module())
        return c.fail(kErrOpen);
    const std::vector<ResourceName> groups = iconGroups(source.module());
    if (request == 0)
        return c.returnInt(static_cast<int32_t>(groups.size()));
    if (request == 1) {
        int32_t images = 0;
        for (const ResourceName& g : groups) {
            std::vector<GroupEntry> entries;
            if (groupEntries(source.data(g.pointer(), kGroupIconType), &entries))
                images += static_cast<int32_t>(entries.size());
        }
        return c.returnInt(images);
    }
    std::u16string list;
    for (const ResourceName& g : groups) {
        if (!list.empty())
            list.push_back(u'\t');
        list += g.shown();
    }
    return sys::returnNarrow(c, list);
}

BOOL CALLBACK firstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR into) {
    *reinterpret_cast<WORD*>(into) = language;
    return FALSE;
}

BOOL CALLBACK highestIconId(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR into) {
    if (IS_INTRESOURCE(name)) {
        WORD& highest = *reinterpret_cast<WORD*>(into);
        const WORD id = static_cast<WORD>(reinterpret_cast<uintptr_t>(name));
        if (id > highest)
            highest = id;
    }
    return TRUE;
}

// IconReplace(file, ico file [, index [, all]]): puts the images of an .ico file in place of
// icon number `index` (from 0, default 0) of a program or library; with all = 1 in place of
// every icon of the file. The old images of a replaced icon are removed; a file without icons
// gets the icon as its first. Returns the number of icons replaced or added.
bool iconReplace(Call& c) {
    const std::u16string target = sys::wideArg(c, 1);
    const int32_t index = text::intOr(c, 3, 0);
    const int32_t all = text::intOr(c, 4, 0);
    if (all != 0 && all != 1)
        return c.fail(text::kErrFlags);
    std::vector<IconDirEntry> icoEntries;
    std::vector<std::vector<BYTE>> images;
    if (!readIcoFile(sys::wideArg(c, 2), &icoEntries, &images))
        return c.fail(kErrIcoFile);

    // What is there now: the icons to replace, their language and images, the highest id.
    struct Replaced {
        ResourceName name;
        WORD language = 0;
        std::vector<GroupEntry> old;
    };
    std::vector<Replaced> replaced;
    WORD nextId = 0;
    {
        ResourceFile source(target);
        if (!source.module())
            return c.fail(kErrOpen);
        const std::vector<ResourceName> groups = iconGroups(source.module());
        if (groups.empty() && index == 0) {
            // A file without icons gets the icon as its first (neutral language, number 1).
            Replaced first;
            first.name.number = 1;
            replaced.push_back(first);
        } else if (index < 0 || static_cast<std::size_t>(index) >= groups.size()) {
            return c.fail(kErrIndex);
        }
        for (std::size_t k = 0; k < groups.size(); ++k) {
            if (!all && k != static_cast<std::size_t>(index))
                continue;
            Replaced r;
            r.name = groups[k];
            EnumResourceLanguagesW(source.module(), kGroupIconType, r.name.pointer(), firstLanguage,
                                   reinterpret_cast<LONG_PTR>(&r.language));
            groupEntries(source.data(r.name.pointer(), kGroupIconType, r.language), &r.old);
            replaced.push_back(r);
        }
        EnumResourceNamesW(source.module(), kIconType, highestIconId,
                           reinterpret_cast<LONG_PTR>(&nextId));
    }
    if (images.size() * replaced.size() > 0xFFFFu - nextId)
        return c.fail(kErrReplace); // no ids left

    HANDLE update = BeginUpdateResourceW(sys::wide(target), FALSE);
    if (!update)
        return c.fail(kErrReplace);
    bool ok = true;
    for (const Replaced& r : replaced) {
        for (const GroupEntry& e : r.old)
            UpdateResourceW(update, kIconType, MAKEINTRESOURCEW(e.id), r.language, nullptr, 0);
        std::vector<BYTE> group(sizeof(IconDir) + icoEntries.size() * sizeof(GroupEntry));
        const IconDir dir{0, 1, static_cast<WORD>(icoEntries.size())};
        std::memcpy(group.data(), &dir, sizeof dir);
        for (std::size_t k = 0; k < icoEntries.size(); ++k) {
            const IconDirEntry& e = icoEntries[k];
            const GroupEntry g{e.width,  e.height,   e.colors, 0,
                               e.planes, e.bitCount, e.bytes,  ++nextId};
            std::memcpy(group.data() + sizeof dir + k * sizeof g, &g, sizeof g);
            ok = ok && UpdateResourceW(update, kIconType, MAKEINTRESOURCEW(g.id), r.language,
                                       const_cast<BYTE*>(images[k].data()),
                                       static_cast<DWORD>(images[k].size()));
        }
        ok = ok && UpdateResourceW(update, kGroupIconType, const_cast<LPWSTR>(r.name.pointer()),
                                   r.language, group.data(), static_cast<DWORD>(group.size()));
    }
    if (!EndUpdateResourceW(update, ok ? FALSE : TRUE) || !ok)
        return c.fail(kErrReplace);
    return c.returnInt(static_cast<int32_t>(replaced.size()));
}

// IconArrange(): puts the minimised windows of the desktop in rows; returns the height of a
// row (0 when there are none).
bool iconArrange(Call& c) {
    return c.returnInt(static_cast<int32_t>(ArrangeIconicWindows(GetDesktopWindow())));
}

} // namespace

const Entry iconsBuiltins[] = {
    {core::kwIconArrange, guarded<iconArrange>},
    {core::kwIconExtract, guarded<iconExtract>},
    {core::kwIconInfo, guarded<iconInfo>},
    {core::kwIconReplace, guarded<iconReplace>},
};
const std::size_t iconsBuiltinCount = sizeof iconsBuiltins / sizeof iconsBuiltins[0];

} // namespace kex::builtins
