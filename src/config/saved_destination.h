// The name under which an installer remembers its destination (SavePath): the folder the
// script proposed, made into one registry value name.
#pragma once

#include <cstddef>

namespace zem {

// The key under HKEY_CURRENT_USER that holds the remembered destinations.
constexpr char kSavedDestinationKey[] = "Software\\Tolvane SFX";

// name (capacity bytes, terminated) becomes scriptPath with every ':', '\' and '/' turned
// into '%'; the second byte of a double-byte character is never taken for one of them.
void DestinationValueName(const char* scriptPath, char* name, size_t capacity);

}  // namespace zem
