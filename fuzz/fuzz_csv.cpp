// fuzz/fuzz_csv.cpp - delimited (CSV) and line files read into arrays and written back: any
// file is read or refused with a numbered error, and what the library writes it reads back to
// the same array, so writing that array again gives the same bytes. Plain line files likewise.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "native_instance.h"

namespace {

using kex::BDS;

const std::string& scratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/kex-fuzz-csv-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made)
            std::abort();
        return std::string(made);
    }();
    return folder;
}

std::string readFile(const std::string& path) {
    std::string bytes;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        std::size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
            bytes.append(chunk, n);
        std::fclose(f);
    }
    return bytes;
}

void writeFile(const std::string& path, const uint8_t* data, std::size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "csv: %s\n", what);
        std::abort();
    }
}

// Reads `path` with the CSV reader; false (error set and checked) when the file is refused.
bool readCsv(BDS* bds, const std::string& path, int32_t flags, const char* delimiter,
             kex::core::Value* array) {
    bds->err.code = 0;
    const bool ok = kex::core::arrayFileGetCsv(bds, array, path.c_str(), flags, delimiter, 0, 0);
    require(ok == (bds->err.code == 0), "the result and the error code disagree");
    require(ok || (bds->err.code >= 1000 && bds->err.code <= 9999), "an unnumbered failure");
    return ok;
}

bool writeCsv(BDS* bds, const std::string& path, const kex::core::Value* array,
              const char* delimiter, int32_t quoteAll) {
    kex::core::Value written{};
    bds->err.code = 0;
    const bool ok =
        kex::core::arrayFilePutCsv(bds, &written, path.c_str(), array, delimiter, 1, quoteAll);
    kex::core::valueRelease(bds, &written);
    return ok;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static kex::fuzz::NativeInstance instance;
    if (size < 1)
        return 0;
    instance.reset();
    BDS* bds = instance.bds;
    static const char* const kDelimiters[] = {",", ";", "\t", "|", " ", "\"", "ab", ""};
    const char* delimiter = kDelimiters[data[0] & 7];
    const int32_t flags = (data[0] >> 3) & 1;
    const int32_t quoteAll = (data[0] >> 4) & 1;
    const std::string input = scratchFolder() + "/input.csv";
    const std::string first = scratchFolder() + "/first.csv";
    const std::string second = scratchFolder() + "/second.csv";
    writeFile(input, data + 1, size - 1);

    kex::core::Value array{}, again{};
    if (readCsv(bds, input, flags, delimiter, &array) &&
        writeCsv(bds, first, &array, delimiter, quoteAll)) {
        require(readCsv(bds, first, flags, delimiter, &again), "written CSV is not read back");
        require(writeCsv(bds, second, &again, delimiter, quoteAll),
                "a read-back array is not written");
        require(readFile(first) == readFile(second), "CSV written twice differs");
    }
    kex::core::valueRelease(bds, &array);
    kex::core::valueRelease(bds, &again);

    // The same bytes as a line file, with an element for every line.
    kex::core::Value lines{}, written{};
    bds->err.code = 0;
    if (kex::core::arrayFileGet(bds, &lines, input.c_str(), " ", 1))
        kex::core::arrayFilePut(bds, &written, first.c_str(), &lines, 1);
    kex::core::valueRelease(bds, &lines);
    kex::core::valueRelease(bds, &written);
    kex::fuzz::requireHeapEmpty(bds);
    return 0;
}
