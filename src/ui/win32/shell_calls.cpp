// Late-bound shell calls. The DLLs stay loaded once needed: they are system DLLs that the
// dialogs' own controls keep in memory anyway.
#include "ui/win32/shell_calls.h"

#include "platform/win32/system_libraries.h"

namespace zem {

namespace {

HMODULE Shell32() {
    static HMODULE shell = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        shell = LoadSystemLibrary(L"shell32.dll");
    }
    return shell;
}

template <typename Fn>
Fn ShellFunction(const char* name) {
    HMODULE module = Shell32();
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool ShellExecuteRequest(SHELLEXECUTEINFOA* request) {
    using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    Fn execute = ShellFunction<Fn>("ShellExecuteExA");
    return execute != nullptr && execute(request) != FALSE;
}

bool ShellFileOperation(SHFILEOPSTRUCTA* operation) {
    using Fn = int(WINAPI*)(SHFILEOPSTRUCTA*);
    Fn operate = ShellFunction<Fn>("SHFileOperationA");
    return operate != nullptr && operate(operation) == 0;
}

}  // namespace zem
