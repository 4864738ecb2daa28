// SavePath's memory in the registry: the destination of the last installation, under the
// value named after the folder the script proposed.
#pragma once

#include <cstddef>

namespace zem {

// Writes destination under the name made from the script's Path folder; only when the
// script has SavePath and a Path folder.
void StoreDestination(const char* destination);

// Replaces path (capacity bytes) by the destination remembered for it, when the script
// has SavePath and one was stored.
void LoadDestination(char* path, size_t capacity);

}  // namespace zem
