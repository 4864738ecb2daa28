// In-memory records of the archive's header blocks, as the header reader fills them: the
// base block every block starts with, the main header, file and service headers, and the
// end-of-archive block. Field meanings follow the on-disk layout of format/block_format.h.
#pragma once

#include <cstdint>

#include "format/block_format.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "platform/time_stamp.h"

namespace zem {

// The 7 bytes that start every block after the marker.
struct BaseBlock {
    uint16_t blockCheck = 0;  // stored 16-bit header checksum
    uint8_t blockType = 0;
    uint16_t blockFlags = 0;
    uint16_t blockSize = 0;  // whole header block, these 7 bytes included

    bool HasFlag(uint16_t flag) const { return (blockFlags & flag) != 0; }
};

struct MainHeader : BaseBlock {
    MainHeader() {
        blockType = format::kMainHeader;
        blockSize = format::kMainHeaderSize;
    }
    uint16_t reserved1 = 0;
    uint32_t reserved2 = 0;
    uint8_t cryptVersion = 0;  // 0 unless kMainCryptVersion is set
};

struct EndOfArchive : BaseBlock {
    uint32_t archiveDataCrc = 0;  // read only with kEndDataCrc; not used
    uint16_t volumeIndex = 0;     // read only with kEndVolumeIndex; not used
};

// One record for file headers (0x74) and service headers (0x7A). Not copyable: it owns
// the header's service data.
struct FileHeader : BaseBlock {
    uint32_t packedLow = 0;
    uint32_t unpackedLow = 0;  // 0 when the size is unknown (see unpackedHigh)
    uint8_t hostSystem = 0;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0;
    uint8_t unpackVersion = 0;
    uint8_t method = 0;
    uint16_t nameLength = 0;  // length of the name field as stored
    uint32_t attributes = 0;  // service flags in a service header
    uint32_t packedHigh = 0;
    uint32_t unpackedHigh = 0;  // 0x7FFFFFFF for an unknown size without kFileLarge

    int64_t packedSize = 0;    // (packedHigh << 32) + packedLow
    int64_t unpackedSize = 0;  // (unpackedHigh << 32) + unpackedLow

    // Narrow name as stored (OEM code page), at most 1023 bytes, terminated. For a service
    // header the service name ("CMT", ...), with "- ???" appended when its checksum failed.
    char name[kNameCapacity] = {};
    // Wide name (UTF-16), empty when the entry has none (kFileUnicodeName then clear).
    char16_t wideName[kNameCapacity] = {};

    // Service headers only: the bytes stored inside the header after the name (the stream
    // name of "STM", for example). Empty for file headers.
    GrowArray<uint8_t> serviceData;

    uint8_t salt[format::kSaltSize] = {};  // valid with kFileSalt

    // Modification time is always present (from dosTime); the others only when the
    // extended time field carries them (year 0 = absent).
    TimeStamp modificationTime;
    TimeStamp creationTime;
    TimeStamp accessTime;
    TimeStamp archiveTime;
};

// All three directory bits set; other combinations of them mean nothing.
[[nodiscard]] bool IsDirectory(const FileHeader& header);
// Windows-style attributes (hosts 0..2) with the volume-label bit.
[[nodiscard]] bool IsVolumeLabel(const FileHeader& header);
// Hosts 3 and above carry no Windows attributes: 0x10 for a directory, 0x20 otherwise.
void NormalizeAttributes(FileHeader& header);

}  // namespace zem
