// Serialises the archive's blocks. Integers are little-endian; every header's first two
// bytes are its checksum, filled in last over the bytes after them.

#include "pack/header_writer.h"

#include "crypt/crc32.h"
#include "format/block_format.h"

namespace zem::pack {
namespace {

namespace fmt = zem::format;

void Put16(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(static_cast<uint8_t>(value));
    out->push_back(static_cast<uint8_t>(value >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t value) {
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

void Patch16(std::vector<uint8_t>* out, size_t offset, uint32_t value) {
    (*out)[offset] = static_cast<uint8_t>(value);
    (*out)[offset + 1] = static_cast<uint8_t>(value >> 8);
}

// Base block with checksum and size left zero; SealBlock fills them.
std::vector<uint8_t> StartBlock(uint8_t type, uint16_t flags) {
    std::vector<uint8_t> out;
    Put16(&out, 0);
    out.push_back(type);
    Put16(&out, flags);
    Put16(&out, 0);
    return out;
}

// Writes BlockSize and the checksum over the whole block; false when it is too long.
bool SealBlock(std::vector<uint8_t>* block) {
    if (block->size() > 0xFFFF) return false;
    Patch16(block, fmt::kOffBlockSize, static_cast<uint32_t>(block->size()));
    Patch16(block, fmt::kOffBlockCheck, HeaderChecksum(block->data(), block->size()));
    return true;
}

// One group of the extended time field: 0x8 present, 0x4 one more second, then the count
// of sub-second bytes, which are the most significant ones of the 24-bit tick count.
uint32_t TimeGroup(const TimeStamp& stamp, std::vector<uint8_t>* tickBytes) {
    uint32_t ticks = stamp.ticks <= 9999999 ? stamp.ticks : 9999999;
    uint32_t count = ticks == 0 ? 0 : (ticks & 0xFFFF) == 0 ? 1 : (ticks & 0xFF) == 0 ? 2 : 3;
    for (uint32_t i = 3 - count; i < 3; ++i) {
        tickBytes->push_back(static_cast<uint8_t>(ticks >> (8 * i)));
    }
    return fmt::kExtTimePresent | (stamp.second % 2 != 0 ? fmt::kExtTimePlusSecond : 0) | count;
}

// The extended time field: nothing when DosTime says all there is to say.
std::vector<uint8_t> ExtendedTime(const EntryTimes& times) {
    const TimeStamp* stamps[3] = {&times.modified, &times.created, &times.accessed};
    uint32_t word = 0;
    std::vector<uint8_t> body;
    for (int i = 0; i < 3; ++i) {
        const TimeStamp& stamp = *stamps[i];
        bool inRange = false;
        uint32_t dos = DosTimeOf(stamp, &inRange);
        if (!stamp.IsPresent() || !inRange) continue;
        if (i != 0) Put32(&body, dos);
        word |= TimeGroup(stamp, &body) << (12 - 4 * i);
    }
    // A modification time on an even second with no fraction and no other time needs none.
    if (word == 0 || word == (fmt::kExtTimePresent << 12)) return {};
    std::vector<uint8_t> field;
    Put16(&field, word);
    field.insert(field.end(), body.begin(), body.end());
    return field;
}

}  // namespace

void AppendMarker(std::vector<uint8_t>* out) {
    const uint8_t bytes[fmt::kMarkSize] = {fmt::kMarkByte0, fmt::kMarkByte1, fmt::kMarkByte2,
                                           fmt::kMarkByte3, fmt::kMarkByte4, fmt::kMarkByte5,
                                           fmt::kMarkByte6};
    out->insert(out->end(), bytes, bytes + fmt::kMarkSize);
}

std::vector<uint8_t> BuildMainHeader(uint16_t flags, uint8_t cryptVersion) {
    if (cryptVersion != 0) flags |= fmt::kMainCryptVersion;
    std::vector<uint8_t> block = StartBlock(fmt::kMainHeader, flags);
    Put16(&block, 0);  // reserved
    Put32(&block, 0);  // reserved
    if (cryptVersion != 0) block.push_back(cryptVersion);
    (void)SealBlock(&block);
    return block;
}

std::vector<uint8_t> BuildEndOfArchive(uint16_t flags) {
    std::vector<uint8_t> block = StartBlock(fmt::kEndOfArchive, flags);
    (void)SealBlock(&block);
    return block;
}

bool NeedsLargeForm(uint64_t packedSize, uint64_t unpackedSize) {
    return packedSize > 0xFFFFFFFFu || unpackedSize >= fmt::kUnknownSizeLow;
}

std::vector<uint8_t> BuildFileHeader(const HeaderFields& f) {
    if (!f.large && NeedsLargeForm(f.packedSize, f.unpackedSize)) return {};
    if (f.name.empty() || f.name.size() > fmt::kMaxNameFieldRead) return {};
    std::vector<uint8_t> extTime = ExtendedTime(f.times);
    uint16_t flags = f.flags;
    if (f.large) flags |= fmt::kFileLarge;
    if (f.unicodeName) flags |= fmt::kFileUnicodeName;
    if (!extTime.empty()) flags |= fmt::kFileExtTime;
    if (f.hasSalt) flags |= fmt::kFileSalt;

    std::vector<uint8_t> block = StartBlock(f.blockType, flags);
    Put32(&block, static_cast<uint32_t>(f.packedSize));
    Put32(&block, static_cast<uint32_t>(f.unpackedSize));
    block.push_back(f.hostSystem);
    Put32(&block, f.dataCrc);
    Put32(&block, DosTimeOf(f.times.modified));
    block.push_back(f.unpackVersion);
    block.push_back(f.method);
    Put16(&block, static_cast<uint32_t>(f.name.size()));
    Put32(&block, f.attributes);
    if (f.large) {
        Put32(&block, static_cast<uint32_t>(f.packedSize >> 32));
        Put32(&block, static_cast<uint32_t>(f.unpackedSize >> 32));
    }
    block.insert(block.end(), f.name.begin(), f.name.end());
    block.insert(block.end(), f.serviceData.begin(), f.serviceData.end());
    if (f.hasSalt) block.insert(block.end(), f.salt, f.salt + fmt::kSaltSize);
    block.insert(block.end(), extTime.begin(), extTime.end());
    if (!SealBlock(&block)) return {};
    return block;
}

uint32_t DosTimeOf(const TimeStamp& stamp, bool* inRange) {
    bool valid = stamp.year >= 1980 && stamp.year <= 2107;
    if (inRange != nullptr) *inRange = valid;
    if (!valid) {
        // 1 January 1980 00:00:00, or 31 December 2107 23:59:58.
        if (stamp.year < 1980) return (1u << 21) | (1u << 16);
        return (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u;
    }
    return (stamp.second / 2) | (stamp.minute << 5) | (stamp.hour << 11) | (stamp.day << 16) |
           (stamp.month << 21) | ((stamp.year - 1980) << 25);
}

}  // namespace zem::pack
