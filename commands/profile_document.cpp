// commands/profile_document.cpp - the in-memory INI document. Files are read through the
// system profile interface, so section and key matching follow the system's own rules.
#include "profile_document.h"

#include "file_system.h"
#include "text.h"

#include <windows.h>

#include <cstdio>

namespace kex::commands {

namespace {

// Calls a profile function that fills a double-null-terminated list, growing the buffer
// until the whole list fits (the function reports size - 2 when it had to cut).
template <typename Read> std::string readWholeList(Read read) {
    constexpr DWORD kLargest = 16u * 1024u * 1024u;
    for (DWORD size = 16384;; size *= 2) {
        std::vector<char> buffer(size, '\0');
        const DWORD length = read(buffer.data(), size);
        if (length + 2 < size || size >= kLargest) {
            return std::string(buffer.data(), length < size ? length : size - 2);
        }
    }
}

// Splits a null-separated list into its items, keeping only the items that fit whole into
// a buffer of `limit` characters. The system would hand back a cut-off last item (half a
// name, half a value); such an item is left out rather than used.
std::vector<std::string> splitWithinLimit(const std::string& list, std::size_t limit, bool& cut) {
    std::vector<std::string> items;
    std::size_t used = 0;
    cut = false;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find('\0', start);
        if (end == std::string::npos) {
            end = list.size();
        }
        if (end == start) {
            break;
        }
        const std::size_t length = end - start;
        // The item, its terminating null and the list's final null must fit.
        if (used + length + 1 > limit - 1) {
            cut = true;
            break;
        }
        items.push_back(list.substr(start, length));
        used += length + 1;
        start = end + 1;
    }
    return items;
}

// Entries and section names cannot hold line breaks: one would split the line in the file.
std::string singleLine(const std::string& text) {
    std::string result = text;
    for (char& c : result) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return result;
}

} // namespace

bool CProfileDocument::load(const std::string& path) {
    path_ = path;
    sections_.clear();
    truncationNotes_.clear();
    if (path.empty()) {
        return false;
    }
    const std::string names = readWholeList([&](char* buffer, DWORD size) {
        return GetPrivateProfileSectionNamesA(buffer, size, path.c_str());
    });
    bool cut = false;
    const std::vector<std::string> sectionNames = splitWithinLimit(names, kSectionNamesLimit, cut);
    if (cut) {
        truncationNotes_.push_back("The section names of " + path + " exceed " +
                                   std::to_string(kSectionNamesLimit) +
                                   " characters; only the first " +
                                   std::to_string(sectionNames.size()) + " sections were read.");
    }
    for (const std::string& name : sectionNames) {
        Section section;
        section.name = upperAnsi(name);
        const std::string lines = readWholeList([&](char* buffer, DWORD size) {
            return GetPrivateProfileSectionA(name.c_str(), buffer, size, path.c_str());
        });
        bool sectionCut = false;
        for (const std::string& line : splitWithinLimit(lines, kSectionLimit, sectionCut)) {
            const std::size_t equals = line.find('=');
            if (equals == std::string::npos) {
                continue;
            }
            section.entries.push_back(Entry{line.substr(0, equals), line.substr(equals + 1)});
        }
        if (sectionCut) {
            truncationNotes_.push_back(
                "Section [" + name + "] of " + path + " exceeds " + std::to_string(kSectionLimit) +
                " characters; only its first " + std::to_string(section.entries.size()) +
                " entries were read.");
        }
        sections_.push_back(std::move(section));
    }
    return !sections_.empty();
}

bool CProfileDocument::save() const {
    if (path_.empty()) {
        return false;
    }
    setNormalAttributes(path_);
    std::FILE* file = std::fopen(path_.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    for (const Section& section : sections_) {
        std::fprintf(file, "[%s]\n", singleLine(section.name).c_str());
        for (const Entry& entry : section.entries) {
            std::fprintf(file, "%s=%s\n", singleLine(entry.key).c_str(),
                         singleLine(entry.value).c_str());
        }
        std::fputs("\n", file);
    }
    const bool failed = std::ferror(file) != 0;
    return std::fclose(file) == 0 && !failed;
}

CProfileDocument::Section* CProfileDocument::findSection(const std::string& name) {
    const std::string wanted = upperAnsi(name);
    for (Section& section : sections_) {
        if (upperAnsi(section.name) == wanted) {
            return &section;
        }
    }
    return nullptr;
}

const CProfileDocument::Section* CProfileDocument::findSection(const std::string& name) const {
    return const_cast<CProfileDocument*>(this)->findSection(name);
}

bool CProfileDocument::hasSection(const std::string& name) const {
    return findSection(name) != nullptr;
}

bool CProfileDocument::addSection(const std::string& name) {
    // Two sections differing only in case would be one section to every INI reader.
    if (findSection(name) != nullptr) {
        return false;
    }
    sections_.push_back(Section{name, {}});
    return true;
}

bool CProfileDocument::hasEntry(const std::string& section, const std::string& key) const {
    if (const Section* found = findSection(section)) {
        for (const Entry& entry : found->entries) {
            if (equalsNoCase(entry.key, key)) {
                return true;
            }
        }
    }
    return false;
}

std::string CProfileDocument::valueByKey(const std::string& section, const std::string& key) const {
    if (const Section* found = findSection(section)) {
        for (const Entry& entry : found->entries) {
            if (equalsNoCase(entry.key, key)) {
                return entry.value;
            }
        }
    }
    return std::string();
}

std::string CProfileDocument::keyByValue(const std::string& section,
                                         const std::string& text) const {
    const Section* found = findSection(section);
    // An empty text would match every empty value or empty list item.
    if (found == nullptr || text.empty()) {
        return std::string();
    }
    const std::string wanted = upperAnsi(text);
    for (const Entry& entry : found->entries) {
        const std::string value = upperAnsi(entry.value);
        std::size_t start = 0;
        for (;;) {
            const std::size_t comma = value.find(',', start);
            const std::string item =
                value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
            if (item == wanted) {
                return entry.key;
            }
            if (comma == std::string::npos) {
                break;
            }
            start = comma + 1;
        }
    }
    return std::string();
}

void CProfileDocument::setExistingValue(const std::string& section, const std::string& key,
                                        const std::string& value) {
    if (Section* found = findSection(section)) {
        for (Entry& entry : found->entries) {
            if (equalsNoCase(entry.key, key)) {
                entry.value = value;
                return;
            }
        }
    }
}

void CProfileDocument::addEntry(const std::string& section, const std::string& key,
                                const std::string& value) {
    addSection(section);
    findSection(section)->entries.push_back(Entry{key, value});
}

void CProfileDocument::removeEntry(const std::string& section, const std::string& key) {
    if (Section* found = findSection(section)) {
        for (auto entry = found->entries.begin(); entry != found->entries.end(); ++entry) {
            if (equalsNoCase(entry->key, key)) {
                found->entries.erase(entry);
                return;
            }
        }
    }
}

void CProfileDocument::forEachEntry(
    const std::string& section,
    const std::function<void(const std::string& key, const std::string& value)>& callback) const {
    if (const Section* found = findSection(section)) {
        // A copy, so that the callback may change this document without upsetting the loop.
        const std::vector<Entry> entries = found->entries;
        for (const Entry& entry : entries) {
            callback(entry.key, entry.value);
        }
    }
}

} // namespace kex::commands
