// tests/unit/builtins_text_test.cpp - the function reference against the built-in registry:
// every function row of docs/functions.md is marked available exactly when the library has an
// implementation for it, so the reference never promises a function that a script cannot call.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "builtins/dispatcher.h"
#include "core/keywords.h"

namespace kex::test {
namespace {

// Lower-case function name -> status column of the reference's table.
std::map<std::string, std::string> referenceStatuses(const char* path) {
    std::map<std::string, std::string> statuses;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| Function", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream split(line.substr(1));
        std::string cell;
        while (std::getline(split, cell, '|')) {
            const auto first = cell.find_first_not_of(' ');
            const auto last = cell.find_last_not_of(' ');
            cells.push_back(first == std::string::npos ? "" : cell.substr(first, last - first + 1));
        }
        if (cells.size() < 3) continue;
        std::string name = cells[0];
        if (!name.empty() && name[0] == '[') name = name.substr(1, name.find(']') - 1);
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        statuses[name] = cells[2];
    }
    return statuses;
}

TEST(FunctionReference, StatusOfEveryFunctionRowMatchesTheRegistry) {
    const auto statuses = referenceStatuses(KEX_FUNCTION_REFERENCE);
    ASSERT_FALSE(statuses.empty()) << "cannot read " << KEX_FUNCTION_REFERENCE;
    int available = 0;
    for (int32_t id = 0; id < core::NKEYTOKENS; ++id) {
        const KexKeywordRow& row = core::keywordRows[id];
        if ((row.cls & KEX_KW_CLASS_MASK) != KEX_KW_FUNCTION || row.name[0] == '?') continue;
        SCOPED_TRACE(row.name);
        const auto found = statuses.find(row.name);
        ASSERT_NE(found, statuses.end()) << "function missing from the reference";
        const bool implemented = builtins::isImplemented(id);
        EXPECT_EQ(found->second, implemented ? "available" : "not yet available");
        available += implemented;
    }
    EXPECT_GT(available, 0);
}

} // namespace
} // namespace kex::test
