// Byte images of the archive's blocks: marker, main header, file and service headers (with
// 64-bit sizes and the extended time field) and the end-of-archive block, each with its
// header checksum. Pure functions: the archive writer decides what goes where.
#pragma once

#include <cstdint>
#include <vector>

#include "format/block_format.h"
#include "platform/time_stamp.h"

namespace zem::pack {

// Local times of an entry; a stamp whose year is 0 is absent. The modification time is
// always stored (as DosTime, refined by the extended time field when needed).
struct EntryTimes {
    TimeStamp modified;
    TimeStamp created;
    TimeStamp accessed;
};

// Everything a file header (0x74) or service header (0x7A) says.
struct HeaderFields {
    uint8_t blockType = 0;
    uint16_t flags = 0;  // kFileLarge, kFileUnicodeName and kFileExtTime are added as needed
    bool large = false;  // write PackedHigh and UnpackedHigh
    uint64_t packedSize = 0;
    uint64_t unpackedSize = 0;
    uint8_t hostSystem = 0;
    uint32_t dataCrc = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint32_t attributes = 0;
    std::vector<uint8_t> name;  // the name field as stored
    // Service headers only: bytes stored in the header after the name (a stream's name).
    std::vector<uint8_t> serviceData;
    bool unicodeName = false;
    bool hasSalt = false;  // the entry's data is encrypted under this salt
    uint8_t salt[format::kSaltSize] = {};
    EntryTimes times;
};

// The 7 marker bytes, written one by one from their separate constants.
void AppendMarker(std::vector<uint8_t>* out);

// cryptVersion 0: no encryption version byte.
[[nodiscard]] std::vector<uint8_t> BuildMainHeader(uint16_t flags, uint8_t cryptVersion = 0);
[[nodiscard]] std::vector<uint8_t> BuildEndOfArchive(uint16_t flags);

// Without the large form a size must fit its low field, and an unpacked size of all ones
// would read as "unknown": such sizes need large set. Empty on a header that cannot be
// written (sizes that do not fit, a block longer than 65535 bytes).
[[nodiscard]] std::vector<uint8_t> BuildFileHeader(const HeaderFields& fields);

// True when the sizes need the large form.
[[nodiscard]] bool NeedsLargeForm(uint64_t packedSize, uint64_t unpackedSize);

// MS-DOS date and time of a stamp, seconds rounded down to even; stamps outside 1980..2107
// are clamped to the nearest end of that range (*inRange false then).
[[nodiscard]] uint32_t DosTimeOf(const TimeStamp& stamp, bool* inRange = nullptr);

}  // namespace zem::pack
