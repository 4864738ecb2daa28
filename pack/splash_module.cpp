// The module is read as a PE image (32- or 64-bit) only as far as the picture needs: the
// section table, the alignments, the size of the image and the checksum.
#include "pack/splash_module.h"

#include <cstring>

#include "format/splash_format.h"
#include "pack/little_endian.h"

namespace zem::pack {
namespace {

using namespace zem::splash;

// These write little-endian values in place; the bytes must already exist.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
// For example, v 0x1234 with a 0x200 gives 0x1400. A zero a would divide by zero, which ReadLayout
// rules out.
uint32_t AlignUp(uint32_t v, uint32_t a) {
    return (v + a - 1) / a * a;
}

constexpr size_t kSectionHeaderSize = 40;

struct PeLayout {
    size_t peHeader = 0;
    size_t optional = 0;
    size_t sectionTable = 0;
    uint32_t sectionCount = 0;
    uint32_t sectionAlignment = 0;
    uint32_t fileAlignment = 0;
    uint32_t headersSize = 0;
};

bool ReadLayout(const std::vector<uint8_t>& m, PeLayout* pe) {
    if (m.size() < 0x40 || m[0] != 'M' || m[1] != 'Z') return false;
    pe->peHeader = Get32(m, 0x3C);
    // The signature plus the COFF header take 24 bytes. The optional header follows them, and its
    // size at +20 places the section table.
    if (pe->peHeader > m.size() - 24 || std::memcmp(&m[pe->peHeader], "PE\0\0", 4) != 0)
        return false;
    pe->sectionCount = Get16(m, pe->peHeader + 6);
    pe->optional = pe->peHeader + 24;
    pe->sectionTable = pe->optional + Get16(m, pe->peHeader + 20);
    // The checks need the first 64 optional-header bytes and the whole section table inside the
    // file.
    if (pe->optional + 64 > m.size() ||
        pe->sectionTable + pe->sectionCount * kSectionHeaderSize > m.size())
        return false;
    uint32_t magic = Get16(m, pe->optional);
    if (magic != 0x10B && magic != 0x20B) return false;
    // The alignments and SizeOfHeaders sit at the same offsets in PE32 (0x10B) and PE32+ (0x20B),
    // so one reader serves both.
    pe->sectionAlignment = Get32(m, pe->optional + 32);
    pe->fileAlignment = Get32(m, pe->optional + 36);
    pe->headersSize = Get32(m, pe->optional + 60);
    return pe->sectionAlignment != 0 && pe->fileAlignment != 0;
}

size_t SectionHeader(const PeLayout& pe, uint32_t i) {
    return pe.sectionTable + i * kSectionHeaderSize;
}

// The checksum the loader checks for drivers and some tools for everything: 16-bit sums
// with carry over the file with the checksum field taken as 0, plus the file's size.
uint32_t ImageChecksum(const std::vector<uint8_t>& m, size_t checksumField) {
    uint64_t sum = 0;
    // Folding after each add keeps the sum small. An odd trailing byte counts as a low byte, and
    // the four checksum bytes count as zero.
    for (size_t i = 0; i < m.size(); i += 2) {
        uint32_t word = m[i] | (i + 1 < m.size() ? m[i + 1] << 8 : 0);
        if (i >= checksumField && i < checksumField + 4) word = 0;
        sum += word;
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint32_t>(sum) + static_cast<uint32_t>(m.size());
}

}  // namespace

// Zero means no record. Only the first section named kStubSectionName is searched, in 4-byte
// steps, for the tag.
uint32_t FindSplashRecord(const std::vector<uint8_t>& module) {
    PeLayout pe;
    if (!ReadLayout(module, &pe)) return 0;
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        size_t h = SectionHeader(pe, i);
        if (std::memcmp(&module[h], kStubSectionName, 8) != 0) continue;
        // The linker orders the stub's pieces as it likes: the record is found by its tag.
        uint32_t raw = Get32(module, h + 20);
        uint32_t size = Get32(module, h + 16);
        // The check is written as size > module.size() - raw, so that raw + size cannot overflow.
        if (raw > module.size() || size > module.size() - raw || size < kRecordSize) return 0;
        for (uint32_t at = raw; at + kRecordSize <= raw + size; at += 4) {
            if (std::memcmp(&module[at], kRecordTag, sizeof kRecordTag) == 0) return at;
        }
        return 0;
    }
    return 0;
}

bool AddSplashPicture(std::vector<uint8_t>* modulePointer, const std::vector<uint8_t>& picture,
                      uint32_t displayTime, std::string* error) {
    std::vector<uint8_t>& m = *modulePointer;
    PeLayout pe;
    uint32_t record = FindSplashRecord(m);
    if (record == 0 || !ReadLayout(m, &pe)) {
        *error = "the module has no start-up picture stub";
        return false;
    }
    uint32_t imageEnd = 0, fileEnd = 0, firstRaw = UINT32_MAX;
    // The loop gathers where the image ends in memory (VirtualAddress plus aligned VirtualSize),
    // where raw data ends in the file, and where the first raw data begins. Sections without raw
    // data are left out of the last two.
    for (uint32_t i = 0; i < pe.sectionCount; ++i) {
        size_t h = SectionHeader(pe, i);
        if (std::memcmp(&m[h], kPictureSectionName, 8) == 0) {
            *error = "the module already carries a start-up picture";
            return false;
        }
        uint32_t virtualEnd = Get32(m, h + 12) + AlignUp(Get32(m, h + 8), pe.sectionAlignment);
        uint32_t raw = Get32(m, h + 20), rawSize = Get32(m, h + 16);
        if (virtualEnd > imageEnd) imageEnd = virtualEnd;
        if (rawSize != 0 && raw + rawSize > fileEnd) fileEnd = raw + rawSize;
        if (rawSize != 0 && raw < firstRaw) firstRaw = raw;
    }
    // The new header goes right after the last one. It must fit within SizeOfHeaders and end
    // before any section's data.
    size_t newHeader = SectionHeader(pe, pe.sectionCount);
    if (newHeader + kSectionHeaderSize > pe.headersSize ||
        newHeader + kSectionHeaderSize > firstRaw) {
        *error = "the module has no room for another section";
        return false;
    }
    // Any trailing bytes past the last section are refused, because the picture must start at the
    // file's aligned end.
    if (fileEnd != m.size()) {
        *error = "the module has bytes after its last section";
        return false;
    }
    // For example, fileEnd 0x3A10 with fileAlignment 0x200 gives rawAt 0x3C00. A picture of 0x1234
    // bytes then gets a rawSize of 0x1400, zero-padded.
    uint32_t rawAt = AlignUp(fileEnd, pe.fileAlignment);
    uint32_t rawSize = AlignUp(static_cast<uint32_t>(picture.size()), pe.fileAlignment);
    uint32_t rva = AlignUp(imageEnd, pe.sectionAlignment);
    m.resize(rawAt, 0);
    m.insert(m.end(), picture.begin(), picture.end());
    m.resize(rawAt + rawSize, 0);

    std::memcpy(&m[newHeader], kPictureSectionName, 8);
    // VirtualSize is the exact picture size, and SizeOfRawData is the aligned one.
    Put32(m, newHeader + 8, static_cast<uint32_t>(picture.size()));
    Put32(m, newHeader + 12, rva);
    Put32(m, newHeader + 16, rawSize);
    Put32(m, newHeader + 20, rawAt);
    // This clears the relocation and line-number pointers and counts.
    std::memset(&m[newHeader + 24], 0, 12);
    Put32(m, newHeader + 36, 0x40000040);  // initialised data, readable
    // pe still holds the old count, so it is written plus one.
    Put16(m, pe.peHeader + 6, pe.sectionCount + 1);
    Put32(m, pe.optional + 8, Get32(m, pe.optional + 8) + rawSize);  // initialised data size
    Put32(m, pe.optional + 56,
          AlignUp(rva + static_cast<uint32_t>(picture.size()),
                  pe.sectionAlignment));  // size of the image

    // The record gets the picture's RVA and exact size, so it can locate the picture through the
    // new section.
    Put32(m, record + kRecordDisplayTime, displayTime);
    m[record + kRecordMode] = kModeShowAtStart;
    Put32(m, record + kRecordPictureRva, rva);
    Put32(m, record + kRecordPictureSize, static_cast<uint32_t>(picture.size()));
    size_t checksumField = pe.optional + 64;
    // The checksum is refreshed only when the field is nonzero, so a zero field stays zero. It
    // runs last, so the sum covers every change above.
    if (Get32(m, checksumField) != 0) Put32(m, checksumField, ImageChecksum(m, checksumField));
    return true;
}

}  // namespace zem::pack
