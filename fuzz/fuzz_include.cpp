// fuzz/fuzz_include.cpp - libFuzzer target: the #include preprocessor and its source-line
// markers. The input holds up to eight script files separated by NUL bytes: the first is the
// main script, the others are written as f1.kex .. f7.kex into a folder of this process, where
// the main script's relative includes are looked for (it is also the current folder). After an
// expansion that succeeds, every line of the result must name, through the markers before it,
// a file and line whose text is that line's text (files outside the folder, named by an
// absolute path, are read again for the comparison).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/os.h"
#include "frame/loading.h"
#include "frame/source_lines.h"

namespace {

constexpr int kFiles = 8;

std::string& folder() {
    static std::string path = [] {
        char pattern[] = "/tmp/kex-fuzz-include-XXXXXX";
        if (!mkdtemp(pattern)) {
            std::perror("mkdtemp");
            std::abort();
        }
        if (chdir(pattern) != 0) {
            std::perror("chdir");
            std::abort();
        }
        return std::string(pattern) + "/";
    }();
    return path;
}

std::string fileName(int k) {
    return k == 0 ? folder() + "main.kex" : folder() + "f" + std::to_string(k) + ".kex";
}

// The text of line `line` (1-based) of `text`, as the line finder shows it: leading blanks
// skipped, up to a line feed, character 26 or NUL, at most kLineSize - 2 characters.
std::string sourceLine(const std::string& text, uint32_t line) {
    std::size_t p = 0;
    for (uint32_t k = 1; k < line; ++k) {
        p = text.find('\n', p);
        if (p == std::string::npos)
            return "<past the end>";
        ++p;
    }
    while (p < text.size() && (text[p] == ' ' || text[p] == '\t'))
        ++p;
    std::string out;
    while (p < text.size() && text[p] != '\n' && text[p] != 26 && text[p] != 0 &&
           out.size() < kex::kLineSize - 2)
        out.push_back(text[p++]);
    return out;
}

// Texts that the comparison cannot follow: markers already in the input, and files converted
// from UTF-16 or UTF-8 on loading.
bool comparable(const std::string& text) {
    const auto* b = reinterpret_cast<const unsigned char*>(text.data());
    const bool marked = text.size() >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) ||
                                             (b[0] == 0xFE && b[1] == 0xFF) ||
                                             (text.size() >= 3 && b[0] == 0xEF && b[1] == 0xBB));
    return !marked && text.find(static_cast<char>(kex::frame::kMarkerLead)) == std::string::npos;
}

// A file outside the folder, as the preprocessor read it (to its first NUL); false when it
// cannot be read.
bool readOther(const std::string& path, std::string* text) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    int c;
    while ((c = std::fgetc(f)) != EOF && c != 0)
        text->push_back(static_cast<char>(c));
    std::fclose(f);
    return true;
}

void checkMarkers(const char* out, uint32_t length, const std::vector<std::string>& sources) {
    std::vector<std::string> normalised(sources);
    bool all = true;
    for (std::string& text : normalised) {
        all = all && comparable(text);
        kex::frame::normaliseLineEnds(&text[0], static_cast<uint32_t>(text.size()));
    }
    if (!all)
        return;
    std::string other;
    static char lineText[kex::kLineSize];
    for (uint32_t at = 0; at < length;) {
        uint32_t end = at;
        while (end < length && out[end] != '\n')
            ++end;
        kex::frame::Marker marker;
        if (!kex::frame::decodeMarker(out, length, at, &marker)) {
            kex::frame::SourceLine where{};
            kex::frame::findSourceLine(out, length, at, fileName(0).c_str(), 1, &where, lineText);
            // Backslashes are slashes natively, and a name that starts with a separator is
            // joined to the folder as it stands.
            std::string named(where.file);
            for (char& c : named)
                if (c == '\\')
                    c = '/';
            for (std::size_t doubled; (doubled = named.find("//")) != std::string::npos;)
                named.erase(doubled, 1);
            int file = -1;
            for (int k = 0; k < kFiles && file < 0; ++k)
                if (fileName(k) == named)
                    file = k;
            other.clear();
            if ((file < 0 && !readOther(named, &other)) || where.line == 0) {
                std::fprintf(stderr, "offset %u: attributed to \"%s\" line %u\n", at, where.file,
                             where.line);
                std::abort();
            }
            if (file >= 0 || comparable(other)) {
                kex::frame::normaliseLineEnds(&other[0], static_cast<uint32_t>(other.size()));
                const std::string want =
                    sourceLine(file < 0 ? other : normalised[file], where.line);
                if (want != lineText) {
                    std::fprintf(stderr,
                                 "offset %u: \"%s\" line %u is \"%s\", the result has \"%s\"\n", at,
                                 where.file, where.line, want.c_str(), lineText);
                    std::abort();
                }
            }
        }
        at = end + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && parts.size() < kFiles)
            parts.emplace_back();
        else
            parts.back().push_back(static_cast<char>(data[i]));
    }
    for (int k = 1; k < kFiles; ++k) {
        const std::string name = fileName(k);
        if (k >= static_cast<int>(parts.size())) {
            unlink(name.c_str());
            continue;
        }
        FILE* f = std::fopen(name.c_str(), "wb");
        if (!f)
            std::abort();
        std::fwrite(parts[k].data(), 1, parts[k].size(), f);
        std::fclose(f);
    }
    std::string main = parts[0];
    void* expanded = nullptr;
    uint32_t length = 0;
    kex::frame::LoadFailure failure{};
    const kex::frame::LoadStatus status = kex::frame::expandIncludes(
        &main[0], static_cast<uint32_t>(main.size()), fileName(0).c_str(), folder().c_str(), 0,
        &expanded, &length, &failure);
    if (status != kex::frame::LoadStatus::Ok)
        return 0;
    const auto* out = static_cast<const char*>(kex::os::globalLock(expanded));
    if (out[length] != 0) {
        std::fprintf(stderr, "expanded text is not terminated\n");
        std::abort();
    }
    // The files as the preprocessor read them: from the folder, to their first NUL.
    checkMarkers(out, length, parts);
    kex::os::globalUnlock(expanded);
    kex::os::globalFree(expanded);
    return 0;
}
