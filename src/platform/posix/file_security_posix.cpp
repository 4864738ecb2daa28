// Host backend of security descriptors and streams: Linux files have neither, so nothing
// is set and the extraction passes the archive's descriptors and streams over.
#include "platform/file_security.h"

namespace zem {

bool OsHasSecurityAndStreams() {
    return false;
}

bool OsEnableSecurityPrivileges() {
    return false;
}

bool OsSetFileSecurity(const char* name, const char16_t* wideName, const uint8_t* descriptor,
                       size_t size, uint32_t parts) {
    (void)name;
    (void)wideName;
    (void)descriptor;
    (void)size;
    (void)parts;
    return false;
}

}  // namespace zem
