// Test-only builder of archive blocks: the marker, main headers, file and service headers,
// end-of-archive and raw blocks, with correct checksums unless a test asks for a wrong one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "format/block_format.h"

namespace zem::test {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
}
inline void Put16(Bytes& b, uint32_t v) {
    Put8(b, v);
    Put8(b, v >> 8);
}
inline void Put32(Bytes& b, uint32_t v) {
    Put16(b, v);
    Put16(b, v >> 16);
}
inline void Append(Bytes& b, const Bytes& more) {
    b.insert(b.end(), more.begin(), more.end());
}
inline Bytes FromText(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

inline Bytes Marker() {
    using namespace format;
    return {kMarkByte0, kMarkByte1, kMarkByte2, kMarkByte3, kMarkByte4, kMarkByte5, kMarkByte6};
}

// Stores the checksum over bytes 2 .. covered-1 (all of the block when covered is 0).
inline void SealBlock(Bytes& block, size_t covered = 0, bool breakCheck = false) {
    uint16_t check = HeaderChecksum(block.data(), covered != 0 ? covered : block.size());
    if (breakCheck) check ^= 0x5A5A;
    block[0] = uint8_t(check);
    block[1] = uint8_t(check >> 8);
}

// A block of any type: base block, then body. blockSize 0 means the true size.
inline Bytes RawBlock(uint8_t type, uint16_t flags, const Bytes& body, uint16_t blockSize = 0,
                      bool breakCheck = false) {
    Bytes b;
    Put16(b, 0);
    Put8(b, type);
    Put16(b, flags);
    Put16(b, blockSize != 0 ? blockSize : uint32_t(7 + body.size()));
    Append(b, body);
    SealBlock(b, 0, breakCheck);
    return b;
}

inline Bytes MainHeaderBlock(uint16_t flags = 0, bool breakCheck = false, int cryptVersion = -1) {
    Bytes body;
    Put16(body, 0);
    Put32(body, 0);
    if (cryptVersion >= 0) Put8(body, uint32_t(cryptVersion));
    uint16_t allFlags = uint16_t(flags | (cryptVersion >= 0 ? format::kMainCryptVersion : 0));
    return RawBlock(format::kMainHeader, allFlags, body, 0, breakCheck);
}

inline Bytes EndBlock(uint16_t flags = 0) {
    return RawBlock(format::kEndOfArchive, flags, {});
}

// Fields of a file (0x74) or service (0x7A) header. The name field is stored as given.
struct EntrySpec {
    uint8_t type = format::kFileHeader;
    uint16_t flags = 0;
    uint32_t packedLow = 0;
    uint32_t unpackedLow = 0;
    uint8_t hostSystem = format::kHostWindows;
    uint32_t dataCrc = 0;
    uint32_t dosTime = 0x5A2E6C20;  // 2025-01-14 13:33:00
    uint8_t unpackVersion = 29;
    uint8_t method = format::kMethodStore;
    Bytes nameField;
    uint32_t attributes = format::kAttrArchive;
    uint32_t packedHigh = 0;  // written with kFileLarge only
    uint32_t unpackedHigh = 0;
    Bytes serviceData;  // service headers: stored inside the header after the name
    Bytes salt;         // written with kFileSalt (8 bytes)
    Bytes extTime;      // written with kFileExtTime: the whole field, flags word included
    Bytes trailing;     // inside BlockSize after every field (not parsed)
    bool breakCheck = false;
};

inline Bytes EntryBlock(const EntrySpec& e) {
    using namespace format;
    Bytes b;
    Put16(b, 0);
    Put8(b, e.type);
    Put16(b, e.flags);
    Put16(b, 0);  // size, patched below
    Put32(b, e.packedLow);
    Put32(b, e.unpackedLow);
    Put8(b, e.hostSystem);
    Put32(b, e.dataCrc);
    Put32(b, e.dosTime);
    Put8(b, e.unpackVersion);
    Put8(b, e.method);
    Put16(b, uint32_t(e.nameField.size()));
    Put32(b, e.attributes);
    if (e.flags & kFileLarge) {
        Put32(b, e.packedHigh);
        Put32(b, e.unpackedHigh);
    }
    Append(b, e.nameField);
    Append(b, e.serviceData);
    if (e.flags & kFileSalt) Append(b, e.salt.empty() ? Bytes(8, 0x11) : e.salt);
    if (e.flags & kFileExtTime) Append(b, e.extTime);
    size_t parsed = b.size();
    Append(b, e.trailing);
    b[5] = uint8_t(b.size());
    b[6] = uint8_t(b.size() >> 8);
    SealBlock(b, (e.flags & kFilePartialChecksum) ? parsed : 0, e.breakCheck);
    return b;
}

// A stored file entry with its data; the CRC is the data's.
inline Bytes StoredFile(const std::string& name, const Bytes& data, uint16_t flags = 0) {
    EntrySpec e;
    e.flags = uint16_t(flags | format::kFlagDataFollows);
    e.packedLow = e.unpackedLow = uint32_t(data.size());
    e.dataCrc = Crc32(data.data(), data.size());
    e.nameField = FromText(name);
    Bytes b = EntryBlock(e);
    Append(b, data);
    return b;
}

// A stored service header ("CMT", "ACL", ...) with its data.
inline Bytes StoredService(const std::string& name, const Bytes& data, uint32_t serviceFlags = 0,
                           bool breakCheck = false) {
    EntrySpec e;
    e.type = format::kServiceHeader;
    e.flags = format::kFlagDataFollows;
    e.packedLow = e.unpackedLow = uint32_t(data.size());
    e.dataCrc = Crc32(data.data(), data.size());
    e.nameField = FromText(name);
    e.attributes = serviceFlags;
    e.breakCheck = breakCheck;
    Bytes b = EntryBlock(e);
    Append(b, data);
    return b;
}

// Marker, plain main header (flags), then the given blocks.
inline Bytes ArchiveOf(const std::vector<Bytes>& blocks, uint16_t mainFlags = 0) {
    Bytes b = Marker();
    Append(b, MainHeaderBlock(mainFlags));
    for (const Bytes& block : blocks) Append(b, block);
    return b;
}

}  // namespace zem::test
