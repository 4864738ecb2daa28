// The Delete command: removes what matches a name or mask in the destination folder before
// the extraction; files that are in use are moved aside and removed at the next restart.
#pragma once

namespace zem {

// PassDelete, with the process's current folder as the destination. A value that would
// reach outside it deletes nothing and is logged.
void DeleteMatches(const char* value);

}  // namespace zem
