// Acting on names below a destination folder without ever passing through a link there: the
// destination itself is the user's choice and taken as it is, but no component after it is
// followed, not even a folder that someone swaps for a link after the caller's own checks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/time_stamp.h"

namespace zem {

// A name pair and the length of its destination part: skip bytes of the narrow name and
// wideSkip units of the wide one (the form in use by the name-pair rule counts). A
// component that ends after that length is below the destination.
struct BelowName {
    const char* name;
    const char16_t* wideName;  // may be null or empty
    size_t skip;
    size_t wideSkip;
};

// Each of these fails and changes nothing when a component below the destination is a link
// (also one that appears while the call runs, on POSIX where the folders are held open on
// the way down), is "..", or the name does not fit; OsGetLastError() tells why.

// Creates or truncates the file like OsCreateAlways: a link under the name is refused, and
// a file with further hard links loses only this name instead of being written into.
OsHandle OsCreateBelow(const BelowName& target);
// One folder, as MakeDirectory.
MakeDirectoryResult MakeDirectoryBelow(const BelowName& target, uint32_t attributes);
// As SetAttributesByName, SetTimesByName and DeleteByName.
bool SetAttributesBelow(const BelowName& target, uint32_t attributes);
void SetTimesBelow(const BelowName& target, const TimeStamp* modified, const TimeStamp* created,
                   const TimeStamp* accessed);
bool DeleteBelow(const BelowName& target);

// Every folder named by the part before each separator, as CreateFolderChain with skipLast:
// the destination's own folders by name, the ones below it with MakeDirectoryBelow.
void CreateFolderChainBelow(const BelowName& target);

}  // namespace zem
