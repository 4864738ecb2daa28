// What the Delete command may touch: its value is a name or mask below the destination
// folder, never one that climbs out of it, and a drive root is never emptied of folders.
#pragma once

#include <cstddef>

namespace zem {

constexpr int kMovedAsideLimit = 100000;  // name.0.tmp .. name.99999.tmp

// True when value may be appended to the destination: no component of it is a parent
// reference (".." or a dots-and-spaces form of it), so the mask stays below the folder.
bool DeleteValueStaysInside(const char* value);

// folder, a backslash when it lacks one, and value into mask (capacity bytes). False when
// the result does not fit (then nothing may be deleted with it).
bool MakeDeleteMask(const char* folder, const char* value, char* mask, size_t capacity);

// True when a matching folder must end the command instead of being removed: the folder
// the command works in is a root (shorter than 4 characters, or no longer than its root,
// "C:\" or "\\server\share\") and the value has wildcards.
bool DeleteStopsAtFolder(const char* folder, const char* value);

// "name.k.tmp", the name a file that cannot be deleted is moved to. False when it does not
// fit capacity bytes.
bool MakeMovedAsideName(const char* name, int k, char* output, size_t capacity);

}  // namespace zem
