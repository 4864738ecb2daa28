// Late-bound shell calls. The DLLs stay loaded once needed: they are system DLLs that the
// dialogs' own controls keep in memory anyway.
#include "ui/win32/shell_calls.h"

#include <shlobj.h>

#include "platform/win32/system_libraries.h"

namespace zem {

namespace {

// The tried flag makes the load happen at most once; a failed load is cached as null and not
// retried, so every later lookup fails quickly.
HMODULE Shell32() {
    static HMODULE shell = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        shell = LoadSystemLibrary(L"shell32.dll");
    }
    return shell;
}

// Loaded once on first use like Shell32; null when the load failed.
HMODULE Ole32() {
    static HMODULE ole = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        ole = LoadSystemLibrary(L"ole32.dll");
    }
    return ole;
}

// Loaded once on first use; null when the load failed, which makes NewBstr and FreeBstr fail.
HMODULE OleAut32() {
    static HMODULE automation = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        automation = LoadSystemLibrary(L"oleaut32.dll");
    }
    return automation;
}

// A null module yields a null function, so callers need only test the function pointer; the cast
// goes through void* to the function pointer type.
template <typename Fn>
Fn FunctionOf(HMODULE module, const char* name) {
    if (module == nullptr) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

template <typename Fn>
Fn ShellFunction(const char* name) {
    return FunctionOf<Fn>(Shell32(), name);
}

}  // namespace

bool ShellExecuteRequest(SHELLEXECUTEINFOA* request) {
    using Fn = BOOL(WINAPI*)(SHELLEXECUTEINFOA*);
    Fn execute = ShellFunction<Fn>("ShellExecuteExA");
    // False when shell32.dll or the function is missing, or when ShellExecuteExA fails.
    return execute != nullptr && execute(request) != FALSE;
}

bool ShellFileOperation(SHFILEOPSTRUCTA* operation) {
    using Fn = int(WINAPI*)(SHFILEOPSTRUCTA*);
    Fn operate = ShellFunction<Fn>("SHFileOperationA");
    // SHFileOperationA returns 0 for success; any other value counts as failure.
    return operate != nullptr && operate(operation) == 0;
}

// path must hold MAX_PATH bytes; it is emptied first and stays empty on any failure. The FALSE
// argument means a missing folder is not created.
void ShellSpecialFolder(int id, char* path) {
    path[0] = 0;
    using Fn = BOOL(WINAPI*)(HWND, char*, int, BOOL);
    Fn lookUp = ShellFunction<Fn>("SHGetSpecialFolderPathA");
    if (lookUp == nullptr || !lookUp(nullptr, path, id, FALSE)) path[0] = 0;
}

void ShellFolderChanged(const char* folder) {
    using Fn = void(WINAPI*)(LONG, UINT, const void*, const void*);
    Fn notify = ShellFunction<Fn>("SHChangeNotify");
    // SHCNF_PATHA says folder is an ANSI path string.
    if (notify != nullptr) notify(SHCNE_UPDATEDIR, SHCNF_PATHA, folder, nullptr);
}

bool ComStart() {
    using Fn = HRESULT(WINAPI*)(void*);
    Fn start = FunctionOf<Fn>(Ole32(), "CoInitialize");
    // SUCCEEDED also accepts the result for a thread already initialized, which still needs a
    // matching ComEnd.
    return start != nullptr && SUCCEEDED(start(nullptr));
}

bool ComCreate(const GUID& classId, const GUID& interfaceId, void** object) {
    *object = nullptr;
    using Fn = HRESULT(WINAPI*)(const GUID&, IUnknown*, DWORD, const GUID&, void**);
    Fn create = FunctionOf<Fn>(Ole32(), "CoCreateInstance");
    // Success also requires a non-null object, so callers can use it without a second check.
    return create != nullptr &&
           SUCCEEDED(create(classId, nullptr, CLSCTX_INPROC_SERVER, interfaceId, object)) &&
           *object != nullptr;
}

void ComEnd() {
    using Fn = void(WINAPI*)();
    Fn end = FunctionOf<Fn>(Ole32(), "CoUninitialize");
    if (end != nullptr) end();
}

bool OleStart() {
    using Fn = HRESULT(WINAPI*)(void*);
    Fn start = FunctionOf<Fn>(Ole32(), "OleInitialize");
    return start != nullptr && SUCCEEDED(start(nullptr));
}

void OleEnd() {
    using Fn = void(WINAPI*)();
    Fn end = FunctionOf<Fn>(Ole32(), "OleUninitialize");
    if (end != nullptr) end();
}

// Resolves progId to a class ID, then creates the object in process or in a local server; object
// is null on any failure.
bool ComCreateByProgId(const wchar_t* progId, const GUID& interfaceId, void** object) {
    *object = nullptr;
    using ClassFn = HRESULT(WINAPI*)(const wchar_t*, GUID*);
    using CreateFn = HRESULT(WINAPI*)(const GUID&, IUnknown*, DWORD, const GUID&, void**);
    ClassFn classOf = FunctionOf<ClassFn>(Ole32(), "CLSIDFromProgID");
    CreateFn create = FunctionOf<CreateFn>(Ole32(), "CoCreateInstance");
    GUID classId;
    return classOf != nullptr && create != nullptr && SUCCEEDED(classOf(progId, &classId)) &&
           SUCCEEDED(create(classId, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER,
                            interfaceId, object)) &&
           *object != nullptr;
}

bool StreamOnGlobal(HGLOBAL block, IStream** stream) {
    *stream = nullptr;
    using Fn = HRESULT(WINAPI*)(HGLOBAL, BOOL, IStream**);
    Fn make = FunctionOf<Fn>(Ole32(), "CreateStreamOnHGlobal");
    // TRUE hands the block to the stream, which frees it when released.
    return make != nullptr && SUCCEEDED(make(block, TRUE, stream)) && *stream != nullptr;
}

BSTR NewBstr(const wchar_t* text) {
    using Fn = BSTR(WINAPI*)(const wchar_t*);
    Fn make = FunctionOf<Fn>(OleAut32(), "SysAllocString");
    return make != nullptr ? make(text) : nullptr;
}

void FreeBstr(BSTR text) {
    using Fn = void(WINAPI*)(BSTR);
    Fn release = FunctionOf<Fn>(OleAut32(), "SysFreeString");
    // A null text is skipped, as is the call when oleaut32.dll or the function is missing.
    if (release != nullptr && text != nullptr) release(text);
}

}  // namespace zem
