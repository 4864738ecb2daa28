// The questions the extraction asks while it runs: replace an existing file (with the
// rename dialog behind it), the password for encrypted data and the next volume of a set. Each is a
// modal dialog owned by the start dialog, or answered without one when the switches, the script or
// an earlier answer settle it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "report/front_end.h"

namespace zem {

// nameBuffer (capacity bytes) holds the existing file's name and receives the new name for
// kReplaceRename. newDosTime: DOS date in the high 16 bits, time in the low 16.
ReplaceAnswer AskReplaceFile(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t newDosTime);

// password (capacity bytes) receives the password of the -P switch, one typed earlier in
// this run, or one typed now; true when it is not empty.
bool AskPasswordFor(PasswordKind kind, const char* name, char* password, size_t capacity);

// nameBuffer (capacity bytes) holds the expected volume name and receives the one the user
// typed or browsed to; true for OK (try again), false for Cancel (give up). Unattended it
// is Cancel without a dialog.
bool AskNextVolumeName(char* nameBuffer, size_t capacity);

}  // namespace zem
