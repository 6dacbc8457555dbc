// kexcore/builtins/help_files.cpp - WinHelp: opens a help file at its contents, at a keyword
// or a context number, runs a help macro, or closes the help window.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "builtin.h"
#include "core/keyword_ids.h"
#include "families.h"
#include "window_calls.h"

namespace kex::builtins {

namespace {

using namespace windows;

constexpr uint16_t kErrHelpCommand = 1187;
constexpr uint16_t kErrHelpFailed = 1188;

struct HelpCommand {
    const char16_t* name;
    UINT command;
    enum { None, Text, Number } data;
};

constexpr HelpCommand kCommands[] = {
    {u"CONTENTS", HELP_CONTENTS, HelpCommand::None},
    {u"FINDER", HELP_FINDER, HelpCommand::None},
    {u"KEY", HELP_KEY, HelpCommand::Text},
    {u"PARTIALKEY", HELP_PARTIALKEY, HelpCommand::Text},
    {u"CONTEXT", HELP_CONTEXT, HelpCommand::Number},
    {u"COMMAND", HELP_COMMAND, HelpCommand::Text},
    {u"HELPONHELP", HELP_HELPONHELP, HelpCommand::None},
    {u"QUIT", HELP_QUIT, HelpCommand::None},
};

std::u16string upper(std::u16string s) {
    for (char16_t& ch : s)
        if (ch >= u'a' && ch <= u'z')
            ch = static_cast<char16_t>(ch - 32);
    return s;
}

// WinHelp(file, command, parameter): commands CONTENTS, FINDER, KEY (the parameter is a
// keyword), PARTIALKEY (a keyword or ""), CONTEXT (a context number), COMMAND (a help macro),
// HELPONHELP and QUIT (closes the help window). Returns 1.
bool winHelp(Call& c) {
    const std::u16string name = upper(nameArg(c, 2));
    const HelpCommand* command = nullptr;
    for (const HelpCommand& k : kCommands)
        if (name == k.name)
            command = &k;
    if (!command)
        return c.fail(kErrHelpCommand);
    const std::u16string file = nameArg(c, 1), parameter = nameArg(c, 3);
    ULONG_PTR data = 0;
    if (command->data == HelpCommand::Text)
        data = reinterpret_cast<ULONG_PTR>(parameter.c_str());
    if (command->data == HelpCommand::Number)
        data = std::wcstoul(reinterpret_cast<const wchar_t*>(parameter.c_str()), nullptr, 10);
    HWND owner = ownMainWindow(c.bds);
    if (!owner)
        owner = GetDesktopWindow();
    if (!WinHelpW(owner, reinterpret_cast<const wchar_t*>(file.c_str()), command->command, data))
        return c.fail(kErrHelpFailed);
    return c.returnInt(1);
}

} // namespace

const Entry helpFilesBuiltins[] = {
    {core::kwWinHelp, guarded<winHelp>},
};
const std::size_t helpFilesBuiltinCount = sizeof helpFilesBuiltins / sizeof helpFilesBuiltins[0];

} // namespace kex::builtins
