// tests/unit/dispatcher_test.cpp - the built-in table against the keyword table: every
// implementation belongs to a function row, and every function row without one fails with
// its own "not yet available" error instead of succeeding.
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

TEST_F(Dispatcher, UnwrittenFunctionsFailWithTheirOwnErrorAndName) {
    int unwritten = 0;
    for (int32_t id = 0; id < core::NKEYTOKENS; ++id) {
        const KexKeywordRow& row = core::keywordRows[id];
        if ((row.cls & KEX_KW_CLASS_MASK) != KEX_KW_FUNCTION || builtins::isImplemented(id))
            continue;
        if (id == core::kwOleObject) continue; // goes to the automation bridge
        SCOPED_TRACE(row.name);
        ++unwritten;
        core::Value slots[builtins::kMaxArguments + 1] = {};
        core::Value result = {};
        bds->err.code = 0;
        bds->err.detail[0] = '\0';
        EXPECT_FALSE(builtins::callFunction(bds, id, 0, &result, slots));
        EXPECT_EQ(bds->err.code, 3990);
        EXPECT_STREQ(bds->err.detail, row.name);
        EXPECT_EQ(result.flags, 0u);
    }
    EXPECT_GT(unwritten, 0);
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
