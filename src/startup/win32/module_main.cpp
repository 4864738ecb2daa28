// Entry and main routine of the installer module: prepares the process (lead bytes,
// switches, "sfxcmd" and "sfxname", icon and picture), finds the archive appended to its
// own file and ends the process with the error handler's exit code.
#include <windows.h>

#include "archive/archive.h"
#include "platform/text.h"
#include "startup/error_handler.h"
#include "startup/switches.h"
#include "startup/win32/module_context.h"
#include "ui/front_end.h"
#include "ui/win32/module_front_end.h"

namespace zem {

namespace {

constexpr int kIconResource = 100;
constexpr int kBitmapResource = 101;

// Switches come from the narrow command line; "sfxcmd" gets the wide one, so that a
// program started later sees the line exactly as this process was given it.
void TakeCommandLine() {
    const char* commandLine = GetCommandLineA();
    if (commandLine == nullptr) return;
    ParseSwitches(commandLine, GetRunOptions());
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

// The module's reason to exist: an archive after its own bytes. OpenAndCheck reports a
// missing or unusable one (message 120); the run then ends as a fatal error.
void FindOwnArchive(const ModuleContext& context) {
    Archive archive;
    if (!archive.OpenAndCheck(context.path, context.widePath)) {
        Errors().SetExitCode(kFatalError);
    }
}

[[noreturn]] void RunModule(HINSTANCE instance) {
    ModuleContext& context = GetModuleContext();
    BuildLeadBytes();
    TakeCommandLine();
    TakeModulePath(context);
    context.instance = instance;
    LoadPictures(context);
    InstallModuleFrontEnd();

    FindOwnArchive(context);

    // Icons from LoadIcon are shared and not destroyed; the bitmap is ours.
    if (context.bitmap != nullptr) DeleteObject(context.bitmap);
    context.bitmap = nullptr;
    context.icon = nullptr;
    GetFrontEndState().abortState = 2;
    EndProcess(Errors().GetExitCode());
}

}  // namespace

ModuleContext& GetModuleContext() {
    static ModuleContext context;
    return context;
}

}  // namespace zem

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    zem::RunModule(instance);
}
