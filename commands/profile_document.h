// commands/profile_document.h - an INI file held in memory: ordered sections of
// ordered key/value entries, read whole, queried and changed, and written back whole.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kex::commands {

class CProfileDocument {
  public:
    struct Entry {
        std::string key;
        std::string value;
    };
    struct Section {
        std::string name;
        std::vector<Entry> entries;
    };

    // Longest list of section names, and longest single section, that are read.
    static constexpr std::size_t kSectionNamesLimit = 1024;
    static constexpr std::size_t kSectionLimit = 8192;

    // Reads the file; true when it has at least one section. The path is kept for save()
    // even when the file does not exist, so a new document can be written there.
    bool load(const std::string& path);
    bool save() const;

    const std::string& path() const { return path_; }
    void setPath(const std::string& path) { path_ = path; }
    const std::vector<Section>& sections() const { return sections_; }
    // Notes about content that was not read because it exceeded the limits above.
    const std::vector<std::string>& truncationNotes() const { return truncationNotes_; }

    bool hasSection(const std::string& name) const;
    bool addSection(const std::string& name);
    bool hasEntry(const std::string& section, const std::string& key) const;
    std::string valueByKey(const std::string& section, const std::string& key) const;
    // Key of the first entry whose value, or one item of its comma list, equals the text.
    std::string keyByValue(const std::string& section, const std::string& text) const;
    void setExistingValue(const std::string& section, const std::string& key,
                          const std::string& value);
    void addEntry(const std::string& section, const std::string& key, const std::string& value);
    void removeEntry(const std::string& section, const std::string& key);
    void forEachEntry(const std::string& section,
                      const std::function<void(const std::string& key, const std::string& value)>&
                          callback) const;

  private:
    Section* findSection(const std::string& name);
    const Section* findSection(const std::string& name) const;

    std::string path_;
    std::vector<Section> sections_;
    std::vector<std::string> truncationNotes_;
};

} // namespace kex::commands
