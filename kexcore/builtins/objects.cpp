// kexcore/builtins/objects.cpp - the object functions: obtaining automation objects by name,
// closing them, typed automation values, and walking collections. The work is the automation
// bridge's (kexcore/automation); this family reads the arguments and writes the results.
#include "automation/automation.h"
#include "builtin.h"
#include "core/keyword_ids.h"
#include "core/string_heap.h"
#include "families.h"
#include "text_util.h"

namespace kex::builtins {

namespace {

constexpr uint16_t kErrObjectSyntax = 3135;    // OleExecute: Syntax Error - Needs more parameters
constexpr uint16_t kErrArgumentCount = 3066;   // Wrong Number of Arguments in Function
constexpr uint16_t kErrNotUnicode = 3820;

// The wide text of a value (converted in place); null with the error set.
const char16_t* wideOf(BDS* bds, core::Value* v) {
    if (!core::toWide(bds, v)) {
        if (!failed(bds)) setError(bds, kErrNotUnicode);
        return nullptr;
    }
    return v->wstr ? core::heapWide(bds, v->wstr) : u"";
}

bool objectCreate(Call& c) {
    const char16_t* server = c.given(2) ? c.wideText(2) : nullptr;
    return automation::createByName(c.bds, c.wideText(1), server, c.result);
}

bool objectOpen(Call& c) {
    const char16_t* name = wideOf(c.bds, &c.arg[1]);
    return name && automation::createByName(c.bds, name, nullptr, c.result);
}

// ObjectGet(name [, class]) and GetObject: a name alone is bound or looked up as a running
// class; with a class and an empty name, the running object of the class; with both, the
// named document.
bool objectGet(Call& c) {
    text::OwnArguments args(c.bds);
    if (!args.read(kErrObjectSyntax, 2)) return false;
    if (args.size() == 0) return c.fail(kErrArgumentCount);
    const char16_t* name = wideOf(c.bds, &args[0]);
    if (!name) return false;
    if (args.size() == 2 && !*name) {
        const char16_t* kind = wideOf(c.bds, &args[1]);
        return kind && automation::getByName(c.bds, kind, false, c.result);
    }
    return automation::getByName(c.bds, name, false, c.result);
}

bool objectAccess(Call& c) {
    const char16_t* name = wideOf(c.bds, &c.arg[1]);
    return name && automation::getByName(c.bds, name, c.integer(2) != 0, c.result);
}

bool objectClose(Call& c) {
    return automation::closeObject(c.bds, &c.arg[1]) && c.returnInt(1);
}

// ObjectType(type, value): the value as an automation value of the named type.
bool objectType(Call& c) {
    text::OwnArguments args(c.bds);
    if (!args.read(kErrObjectSyntax, 2)) return false;
    if (args.size() != 2) return c.fail(kErrArgumentCount);
    if (!core::toText(c.bds, &args[0])) return c.badArgument(3056, 1);
    return automation::typedValue(c.bds, core::heapText(c.bds, args[0].str), &args[1], c.result);
}

bool collectionOpen(Call& c) { return automation::collectionOpen(c.bds, &c.arg[1], c.result); }
bool collectionNext(Call& c) { return automation::collectionNext(c.bds, &c.arg[1], c.result); }

bool constantsGet(Call& c) { return automation::constantsObject(c.bds, &c.arg[1], c.result); }
bool constantsToArray(Call& c) { return automation::constantsArray(c.bds, &c.arg[1], c.result); }

// ObjectEventAdd(object, event, function) and ObjectEventRemove(object, event).
bool eventAdd(Call& c) {
    if (!core::toText(c.bds, &c.arg[3])) return c.badArgument(3056, 3);
    return automation::eventHandlerAdd(c.bds, &c.arg[1], c.text(2), c.text(3)) && c.returnInt(1);
}

bool eventRemove(Call& c) {
    if (!core::toText(c.bds, &c.arg[2])) return c.badArgument(3056, 2);
    return automation::eventHandlerRemove(c.bds, &c.arg[1], c.text(2)) && c.returnInt(1);
}

} // namespace

const Entry objectsBuiltins[] = {
    {core::kwCreateObject, objectCreate},
    {core::kwGetObject, objectGet},
    {core::kwObjectAccess, objectAccess},
    {core::kwObjectClose, objectClose},
    {core::kwObjectCollectionClose, objectClose},
    {core::kwObjectCollectionNext, collectionNext},
    {core::kwObjectCollectionOpen, collectionOpen},
    {core::kwObjectConstantsGet, constantsGet},
    {core::kwObjectConstToArray, constantsToArray},
    {core::kwObjectCreate, objectCreate},
    {core::kwObjectEventAdd, eventAdd},
    {core::kwObjectEventRemove, eventRemove},
    {core::kwObjectGet, objectGet},
    {core::kwObjectOpen, objectOpen},
    {core::kwObjectType, objectType},
};
const std::size_t objectsBuiltinCount = sizeof objectsBuiltins / sizeof objectsBuiltins[0];

} // namespace kex::builtins
