// The licence dialog (LICENSEDLG): shows the script's License text and asks for acceptance.
#pragma once

namespace zem {

// True when the licence was accepted, or when the script has no licence text (the dialog
// then ends by itself without being seen).
bool RunLicenseDialog();

}  // namespace zem
