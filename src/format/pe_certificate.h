// Where a signed executable keeps its certificate table. A signature is appended after the
// archive (behind up to 7 padding bytes), so the reader must stop before it and the writer
// must refuse a signed module, whose signature an appended archive would break.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem::format {

// Enough of the file's start to hold its headers up to the data directories.
constexpr uint32_t kPeHeadReadSize = 1024;

struct CertificateTable {
    uint32_t offset = 0;  // file offset; 0 when the file carries none
    uint32_t size = 0;
};

inline uint32_t PeU32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The certificate table named by the headers in head (the first bytes of a file), or none
// when head holds no complete executable header or the entry is empty. The entry is taken
// as written; the caller judges it against the file's length.
inline CertificateTable FindCertificateTable(const uint8_t* head, size_t size) {
    constexpr uint32_t kPeOffsetAt = 0x3C;
    constexpr uint32_t kFileHeaderSize = 20;
    constexpr uint32_t kSecurityEntry = 4;
    CertificateTable none;
    if (size < 64 || head[0] != 'M' || head[1] != 'Z') return none;
    uint32_t pe = PeU32(head + kPeOffsetAt);
    if (pe > size || size - pe < 4 + kFileHeaderSize + 2) return none;
    const uint8_t* sig = head + pe;
    if (sig[0] != 'P' || sig[1] != 'E' || sig[2] != 0 || sig[3] != 0) return none;
    uint32_t optionalSize = uint32_t(sig[20]) | uint32_t(sig[21]) << 8;
    const uint8_t* optional = sig + 4 + kFileHeaderSize;
    uint16_t magic = uint16_t(optional[0] | optional[1] << 8);
    uint32_t countAt, directoriesAt;
    if (magic == 0x10B) {
        countAt = 92;
        directoriesAt = 96;
    } else if (magic == 0x20B) {
        countAt = 108;
        directoriesAt = 112;
    } else {
        return none;
    }
    uint32_t entryEnd = directoriesAt + (kSecurityEntry + 1) * 8;
    size_t optionalAt = pe + 4 + kFileHeaderSize;
    if (optionalSize < entryEnd || size - optionalAt < entryEnd) return none;
    if (PeU32(optional + countAt) <= kSecurityEntry) return none;
    CertificateTable table;
    table.offset = PeU32(optional + directoriesAt + kSecurityEntry * 8);
    table.size = PeU32(optional + directoriesAt + kSecurityEntry * 8 + 4);
    if (table.offset == 0 || table.size == 0) return none;
    return table;
}

}  // namespace zem::format
