/* kexcore/resources/dialog_ids.h - control numbers of the error box dialogs "ERRORMSG" and
   "ERRORMSGB" and of the traceback dialog "STACKINFO"; shared by dialogs.rc and the code. */
#ifndef KEX_DIALOG_IDS_H
#define KEX_DIALOG_IDS_H

/* Error box: buttons 1 (Continue / OK) and 2 (Exit, ERRORMSGB only). */
#define IDC_ERR_TITLE     100 /* "Error:" */
#define IDC_ERR_SCRIPT    101 /* the script path */
#define IDC_ERR_MESSAGE   102 /* code, colon, two blanks, message text */
#define IDC_ERR_ICON      103 /* the stop icon */
#define IDC_ERR_WHERE     110 /* "Near line N of file" */
#define IDC_ERR_ROUTINE   111 /* "In Routine "name"" */
#define IDC_ERR_LINE      120 /* the failing line (read-only edit) */
#define IDC_ERR_PRODUCT   130 /* host product text and library version */
#define IDC_ERR_MOREINFO  131 /* "More Error Info": the detail text */
#define IDC_ERR_TRACEBACK 132 /* opens the traceback */
#define IDC_ERR_SUPPORT   140 /* "Tech Support Web Page" */

/* Traceback: the list of frames and its OK button (1). */
#define IDC_STACK_LIST    150

/* Stepping dialog "DEBUG": buttons 1 Next, 2 Cancel, 3 Run, 4 Show Var. */
#define IDC_DBG_RUN         3
#define IDC_DBG_SHOWVAR     4
#define IDC_DBG_NEXT_LABEL  160 /* "Next Statement..." */
#define IDC_DBG_STATEMENT   161 /* the statement that runs next */
#define IDC_DBG_OUTCOME     162 /* the outcome of the previous statement */
#define IDC_DBG_VARNAME     163 /* the variable to show */
#define IDC_DBG_VARVALUE    164 /* name = "value" */

#endif
