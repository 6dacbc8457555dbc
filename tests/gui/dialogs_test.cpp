// tests/gui/dialogs_test.cpp - described dialogs and prompts run for real: a script of an
// interpreter hosted in this program opens them, a helper thread drives them through the window
// API (types, clicks, picks list items, presses buttons), and the test reads the variables the
// script wrote: the callback's events, the values stored on closing and the result.
#include <gtest/gtest.h>

#include <windows.h>

#include <commctrl.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../unit/script_host.h"
#include "dialog_driver.h"

using kex::test::DialogDriver;

namespace {

// Window class of described dialogs. The driver's waits default to the system dialog class, so
// every wait for a described dialog passes this name, and the FindWindowA checks use it to find
// any window left open.
constexpr const char kDialogClass[] = "kx0wcdl3";
constexpr int kFirstId = 100; // control n of a described dialog has the identifier 100 + n

// Maps a control's number in the description to its window through kFirstId; number 7 gives
// identifier 107. The result is nullptr when the dialog has no such control.
HWND control(HWND dialog, int number) {
    return GetDlgItem(dialog, kFirstId + number);
}

// Types into an edit field as the user would be seen by the dialog: new text, EN_CHANGE.
void typeInto(HWND edit, const char* text) {
    // The call waits at most 2 s for the dialog thread and its result is ignored, so a dialog that
    // stops answering leaves the text unchanged instead of holding the helper thread.
    SendMessageTimeoutA(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                        nullptr);
}

void click(HWND button) {
    // Posted rather than sent: a button that ends the dialog, or that leads to another Dialog
    // call, would otherwise keep the helper inside SendMessage until that finished.
    PostMessageA(button, BM_CLICK, 0, 0);
}

// Selects item `index` of a list box and tells its dialog, as a click does.
void pickItem(HWND dialog, HWND list, int index, bool multiple) {
    // A multiple-selection list takes LB_SETSEL with TRUE and the index, which adds the item to
    // the selection. A single-selection list takes LB_SETCURSEL with the index, which replaces the
    // selection. Neither message notifies the parent.
    SendMessageTimeoutA(list, multiple ? LB_SETSEL : LB_SETCURSEL, multiple ? TRUE : index,
                        multiple ? index : 0, SMTO_ABORTIFHUNG, 2000, nullptr);
    // So the LBN_SELCHANGE that a click would raise is posted to the dialog by hand, carrying the
    // list's own identifier and handle so the dialog knows which control changed.
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(list), LBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(list));
}

// A description of every kind of control the tests drive, with a callback that logs events.
// The callback is a subroutine so that it writes the script's own variables.
const char kForm[] = "#DefineSubroutine Events(handle, event, number, unused1, unused2)\n"
                     "   log = log : event : \"/\" : number : \" \"\n"
                     "   If event == 0\n"
                     "      For i = 2 To 10\n"
                     "         DialogProcOptions(handle, i, 1)\n"
                     "      Next\n"
                     "      DialogControlSet(handle, 1, 3, \"preset\")\n"
                     "      styleBefore = DialogControlState(handle, 9, 2, 0)\n"
                     "   EndIf\n"
                     "   If event == 2 && number == 8\n"
                     "      seen = DialogControlGet(handle, 1, 3) : \"|\" : "
                     "DialogControlGet(handle, 2, 1) : \"|\" : DialogControlGet(handle, 5, 16)\n"
                     "      If keepOpen Then Return -2\n"
                     "   EndIf\n"
                     "   Return -1\n"
                     "#EndSubroutine\n"
                     "FormFormat = \"PLWDLGED,6.1\"\n"
                     "FormCaption = \"Kex Form\"\n"
                     "FormX = -1\n"
                     "FormY = -1\n"
                     "FormWidth = 260\n"
                     "FormHeight = 170\n"
                     "FormNumControls = 11\n"
                     "FormProcedure = \"Events\"\n"
                     "Form001 = `8,8,100,12,EDITBOX,name,\"\",DEFAULT,1`\n"
                     "Form002 = `8,24,60,12,CHECKBOX,flags,\"One\",1,2`\n"
                     "Form003 = `70,24,60,12,CHECKBOX,flags,\"Four\",4,3`\n"
                     "Form004 = `8,40,60,12,RADIOBUTTON,choice,\"A\",1,4`\n"
                     "Form005 = `70,40,60,12,RADIOBUTTON,choice,\"B\",2,5`\n"
                     "Form006 = `132,40,60,12,RADIOBUTTON,choice,\"C\",3,6`\n"
                     "Form007 = `8,56,80,50,ITEMBOX,fruit,\"\",DEFAULT,7`\n"
                     "Form008 = `8,150,50,14,PUSHBUTTON,DEFAULT,\"OK\",1,8,32`\n"
                     "Form009 = `70,150,50,14,PUSHBUTTON,DEFAULT,\"Cancel\",0,9`\n"
                     "Form010 = `100,56,60,60,DROPLISTBOX,colour,\"green\",DEFAULT,10,4`\n"
                     "Form011 = `170,8,40,12,SPINNER,count,\"5\",DEFAULT,11`\n"
                     "name = \"\"\n"
                     "flags = 0\n"
                     "choice = 0\n"
                     "fruit = \"pear\" : @tab : \"apple\" : @tab : \"plum\"\n"
                     "colour = \"red\" : @tab : \"blue\"\n"
                     "count = \"0|10|1\"\n"
                     "log = \"\"\n"
                     "keepOpen = 0\n";

// The tail runs after kForm's own assignments, so a test can override a default such as keepOpen =
// 0 before it calls Dialog.
std::string script(const std::string& tail) {
    return std::string(kForm) + tail;
}

// The helper fills every kind of control once and presses OK. The expectations then check what the
// init event preset, what the callback logged and what each control stored on closing.
TEST(DescribedDialog, ControlsDrivenAndValuesStored) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    std::string initialEdit, initialRadioA;
    // The driver is built before host.run, so its owner is this thread, the one on which Dialog
    // creates its window. It is declared after host, so it is destroyed first, and its sweep stops
    // while the host still exists.
    DialogDriver driver([&](DialogDriver& d) {
        HWND dialog = d.waitFor("Kex Form", nullptr, 15000, kDialogClass);
        // After a timeout the script just ends and the sweep closes whatever opens later, so the
        // expectations fail instead of the test hanging.
        if (!dialog)
            return;
        // Read before typing, so it shows the text written by the init event's DialogControlSet
        // over control 1's empty starting text.
        initialEdit = kex::test::windowText(control(dialog, 1));
        // SendMessageA to the dialog's thread blocks until that thread answers. The first radio
        // button reports BST_CHECKED although choice starts at 0.
        initialRadioA =
            SendMessageA(control(dialog, 4), BM_GETCHECK, 0, 0) == BST_CHECKED ? "1" : "0";
        typeInto(control(dialog, 1), "Ada");
        click(control(dialog, 2));
        click(control(dialog, 3));
        click(control(dialog, 5));
        // The pauses give the dialog thread time to handle the posted clicks before the next
        // input, so the callback logs the events in the order the expected log lists them.
        Sleep(200);
        // With multiple set, LB_SETSEL selects index 2. The item box sorts its items, so index 2
        // is plum, which is what fruit holds afterwards.
        pickItem(dialog, control(dialog, 7), 2, true); // sorted: apple, pear, plum
        Sleep(200);
        // OK raises event 2 for control 8. There the callback records seen and, because keepOpen
        // is 0, returns -1, and the button's value 1 becomes the result.
        click(control(dialog, 8));
        // Waiting for the window to disappear keeps the helper from reaching the sweep while the
        // dialog is still handling OK.
        d.waitGone(dialog);
    });
    EXPECT_EQ(host.run(script("result = Dialog(\"Form\")\n")), 0);
    EXPECT_EQ(initialEdit, "preset");
    EXPECT_EQ(initialRadioA, "1") << "choice 0 selects the group's first button";
    EXPECT_EQ(host.variable("result"), "1");
    EXPECT_EQ(host.variable("name"), "Ada");
    // Both check boxes share flags, with values 1 and 4. Ticking both stores 1 OR 4 = 5.
    EXPECT_EQ(host.variable("flags"), "5");
    // The click on control 5 selected radio B, whose value in the description is 2.
    EXPECT_EQ(host.variable("choice"), "2");
    EXPECT_EQ(host.variable("fruit"), "plum");
    EXPECT_EQ(host.variable("colour"), "green") << "the starting text is added and selected";
    EXPECT_EQ(host.variable("count"), "5");
    // Read inside the OK event, before anything is stored. It joins the typed name with what the
    // next two requests return for controls 2 and 5.
    EXPECT_EQ(host.variable("seen"), "Ada|1|2");
    EXPECT_EQ(host.variable("styleBefore"), "0");
    // Init (the preset made inside it raises no event), the typed text, both checks, the
    // radio, the item box, OK.
    EXPECT_EQ(host.variable("log"), "0/0 5/1 4/2 4/3 3/5 7/7 2/8 ");
}

// The first Dialog call is kept open by OK and then closed with WM_CLOSE. The second call is
// cancelled, which ends the whole run.
TEST(DescribedDialog, StayOpenThenCloseBoxAndCancel) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    bool stillOpen = false;
    DialogDriver driver([&](DialogDriver& d) {
        HWND dialog = d.waitFor("Kex Form", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        typeInto(control(dialog, 1), "kept");
        click(control(dialog, 8)); // the callback answers -2
        // The half-second pause lets the OK event run, so the visibility check sees the dialog
        // after the callback has answered.
        Sleep(500);
        stillOpen = IsWindowVisible(dialog) != FALSE;
        PostMessageA(dialog, WM_CLOSE, 0, 0); // the close box: result 1 by default
        d.waitGone(dialog);
        // The second Dialog call creates a new window, so it is looked up again once the first one
        // is gone.
        dialog = d.waitFor("Kex Form", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        typeInto(control(dialog, 1), "dropped");
        // Cancel is control 9 with value 0. It drops the typed "dropped", so name keeps what the
        // first call stored.
        click(control(dialog, 9)); // Cancel
        d.waitGone(dialog);
    });
    // keepOpen = 1 makes the OK event return -2. The line setting never follows the cancelled
    // call, to show that the run stops there.
    const long error = host.run(script("keepOpen = 1\n"
                                       "first = Dialog(\"Form\")\n"
                                       "afterFirst = name\n"
                                       "second = Dialog(\"Form\")\n"
                                       "never = 1\n"));
    EXPECT_TRUE(stillOpen) << "a callback that returns -2 keeps the dialog open";
    EXPECT_EQ(host.variable("first"), "1");
    EXPECT_EQ(host.variable("afterFirst"), "kept");
    EXPECT_EQ(host.variable("name"), "kept") << "Cancel stores nothing";
    EXPECT_EQ(host.variable("never"), "") << "Cancel ends the call with 9999";
    EXPECT_EQ(error, 9999);
}

// IntControl 49 sets what the close box returns (0 cancels); 50 gives described dialogs the
// system menu with both boxes.
TEST(DescribedDialog, CloseBoxResultAndSystemMenuSettings) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    // One style per Dialog call, filled in order by the loop.
    LONG_PTR styles[2] = {0, 0};
    DialogDriver driver([&](DialogDriver& d) {
        HWND other = nullptr;
        // Each pass gives the previous handle as other, so the wait cannot match the earlier
        // window again. It then records the style, types text and closes with the close box.
        for (LONG_PTR& style : styles) {
            HWND dialog = d.waitFor("Kex Form", other, 15000, kDialogClass);
            if (!dialog)
                return;
            style = GetWindowLongPtrA(dialog, GWL_STYLE);
            typeInto(control(dialog, 1), "typed");
            PostMessageA(dialog, WM_CLOSE, 0, 0);
            d.waitGone(dialog);
            other = dialog;
        }
    });
    // The first call runs with a close-box result of 7 and the system menu on. Both settings are
    // reset to 0 before the second call, so the same close acts as a cancel.
    const long error = host.run(script("IntControl(49, 7, 0, 0, 0)\n"
                                       "IntControl(50, 1, 0, 0, 0)\n"
                                       "first = Dialog(\"Form\")\n"
                                       "afterFirst = name\n"
                                       "IntControl(49, 0, 0, 0, 0)\n"
                                       "IntControl(50, 0, 0, 0, 0)\n"
                                       "name = \"\"\n"
                                       "second = Dialog(\"Form\")\n"
                                       "never = 1\n"));
    EXPECT_EQ(host.variable("first"), "7");
    EXPECT_EQ(host.variable("afterFirst"), "typed") << "a close-box result other than 0 stores";
    // WS_MINIMIZEBOX is taken as the sign that the system menu has both boxes.
    EXPECT_NE(styles[0] & WS_MINIMIZEBOX, 0) << "IntControl 50 = 1: the minimise box";
    EXPECT_EQ(styles[1] & WS_MINIMIZEBOX, 0) << "IntControl 50 = 0: the close box only";
    EXPECT_EQ(host.variable("name"), "") << "a close-box result of 0 cancels";
    EXPECT_EQ(host.variable("never"), "");
    EXPECT_EQ(error, 9999);
}

// No input is given: the callback itself ends Dialog with 7 on its third event 1.
TEST(DescribedDialog, TimerEventsUntilTheCallbackCloses) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    DialogDriver driver([](DialogDriver& d) { // the callback closes it; the driver only watches
        // An empty caption matches any caption, because the driver compares only as many
        // characters as the wanted caption has. This form sets no caption.
        HWND dialog = d.waitFor("", nullptr, 15000, kDialogClass);
        // The 20 s wait covers the ticks. The script only watches; it presses nothing.
        if (dialog)
            d.waitGone(dialog, 20000);
    });
    // Option 1 set to 100 in the init event makes event 1 arrive repeatedly. ticks counts them,
    // and returning 7 on the third closes the dialog with that result.
    const long error = host.run("#DefineSubroutine Tick(handle, event, number, a, b)\n"
                                "   If event == 0 Then DialogProcOptions(handle, 1, 100)\n"
                                "   If event == 1\n"
                                "      ticks = ticks + 1\n"
                                "      If ticks == 3 Then Return 7\n"
                                "   EndIf\n"
                                "   Return -1\n"
                                "#EndSubroutine\n"
                                "ticks = 0\n"
                                "TFormat = \"PLWDLGED,6.1\"\n"
                                "TWidth = 100\n"
                                "THeight = 40\n"
                                "TNumControls = 1\n"
                                "TProcedure = \"Tick\"\n"
                                "T001 = `8,8,40,14,PUSHBUTTON,DEFAULT,\"OK\",1,1`\n"
                                "result = Dialog(\"T\")\n");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(host.variable("ticks"), "3");
    EXPECT_EQ(host.variable("result"), "7");
}

// The callback fails in its first event. The run must end with that error, and no window may be
// left.
TEST(DescribedDialog, FailingCallbackEndsTheDialogWithItsError) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    // With an empty script the helper goes straight to the sweep, which closes a dialog left open,
    // so a wrong outcome ends instead of hanging.
    DialogDriver driver([](DialogDriver&) {});
    // Broken is a function rather than a subroutine and divides by zero on its first call, before
    // after can be set.
    const long error = host.run("#DefineFunction Broken(handle, event, number, a, b)\n"
                                "   x = 1 / 0\n"
                                "   Return -1\n"
                                "#EndFunction\n"
                                "BFormat = \"PLWDLGED,6.1\"\n"
                                "BWidth = 100\n"
                                "BHeight = 40\n"
                                "BNumControls = 1\n"
                                "BProcedure = \"Broken\"\n"
                                "B001 = `8,8,40,14,PUSHBUTTON,DEFAULT,\"OK\",1,1`\n"
                                "result = Dialog(\"B\")\n"
                                "after = 1\n");
    EXPECT_EQ(error, 3062) << "the callback's own error ends the run";
    EXPECT_EQ(host.variable("after"), "");
    // A leftover would still exist here. The sweep only posts WM_CLOSE, and this thread is pumping
    // no messages that would act on it.
    EXPECT_EQ(FindWindowA(kDialogClass, nullptr), nullptr) << "no dialog window is left behind";
}

// Checks an explicit position, DEFAULT control fields converted to pixels, and -1 coordinates
// reopening where the previous dialog was.
TEST(DescribedDialog, PlaceSizeAndRememberedPosition) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    // first and second are the screen rectangles of the two dialogs. button is the Go button's
    // rectangle in the dialog's client coordinates.
    RECT first{}, second{}, button{};
    DialogDriver driver([&](DialogDriver& d) {
        HWND dialog = d.waitFor("Placed", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        GetWindowRect(dialog, &first);
        HWND go = control(dialog, 1);
        GetWindowRect(go, &button);
        // MapWindowPoints with a null source converts from screen coordinates. A RECT is two
        // POINTs, hence the count of 2.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&button), 2);
        click(go);
        d.waitGone(dialog);
        dialog = d.waitFor("Placed", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        GetWindowRect(dialog, &second);
        click(control(dialog, 1));
        d.waitGone(dialog);
    });
    // The first call opens at 30,20 units. Before the second call, with PX and PY at -1, the
    // cursor is moved to 0,0, so a placement at the cursor could not land near the first position.
    const long error =
        host.run("PFormat = \"PLWDLGED,6.1\"\n"
                 "PCaption = \"Placed\"\n"
                 "PX = 30\n"
                 "PY = 20\n"
                 "PWidth = 120\n"
                 "PHeight = 80\n"
                 "PNumControls = 3\n"
                 "P001 = `DEFAULT,DEFAULT,DEFAULT,DEFAULT,PUSHBUTTON,DEFAULT,\"Go\",1,1`\n"
                 "P002 = `60,8,40,12,CHECKBOX,bits,\"1\",1,2`\n"
                 "P003 = `60,24,40,12,CHECKBOX,bits,\"4\",4,3`\n"
                 "bits = 7\n"
                 "a = Dialog(\"P\")\n"
                 "PX = -1\n"
                 "PY = -1\n"
                 "DllCall(\"user32.dll\", long:\"SetCursorPos\", long:0, long:0)\n"
                 "b = Dialog(\"P\")\n");
    EXPECT_EQ(error, 0);
    // Dialog units convert to pixels as x * bx / 4 and y * by / 8. With base units of 8 and 16,
    // for example, the button's origin 8,16 becomes 16,32 pixels.
    const LONG units = GetDialogBaseUnits();
    const int bx = LOWORD(units), by = HIWORD(units);
    // A button of DEFAULT fields: 44 by 32 units at 8, 16.
    EXPECT_EQ(button.left, MulDiv(8, bx, 4));
    EXPECT_EQ(button.top, MulDiv(16, by, 8));
    EXPECT_EQ(button.right - button.left, MulDiv(44, bx, 4));
    EXPECT_EQ(button.bottom - button.top, MulDiv(32, by, 8));
    EXPECT_EQ(first.left, MulDiv(30, bx, 4));
    EXPECT_EQ(first.top, MulDiv(20, by, 8));
    // The tolerance is one dialog unit plus a pixel in each direction, to allow for rounding
    // between pixels and units.
    EXPECT_NEAR(second.left, first.left, bx / 4 + 1) << "-1 opens where the last one closed";
    EXPECT_NEAR(second.top, first.top, by / 8 + 1);
    EXPECT_EQ(host.variable("bits"), "5") << "both boxes ticked by the starting 7; 1 OR 4";
}

// The description claims 250 controls; only 200 are expected to be built.
TEST(DescribedDialog, ControlCountIsCappedAt200) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    DialogDriver driver([](DialogDriver&) {});
    // StrSub(1000 + i, 2, 3) gives the three-digit suffix: i = 7 gives 1007, and from its second
    // character, 007. The loop therefore defines C001 through C250.
    const std::string make = "#DefineSubroutine Count(handle, event, number, a, b)\n"
                             "   last = DialogControlGet(handle, 200, 4)\n"
                             "   If probe Then beyond = DialogControlGet(handle, 201, 4)\n"
                             "   Return 3\n"
                             "#EndSubroutine\n"
                             "CFormat = \"PLWDLGED,6.1\"\n"
                             "CWidth = 100\n"
                             "CHeight = 40\n"
                             "CNumControls = 250\n"
                             "CProcedure = \"Count\"\n"
                             "For i = 1 To 250\n"
                             "   n = StrSub(1000 + i, 2, 3)\n"
                             "   C%n% = `1,1,10,8,STATICTEXT,DEFAULT,\"` : i : `\"`\n"
                             "Next\n";
    // The callback returns 3 in its init event, so the dialog closes at once and the driver's
    // empty script is enough.
    EXPECT_EQ(host.run(make + "probe = 0\nresult = Dialog(\"C\")\n"), 0);
    EXPECT_EQ(host.variable("result"), "3") << "a callback that closes at the start";
    EXPECT_EQ(host.variable("last"), "200");
    // With probe set, asking for control 201 raises the same error that a missing control number
    // raises in the bad-request table below.
    EXPECT_EQ(host.run(make + "probe = 1\nresult = Dialog(\"C\")\n"), 3973)
        << "definition 201 is never read";
}

// The 4.0 descriptions use two-digit names and carry no control numbers. control() still finds
// each control at 100 + its position.
TEST(DescribedDialog, OlderFormatRunsWithButtons) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    DialogDriver driver([](DialogDriver& d) {
        HWND dialog = d.waitFor("Old style", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        typeInto(control(dialog, 2), "typed");
        // Ticking the check box stores its value 2 in oflag. The Done button's value 6 becomes the
        // result.
        click(control(dialog, 3));
        Sleep(200);
        click(control(dialog, 4));
        d.waitGone(dialog);
    });
    const long error = host.run("OFormat = \"PLWDLGED,4.0\"\n"
                                "OCaption = \"Old style\"\n"
                                "OX = 10\n"
                                "OY = 10\n"
                                "OWidth = 150\n"
                                "OHeight = 80\n"
                                "ONumControls = 4\n"
                                "O01 = `4, 4, 60, 10, STATICTEXT, DEFAULT, \"Name:\"`\n"
                                "O02 = `4, 16, 80, 12, EDITBOX, oname, \"start\"`\n"
                                "O03 = `4, 32, 80, 12, CHECKBOX, oflag, \"Flag\", 2`\n"
                                "O04 = `4, 50, 40, 14, PUSHBUTTON, DEFAULT, \"Done\", 6`\n"
                                "r = Dialog(\"O\")\n");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(host.variable("r"), "6");
    EXPECT_EQ(host.variable("oname"), "typed");
    EXPECT_EQ(host.variable("oflag"), "2");
}

TEST(DescribedDialog, FileListCalendarAndSpinner) {
    REQUIRE_DISPLAY();
    // Creates a temp folder holding two .txt files and one .log file. A failure because the folder
    // already exists is ignored, and CREATE_ALWAYS empties files left by earlier runs.
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string folder = std::string(temp) + "kex-dialog-files";
    CreateDirectoryA(folder.c_str(), nullptr);
    for (const char* name : {"\\alpha.txt", "\\beta.txt", "\\skip.log"}) {
        HANDLE f = CreateFileA((folder + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(f);
    }
    char previous[MAX_PATH];
    GetCurrentDirectoryA(MAX_PATH, previous);
    // The file list box is expected to list the current directory, so the folder becomes current
    // for the run, and the old directory is restored afterwards.
    SetCurrentDirectoryA(folder.c_str());
    kex::test::ScriptHost host;
    std::vector<std::string> shown;
    std::string nameField;
    DialogDriver driver([&](DialogDriver& d) {
        HWND dialog = d.waitFor("Files", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        HWND list = control(dialog, 1);
        shown = kex::test::listLines(list);
        // LB_FINDSTRINGEXACT with -1 searches from the first item and ignores case. It returns
        // LB_ERR if the file is not listed.
        const LRESULT at = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                        reinterpret_cast<LPARAM>("beta.txt"));
        // This list has a single selection, so LB_SETCURSEL is used. The pause lets the dialog
        // copy the name into the edit box that shares pick.
        pickItem(dialog, list, static_cast<int>(at), false);
        Sleep(300);
        nameField = kex::test::windowText(control(dialog, 2));
        // A number typed into the spinner's field is its new position.
        SendMessageA(control(dialog, 5), EM_SETSEL, 0, -1);
        typeInto(control(dialog, 5), "9");
        click(control(dialog, 6));
        d.waitGone(dialog);
    });
    // The init event reads the calendar's starting date, then sets a new one. On OK, pick holds
    // the full path of the chosen file and count holds the typed 9.
    const long error =
        host.run("#DefineSubroutine Files(handle, event, number, a, b)\n"
                 "   If event == 0 Then startDate = DialogControlGet(handle, 4, 7)\n"
                 "   If event == 0 Then DialogControlSet(handle, 4, 7, \"2023:12:24:00:00:00\")\n"
                 "   Return -1\n"
                 "#EndSubroutine\n"
                 "FFormat = \"PLWDLGED,6.1\"\n"
                 "FCaption = \"Files\"\n"
                 "FWidth = 200\n"
                 "FHeight = 180\n"
                 "FNumControls = 6\n"
                 "FProcedure = \"Files\"\n"
                 "F001 = `8,8,80,80,FILELISTBOX,pick,\"\",DEFAULT,1`\n"
                 "F002 = `8,92,80,12,EDITBOX,pick,\"\",DEFAULT,2`\n"
                 "F003 = `8,106,180,10,VARYTEXT,pick,\"\",DEFAULT,3`\n"
                 "F004 = `96,8,100,90,CALENDAR,day,\"\",DEFAULT,4`\n"
                 "F005 = `96,100,40,12,SPINNER,count,\"3\",DEFAULT,5`\n"
                 "F006 = `8,150,50,14,PUSHBUTTON,DEFAULT,\"OK\",1,6`\n"
                 "pick = \"*.txt\"\n"
                 "day = \"2024:03:15:00:00:00\"\n"
                 "count = \"1|20|2\"\n"
                 "r = Dialog(\"F\")\n");
    // Restored before the expectations, so later tests start in the directory they had, whatever
    // happened here.
    SetCurrentDirectoryA(previous);
    EXPECT_EQ(error, 0);
    EXPECT_NE(std::find(shown.begin(), shown.end(), "alpha.txt"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "skip.log"), shown.end()) << "the mask";
    EXPECT_EQ(nameField, "beta.txt") << "the edit box of the same variable names the file";
    char full[MAX_PATH];
    // The expected full path is built with GetFullPathNameA, and lstrcmpiA compares it without
    // regard to case.
    GetFullPathNameA((folder + "\\beta.txt").c_str(), MAX_PATH, full, nullptr);
    EXPECT_EQ(lstrcmpiA(host.variable("pick").c_str(), full), 0) << host.variable("pick");
    EXPECT_EQ(host.variable("startDate"), "2024:03:15:00:00:00");
    EXPECT_EQ(host.variable("day"), "2023:12:24:00:00:00");
    EXPECT_EQ(host.variable("count"), "9");
}

// Wide text in the format, caption and variable must reach the window as UTF-16 and come back
// wide.
TEST(DescribedDialog, WideVariablesKeepEveryCharacter) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    std::wstring caption, edit;
    DialogDriver driver([&](DialogDriver& d) {
        // The caption is wide text, so the empty prefix is used to match any window of the class.
        HWND dialog = d.waitFor("", nullptr, 15000, kDialogClass);
        if (!dialog)
            return;
        wchar_t text[64] = {};
        // The W calls are used because the ANSI form of these characters would depend on the code
        // page.
        GetWindowTextW(dialog, text, 64);
        caption = text;
        GetWindowTextW(control(dialog, 1), text, 64);
        edit = text;
        // The W message carries characters into the edit box that an ANSI message could not.
        SendMessageTimeoutW(control(dialog, 1), WM_SETTEXT, 0,
                            reinterpret_cast<LPARAM>(L"\u0416\u044f"), SMTO_ABORTIFHUNG, 2000,
                            nullptr);
        click(control(dialog, 2));
        d.waitGone(dialog);
    });
    // Only the format's first four characters are wide; the format check is expected to accept the
    // mixed text.
    const long error = host.run(
        "WFormat = ChrHexToUnicode(\"0050004C00570044\") : \"LGED,6.1\"\n" // "PLWD" as wide text
        "WCaption = ChrHexToUnicode(\"041F0438\")\n"
        "WWidth = 120\n"
        "WHeight = 60\n"
        "WNumControls = 2\n"
        "W001 = `8,8,80,12,EDITBOX,wname,\"\",DEFAULT,1`\n"
        "W002 = `8,30,40,14,PUSHBUTTON,DEFAULT,\"OK\",1,2`\n"
        "wname = ChrHexToUnicode(\"03A9\")\n"
        "r = Dialog(\"W\")\n"
        "kind = VarType(wname)\n"
        "hex = ChrUnicodeToHex(wname)\n");
    EXPECT_EQ(error, 0);
    EXPECT_EQ(caption, L"\u041f\u0438");
    EXPECT_EQ(edit, L"\u03a9");
    EXPECT_EQ(host.variable("kind"), "128") << "text the code page cannot hold stays wide";
    // The two UTF-16 units set through the edit box come back as 0416 and 044F, high digits first,
    // unlike AskLine's low-byte-first hex below.
    EXPECT_EQ(host.variable("hex"), "0416044F");
}

// Each case runs one request in the init event of its own host. A failing request ends the run
// with its code, and the rest of the callback never runs.
TEST(DescribedDialog, BadRequestsRaiseTheirErrors) {
    REQUIRE_DISPLAY();
    DialogDriver driver([](DialogDriver&) {});
    struct Case {
        const char* request;
        long error;
    };
    // Only the last case is expected to succeed. It ticks the check box, so the callback goes on
    // to read the colour and return 4.
    const Case cases[] = {
        {"DialogProcOptions(handle, 77, 1)", 3974},         // no such option
        {"DialogProcOptions(handle, 2, \"on\")", 3978},     // a number expected
        {"DialogControlGet(handle, 9, 3)", 3973},           // no control 9
        {"DialogControlGet(handle, 1, 7)", 3975},           // a static text has no date
        {"DialogControlGet(handle, 1, 99)", 3974},          // no such request
        {"DialogControlSet(handle, 2, 1, \"x\")", 3978},    // a check box wants a number
        {"DialogControlSet(handle, 2, 16, 1)", 3974},       // outside 1..15
        {"DialogControlSet(handle, 1, 11, \"1|2\")", 3980}, // a bad colour
        {"DialogControlState(handle, 1, 9, 0)", 3974},      // no such state request
        {"DialogControlGet(12345, 1, 4)", 3973},            // no such dialog
        {"DialogControlSet(handle, 2, 1, 1)", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        kex::test::ScriptHost host;
        // The static text's description carries the colour 10|20|30 in its last field, and request
        // 11 reads it back.
        const long error = host.run(
            std::string("#DefineSubroutine Probe(handle, event, number, a, b)\n   ") + c.request +
            "\n"
            "   colour = DialogControlGet(handle, 1, 11)\n"
            "   Return 4\n"
            "#EndSubroutine\n"
            "RFormat = \"PLWDLGED,6.1\"\n"
            "RWidth = 100\n"
            "RHeight = 40\n"
            "RNumControls = 2\n"
            "RProcedure = \"Probe\"\n"
            "R001 = `8,8,40,12,STATICTEXT,DEFAULT,\"Hi\",DEFAULT,1,DEFAULT,DEFAULT,"
            "\"10|20|30\"`\n"
            "R002 = `8,24,40,12,CHECKBOX,ticked,\"Tick\",2,2`\n"
            "r = Dialog(\"R\")\n");
        EXPECT_EQ(error, c.error);
        if (c.error == 0) {
            // The colour comes back with each part padded to three digits.
            EXPECT_EQ(host.variable("colour"), "010|020|030");
            EXPECT_EQ(host.variable("r"), "4");
            EXPECT_EQ(host.variable("ticked"), "2") << "the box ticked by the callback is stored";
        }
    }
    // Checked once every case has run, each with its own host, while the driver is still sweeping.
    EXPECT_EQ(FindWindowA(kDialogClass, nullptr), nullptr) << "no dialog window is left behind";
}

// ---- Prompts ----

TEST(Prompts, AnsweredAndCancelled) {
    REQUIRE_DISPLAY();
    kex::test::ScriptHost host;
    std::string prompt, okCaption;
    DialogDriver driver([&](DialogDriver& d) {
        // Prompts use the system dialog class, which is waitFor's default. Captions match as
        // prefixes, so "Line?" does not match the later "Line again?".
        HWND box = d.waitFor("Line?");
        if (!box)
            return;
        // Item 11 holds the prompt text and item 12 the edit field in the line, password and text
        // prompts driven here.
        prompt = kex::test::itemText(box, 11);
        SetDlgItemTextA(box, 12, "AB");
        // press posts BM_CLICK to OK, so the helper moves on to waitGone while the prompt handles
        // the click.
        kex::test::press(box, IDOK);
        d.waitGone(box);
        box = d.waitFor("Secret?");
        if (!box)
            return;
        // ButtonNames ran before AskPassword, so that prompt's OK button shows &Go, ampersand
        // included.
        okCaption = kex::test::itemText(box, IDOK);
        SetDlgItemTextA(box, 12, "pw");
        kex::test::press(box, IDOK);
        d.waitGone(box);
        box = d.waitFor("Pick?");
        if (!box)
            return;
        // The items c,a,b are listed sorted, so indexes 0 and 2 select a and c, which AskItemList
        // joins with the separator.
        pickItem(box, GetDlgItem(box, 101), 0, true); // sorted: a, b, c
        pickItem(box, GetDlgItem(box, 101), 2, true);
        kex::test::press(box, IDOK);
        d.waitGone(box);
        box = d.waitFor("Text?");
        if (!box)
            return;
        // The text box keeps the typed line break, CR LF included.
        SetDlgItemTextA(box, 12, "one\r\ntwo");
        kex::test::press(box, IDOK);
        d.waitGone(box);
        box = d.waitFor("Sure?");
        if (!box)
            return;
        // command posts WM_COMMAND with IDNO straight to the box. Answering No makes AskYesNo
        // return 0.
        kex::test::command(box, IDNO);
        d.waitGone(box);
        box = d.waitFor("Line again?");
        if (!box)
            return;
        // Cancelling a prompt ends the run with 9999, so never stays unset.
        kex::test::press(box, IDCANCEL);
        d.waitGone(box);
    });
    // AskLine's fourth argument of 2 makes it return the typed text as hex, so AB gives 41 00 42
    // 00.
    const long error = host.run("hex = AskLine(\"Line?\", \"Your name\", \"x\", 2)\n"
                                "ButtonNames(\"&Go\", \"\")\n"
                                "password = AskPassword(\"Secret?\", \"Key\")\n"
                                "picked = AskItemList(\"Pick?\", \"c,a,b\", \",\", 1, 4)\n"
                                "text = AskTextBox(\"Text?\", \"Notes\", \"\", 0, 0)\n"
                                "sure = AskYesNo(\"Sure?\", \"Go on?\")\n"
                                "again = AskLine(\"Line again?\", \"Name\", \"\")\n"
                                "never = 1\n");
    EXPECT_EQ(prompt, "Your name");
    EXPECT_EQ(host.variable("hex"), "41004200") << "four digits per UTF-16 unit, low byte first";
    EXPECT_EQ(okCaption, "&Go");
    EXPECT_EQ(host.variable("password"), "pw");
    EXPECT_EQ(host.variable("picked"), "a,c");
    EXPECT_EQ(host.variable("text"), "one\r\ntwo");
    EXPECT_EQ(host.variable("sure"), "0");
    EXPECT_EQ(host.variable("never"), "");
    EXPECT_EQ(error, 9999);
}

} // namespace
