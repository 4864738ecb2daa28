// The installer script's effects on the module's dialogs: caption, destination box and
// licence caption. Post-extraction actions (Delete, Setup, Presetup, Shortcut, TempMode's
// folder, SavePath) are recognised by the interpreter but do nothing in this build.
#pragma once

#include <windows.h>

#include "config/install_script.h"

namespace zem {

class DialogScriptHost final : public ScriptHost {
public:
    // dialog: the window the pass acts on (null in PassSetup).
    explicit DialogScriptHost(HWND dialogIn) : dialog(dialogIn) {}

    void SetTitle(const char* title) override;
    void GetProgramFilesFolder(char* buffer, size_t capacity) override;
    void LoadDestination(char* path, size_t capacity) override;
    void ShowDestination(const char* path, const char* scriptPath, bool differs) override;
    void SetLicenseCaption(const char* caption) override;
    void DeleteFiles(const char* mask) override;
    void RunProgram(char* commandLine, bool isPresetup) override;
    void CreateShortcut(const char* const fields[kScriptFieldCount]) override;
    void ChooseTempFolder(const char* value, const char* const fields[kScriptFieldCount]) override;

private:
    HWND dialog;
};

// Runs the script of FrontEndState (when there is one) for pass over dialog.
void RunScriptPass(HWND dialog, ScriptPass pass);

}  // namespace zem
