// Entry and main routine of the installer module: prepares the process (safe DLL search,
// lead bytes, switches, "sfxcmd" and "sfxname", icon and picture, control modules, message
// overrides, text panels), runs the start dialog, in which everything else happens, then
// tears down and ends the process with the error handler's exit code.
#include <windows.h>

#include <cstdlib>

#include "config/overrides.h"
#include "config/switches.h"
#include "crypt/key_derivation.h"
#include "crypt/secure_wipe.h"
#include "platform/text.h"
#include "platform/win32/system_libraries.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "ui/win32/dialog_state.h"
#include "ui/win32/elevated_relaunch.h"
#include "ui/win32/install_log.h"
#include "ui/win32/layout_helpers.h"
#include "ui/win32/module_context.h"
#include "ui/win32/module_front_end.h"
#include "ui/win32/start_dialog.h"
#include "ui/win32/temp_folder.h"
#include "ui/win32/text_panel.h"

namespace zem {

namespace {

constexpr int kIconResource = 100;
constexpr int kBitmapResource = 101;

// Switches come from the narrow command line; "sfxcmd" gets the wide one, so that a
// program started later sees the line exactly as this process was given it.
void TakeCommandLine(RunOptions& options) {
    const char* commandLine = GetCommandLineA();
    if (commandLine == nullptr) return;
    ParseSwitches(commandLine, options);
    const wchar_t* wideLine = GetCommandLineW();
    if (wideLine != nullptr) SetEnvironmentVariableW(L"sfxcmd", wideLine);
}

// Both forms of the module's own path, each cut to 1023 characters and terminated (an
// older system leaves a cut path unterminated).
void TakeModulePath(ModuleContext& context) {
    wchar_t widePath[kNameCapacity];
    DWORD length = GetModuleFileNameW(nullptr, widePath, kNameCapacity);
    widePath[length < kNameCapacity ? length : kNameCapacity - 1] = 0;
    for (size_t i = 0; i < kNameCapacity; ++i) context.widePath[i] = widePath[i];
    length = GetModuleFileNameA(nullptr, context.path, kNameCapacity);
    context.path[length < kNameCapacity ? length : kNameCapacity - 1] = 0;
    SetEnvironmentVariableW(L"sfxname", widePath);
}

void LoadPictures(ModuleContext& context) {
    context.icon = LoadIconW(context.instance, MAKEINTRESOURCEW(kIconResource));
    context.bitmap = LoadBitmapW(context.instance, MAKEINTRESOURCEW(kBitmapResource));
}

// A dialog resource named "RTL" mirrors every dialog, whatever the overrides say.
bool HasRtlDialog(HINSTANCE instance) {
    return FindResourceW(instance, L"RTL", MAKEINTRESOURCEW(5)) != nullptr;  // RT_DIALOG
}

// Every password of the process (typed, given by switch) and the keys derived from them.
void WipePasswords() {
    SecureWipe(GetDialogState().typedPassword, kTypedPasswordCapacity);
    if (GetDialogState().context != nullptr)
        SecureWipe(Context().options.passwordSwitch, kPasswordSwitchCapacity);
    WipeKeyCache();
}

// Every way out of the process, a fatal error's included, wipes them first.
void WipePasswordsAndEnd(int code) {
    WipePasswords();
    std::_Exit(code);
}

void RunDialogs(ModuleContext& context) {
    ControlModules controls;
    LoadOverrides(context.path, context.widePath, HasRtlDialog(context.instance));
    TextPanel startPanel;
    TextPanel licensePanel;
    DialogState& dialogs = GetDialogState();
    dialogs.startPanel = &startPanel;
    dialogs.licensePanel = &licensePanel;

    RunStartDialog();

    dialogs.mainWindow = nullptr;
    dialogs.startPanel = nullptr;
    dialogs.licensePanel = nullptr;
    ReleaseOverrides();
}

[[noreturn]] void RunModule(HINSTANCE instance) {
    RestrictDllSearch();
    // Lives until the process ends; every dialog works with it.
    static ModuleContext context;
    BuildLeadBytes();
    TakeCommandLine(context.options);
    OpenInstallLog(context.options);
    ReceiveRelaunchPassword(context.options);
    TakeModulePath(context);
    context.instance = instance;
    LoadPictures(context);
    InstallModuleFrontEnd(context);
    SetProcessExit(WipePasswordsAndEnd);

    RunDialogs(context);

    FrontEndState& state = GetFrontEndState();
    if (state.tempMode) DeleteTempFolder();
    WipePasswords();
    if (state.scriptLength > 0) Release(state.scriptText);
    state.scriptText = nullptr;
    state.scriptLength = 0;
    // Icons from LoadIcon are shared and not destroyed; the bitmap is ours.
    if (context.bitmap != nullptr) DeleteObject(context.bitmap);
    context.bitmap = nullptr;
    context.icon = nullptr;
    if (Errors().GetExitCode() == kSuccess && state.abortState != 0)
        Errors().SetExitCode(kUserBreak);
    state.abortState = 2;
    // After a relaunch the elevated copy did the installation: its exit code tells how it went.
    HANDLE child = GetDialogState().elevatedChild;
    int32_t exitCode = Errors().GetExitCode();
    if (child != nullptr) exitCode = WaitForElevatedCopy(child, exitCode);
    CloseInstallLog();
    EndProcess(exitCode);
}

}  // namespace

}  // namespace zem

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    zem::RunModule(instance);
}
