// kexcore/dialogs/dialog_text.h - text inside the dialog engine: descriptions, control texts
// and answers are held as UTF-8, so that one reader serves narrow and wide script variables
// alike and no character is lost between a wide variable and a window. Private to
// kexcore/dialogs.
#pragma once

#include <windows.h>

#include <string>

#include "core/instance.h"
#include "dialogs.h"

namespace kex::dialogs {

std::wstring wideText(const std::string& utf8);
std::string utf8(const wchar_t* text);

// The first `count` characters of a UTF-8 text (a character is never split).
std::string clipCharacters(const std::string& utf8, std::size_t count);

// Reads a script variable: false when it does not exist or holds no value. `wide` is set when
// the variable held wide text.
bool readVariable(BDS* bds, const std::string& name, std::string* out, bool* wide = nullptr);
// Stores text in a variable (created when absent): text in the run's code page, or a wide
// string when the code page cannot hold it. False with the error set.
bool storeText(BDS* bds, const std::string& name, const std::string& utf8);

// A window's text, and setting it.
std::string windowText(HWND window);
void setWindowText(HWND window, const std::string& utf8);

} // namespace kex::dialogs
