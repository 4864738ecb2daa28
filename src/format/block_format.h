// On-disk layout of Zem archives: marker, block types, flags and field offsets.
// The one header shared by the reader in the module and the writer in pack/; neither
// includes anything else of the other.
#pragma once

#include <cstdint>

namespace zem::format {

// The marker block is "Zem!" 0x1A 0x07 0x00. The module must never hold these seven bytes
// (nor their first six) in one piece, or the signature search would find its own code.
// So the marker is only ever compared or written byte by byte from these separate values.
constexpr uint8_t kMarkByte0 = 'Z';
constexpr uint8_t kMarkByte1 = 'e';
constexpr uint8_t kMarkByte2 = 'm';
constexpr uint8_t kMarkByte3 = '!';
constexpr uint8_t kMarkByte4 = 0x1A;
constexpr uint8_t kMarkByte5 = 0x07;
constexpr uint8_t kMarkByte6 = 0x00;
constexpr uint32_t kMarkSize = 7;
constexpr uint32_t kMarkHeadSize = 6;  // what a scan for the marker looks for

// The marker's first six bytes at p, compared one by one against the separate constants.
inline bool IsMarkerHead(const uint8_t* p) {
    return p[0] == kMarkByte0 && p[1] == kMarkByte1 && p[2] == kMarkByte2 && p[3] == kMarkByte3 &&
           p[4] == kMarkByte4 && p[5] == kMarkByte5;
}
// The whole marker at p.
inline bool IsMarker(const uint8_t* p) {
    return IsMarkerHead(p) && p[6] == kMarkByte6;
}

// Signature search in a file with a module in front of the archive.
constexpr uint32_t kSearchBufferSize = 0x80000;                 // 524288
constexpr uint32_t kSearchReadSize = kSearchBufferSize - 16;    // 524272
constexpr uint32_t kSearchLimit = kMarkSize + kSearchReadSize;  // marker must start below 524279

// Every block after the marker starts with the base block.
constexpr uint32_t kBaseBlockSize = 7;
constexpr uint32_t kOffBlockCheck = 0;
constexpr uint32_t kOffBlockType = 2;
constexpr uint32_t kOffBlockFlags = 3;
constexpr uint32_t kOffBlockSize = 5;

enum BlockType : uint8_t {
    kMainHeader = 0x73,
    kFileHeader = 0x74,
    kOldComment = 0x75,
    kAuthenticity1 = 0x76,
    kAuthenticity2 = 0x79,
    kServiceHeader = 0x7A,
    kEndOfArchive = 0x7B,
};

constexpr uint16_t kFlagDataFollows = 0x8000;  // on any block

// Main header (13 bytes, 14 with CryptVersion).
constexpr uint32_t kMainHeaderSize = 13;
constexpr uint32_t kMainHeaderSizeWithCrypt = 14;
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainOldComment = 0x0002;
constexpr uint16_t kMainSolid = 0x0008;
constexpr uint16_t kMainNewNumbering = 0x0010;
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainCryptVersion = 0x0200;
constexpr uint8_t kMaxCryptVersion = 36;
// Blocks encrypted with the headers start this far (or farther) behind the marker.
constexpr uint32_t kFirstEncryptedBlockOffset = 20;

// File and service header fields.
constexpr uint32_t kOffPackedLow = 7;
constexpr uint32_t kOffUnpackedLow = 11;
constexpr uint32_t kOffHostSystem = 15;
constexpr uint32_t kOffDataCrc = 16;
constexpr uint32_t kOffDosTime = 20;
constexpr uint32_t kOffUnpackVersion = 24;
constexpr uint32_t kOffMethod = 25;
constexpr uint32_t kOffNameLength = 26;
constexpr uint32_t kOffAttributes = 28;
constexpr uint32_t kOffPackedHigh = 32;
constexpr uint32_t kOffUnpackedHigh = 36;
constexpr uint32_t kFileHeaderFixedSize = 32;       // name follows here without kFileLarge
constexpr uint32_t kFileHeaderLargeFixedSize = 40;  // ... and here with it

constexpr uint16_t kFileSplitBefore = 0x0001;
constexpr uint16_t kFileSplitAfter = 0x0002;
constexpr uint16_t kFileEncrypted = 0x0004;
constexpr uint16_t kFilePartialChecksum = 0x0008;
constexpr uint16_t kFileSolid = 0x0010;
constexpr uint16_t kFileDirectoryMask = 0x00E0;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicodeName = 0x0200;
constexpr uint16_t kFileSalt = 0x0400;
constexpr uint16_t kFileOldVersion = 0x0800;
constexpr uint16_t kFileExtTime = 0x1000;

constexpr uint32_t kSaltSize = 8;
constexpr uint32_t kMaxNameFieldRead = 4095;  // bytes of a name field the reader keeps
constexpr uint32_t kMaxNameChars = 1023;      // narrow and wide names, without terminator

// An unknown unpacked size (no kFileLarge, UnpackedLow all ones) reads as this.
constexpr uint32_t kUnknownSizeLow = 0xFFFFFFFF;
constexpr int64_t kUnknownUnpackedSize = int64_t(0x7FFFFFFF) << 32;

// Host systems whose Attributes are Windows attributes.
constexpr uint8_t kHostMsDos = 0;
constexpr uint8_t kHostOs2 = 1;
constexpr uint8_t kHostWindows = 2;
constexpr uint8_t kHostUnix = 3;

constexpr uint32_t kAttrReadOnly = 0x01;
constexpr uint32_t kAttrHidden = 0x02;
constexpr uint32_t kAttrSystem = 0x04;
constexpr uint32_t kAttrVolumeLabel = 0x08;
constexpr uint32_t kAttrDirectory = 0x10;
constexpr uint32_t kAttrArchive = 0x20;

constexpr uint8_t kMethodStore = '0';
constexpr uint8_t kMethodFastest = '1';
constexpr uint8_t kMethodBest = '5';
constexpr uint8_t kVersionCurrent = 29;  // unpack version of the current method
constexpr uint8_t kVersionCurrentAlt = 36;

// Extended time: a 16-bit word of four 4-bit groups (modification, creation, access,
// archive from the most significant group down).
constexpr uint32_t kExtTimePresent = 0x8;
constexpr uint32_t kExtTimePlusSecond = 0x4;
constexpr uint32_t kExtTimeByteCountMask = 0x3;

// Service headers.
constexpr char kServiceComment[] = "CMT";
constexpr char kServiceAcl[] = "ACL";
constexpr char kServiceStream[] = "STM";
constexpr char kServiceAuthenticity[] = "AV";
constexpr uint32_t kCommentIsUtf16 = 0x00000001;

// End of archive.
constexpr uint16_t kEndNextVolume = 0x0001;
constexpr uint16_t kEndDataCrc = 0x0002;
constexpr uint16_t kEndEncryptedQuirk = 0x0004;
constexpr uint16_t kEndVolumeIndex = 0x0008;

// Old-style comment block and the one embedded in the main header.
constexpr uint32_t kOldCommentReadSize = 13;

}  // namespace zem::format
