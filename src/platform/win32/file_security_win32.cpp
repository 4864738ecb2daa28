// Windows backend of security descriptors: the token privileges for restoring a full
// descriptor, and SetFileSecurity by the wide or the narrow name.
#include <windows.h>

#include "platform/file_security.h"
#include "platform/os_file.h"

namespace zem {
namespace {

// True only when the system granted the privilege (it reports success with
// ERROR_NOT_ALL_ASSIGNED when the token lacks it).
bool EnablePrivilege(HANDLE token, const wchar_t* privilegeName) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (!LookupPrivilegeValueW(nullptr, privilegeName, &privileges.Privileges[0].Luid))
        return false;
    SetLastError(ERROR_SUCCESS);
    if (!AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr)) return false;
    return GetLastError() == ERROR_SUCCESS;
}

}  // namespace

bool OsHasSecurityAndStreams() {
    return NtMajorVersion() != 0;
}

bool OsEnableSecurityPrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    bool saclAllowed = EnablePrivilege(token, L"SeSecurityPrivilege");
    (void)EnablePrivilege(token, L"SeRestorePrivilege");
    CloseHandle(token);
    return saclAllowed;
}

bool OsSetFileSecurity(const char* name, const char16_t* wideName, const uint8_t* descriptor,
                       size_t size, uint32_t parts) {
    if (descriptor == nullptr || size == 0 || parts == 0) return false;
    // The system takes the descriptor as non-const but does not change it.
    auto* sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(const_cast<uint8_t*>(descriptor));
    if (NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0)
        return SetFileSecurityW(reinterpret_cast<const wchar_t*>(wideName), parts, sd) != FALSE;
    if (name == nullptr) return false;
    return SetFileSecurityA(name, parts, sd) != FALSE;
}

}  // namespace zem
