// The check a stream name from an archive must pass before it is put behind an extracted
// file's name: it may only name an alternate stream of that very file.
#pragma once

#include <cstddef>

namespace zem {

// True for ":name" or ":name:$DATA" (the type in any case), where name is not empty, not
// only dots, not a device name, and holds no path separator, no further ':', no control
// character and none of ?*<>|". Anything else could reach another file, the file's own
// data, a device or a different folder, and is refused.
[[nodiscard]] bool IsPlainStreamName(const char16_t* units, size_t count);

}  // namespace zem
