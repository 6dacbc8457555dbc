/* kexcore/resources/file_dialog_ids.h - control numbers of the replace confirmation dialog
   "FILEWARN" of the file copy functions; shared by file_dialogs.rc and the code. */
#ifndef KEX_FILE_DIALOG_IDS_H
#define KEX_FILE_DIALOG_IDS_H

#define IDC_WARN_TARGET        200 /* the existing file's path */
#define IDC_WARN_TARGET_INFO   201 /* its size and date */
#define IDC_WARN_SOURCE        202 /* the new file's path */
#define IDC_WARN_SOURCE_INFO   203 /* its size and date */

/* Buttons; Cancel is IDCANCEL. */
#define IDC_WARN_OVERWRITE     210
#define IDC_WARN_OVERWRITE_ALL 211
#define IDC_WARN_SKIP          212
#define IDC_WARN_NEWER         213
#define IDC_WARN_NEWER_ALL     214
#define IDC_WARN_OLDER         215
#define IDC_WARN_OLDER_ALL     216

#endif
