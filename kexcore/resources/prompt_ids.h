/* kexcore/resources/prompt_ids.h - control numbers of the prompt dialogs (LINEASK, PSWDASK,
   ASKTEXTBOX_WRAP, ASKTEXTBOX_NOWRAP, BOXITEM, BOXITEMM, BOXITEMME); shared by
   prompt_dialogs.rc and kexcore/dialogs. OK is 1 and Cancel 2 in every one. */
#ifndef KEX_PROMPT_IDS_H
#define KEX_PROMPT_IDS_H

#define IDC_PROMPT_TEXT 11  /* the prompt */
#define IDC_PROMPT_EDIT 12  /* the answer's edit field */
#define IDC_PROMPT_LIST 101 /* the list of the item prompts */

#endif
