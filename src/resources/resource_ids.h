// Resource and control identifiers of the installer module, shared by the resource scripts
// and the dialog procedures. The numbers are the ones the templates have always used.
#pragma once

#include <commctrl.h>
#include <windows.h>

#define IDI_MODULE 100
#define IDB_PICTURE 101

// STARTDLG
#define IDC_DESTINATION 101
#define IDC_BROWSE 102
#define IDC_TEXT_AREA 103
#define IDC_PROGRESS 104
#define IDC_START_PICTURE 105

// LICENSEDLG
#define IDC_LICENSE_TEXT 101
#define IDC_LICENSE_PICTURE 102

// GETPASSWORD1
#define IDC_PASSWORD_EDIT 101
#define IDC_PASSWORD_NAME 102

// REPLACEFILEDLG
#define IDC_REPLACE_NAME 101
#define IDC_REPLACE_OLD_ICON 102
#define IDC_REPLACE_NEW_ICON 103
#define IDC_REPLACE_OLD_SIZE 104
#define IDC_REPLACE_NEW_SIZE 105
#define IDC_REPLACE_OLD_TIME 106
#define IDC_REPLACE_NEW_TIME 107
#define IDC_REPLACE_YES 108
#define IDC_REPLACE_NO 109
#define IDC_REPLACE_RENAME 110
#define IDC_REPLACE_YES_ALL 111
#define IDC_REPLACE_NO_ALL 112
#define IDC_REPLACE_CANCEL 113

// ASKNEXTVOL
#define IDC_NEXT_VOLUME_NAME 101
#define IDC_NEXT_VOLUME_BROWSE 102

// RENAMEDLG
#define IDC_RENAME_OLD 101
#define IDC_RENAME_NEW 102
