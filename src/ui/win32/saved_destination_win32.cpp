// The remembered destination under HKEY_CURRENT_USER. Failures leave the proposal as it is:
// a registry that cannot be read or written only costs the user the remembered folder.
#include "ui/win32/saved_destination_win32.h"

#include <windows.h>

#include <cstring>

#include "config/install_script.h"
#include "config/saved_destination.h"
#include "report/front_end.h"

namespace zem {

void StoreDestination(const char* destination) {
    const FrontEndState& state = GetFrontEndState();
    if (!state.savePath || state.scriptPath[0] == 0) return;
    char name[kScriptPathCapacity];
    DestinationValueName(state.scriptPath, name, sizeof name);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(destination),
                   static_cast<DWORD>(std::strlen(destination) + 1));
    RegCloseKey(key);
}

void LoadDestination(char* path, size_t capacity) {
    if (!GetFrontEndState().savePath || capacity == 0) return;
    char name[kScriptPathCapacity];
    DestinationValueName(path, name, sizeof name);
    HKEY key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kSavedDestinationKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return;
    char stored[kScriptPathCapacity];
    DWORD size = sizeof stored - 1;
    // Whatever type the value has, its bytes are taken as the text; a terminator is added
    // because a stored value need not carry one.
    if (RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(stored), &size) ==
        ERROR_SUCCESS) {
        stored[size < sizeof stored ? size : sizeof stored - 1] = 0;
        size_t length = std::strlen(stored);
        if (length >= capacity) length = capacity - 1;
        std::memcpy(path, stored, length);
        path[length] = 0;
    }
    RegCloseKey(key);
}

}  // namespace zem
