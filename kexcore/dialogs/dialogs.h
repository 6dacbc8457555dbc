// kexcore/dialogs/dialogs.h - the dialog engine as the rest of the library sees it: dialogs
// described by script variables, requests to a running one, and the ready-made prompts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/instance.h"
#include "core/value.h"

namespace kex::dialogs {

// Texts of described dialogs (answers, request arguments) are UTF-8: conversions from and to
// the script's text.
std::string utf8FromScript(BDS* bds, const std::string& narrow);
std::string utf8(const std::u16string& text);
std::u16string utf16(const std::string& utf8);
// True when the UTF-8 text survives the run's code page unchanged.
bool fitsCodePage(BDS* bds, const std::string& utf8);
std::string scriptFromUtf8(BDS* bds, const std::string& utf8);

// What a request gives back: a number or a text.
struct Answer {
    bool isText = false;
    int32_t number = 0;
    std::string text;
};

// A request's argument as the script passed it: its text, and its number when it is one.
struct Argument {
    std::string text;
    bool isNumber = false;
    int32_t number = 0;
};

// Dialog(name): reads the description, runs the dialog and gives the closing number. False
// with the error set (9999 when it was cancelled).
bool runDialog(BDS* bds, const char* name, int32_t* result);
// DialogBox(name, file): sets the description variables of dialog `name` from the lines
// "suffix=value" of `file` (a value may keep the quotes a script would give it), then runs
// the dialog as runDialog does. 3090 when the file cannot be read, 3420 for a line that is no
// assignment (nothing is set then), 3421 for a name that is no variable name.
bool runDialogFile(BDS* bds, const char* name, const char* file, int32_t* result);

// DialogProcOptions, DialogControlState, DialogControlGet and DialogControlSet on the running
// dialog whose handle is `handle`. False with the error set.
bool procOptions(BDS* bds, int32_t handle, int32_t option, const Argument& value, Answer* out);
bool controlState(BDS* bds, int32_t handle, int32_t control, int32_t request, const Argument& value,
                  Answer* out);
bool controlGet(BDS* bds, int32_t handle, int32_t control, int32_t request, Answer* out);
bool controlSet(BDS* bds, int32_t handle, int32_t control, int32_t request, const Argument& value,
                Answer* out);

// DialogObject on COMCONTROL `control`: 1 its object, 2 subscribes the event named `text` (it
// reaches the callback as event 14), 3 ends that subscription (every one when `text` is
// empty), 4 argument `index` (from 1) of the event being delivered. Result in `out`; false
// with the error set.
bool dialogObject(BDS* bds, int32_t handle, int32_t control, int32_t request,
                  const std::string& text, int32_t index, core::Value* out);

// ---- Prompts. Texts are in the run's code page; Cancel fails with 9999. ----

// AskLine and AskPassword: the line entered.
bool askLine(BDS* bds, const std::string& title, const std::string& prompt,
             const std::string& initial, bool password, std::string* out);
// AskTextBox: `flags` bit 0 no word wrap, bit 1 caret to the end on the first focus.
bool askTextBox(BDS* bds, const std::string& title, const std::string& prompt,
                const std::string& initial, int32_t flags, std::string* out);
// A choice from a list: `mode` 2 one item, 3 several by click, 4 several with Shift and Ctrl.
// The answer joins the chosen items with `delimiter`.
bool askItems(BDS* bds, const std::string& title, const std::vector<std::string>& items,
              bool sorted, int32_t mode, char delimiter, std::string* out);
// AskYesNo: 1 Yes, 0 No.
bool askYesNo(BDS* bds, const std::string& title, const std::string& question, int32_t* out);
// Message (OK), Pause (OK and Cancel), Display (a box that closes itself after `seconds`).
bool showMessage(BDS* bds, const std::string& title, const std::string& text);
bool showPause(BDS* bds, const std::string& title, const std::string& text);
bool showDisplay(BDS* bds, int32_t seconds, const std::string& title, const std::string& text);
// MsgTextGet: the text of the message box titled `title`, "" when there is none.
std::string messageTextOf(BDS* bds, const std::string& title);
// ButtonNames: captions of the two buttons of the next prompt ("" keeps the standard one).
void setButtonNames(BDS* bds, const std::string& first, const std::string& second);
// AskFileName (`mode` 0..3).
bool askFileName(BDS* bds, const std::string& title, const std::string& folder,
                 const std::string& types, const std::string& name, int32_t mode, std::string* out);
// AskDirectory(prompt, root, start folder, confirmation text, flags).
bool askDirectory(BDS* bds, const std::string& prompt, const std::string& root,
                  const std::string& start, const std::string& confirm, int32_t flags,
                  std::string* out);
// AskColor(default "r|g|b", settings file of the custom colours, flags): "r|g|b".
bool askColor(BDS* bds, const std::string& initial, const std::string& store, int32_t flags,
              std::string* out);
// AskFont(type, flags, default description, ...): a font description "face|size|style|pitch".
bool askFont(BDS* bds, int32_t type, int32_t flags, const std::string& initial, std::string* out);

} // namespace kex::dialogs
