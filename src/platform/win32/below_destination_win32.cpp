// Windows backend of the operations below a destination: every component below the
// destination is checked for a reparse point, then the name is acted on. Unlike the host,
// this leaves a moment between the check and the call; the create itself opens with
// FILE_FLAG_OPEN_REPARSE_POINT, so that a link appearing under the last name is not followed.
#include <windows.h>

#include "platform/below_destination.h"

namespace zem {
namespace {

bool LinkBelow(const BelowName& target) {
    if (!LinkOnPath(target.name, target.wideName, target.skip, target.wideSkip)) return false;
    SetLastError(ERROR_CANT_RESOLVE_FILENAME);
    return true;
}

}  // namespace

OsHandle OsCreateBelow(const BelowName& target) {
    if (LinkBelow(target)) return kInvalidOsHandle;
    return OsCreateAlways(target.name, target.wideName);
}

MakeDirectoryResult MakeDirectoryBelow(const BelowName& target, uint32_t attributes) {
    if (LinkBelow(target)) return kDirectoryFailed;
    return MakeDirectory(target.name, target.wideName, attributes);
}

bool SetAttributesBelow(const BelowName& target, uint32_t attributes) {
    return !LinkBelow(target) && SetAttributesByName(target.name, target.wideName, attributes);
}

void SetTimesBelow(const BelowName& target, const TimeStamp* modified, const TimeStamp* created,
                   const TimeStamp* accessed) {
    if (!LinkBelow(target))
        SetTimesByName(target.name, target.wideName, modified, created, accessed);
}

bool DeleteBelow(const BelowName& target) {
    return !LinkBelow(target) && DeleteByName(target.name, target.wideName);
}

}  // namespace zem
