// Reading the data of the archive's current service header (comment, security descriptor,
// stream) into memory or a file, through the archive's own data channel.
#pragma once

#include <cstdint>

#include "platform/text.h"

namespace zem {

class Archive;
class DiskFile;

// Unpacks the data of archive.serviceHeader, which ReadHeader has just read (the file is
// positioned at its data), into *outBytes (resized to the unpacked size) or, when outFile
// is given, into outFile. False when the header is damaged, the method or version is not
// supported, no password is known for encrypted data, or the CRC does not match; a
// mismatch empties *outBytes.
[[nodiscard]] bool ReadServiceData(Archive& archive, GrowArray<uint8_t>* outBytes,
                                   DiskFile* outFile);

}  // namespace zem
