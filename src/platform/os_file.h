// The operating-system primitives under DiskFile, one implementation per backend
// (platform/win32, platform/posix). Nothing here reports errors: callers decide.
#pragma once

#include <cstdint>

#include "platform/time_stamp.h"

namespace zem {

using OsHandle = intptr_t;
constexpr OsHandle kInvalidOsHandle = -1;

// Name pairs follow one rule: the wide call is used when NtMajorVersion() is not zero and
// the wide name is present and not empty; otherwise the narrow call with the narrow name.
// The posix backend takes narrow names as UTF-8 and converts wide names to UTF-8.
OsHandle OsOpenExisting(const char* name, const char16_t* wideName, bool forUpdate, bool shared);
OsHandle OsCreateAlways(const char* name, const char16_t* wideName);
bool OsClose(OsHandle handle);
// Bytes read, or -1.
int64_t OsRead(OsHandle handle, void* buffer, uint32_t count);
// True when all count bytes were written; *written receives what was.
bool OsWrite(OsHandle handle, const void* data, uint32_t count, uint32_t* written);
// Moves the file pointer; false on failure. *newPosition may be null.
bool OsSeek(OsHandle handle, int64_t offset, int32_t origin, int64_t* newPosition);
bool OsTruncateHere(OsHandle handle);
bool OsIsCharOrPipe(OsHandle handle);
// Each stamp may be null or absent (year 0): that time is left alone.
bool OsSetFileTimes(OsHandle handle, const TimeStamp* modification, const TimeStamp* creation,
                    const TimeStamp* access);
bool OsDeleteFile(const char* name, const char16_t* wideName);
bool OsSetAttributes(const char* name, const char16_t* wideName, uint32_t attributes);

// The thread's last-error value (errno on the host), kept across message boxes and reports.
uint32_t OsGetLastError();
void OsSetLastError(uint32_t value);

// Major version of the NT family, 0 otherwise; computed once. The host backend answers as
// a member of the family, so wide names are preferred there too (converted to UTF-8).
uint32_t NtMajorVersion();

}  // namespace zem
