// Links are made through the shell link object of COM, with ole32.dll and shell32.dll
// loaded from the system folder; the module imports neither.
#include "ui/win32/shortcut.h"

#include <windows.h>
// after windows.h, which they need
#include <objidl.h>
#include <shlobj.h>

#include <cstring>

#include "config/shortcut_command.h"
#include "platform/file_system.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "ui/win32/shell_calls.h"

namespace zem {

namespace {

// Defined here rather than taken from the import library of GUIDs, which the module
// does not link.
constexpr GUID kShellLinkClass = {
    0x00021401, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kShellLinkInterface = {
    0x000214EE, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID kPersistFileInterface = {
    0x0000010B, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr size_t kLinkTextCapacity = 1024;

bool NameExists(const char* name) {
    return ExistsByName(name, nullptr);
}

// Each buffer holds kLinkTextCapacity bytes.
void MakeLink(const char* const fields[kScriptFieldCount], char* target, char* arguments,
              char* linkFolder, char* linkPath) {
    SplitShortcutTarget(fields[1], NameExists, target, arguments, kLinkTextCapacity);
    if (target[0] == 0) return;
    FullPathOf(target, target, kLinkTextCapacity);

    char special[MAX_PATH + 1];
    ShellSpecialFolder(ShortcutFolderOf(fields[0]), special);
    if (special[0] == 0) return;  // the shell has no such folder here
    if (!MakeLinkPath(special, fields[2], fields[4], fields[1], linkFolder, linkPath,
                      kLinkTextCapacity))
        return;
    CreateFolderChain(linkPath, nullptr, true);
    CreateShortcut(target, linkPath, fields[3][0] != 0 ? fields[3] : nullptr,
                   arguments[0] != 0 ? arguments : nullptr,
                   fields[5][0] != 0 ? fields[5] : nullptr);
    ShellFolderChanged(linkFolder);
}

bool SaveLink(IShellLinkA* link, const char* linkPath) {
    IPersistFile* file = nullptr;
    if (FAILED(link->QueryInterface(kPersistFileInterface, reinterpret_cast<void**>(&file))) ||
        file == nullptr)
        return false;
    wchar_t widePath[MAX_PATH];
    bool saved = MultiByteToWideChar(CP_ACP, 0, linkPath, -1, widePath, MAX_PATH) != 0 &&
                 SUCCEEDED(file->Save(widePath, TRUE));
    file->Release();
    return saved;
}

}  // namespace

bool CreateShortcut(const char* target, const char* linkPath, const char* description,
                    const char* arguments, const char* icon) {
    if (!ComStart()) return false;
    IShellLinkA* link = nullptr;
    bool saved = false;
    if (ComCreate(kShellLinkClass, kShellLinkInterface, reinterpret_cast<void**>(&link))) {
        link->SetPath(target);
        link->SetDescription(description);
        if (icon != nullptr) link->SetIconLocation(icon, 0);
        if (arguments != nullptr) link->SetArguments(arguments);
        char folder[kLinkTextCapacity];
        CopyBounded(folder, target, sizeof folder);
        *NameOf(folder) = 0;
        // The folder without its final separator, except a root's ("C:\").
        size_t length = std::strlen(folder);
        if (length > 1 && IsPathSeparator(folder[length - 1]) && folder[length - 2] != ':')
            folder[length - 1] = 0;
        if (folder[0] != 0) link->SetWorkingDirectory(folder);
        saved = SaveLink(link, linkPath);
        link->Release();
    }
    ComEnd();
    return saved;
}

void CreateShortcutFromFields(const char* const fields[kScriptFieldCount]) {
    // Four texts of 1 KiB: on the heap, neither on the stack nor as zeros in the file.
    struct LinkTexts {
        char target[kLinkTextCapacity];
        char arguments[kLinkTextCapacity];
        char linkFolder[kLinkTextCapacity];
        char linkPath[kLinkTextCapacity];
    };
    auto* texts = static_cast<LinkTexts*>(Allocate(sizeof(LinkTexts)));
    MakeLink(fields, texts->target, texts->arguments, texts->linkFolder, texts->linkPath);
    Release(texts);
}

}  // namespace zem
