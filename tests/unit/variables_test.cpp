// tests/unit/variables_test.cpp - the variable store: lookup and creation, find_var, assignment
// and text forms, drop and vartype, frames, variable pointers and the pointer built-ins.
#include <cstring>
#include <string>

#include "core/arrays.h"
#include "core/os.h"
#include "value_fixture.h"

using namespace kex;
using namespace kex::core;

namespace {

// Exercises the variable table held by the bds instance. Slot 0 is a reserved nameless record,
// names are stored in lower case and found regardless of case, and frames give functions their own
// tables with an identity that pointer strings carry. The fixture helpers wrap creation and
// assignment, text setting, reading a variable's text, and making pointers. Tests then check the
// table fields, the error code and detail text, and heapEmpty, to show that drops, reassignments
// and frame destruction give strings and arrays back. The pointer tests also check which frame is
// left active after each call.
class Variables : public kex::test::CoreInstance {
protected:
    // An integer holds no heap string, so the local value needs no release after it is copied in.
    uint16_t intVar(const char* name, int32_t n) {
        const uint16_t slot = varCreate(bds, name);
        Value v = integer(n);
        EXPECT_TRUE(varAssign(bds, slot, &v));
        return slot;
    }
    // varSetText reports only success, so the slot is found again by name.
    uint16_t textVar(const char* name, const char* s) {
        EXPECT_TRUE(varSetText(bds, name, s));
        return varLookup(bds, name);
    }
    std::string valueText(const char* name, uint32_t limit = 256) {
        std::string out(limit, '\x7F');
        if (!varValueText(bds, name, &out[0], limit)) return "<none>";
        return out.c_str();
    }
    // The pointer text is read up to its NUL, so its length shows what makePointer wrote.
    std::string pointerTo(uint16_t slot) {
        char p[kPointerSize];
        EXPECT_TRUE(makePointer(bds, slot, p, sizeof p));
        return p;
    }
    std::string detail() const { return bds->err.detail; }
    // Both the code and the detail text are cleared so that later detail() checks start from an
    // empty string.
    void clearError() {
        bds->err.code = 0;
        bds->err.detail[0] = 0;
    }
};

TEST_F(Variables, AttachingResetsRecordZeroAndGivesFrameZeroAnIdentity) {
    // Record 0 is in use from attach, so the count starts at 1.
    EXPECT_EQ(bds->varCount, 1);
    EXPECT_EQ(bds->vars[0].flags, KEX_VF_NAMEONLY);
    EXPECT_EQ(bds->vars[0].ival, -1);
    EXPECT_EQ(bds->vars[0].name[0], 0);
    const VarTableFrame& f = bds->frames[0];
    EXPECT_TRUE(f.inUse);
    EXPECT_EQ(f.identity[1], bds->attachCounter);
    EXPECT_EQ(f.lastAssigned, kNoSlot);
}

TEST_F(Variables, NamesAreCaseInsensitiveAndAtMostThirtyCharacters) {
    const uint16_t slot = varCreate(bds, "Var");
    ASSERT_NE(slot, kNoSlot);
    EXPECT_EQ(varCreate(bds, "VAR"), slot);
    EXPECT_EQ(varLookup(bds, "vAr"), slot);
    EXPECT_STREQ(bds->vars[slot].name, "var");
    EXPECT_EQ(bds->vars[slot].flags, KEX_VF_NAMEONLY);
    EXPECT_EQ(bds->vars[slot].ival, -1);
    // A flag given at creation is stored, and the new name takes the next slot.
    EXPECT_EQ(varCreate(bds, "minusone", KEX_VF_INT), slot + 1);
    EXPECT_EQ(bds->vars[slot + 1].flags, KEX_VF_INT);

    const std::string thirty(30, 'n');
    EXPECT_NE(varCreate(bds, thirty.c_str()), kNoSlot);
    // Thirty characters are accepted; a 31-character name is not found on lookup and is refused on
    // creation with kErrVarNameLong.
    EXPECT_EQ(varLookup(bds, (thirty + "n").c_str()), kNoSlot);
    EXPECT_EQ(varCreate(bds, (thirty + "n").c_str()), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrVarNameLong);
    clearError();
    EXPECT_EQ(varCreate(bds, ""), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrVarNameEmpty);
    clearError();
    EXPECT_EQ(varLookup(bds, ""), kNoSlot); // never slot 0's empty name
}

TEST_F(Variables, NewVariablesTakeTheLastFreeSlotThenGrowUntilTheTableIsFull) {
    for (const char* n : {"a", "b", "c", "d"}) varCreate(bds, n); // slots 1..4
    varDrop(bds, "b");
    varDrop(bds, "c");
    // With slots 2 and 3 dropped, creation keeps the last free slot its scan saw, 3, then takes 2;
    // only when none is free does "g" extend the count to slot 5.
    EXPECT_EQ(varCreate(bds, "e"), 3); // the last free slot seen
    EXPECT_EQ(varCreate(bds, "f"), 2);
    EXPECT_EQ(varCreate(bds, "g"), 5);

    char name[8];
    // made starts at 5, the last slot handed out above.
    uint16_t made = 5;
    for (int i = 0; made < kTableRecords - 2; ++i) {
        std::snprintf(name, sizeof name, "v%d", i);
        made = varCreate(bds, name);
        ASSERT_NE(made, kNoSlot);
    }
    // Slot capacity - 1 is never handed out: the count must stay below the capacity.
    EXPECT_EQ(varCreate(bds, "onemore"), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrOutOfVars);
    EXPECT_EQ(bds->varCount, kTableRecords - 1);
}

TEST_F(Variables, FindVarTellsUndefinedFromUninitialised) {
    // An unknown name gives kErrUndefinedVar, and a name with no value gives kErrUninitialized.
    EXPECT_EQ(findVar(bds, "nosuch", false), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrUndefinedVar);
    clearError();

    varCreate(bds, "Known");
    EXPECT_EQ(findVar(bds, "known", false), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrUninitialized);
    EXPECT_EQ(detail(), "");
    clearError();
    // With reporting on, the detail text carries the lower-case name after a colon, a blank line
    // and four spaces.
    EXPECT_EQ(findVar(bds, "KNOWN", true), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrUninitialized);
    EXPECT_NE(detail().find(":\n\n    known"), std::string::npos) << detail();
    // The settings file is shared by every process of the suite, and script tests running at
    // the same time log their own names under the same key: ask again a few times.
    char logged[64] = {};
    // The loop stops as soon as the settings key reads back "known", or after 20 tries.
    for (int attempt = 0; attempt < 20 && std::strcmp(logged, "known") != 0; ++attempt) {
        clearError();
        findVar(bds, "known", true);
        os::settingsText("Error Reporting", "3052", "", logged, sizeof logged);
    }
    EXPECT_STREQ(logged, "known");
    clearError();
    // Nothing is reported from inside a structure whose lines are being skipped.
    bds->depth = 1;
    bds->stack[0].state = 1;
    EXPECT_EQ(findVar(bds, "known", true), kNoSlot);
    EXPECT_EQ(bds->err.code, kErrUninitialized);
    EXPECT_EQ(detail(), "");
    // Restored so that later lookups are not treated as inside skipped lines.
    bds->depth = 0;
    bds->stack[0].state = 0;
    clearError();

    const uint16_t slot = intVar("known", 3);
    EXPECT_EQ(findVar(bds, "Known", true), slot);
    EXPECT_EQ(bds->err.code, 0);
}

TEST_F(Variables, AssignmentCopiesReleasesAndSurvivesSelfAssignment) {
    const uint16_t slot = varCreate(bds, "s");
    Value v = text("first");
    ASSERT_TRUE(varAssign(bds, slot, &v));
    // Assignment stores its own copy, so the local value must still be released.
    EXPECT_NE(bds->vars[slot].str, v.str); // a copy of its own
    valueRelease(bds, &v);
    EXPECT_EQ(valueText("s"), "first");
    EXPECT_EQ(bds->frames[0].lastAssigned, slot);

    // s = s: the value read from the variable is stored back into it.
    Value read;
    // A value read from a variable is tagged with its slot and frame.
    ASSERT_TRUE(varRead(bds, slot, &read));
    EXPECT_EQ(read.varIndex, slot);
    EXPECT_EQ(read.frame, 0);
    ASSERT_TRUE(varAssign(bds, slot, &read));
    valueRelease(bds, &read);
    // The text survives, so storing a value back into the slot it came from does not lose the
    // string it was read from.
    EXPECT_EQ(valueText("s"), "first");

    // Handing a value over moves its string into the variable.
    Value moved = text("second");
    const uint32_t offset = moved.str;
    // The heap offset moves into the variable unchanged, and the source is left without a string,
    // so releasing it frees nothing.
    ASSERT_TRUE(varAssignTake(bds, slot, &moved));
    EXPECT_EQ(bds->vars[slot].str, offset);
    EXPECT_EQ(moved.str, 0u);
    EXPECT_EQ(moved.flags & KEX_VF_STRING, 0u);
    valueRelease(bds, &moved);

    Value n = integer(7);
    ASSERT_TRUE(varAssign(bds, slot, &n)); // the old string goes back to the heap
    EXPECT_EQ(bds->vars[slot].flags, KEX_VF_INT);
    varDrop(bds, "s");
    EXPECT_TRUE(heapEmpty());

    Value bad = integer(1);
    // Slot 90 lies past the slots in use and is refused with kErrUndefinedVar.
    EXPECT_FALSE(varAssign(bds, 90, &bad)); // beyond the slots in use
    EXPECT_EQ(bds->err.code, kErrUndefinedVar);
}

TEST_F(Variables, ArraysHeldByVariablesAreReferenced) {
    const uint16_t slot = varCreate(bds, "arr");
    Value arr;
    ASSERT_EQ(createMyArray(bds, &arr, 4, 0, 0, 0, 0, 0, 1), 1);
    ASSERT_TRUE(varAssign(bds, slot, &arr));
    // Assigning an array adds a holder instead of copying it, giving a count of 2 until the local
    // value is released.
    EXPECT_EQ(arrayRefCount(&arr), 2u);
    valueRelease(bds, &arr);
    // The table record is viewed as a Value so that arrayRefCount can read the array it holds.
    const Value* held = reinterpret_cast<const Value*>(&bds->vars[slot]);
    EXPECT_EQ(arrayRefCount(held), 1u);
    varDrop(bds, "arr"); // the last reference: the array is gone
    EXPECT_EQ(bds->vars[slot].flags, 0u);
}

TEST_F(Variables, ValueTextGivesEveryKindItsText) {
    intVar("i", -42);
    textVar("s", "hello");
    Value f = number(2.5);
    ASSERT_TRUE(varAssign(bds, varCreate(bds, "f"), &f));
    Value w = wide(u"\u00E9t\u00E9");
    ASSERT_TRUE(varAssignTake(bds, varCreate(bds, "w"), &w));
    varCreate(bds, "empty");

    const uint16_t a = varCreate(bds, "a");
    Value arr;
    ASSERT_EQ(createMyArray(bds, &arr, 3, 0, 0, 0, 0, 0, 1), 1);
    int32_t one = 1;
    Value element = text("elem");
    // The element is stored as a copy, so the local string is released right after.
    ASSERT_TRUE(arrayElementStore(bds, arrayElementAt(bds, &arr, &one, 1), &element));
    valueRelease(bds, &element);
    ASSERT_TRUE(varAssign(bds, a, &arr));
    valueRelease(bds, &arr);

    static const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"i", "-42"},       {"S", "hello"},     {"f", "2.5"},        {"w", "\xE9t\xE9"},
        {"a", "<array>"},   {"a[1]", "elem"},   {"a[ 1 ]", "elem"},  {"a[0]", ""},
        {"a[3]", "<none>"}, {"a[1", "<none>"},  {"a[1]x", "<none>"}, {"s[1]", "<none>"},
        {"empty", "<none>"}, {"nosuch", "<none>"},
        {"abcdefghijklmnopqrstuvwxyzabcde", "<none>"}, // 31 characters name nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valueText(c.name), c.text);
    }
    // A limit of 4 leaves room for three characters and the NUL.
    EXPECT_EQ(valueText("s", 4), "hel"); // cut to the buffer with its NUL
    EXPECT_EQ(valueText("w", 3), "\xE9t");
    EXPECT_EQ(bds->err.code, 0);
}

TEST_F(Variables, DropReleasesFreesAndShrinksTheCountOnlyAtTheTop) {
    textVar("low", "x");
    textVar("high", "y");
    // Slots 0, low and high.
    EXPECT_EQ(bds->varCount, 3);
    varDrop(bds, "LOW");
    // Dropping a slot below the top frees it but keeps the count, so the slot can be reused.
    EXPECT_EQ(bds->varCount, 3);
    EXPECT_EQ(varLookup(bds, "low"), kNoSlot);
    varDrop(bds, "high");
    EXPECT_EQ(bds->varCount, 2);
    varDrop(bds, "nosuch"); // silently nothing
    EXPECT_EQ(bds->err.code, 0);
    EXPECT_TRUE(heapEmpty());

    // The target of the assignment in progress and a function's result slot stay.
    const uint16_t target = intVar("target", 1);
    const uint16_t result = intVar("result", 2);
    // These fields mark the assignment target and a function result slot in frame 0; drops of
    // either are ignored.
    bds->assignSlot = target;
    bds->assignFrame = 0;
    bds->resultSlot = result;
    bds->resultFrame = 0;
    varDrop(bds, "target");
    varDrop(bds, "result");
    EXPECT_EQ(varLookup(bds, "target"), target);
    EXPECT_EQ(varLookup(bds, "result"), result);
    // Reset so that later tests can drop these names.
    bds->assignSlot = bds->resultSlot = kNoSlot;
}

TEST_F(Variables, VarTypeReportsTheFlagsOfAValue) {
    intVar("i", 1);
    textVar("s", "1");
    const uint16_t both = textVar("both", "12");
    Value v;
    // The string is read, given an integer form as well, and stored back, so "both" carries the
    // string and integer flags together.
    ASSERT_TRUE(varRead(bds, both, &v));
    ASSERT_TRUE(toInteger(bds, &v, false));
    ASSERT_TRUE(varAssign(bds, both, &v));
    valueRelease(bds, &v);
    Value f = number(1.5);
    varAssign(bds, varCreate(bds, "f"), &f);
    Value w = wide(u"w");
    varAssignTake(bds, varCreate(bds, "w"), &w);
    Value arr;
    createMyArray(bds, &arr, 1, 0, 0, 0, 0, 0, 1);
    varAssignTake(bds, varCreate(bds, "arr"), &arr);
    varCreate(bds, "named");

    static const struct {
        const char* name;
        int32_t type, defined;
    } cases[] = {{"nosuch", 0, 0}, {"named", 0, 0}, {"i", 1, 1},      {"s", 2, 1},
                 {"both", 3, 1},   {"f", 0x20, 1},  {"w", 0x80, 1},   {"arr", 0x100, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(varType(bds, c.name), c.type);
        EXPECT_EQ(isDefinedOf(varType(bds, c.name)), c.defined);
    }
    EXPECT_EQ(isDefinedOf(-1), -1); // "not a variable name" stays -1
}

TEST_F(Variables, PointersNameTheFrameItsIdentityAndTheVariable) {
    const uint16_t slot = intVar("Target", 5);
    const std::string p = pointerTo(slot);
    char expected[80];
    const VarTableFrame& f = bds->frames[0];
    // The layout is a 9-character tag, 4 hex digits of frame and three 8-digit hex identity words,
    // 37 characters in all, followed by the lower-case name; "target" adds 6.
    std::snprintf(expected, sizeof expected, "#VAR$PTR#0000%08lX%08lX%08lXtarget",
                  static_cast<unsigned long>(f.identity[0]),
                  static_cast<unsigned long>(f.identity[1]),
                  static_cast<unsigned long>(f.identity[2]));
    EXPECT_EQ(p, expected);
    EXPECT_EQ(p.size(), 37u + 6u);

    uint16_t frame = 99, found = 0;
    ASSERT_TRUE(followPointer(bds, p.c_str(), &frame, &found));
    EXPECT_EQ(frame, 0);
    EXPECT_EQ(found, slot);

    std::string wrongIdentity = p;
    // Index 20 is the last digit of identity[0], so flipping it makes the identity stale.
    wrongIdentity[20] = wrongIdentity[20] == '0' ? '1' : '0';
    std::string frame101 = p;
    // Positions 9 to 12 hold the frame; 0065 is hex for 101.
    frame101.replace(9, 4, "0065");
    std::string notHex = p;
    // Index 15 falls inside identity[0], so the word is no longer hexadecimal.
    notHex[15] = 'G';
    std::string missing = p.substr(0, 37) + "nosuch";
    static const struct {
        const char* name;
        std::string pointer;
        // A malformed string gives kErrNotPointer, a well-formed one naming the wrong frame or
        // identity gives kErrBadPointer, and a valid frame without the name gives
        // kErrPointerTarget. Every failure leaves frame 0 active.
        uint16_t error;
    } failures[] = {
        {"plain text", "abc", kErrNotPointer},
        {"tag only", "#VAR$PTR#", kErrNotPointer},
        {"no name", p.substr(0, 37), kErrNotPointer},
        {"too long", p.substr(0, 37) + std::string(31, 'x'), kErrNotPointer},
        {"other tag", "#VAR$PTX" + p.substr(8), kErrNotPointer},
        {"stale identity", wrongIdentity, kErrBadPointer},
        {"frame above 100", frame101, kErrBadPointer},
        {"not hexadecimal", notHex, kErrBadPointer},
        {"no such variable", missing, kErrPointerTarget},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(followPointer(bds, c.pointer.c_str(), &frame, &found));
        EXPECT_EQ(bds->err.code, c.error);
        EXPECT_EQ(bds->activeFrame, 0);
        clearError();
    }

    // A known name without value serves as an assignment target, not as a value.
    const uint16_t named = varCreate(bds, "later");
    const std::string toNamed = p.substr(0, 37) + "later";
    EXPECT_FALSE(followPointer(bds, toNamed.c_str(), &frame, &found));
    EXPECT_EQ(bds->err.code, kErrPointerTarget);
    clearError();
    // The final true lets a name-only variable be found as an assignment target.
    ASSERT_TRUE(followPointer(bds, toNamed.c_str(), &frame, &found, true));
    EXPECT_EQ(found, named);
}

TEST_F(Variables, APointerIntoAFunctionFrameDiesWithTheCall) {
    // Frame 0 is the main script, so the first function frame created is 1.
    const uint16_t frame = frameCreate(bds, kTableRecords);
    ASSERT_EQ(frame, 1);
    ASSERT_TRUE(switchFrame(bds, frame));
    // A new frame's table starts with only its reserved slot 0.
    EXPECT_EQ(bds->varCount, 1);
    const uint16_t local = intVar("local", 11);
    const std::string p = pointerTo(local);
    EXPECT_EQ(p.substr(0, 13), "#VAR$PTR#0001");
    // A name in the function's table hides nothing of the main script's.
    ASSERT_TRUE(switchFrameBack(bds, 0));
    EXPECT_EQ(varLookup(bds, "local"), kNoSlot);

    uint16_t at = 0, slot = 0;
    ASSERT_TRUE(followPointer(bds, p.c_str(), &at, &slot));
    EXPECT_EQ(at, frame);
    EXPECT_EQ(bds->activeFrame, frame); // left active for the caller
    EXPECT_EQ(bds->vars[slot].ival, 11);
    ASSERT_TRUE(switchFrameBack(bds, 0));

    // The main script's frame cannot be destroyed.
    EXPECT_FALSE(frameDestroy(bds, 0));
    ASSERT_TRUE(frameDestroy(bds, frame));
    EXPECT_FALSE(followPointer(bds, p.c_str(), &at, &slot));
    EXPECT_EQ(bds->err.code, kErrBadPointer);
    clearError();
    // The frame slot is used again with a new identity; the old pointer stays dead.
    ASSERT_EQ(frameCreate(bds, kTableRecords), frame);
    EXPECT_FALSE(followPointer(bds, p.c_str(), &at, &slot));
    EXPECT_EQ(bds->err.code, kErrBadPointer);
    clearError();

    // Frame 7 is not in use and gives kErrPointerAccess, while 101 gives kErrTableAccess.
    EXPECT_FALSE(switchFrame(bds, 7)); // not in use
    EXPECT_EQ(bds->err.code, kErrPointerAccess);
    clearError();
    EXPECT_FALSE(switchFrameBack(bds, 101));
    EXPECT_EQ(bds->err.code, kErrTableAccess);
    clearError();
    EXPECT_TRUE(heapEmpty()); // the destroyed frame's string went back
}

TEST_F(Variables, DropAndVarTypeThroughPointers) {
    const uint16_t frame = frameCreate(bds, 20);
    ASSERT_TRUE(switchFrame(bds, frame));
    const uint16_t slot = textVar("inner", "text");
    const std::string p = pointerTo(slot);
    ASSERT_TRUE(switchFrameBack(bds, 0));

    // Unlike followPointer, these calls switch back to the caller's frame when they finish.
    EXPECT_EQ(varTypeByPointer(bds, p.c_str()), 2);
    EXPECT_EQ(bds->activeFrame, 0);
    varDropByPointer(bds, p.c_str());
    EXPECT_EQ(bds->activeFrame, 0);
    EXPECT_EQ(varTypeByPointer(bds, p.c_str()), 0);
    EXPECT_EQ(bds->err.code, 0);
    // Malformed or unknown pointers make the drop do nothing and set no error code.
    varDropByPointer(bds, "#VAR$PTR#garbage-garbage-garbage-garbage"); // drops nothing, quietly
    varDropByPointer(bds, "not a pointer");
    EXPECT_EQ(bds->err.code, 0);
    EXPECT_TRUE(heapEmpty());
}

TEST_F(Variables, PointerBuiltIns) {
    // PtrGlobalDefine creates the name as the integer -1 and marks it global.
    char p[kPointerSize];
    ASSERT_TRUE(ptrGlobalDefine(bds, "Shared", p, sizeof p));
    const uint16_t shared = varLookup(bds, "shared");
    EXPECT_EQ(bds->vars[shared].flags, KEX_VF_INT);
    EXPECT_EQ(bds->vars[shared].ival, -1);
    EXPECT_TRUE(bds->vars[shared].varFlags & KEX_VARF_GLOBAL);
    EXPECT_EQ(std::string(p), pointerTo(shared));
    intVar("private", 1);

    // Inside a function.
    const uint16_t frame = frameCreate(bds, 20);
    ASSERT_TRUE(switchFrame(bds, frame));
    // A running function marks the code as inside a function, where PtrGlobalDefine is refused.
    bds->runningFunction = 0;
    EXPECT_FALSE(ptrGlobalDefine(bds, "other", p, sizeof p));
    EXPECT_EQ(bds->err.code, kErrPointer);
    EXPECT_EQ(detail(), "PtrGlobalDefine may only be called from the main script");
    clearError();

    char g[kPointerSize];
    // Lookup ignores case, and the pointer always names frame 0, even though the function frame
    // stays active.
    ASSERT_TRUE(ptrGlobal(bds, "SHARED", g, sizeof g));
    EXPECT_EQ(std::string(g).substr(0, 13), "#VAR$PTR#0000"); // a main-script pointer
    EXPECT_EQ(bds->activeFrame, frame);
    EXPECT_FALSE(ptrGlobal(bds, "private", g, sizeof g));
    EXPECT_EQ(detail(), "Not a global variable");
    clearError();
    EXPECT_FALSE(ptrGlobal(bds, "nosuch", g, sizeof g));
    EXPECT_EQ(detail(), "Variable not found");
    clearError();
    // The test gives 1 or 0 and sets no error, even for a missing name.
    EXPECT_EQ(ptrGlobalTest(bds, "shared"), 1);
    EXPECT_EQ(ptrGlobalTest(bds, "private"), 0);
    EXPECT_EQ(ptrGlobalTest(bds, "nosuch"), 0);
    EXPECT_EQ(bds->err.code, 0);

    // PtrPersistent keeps its variable in the main script and sets it only once.
    Value five = integer(5), nine = integer(9);
    char q[kPointerSize];
    ASSERT_TRUE(ptrPersistent(bds, "?00__count", &five, q, sizeof q));
    // The second call finds the variable already made and keeps its first value, 5.
    ASSERT_TRUE(ptrPersistent(bds, "?00__count", &nine, q, sizeof q));
    EXPECT_EQ(bds->activeFrame, frame);
    EXPECT_EQ(varLookup(bds, "?00__count"), kNoSlot); // not in the function's table
    uint16_t at = 0, slot = 0;
    ASSERT_TRUE(followPointer(bds, q, &at, &slot));
    EXPECT_EQ(at, 0);
    EXPECT_EQ(bds->vars[slot].ival, 5);
    // followPointer left frame 0 active, so the function frame is entered again before the running
    // function is cleared and the main script restored.
    ASSERT_TRUE(switchFrameBack(bds, frame));
    bds->runningFunction = kNoFunction;
    ASSERT_TRUE(switchFrameBack(bds, 0));
}

TEST_F(Variables, SettersStatisticsAndReleasingTheTable) {
    ASSERT_TRUE(varSetText(bds, "Param1", "abc"));
    ASSERT_TRUE(varSetInt(bds, "param0", 1));
    EXPECT_EQ(valueText("PARAM1"), "abc");
    EXPECT_EQ(valueText("param0"), "1");
    varCreate(bds, "named");
    // The four are slot 0, param1, param0 and the name-only variable.
    EXPECT_EQ(varsAssignedCount(bds), 4u); // slot 0 counts too
    EXPECT_EQ(varsFreeCount(bds), kTableRecords - 4u);

    // Releasing the table keeps only slot 0 and gives every string back to the heap.
    varsReleaseAll(bds);
    EXPECT_EQ(bds->varCount, 1);
    EXPECT_EQ(varsAssignedCount(bds), 1u);
    EXPECT_TRUE(heapEmpty());
}

} // namespace

namespace kex::test {
namespace {

// The name-to-slot hints are only guesses: after any mix of creations, drops and slot reuse
// a lookup must give exactly what a walk over the table gives.
TEST_F(CoreInstance, LookupsAgreeWithAWalkOverTheTableAfterDropsAndReuse) {
    // Reference lookup: a linear scan over slots 1 to varCount - 1 that skips freed records, whose
    // flags are 0.
    auto walk = [&](const std::string& name) -> uint16_t {
        for (uint16_t i = 1; i < bds->varCount; ++i)
            if (bds->vars[i].flags != 0 && name == bds->vars[i].name) return i;
        return core::kNoSlot;
    };
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator, so every run replays the same 3000 steps.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int step = 0; step < 3000; ++step) {
        // Only 150 names, so creations, drops and reuse of the same names happen often.
        const std::string name = "v" + std::to_string(next() % 150);
        SCOPED_TRACE(name);
        switch (next() % 3) {
        case 0:
            // Creation is attempted only while a slot remains, or when the name already exists and
            // creation just returns its slot.
            if (bds->varCount + 1 < kTableRecords || walk(name) != core::kNoSlot) {
                ASSERT_NE(core::varCreate(bds, name.c_str()), core::kNoSlot);
            }
            break;
        case 1:
            core::varDrop(bds, name.c_str());
            break;
        default:
            ASSERT_EQ(core::varLookup(bds, name.c_str()), walk(name));
        }
        // Cleared on every step because drops of missing names or failed lookups may leave a code
        // set.
        bds->err.code = 0;
    }
}

} // namespace
} // namespace kex::test
