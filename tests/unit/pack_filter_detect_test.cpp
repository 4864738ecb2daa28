// Finding filter regions in entry headers: code, exception and relocation tables of x86 and
// x86-64 executables, PCM samples of WAV files, 24-bit pixels of BMP pictures; headers that
// lie, overlap or stop short give nothing or only what they back up.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/filter_detect.h"

namespace {

using Bytes = std::vector<uint8_t>;
using zem::pack::FilterRegion;
using zem::pack::FindFilterRegions;
using zem::pack::RegionKind;

// Both writers store little-endian, as PE, RIFF and BMP headers require.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

struct Section {
    const char* name;
    uint32_t pos;
    uint32_t size;
    uint32_t flags;
};

// headSize: how much of the image the detector gets to see.
Bytes Pe(uint32_t machine, const std::vector<Section>& sections, uint32_t peAt = 0x80,
         size_t headSize = 0x1000) {
    // PE layout: the header offset sits at 0x3C; the "PE\0\0" signature is followed by the
    // machine, the section count and, at +20, an optional-header size of 0xF0. The section table
    // starts at peAt + 24 + 0xF0, 40 bytes per section, with the raw size at +16, the file
    // position at +20 and the flags at +36.
    Bytes b(0x2000, 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, peAt);
    Put32(b, peAt, 0x00004550);
    Put16(b, peAt + 4, machine);
    Put16(b, peAt + 6, uint32_t(sections.size()));
    Put16(b, peAt + 20, 0xF0);
    for (size_t i = 0; i < sections.size(); i++) {
        size_t at = peAt + 24 + 0xF0 + 40 * i;
        std::memcpy(&b[at], sections[i].name, std::strlen(sections[i].name));
        Put32(b, at + 16, sections[i].size);
        Put32(b, at + 20, sections[i].pos);
        Put32(b, at + 36, sections[i].flags);
    }
    // Cutting to headSize decides how much of this layout the detector sees.
    b.resize(headSize);
    return b;
}

Bytes Wave(uint32_t format, uint32_t channels, uint32_t bits, bool extraChunk) {
    Bytes b(12, 0);
    std::memcpy(&b[0], "RIFF", 4);
    std::memcpy(&b[8], "WAVE", 4);
    if (extraChunk) {
        // The LIST chunk's size of 3 is odd, so a pad byte follows; its 12 bytes move fmt to
        // offset 24, and data then starts at 24 + 32 = 56.
        Bytes chunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 1, 2, 3, 0};  // odd size, padded
        b.insert(b.end(), chunk.begin(), chunk.end());
    }
    size_t fmt = b.size();
    b.resize(fmt + 24 + 8);
    std::memcpy(&b[fmt], "fmt ", 4);
    Put32(b, fmt + 4, 16);
    Put16(b, fmt + 8, format);
    Put16(b, fmt + 10, channels);
    // The block-align field, channels * bits / 8, is what the regions report as channels: 2 * 16 /
    // 8 = 4.
    Put16(b, fmt + 20, channels * bits / 8);
    Put16(b, fmt + 22, bits);
    std::memcpy(&b[fmt + 24], "data", 4);
    Put32(b, fmt + 28, 100000);
    return b;
}

Bytes Bmp(int32_t width, int32_t height, uint32_t bits, uint32_t compression) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    // Pixels start at 54, straight after the 14-byte file header and the 40-byte info header;
    // height may be negative for top-down rows.
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, uint32_t(width));
    Put32(b, 22, uint32_t(height));
    Put16(b, 28, bits);
    Put32(b, 30, compression);
    return b;
}

std::string Describe(const std::vector<FilterRegion>& regions) {
    std::string s;
    for (const FilterRegion& r : regions) {
        // Regions are printed as kind begin..end/channels/stride;, indexed by int(r.kind).
        static const char* kKinds[] = {"x86", "samples", "table", "pixels", "unknown"};
        s += std::string(kKinds[int(r.kind)]) + " " + std::to_string(r.begin) + ".." +
             std::to_string(r.end) + "/" + std::to_string(r.channels) + "/" +
             std::to_string(r.stride) + ";";
    }
    return s;
}

TEST(PackFilterDetect, HeadersAndTheRegionsTheyGive) {
    // kExecOnly sets only the execute bit, while kCode also sets the code and read bits.
    constexpr uint32_t kCode = 0x60000020, kData = 0xC0000040, kExecOnly = 0x20000000;
    struct Case {
        const char* label;
        Bytes head;
        const char* want;
    } cases[] = {
        {"x86-64 library",
         Pe(0x8664, {{".text", 0x400, 0x5000, kCode},
                     {".data", 0x5400, 0x200, kData},
                     {".pdata", 0x5600, 0x180, 0x40000040},
                     {".reloc", 0x5800, 0x40, 0x42000040}}),
         "x86 1024..21504/0/0;table 22016..22400/12/0;table 22528..22592/2/0;"},
        {"i386: no exception table, executable-only flag counts",
         Pe(0x14C, {{"CODE", 0x400, 0x100, kExecOnly}, {".pdata", 0x500, 0x100, kData}}),
         "x86 1024..1280/0/0;"},
        {"other machine", Pe(0xAA64, {{".text", 0x400, 0x5000, kCode}}), ""},
        {"overlapping sections keep the first claim",
         Pe(0x8664, {{".text", 0x400, 0x1000, kCode}, {".text2", 0x800, 0x1000, kCode}}),
         "x86 1024..5120/0/0;x86 5120..6144/0/0;"},
        {"empty section", Pe(0x8664, {{".text", 0x400, 0, kCode}}), ""},
        {"PE header beyond the head", Pe(0x8664, {{".text", 0x400, 0x100, kCode}}, 0x100, 0x110),
         ""},
        {"16-bit stereo PCM", Wave(1, 2, 16, false), "samples 44..100044/4/0;"},
        {"extensible 24-bit after a padded chunk", Wave(0xFFFE, 6, 24, true),
         "samples 56..100056/18/0;"},
        {"floating-point samples", Wave(3, 2, 32, false), ""},
        {"bottom-up 24-bit picture", Bmp(100, 20, 24, 0), "pixels 54..6054/3/300;"},
        {"top-down", Bmp(4, -3, 24, 0), "pixels 54..90/3/12;"},
        {"rows padded out of the three-byte rhythm", Bmp(101, 20, 24, 0), ""},
        {"32-bit pixels", Bmp(100, 20, 32, 0), ""},
        {"compressed", Bmp(100, 20, 24, 1), ""},
        {"nothing known", Bytes(100, 'M'), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Describe(FindFilterRegions(c.head.data(), c.head.size())), c.want) << c.label;
    }
}

// A header cut short can only lose regions, never invent one: whatever the cut head gives is
// a region that the whole head gives too.
TEST(PackFilterDetect, TruncatedHeadersNeverReadPastTheirBytes) {
    const Bytes heads[] = {Pe(0x8664, {{".text", 0x400, 0x100, 0x60000020}}), Wave(1, 2, 16, true),
                           Bmp(100, 20, 24, 0)};
    for (const Bytes& head : heads) {
        const std::string whole = Describe(FindFilterRegions(head.data(), head.size()));
        ASSERT_NE(whole, "");
        // Every prefix up to 0x1FF bytes is tried, and each whole head shorter than that is tried
        // as well.
        for (size_t size = 0; size < 0x200 && size <= head.size(); size++) {
            Bytes cut(head.begin(), head.begin() + ptrdiff_t(size));
            // Dropping spare capacity puts the buffer's end right after the last byte, so a
            // sanitizer reports any read beyond it.
            cut.shrink_to_fit();  // the sanitizer sees any read beyond
            std::vector<FilterRegion> regions = FindFilterRegions(cut.data(), cut.size());
            for (const FilterRegion& r : regions) {
                std::string one = Describe({r});
                // Each region from a cut head must appear verbatim in the whole head's
                // description.
                EXPECT_NE(whole.find(one), std::string::npos)
                    << "a head of " << size << " bytes gives " << one << ", the whole " << whole;
            }
        }
    }
}

}  // namespace
