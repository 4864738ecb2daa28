// The start-up picture as the module carries it: the stub's parameter record, the compressed
// picture (code tree and bit stream) and the limits both sides keep. Shared by the stub's
// decoder (splash/) and the encoder of zem sfx (pack/splash_*); neither includes the other.
#pragma once

#include <cstdint>

namespace zem::splash {

// The stub's code and parameter record live in this section of the module; the compressed
// picture is appended by zem sfx as a section of its own behind every other one, because the
// linker places the stub's section among the others, where it cannot grow.
constexpr char kStubSectionName[8] = {'.', 'z', 's', 'p', 'l', 'a', 's', 'h'};
constexpr char kPictureSectionName[8] = {'.', 'z', 's', 'p', 'i', 'c', 0, 0};

// The record lies in the stub's section, 4-aligned, behind a tag that lets zem find it; then the
// fields, 32 bits each unless noted, little-endian.
constexpr char kRecordTag[8] = {'Z', 'e', 'm', 'S', 'p', 'l', 'a', 's'};
constexpr uint32_t kRecordEntryOffset = 8;     // the module's entry, relative to the image base
constexpr uint32_t kRecordPictureBuffer = 12;  // run time: the decoded picture
constexpr uint32_t kRecordSystemModule = 16;   // run time: the base of KERNEL32
constexpr uint32_t kRecordWindow = 20;         // run time: the splash window
constexpr uint32_t kRecordBitmap = 24;         // run time: the screen bitmap
constexpr uint32_t kRecordDisplayTime = 28;    // milliseconds on the screen
constexpr uint32_t kRecordImageBase = 32;      // run time: the module's own handle
constexpr uint32_t kRecordMode = 36;           // 8 bits: kModeShowAtStart or kModeSkip
constexpr uint32_t kRecordPictureRva = 40;     // the compressed picture, relative to the base
constexpr uint32_t kRecordPictureSize = 44;    // its size in bytes
constexpr uint32_t kRecordSize = 48;

constexpr uint8_t kModeSkip = 0;
constexpr uint8_t kModeShowAtStart = 1;
constexpr uint32_t kDefaultDisplayTime = 2500;
// Longer than any credit banner needs; a larger value is taken for a damaged record.
constexpr uint32_t kMaxDisplayTime = 60000;

// Compressed picture: decoded size, offset of the bit stream (both from its start), then the
// code tree from kTreeOffset. Nodes of the first kWordLevels levels are 16-bit words (bit 15
// marks a leaf with the symbol in the low byte), deeper ones bytes (0 marks a leaf followed by
// its symbol); an inner node holds one forward offset per bit value, each counted from itself.
constexpr uint32_t kPictureDecodedSize = 0;
constexpr uint32_t kPictureStreamOffset = 4;
constexpr uint32_t kTreeOffset = 8;
constexpr uint32_t kWordLevels = 3;
constexpr uint16_t kWordLeaf = 0x8000;
constexpr uint32_t kMaxWordOffset = 0x7FFF;
constexpr uint32_t kMaxByteOffset = 0xFF;
// A prefix code of 256 symbols is never deeper than 255 levels.
constexpr uint32_t kMaxCodeLength = 255;

// The decoded bytes are a bitmap file with a 40-byte information header and 24-bit pixels.
constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kPixelOffset = kFileHeaderSize + kInfoHeaderSize;
constexpr uint32_t kMaxSide = 16384;
constexpr uint32_t kMaxDecodedSize = 64u << 20;

}  // namespace zem::splash
