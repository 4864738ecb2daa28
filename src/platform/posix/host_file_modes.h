// What the host backend's name operations share: the permissions that stand for the
// read-only attribute, and stamps turned into the times the system calls take.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <cstdint>

#include "platform/time_stamp.h"

namespace zem {

// The permissions a file of the given mode gets for the attributes: read-only removes every
// write permission; clear, it restores the owner's (and what the umask allows).
mode_t ModeForAttributes(mode_t mode, uint32_t attributes);
// UTIME_OMIT for an absent stamp (null or year 0).
timespec HostTimespecOf(const TimeStamp* stamp);

}  // namespace zem
