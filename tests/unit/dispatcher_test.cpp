// tests/unit/dispatcher_test.cpp - the built-in table against the keyword table: every
// implementation belongs to one function row, every function row has its implementation, and
// identifiers outside every table are not defined.
#include <cstring>

#include "builtins/dispatcher.h"
#include "builtins/registry.h"
#include "core/keywords.h"
#include "value_fixture.h"

namespace kex::test {
namespace {

using Dispatcher = CoreInstance;

TEST_F(Dispatcher, EveryImplementationBelongsToOneFunctionRow) {
    std::size_t familyCount = 0;
    const builtins::Family* families = builtins::families(&familyCount);
    std::vector<int> seen(core::NKEYTOKENS, 0);
    for (std::size_t f = 0; f < familyCount; ++f) {
        for (std::size_t i = 0; i < families[f].count; ++i) {
            const int32_t id = families[f].entries[i].id;
            ASSERT_GE(id, 0);
            ASSERT_LT(id, core::NKEYTOKENS);
            SCOPED_TRACE(core::keywordRows[id].name);
            EXPECT_EQ(core::keywordRows[id].cls & KEX_KW_CLASS_MASK, uint32_t{KEX_KW_FUNCTION});
            EXPECT_NE(families[f].entries[i].impl, nullptr);
            EXPECT_EQ(++seen[id], 1) << "implemented twice";
        }
    }
}

// The dispatcher has no "not built yet" answer: a function row without an implementation would
// be an internal fault, so every row must have one (?oleobject goes to the automation bridge).
TEST_F(Dispatcher, EveryFunctionRowHasAnImplementation) {
    int rows = 0;
    for (int32_t id = 0; id < core::NKEYTOKENS; ++id) {
        const KexKeywordRow& row = core::keywordRows[id];
        if ((row.cls & KEX_KW_CLASS_MASK) != KEX_KW_FUNCTION || id == core::kwOleObject) continue;
        SCOPED_TRACE(row.name);
        ++rows;
        EXPECT_TRUE(builtins::isImplemented(id)) << "function row without an implementation";
    }
    EXPECT_GT(rows, 400);
}

TEST_F(Dispatcher, IdentifiersOutsideEveryTableAreNotDefined) {
    core::Value slots[builtins::kMaxArguments + 1] = {};
    core::Value result = {};
    for (int32_t id : {-7, 999, 2500, 20000}) {
        SCOPED_TRACE(id);
        bds->err.code = 0;
        EXPECT_FALSE(builtins::callFunction(bds, id, 0, &result, slots));
        EXPECT_EQ(bds->err.code, 3046);
    }
}

} // namespace
} // namespace kex::test
