// kexcore/frame/error_box.h - the error boxes "ERRORMSG" and "ERRORMSGB" with their procedure
// ErrorMsgProc, the "More Error Info" box of the pending detail text, custom button names and
// the support page.
#pragma once

#include "os/win_types.h"

#include "core/instance.h"
#include "frame/errors.h"

namespace kex::frame {

// Commands that end an error box.
constexpr int kBoxContinue = IDOK;    // Continue (ERRORMSGB), the only button of ERRORMSG
constexpr int kBoxExit = IDCANCEL;    // Exit, also the close box and Escape
constexpr int kBoxSupport = 140;      // the support-page button

// Shows the error standing in bds->err (first line, second line, pending detail text) in
// "ERRORMSGB" (Continue and Exit) when `canContinue`, else in "ERRORMSG" (one button).
// `owner` null: the instance's owner window. `place` says where the error happened. Returns
// the command that ended the box, or 0 when the dialog could not be created. The custom
// button names are used up; when the support button ended the box, its address is opened.
int showErrorDialog(BDS* bds, Handle owner, bool canContinue, const ErrorPlace& place);

// The procedure of both boxes (exported as ErrorMsgProc). The WM_INITDIALOG parameter is the
// box's state, which only showErrorDialog builds; any other value leaves the box empty.
INT_PTR CALLBACK errorMsgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// "More Error Info": the pending detail text in a message box captioned "More Error
// Information". False (nothing shown) when there is no detail text.
bool showErrorDetail(BDS* bds, HWND owner);

// Names for the buttons of the next ERRORMSG box (null or empty: the standard label); they
// are used once. Names are cut to 63 characters.
void setErrorButtonNames(BDS* bds, const char* first, const char* second);

// The wide twin of the detail message: converts `text` with the run's code page and appends
// it to the pending detail text. False when there is nothing to append.
bool appendErrorDetailWide(BDS* bds, const char16_t* text);

} // namespace kex::frame
