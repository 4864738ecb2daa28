// Tests of the certificate-table lookup in an executable's headers: both header forms, and
// every header that is cut short or says there is no table.
#include "format/pe_certificate.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zem::format {
namespace {

// Headers always puts the PE signature at this offset and writes it into the pointer at 0x3C, so a
// test can move or corrupt that pointer separately.
constexpr uint32_t kPeAt = 0x80;

// Stores value little-endian, lowest byte first, into bytes at..at+3; the caller keeps that range
// inside the vector.
void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Headers of a PE32 (magic 0x10B) or PE32+ (0x20B) file whose certificate entry is
// (offset, size), with directoryCount data directories.
std::vector<uint8_t> Headers(uint16_t magic, uint32_t offset, uint32_t size,
                             uint32_t directoryCount = 16) {
    std::vector<uint8_t> bytes(kPeHeadReadSize, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    Put32(bytes, 0x3C, kPeAt);
    std::memcpy(&bytes[kPeAt], "PE\0\0", 4);
    bool plus = magic == 0x20B;
    // The fixed fields (96 bytes in PE32, 112 in PE32+) plus 16 directories of 8 bytes, e.g. 96 +
    // 128 = 224; only the low byte is written, and both 224 and 240 fit.
    uint32_t optionalSize = (plus ? 112 : 96) + 16 * 8;
    bytes[kPeAt + 20] = static_cast<uint8_t>(optionalSize);
    size_t optional = kPeAt + 24;
    bytes[optional] = static_cast<uint8_t>(magic);
    bytes[optional + 1] = static_cast<uint8_t>(magic >> 8);
    // The directory count is the last four bytes of the fixed fields: 92 or 108 bytes past the
    // magic.
    Put32(bytes, optional + (plus ? 108 : 92), directoryCount);
    // The certificate entry is directory index 4, so it lies 4 × 8 = 32 bytes into the
    // directories.
    size_t entry = optional + (plus ? 112 : 96) + 4 * 8;
    Put32(bytes, entry, offset);
    Put32(bytes, entry + 4, size);
    return bytes;
}

TEST(FindCertificateTable, BothHeaderForms) {
    for (uint16_t magic : {uint16_t(0x10B), uint16_t(0x20B)}) {
        SCOPED_TRACE(magic);
        std::vector<uint8_t> bytes = Headers(magic, 0x12340, 0x5A8);
        CertificateTable table = FindCertificateTable(bytes.data(), bytes.size());
        EXPECT_EQ(table.offset, 0x12340u);
        EXPECT_EQ(table.size, 0x5A8u);
    }
}

TEST(FindCertificateTable, NoTableInHeadersThatSayNoneOrAreCutShort) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"no entry", Headers(0x10B, 0, 0)});
    cases.push_back({"an entry of no size", Headers(0x10B, 0x1000, 0)});
    // The entry is still written, but with only four directories index 4 lies beyond the count.
    cases.push_back({"four directories only", Headers(0x10B, 0x1000, 8, 4)});
    std::vector<uint8_t> bytes = Headers(0x10B, 0x1000, 8);
    bytes[0] = 'Z';
    cases.push_back({"no MZ", bytes});
    bytes = Headers(0x20B, 0x1000, 8);
    bytes[kPeAt + 1] = 'X';
    cases.push_back({"no PE signature", bytes});
    bytes = Headers(0x10B, 0x1000, 8);
    // Changes only the low byte of the magic, turning 0x10B into 0x107.
    bytes[kPeAt + 24] = 0x07;
    cases.push_back({"an unknown magic", bytes});
    bytes = Headers(0x10B, 0x1000, 8);
    // 96 bytes covers the fixed PE32 fields but no directories, so the entry lies outside the
    // optional header.
    bytes[kPeAt + 20] = 96;
    cases.push_back({"an optional header too short for the entry", bytes});
    bytes = Headers(0x10B, 0x1000, 8);
    Put32(bytes, 0x3C, 0xFFFFFFF0u);
    cases.push_back({"headers far outside the bytes", bytes});
    bytes = Headers(0x20B, 0x1000, 8);
    // Ends at entry + 4: the offset field is kept whole, the size field is gone.
    bytes.resize(kPeAt + 24 + 112 + 4 * 8 + 4);  // cut inside the entry
    cases.push_back({"bytes cut inside the entry", bytes});
    cases.push_back({"too short to be anything", std::vector<uint8_t>{'M', 'Z'}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CertificateTable table = FindCertificateTable(c.bytes.data(), c.bytes.size());
        EXPECT_EQ(table.offset, 0u);
        EXPECT_EQ(table.size, 0u);
    }
}

}  // namespace
}  // namespace zem::format
