// Tests of the start-up picture: bitmaps of every shape brought into the shown form, packed by
// our encoder and unpacked by the stub's decoder to the same bytes; damaged pictures refused
// without reading outside them; and the picture put into a module image as its last section.
#include "pack/splash_picture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "format/splash_format.h"
#include "pack/splash_module.h"
#include "splash/picture_decoder.h"

namespace zem {
namespace {

// Stores the low 16 bits of v little-endian at `at` and `at + 1`, and drops the higher bits; both
// bytes must already exist, since operator[] does not check.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}
// Writes the low half first, so the four bytes come out little-endian: 0x11223344 becomes 44 33 22
// 11.
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}
// The top byte is widened to uint32_t before its shift because an int shifted into bit 31 would
// overflow; the three lower bytes fit in an int.
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// A bitmap file as paint programs write it; pixel(x, y) with y counted from the top.
template <typename Pixel>
std::vector<uint8_t> MakeBitmap(int width, int height, Pixel pixel, bool topDown = false,
                                uint32_t headerSize = 40, int bits = 24) {
    // Each row holds 3 bytes a pixel and is padded to a multiple of 4: width 5 gives (15 + 3) & ~3
    // = 16, and width 1 gives 4, of which 3 bytes are pixel.
    uint32_t stride = (static_cast<uint32_t>(width) * 3 + 3) & ~3u;
    // Pixels start after the 14-byte file head and the info header, so the default 40-byte header
    // puts them at 54.
    uint32_t offset = 14 + headerSize;
    std::vector<uint8_t> b(offset + stride * static_cast<uint32_t>(height), 0);
    b[0] = 'B';
    b[1] = 'M';
    // The file size goes at offset 2, the pixel offset at 10, and the header size at 14, which is
    // what tells the 12-byte and larger header forms apart.
    Put32(b, 2, static_cast<uint32_t>(b.size()));
    Put32(b, 10, offset);
    Put32(b, 14, headerSize);
    // Only headers of 40 bytes or more carry the image-size field at 34; a 12-byte header ends at
    // 26.
    if (headerSize != 12) Put32(b, 34, stride * static_cast<uint32_t>(height));
    // The 12-byte form has 16-bit width and height and no sign for row order, so topDown has no
    // effect there.
    if (headerSize == 12) {
        Put16(b, 18, static_cast<uint32_t>(width));
        Put16(b, 20, static_cast<uint32_t>(height));
        Put16(b, 22, 1);
        Put16(b, 24, static_cast<uint32_t>(bits));
    } else {
        Put32(b, 18, static_cast<uint32_t>(width));
        // A negative height marks rows stored top-down.
        Put32(b, 22, static_cast<uint32_t>(topDown ? -height : height));
        Put16(b, 26, 1);
        Put16(b, 28, static_cast<uint32_t>(bits));
    }
    for (int y = 0; y < height; ++y) {
        // Bottom-up files store the top row last: with height 4, y = 0 lands in row 3.
        int row = topDown ? y : height - 1 - y;
        for (int x = 0; x < width; ++x) {
            uint32_t rgb = pixel(x, y);
            size_t at = offset + static_cast<size_t>(row) * stride + static_cast<size_t>(x) * 3;
            // The bytes are stored blue, green, red, low byte of rgb first: 0x123456 becomes 56 34
            // 12; padding bytes keep the zeros from the vector's construction.
            b[at] = static_cast<uint8_t>(rgb);
            b[at + 1] = static_cast<uint8_t>(rgb >> 8);
            b[at + 2] = static_cast<uint8_t>(rgb >> 16);
        }
    }
    return b;
}

// Asks the decoder for the output size first; a size of 0 means the picture is refused, and *ok is
// false without decoding; otherwise out is exactly that size, so any write past it shows up.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& picture, bool* ok) {
    uint32_t size =
        splash::PictureDecodedSize(picture.data(), static_cast<uint32_t>(picture.size()));
    std::vector<uint8_t> out(size);
    *ok = size != 0 && splash::DecodePicture(picture.data(), static_cast<uint32_t>(picture.size()),
                                             out.data(), size);
    return out;
}

// Mixes x and y with multiplies and a shift-xor so that neighbouring pixels share little, giving
// bytes that are close to incompressible.
uint32_t Noise(int x, int y) {
    uint32_t v = static_cast<uint32_t>(x) * 2654435761u ^ static_cast<uint32_t>(y) * 40503u;
    v ^= v >> 13;
    return v * 2246822519u;
}

// pixel is a plain function pointer, so only lambdas without captures fit in the table.
struct PictureCase {
    const char* name;
    int width;
    int height;
    uint32_t (*pixel)(int, int);
};

// The shapes cover a single pixel, odd widths whose rows need padding (width 3 gives 9 bytes
// padded to 12), one colour, noise, and a one-pixel-wide column whose rows are 3 bytes plus 1 of
// padding.
const PictureCase kPictures[] = {
    {"one pixel", 1, 1, [](int, int) { return 0x123456u; }},
    {"banner", 365, 55,
     [](int x, int y) { return (x / 20 + y / 10) % 3 == 0 ? 0x1E7B34u : 0x2FA84Fu; }},
    {"odd width 3", 3, 7, [](int x, int y) { return static_cast<uint32_t>(x * 70 + y); }},
    {"odd width 101", 101, 13,
     [](int x, int y) { return static_cast<uint32_t>(x ^ y) * 0x10101u; }},
    {"one colour", 200, 100, [](int, int) { return 0x00C000u; }},
    {"random noise", 97, 61, Noise},
    {"tall and thin", 1, 300, [](int, int y) { return static_cast<uint32_t>(y) * 0x010203u; }},
};

TEST(SplashPicture, PicturesRoundTripThroughEncoderAndStubDecoder) {
    for (const PictureCase& c : kPictures) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bitmap, file = MakeBitmap(c.width, c.height, c.pixel);
        std::string error;
        ASSERT_TRUE(pack::NormaliseSplashBitmap(file, &bitmap, &error)) << error;
        // MakeBitmap's defaults (bottom-up, 40-byte header, 24 bits) are the form
        // NormaliseSplashBitmap produces, so it must hand the bytes back unchanged.
        EXPECT_EQ(bitmap, file);  // already in the shown form
        std::vector<uint8_t> picture = pack::EncodeSplashPicture(bitmap);
        bool ok = false;
        std::vector<uint8_t> decoded = Decode(picture, &ok);
        ASSERT_TRUE(ok);
        ASSERT_EQ(decoded, bitmap);
        // The decoded bytes must also pass the stub's own check, with pixels at kPixelOffset.
        splash::BitmapShape shape;
        ASSERT_TRUE(
            splash::CheckBitmapFile(decoded.data(), static_cast<uint32_t>(decoded.size()), &shape));
        EXPECT_EQ(shape.width, c.width);
        EXPECT_EQ(shape.height, c.height);
        EXPECT_EQ(shape.pixelOffset, splash::kPixelOffset);
    }
}

TEST(SplashPicture, CodeTreeShrinksPlainPicturesAndKeepsNoiseNearItsSize) {
    // A byte code spends at least one bit a byte: grey (one byte value) comes near that.
    std::vector<uint8_t> bitmap, plain = MakeBitmap(365, 55, [](int, int) { return 0x808080u; });
    std::string error;
    ASSERT_TRUE(pack::NormaliseSplashBitmap(plain, &bitmap, &error));
    // 365 × 55 gives rows of 1096 bytes, so 60280 bytes of pixels plus 54 of headers; at one bit a
    // byte that is about 7540 bytes, and the limit of about 8620 leaves room for the tree and
    // head.
    EXPECT_LT(pack::EncodeSplashPicture(bitmap).size(), bitmap.size() / 7);
    std::vector<uint8_t> noise = MakeBitmap(64, 64, Noise);
    ASSERT_TRUE(pack::NormaliseSplashBitmap(noise, &bitmap, &error));
    // 64 × 64 noise is 12288 bytes of pixels plus 54 of headers, so the packed form may grow by
    // less than 1200 bytes.
    size_t packed = pack::EncodeSplashPicture(bitmap).size();
    EXPECT_LT(packed, bitmap.size() + 1200);  // the tree of 256 symbols and a few bits more
}

// Byte distributions whose Huffman tree is too wide for the one-byte offsets of its deep
// nodes (three frequent symbols, then many rare ones under one node), and the extremes.
TEST(SplashPicture, EveryByteDistributionRoundTrips) {
    // A fixed seed makes every run see the same shuffle and the same bytes.
    std::mt19937 random(7);
    std::vector<std::vector<uint8_t>> inputs;
    // A single byte gives a tree with only one symbol.
    inputs.push_back({42});
    inputs.push_back(std::vector<uint8_t>(5000, 0xFF));
    std::vector<uint8_t> skewed;
    // Of each 100 bytes, 97 cycle through 0, 1 and 2 and 3 are 0; bytes 3 to 255 are then added
    // once each, so 253 rare symbols hang under one node.
    for (int i = 0; i < 40000; ++i)
        skewed.push_back(static_cast<uint8_t>(i % 100 < 97 ? i % 3 : 0));
    for (int s = 3; s < 256; ++s) skewed.push_back(static_cast<uint8_t>(s));
    inputs.push_back(skewed);
    std::vector<uint8_t> geometric;
    for (int s = 0; s < 256; ++s) {
        // Symbol s appears 2^(20 - s) times below 20 and once from 20 on: 0 appears 1048576 times
        // and 19 twice, which makes the tree as deep as the counts allow.
        for (int n = 0; n < (s < 20 ? 1 << (20 - s) : 1); ++n)
            geometric.push_back(static_cast<uint8_t>(s));
    }
    // The shuffle spreads the symbols out so that the test does not hinge on long runs of one
    // byte.
    std::shuffle(geometric.begin(), geometric.end(), random);
    inputs.push_back(geometric);
    // 70000 random bytes give a nearly flat tree with all 256 symbols.
    std::vector<uint8_t> uniform(70000);
    for (uint8_t& b : uniform) b = static_cast<uint8_t>(random());
    inputs.push_back(uniform);
    for (size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        bool ok = false;
        std::vector<uint8_t> decoded = Decode(pack::EncodeSplashPicture(inputs[i]), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(decoded, inputs[i]);
    }
}

TEST(SplashPicture, OtherBitmapFormsBecomeTheShownForm) {
    auto pixel = [](int x, int y) { return static_cast<uint32_t>(x * 31 + y * 7) * 0x10305u; };
    std::vector<uint8_t> expected, bitmap;
    std::string error;
    // The default form is the reference that each of the other forms must reach.
    ASSERT_TRUE(pack::NormaliseSplashBitmap(MakeBitmap(11, 5, pixel), &expected, &error));
    const std::vector<uint8_t> forms[] = {
        MakeBitmap(11, 5, pixel, true),        // rows top-down
        MakeBitmap(11, 5, pixel, false, 124),  // the newest header
        MakeBitmap(11, 5, pixel, false, 12),   // the oldest header
    };
    for (const std::vector<uint8_t>& form : forms) {
        ASSERT_TRUE(pack::NormaliseSplashBitmap(form, &bitmap, &error)) << error;
        EXPECT_EQ(bitmap, expected);
    }
}

TEST(SplashPicture, BitmapsThePictureCannotShowAreRefused) {
    auto grey = [](int, int) { return 0x808080u; };
    // The file ends one byte before its last pixel row is complete.
    std::vector<uint8_t> cut = MakeBitmap(10, 10, grey);
    cut.resize(cut.size() - 1);
    std::vector<uint8_t> compressed = MakeBitmap(4, 4, grey);
    // Offset 30 is the compression field of the 40-byte header; any value other than 0 is refused.
    Put32(compressed, 30, 1);
    std::vector<uint8_t> zeroWidth = MakeBitmap(4, 4, grey);
    Put32(zeroWidth, 18, 0);
    std::vector<uint8_t> huge = MakeBitmap(4, 4, grey);
    // A width of 100000 needs far more rows than the file holds.
    Put32(huge, 18, 100000);
    std::vector<uint8_t> pixelsBeyond = MakeBitmap(4, 4, grey);
    // The pixel offset points far past the file's end, near the top of the 32-bit range.
    Put32(pixelsBeyond, 10, 0xFFFFFFF0u);
    // The 8- and 32-bit cases still hold 3-byte pixels but claim another depth; the last two are
    // too short for any header, or have no 'BM' signature.
    const std::vector<uint8_t> refused[] = {
        cut,
        compressed,
        zeroWidth,
        huge,
        pixelsBeyond,
        MakeBitmap(4, 4, grey, false, 40, 8),
        MakeBitmap(4, 4, grey, false, 40, 32),
        std::vector<uint8_t>{'B', 'M'},
        std::vector<uint8_t>(100, 'x'),
    };
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        std::vector<uint8_t> bitmap;
        std::string error;
        EXPECT_FALSE(pack::NormaliseSplashBitmap(refused[i], &bitmap, &error)) << i;
        // Each refusal must come with a reason in error.
        EXPECT_FALSE(error.empty()) << i;
    }
}

TEST(SplashPicture, DamagedPicturesFailWithoutReadingPastThem) {
    std::vector<uint8_t> bitmap;
    std::string error;
    ASSERT_TRUE(pack::NormaliseSplashBitmap(MakeBitmap(40, 30, Noise), &bitmap, &error));
    const std::vector<uint8_t> good = pack::EncodeSplashPicture(bitmap);
    // streamAt is where the code bits start, read from the good picture's head.
    uint32_t streamAt = Get32(good, splash::kPictureStreamOffset);

    struct Damage {
        const char* name;
        void (*apply)(std::vector<uint8_t>&, uint32_t streamAt);
    };
    const Damage damages[] = {
        {"bits end early", [](std::vector<uint8_t>& p, uint32_t) { p.resize(p.size() - 3); }},
        {"stream beyond the end",
         [](std::vector<uint8_t>& p, uint32_t) {
             // Offset 4 holds the stream's start, as ChainPicture also lays it out; here it points
             // one byte past the end.
             Put32(p, 4, static_cast<uint32_t>(p.size()) + 1);
         }},
        {"stream inside the head", [](std::vector<uint8_t>& p, uint32_t) { Put32(p, 4, 8); }},
        {"tree cut short", [](std::vector<uint8_t>& p, uint32_t) { Put32(p, 4, 12); }},
        {"root points past the tree",
         [](std::vector<uint8_t>& p, uint32_t at) { Put16(p, 10, at); }},
        {"more bytes than the bits hold",
         [](std::vector<uint8_t>& p, uint32_t) { Put32(p, 0, Get32(p, 0) * 2); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.name);
        // Exactly as large as the damaged picture, so a sanitizer sees any read beyond it.
        std::vector<uint8_t> picture = good;
        d.apply(picture, streamAt);
        bool ok = true;
        Decode(picture, &ok);
        EXPECT_FALSE(ok);
    }
    // A head of only 9 bytes yields size 0.
    EXPECT_EQ(splash::PictureDecodedSize(good.data(), 9), 0u);
    std::vector<uint8_t> tooLarge = good;
    // A size one above kMaxDecodedSize must yield 0, so Decode allocates no output at all.
    Put32(tooLarge, 0, splash::kMaxDecodedSize + 1);
    EXPECT_EQ(splash::PictureDecodedSize(tooLarge.data(), static_cast<uint32_t>(tooLarge.size())),
              0u);
}

// A chain of deep nodes whose every first child is the next one: all-zero bits walk it down
// to the leaf at its end, which only a code of at most 255 levels may reach.
std::vector<uint8_t> ChainPicture(uint32_t levels) {
    // An 8-byte head: the decoded size of 1 at offset 0, and the stream offset at 4, which is
    // filled in once the tree is complete.
    std::vector<uint8_t> p(8);
    Put32(p, 0, 1);
    for (int word = 0; word < 3; ++word) {  // levels 0 to 2: both words to the next node
        p.insert(p.end(), {4, 0, 2, 0});
    }
    // Each further 2-byte node adds one level, so the chain is `levels` deep before the leaf {0,
    // 'A'}.
    for (uint32_t level = 3; level < levels; ++level) p.insert(p.end(), {2, 1});
    p.insert(p.end(), {0, 'A'});
    // The stream starts right after the tree; 40 zero bytes give 320 zero bits, more than the 256
    // needed to walk 255 + 1 levels.
    Put32(p, 4, static_cast<uint32_t>(p.size()));
    p.insert(p.end(), 40, 0);
    return p;
}

TEST(SplashPicture, CodesEndAtTheDeepestPrefixCode) {
    bool ok = false;
    // A chain exactly kMaxCodeLength deep decodes to 'A'; one level more must be refused.
    std::vector<uint8_t> decoded = Decode(ChainPicture(splash::kMaxCodeLength), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(decoded, std::vector<uint8_t>{'A'});
    Decode(ChainPicture(splash::kMaxCodeLength + 1), &ok);
    EXPECT_FALSE(ok);
}

TEST(SplashPicture, DecodedBitmapIsCheckedBeforeItIsShown) {
    std::vector<uint8_t> file = MakeBitmap(5, 4, Noise);
    splash::BitmapShape shape;
    ASSERT_TRUE(splash::CheckBitmapFile(file.data(), static_cast<uint32_t>(file.size()), &shape));
    std::vector<uint8_t> topDown = MakeBitmap(5, 4, Noise, true);
    ASSERT_TRUE(
        splash::CheckBitmapFile(topDown.data(), static_cast<uint32_t>(topDown.size()), &shape));
    // A top-down file passes too, with its height reported as negative.
    EXPECT_EQ(shape.height, -4);
    struct Bad {
        const char* name;
        size_t at;
        uint32_t value;
    };
    // The offsets are height 22, header size 14, bit count 28, pixel offset 10, width 18 and
    // signature 0; 5 rows, or -5 as 0xFFFFFFFB, is more than the 4 that the 5 × 4 file holds.
    const Bad bads[] = {
        {"rows beyond the file", 22, 5},
        {"negative rows beyond", 22, 0xFFFFFFFBu},
        {"header size", 14, 108},
        {"bits per pixel", 28, 32},
        {"pixels before the headers", 10, 20},
        {"pixels after the end", 10, 1000},
        {"no width", 18, 0},
        {"signature", 0, 0x4142},
    };
    for (const Bad& b : bads) {
        std::vector<uint8_t> damaged = file;
        // The signature and the bit count are 16-bit fields; the others are 32-bit.
        if (b.at == 0 || b.at == 28)
            Put16(damaged, b.at, b.value);
        else
            Put32(damaged, b.at, b.value);
        EXPECT_FALSE(
            splash::CheckBitmapFile(damaged.data(), static_cast<uint32_t>(damaged.size()), &shape))
            << b.name;
    }
    // 53 bytes is one short of the 54 bytes of headers.
    EXPECT_FALSE(splash::CheckBitmapFile(file.data(), 53, &shape));
}

// A PE32 image with a code section holding the stub record and a data section, laid out as
// the linker lays out the module (0x200 file alignment, 0x1000 section alignment).
std::vector<uint8_t> MakeModule(bool withRecord) {
    // The headers fill 0x200 bytes, then come two sections of 0x200 raw bytes each, at 0x200 and
    // 0x400, loaded at 0x1000 and 0x2000, so 0x600 bytes in all.
    std::vector<uint8_t> m(0x600, 0);
    m[0] = 'M';
    m[1] = 'Z';
    // The PE header sits at 0x80; 0x14C is the i386 machine and 0x10B is the PE32 magic; opt + 32
    // and opt + 36 hold the section and file alignments.
    Put32(m, 0x3C, 0x80);
    std::memcpy(&m[0x80], "PE\0\0", 4);
    Put16(m, 0x84, 0x14C);
    Put16(m, 0x86, 2);     // sections
    Put16(m, 0x94, 0xE0);  // optional header size
    size_t opt = 0x98;
    Put16(m, opt, 0x10B);
    Put32(m, opt + 16, 0x1000);  // entry
    Put32(m, opt + 32, 0x1000);
    Put32(m, opt + 36, 0x200);
    Put32(m, opt + 56, 0x3000);  // size of the image
    Put32(m, opt + 60, 0x200);   // size of the headers
    // The table starts at 0x178; two 40-byte entries end at 0x1C8, which leaves room for a third
    // before 0x200.
    size_t table = opt + 0xE0;
    const char* names[] = {".zsplash", ".data\0\0\0"};
    for (uint32_t i = 0; i < 2; ++i) {
        size_t h = table + 40 * i;
        // Without the record the first section is named .text and holds no tag, so
        // FindSplashRecord has nothing to find.
        std::memcpy(&m[h], withRecord || i ? names[i] : ".text\0\0\0", 8);
        // Each entry holds the virtual size at +8, the virtual address at +12, the raw size at +16
        // and the raw offset at +20.
        Put32(m, h + 8, 0x100);
        Put32(m, h + 12, 0x1000 * (i + 1));
        Put32(m, h + 16, 0x200);
        Put32(m, h + 20, 0x200 * (i + 1));
    }
    if (withRecord) {
        // The record lies 0x40 bytes into the first section's raw data.
        std::memcpy(&m[0x240], splash::kRecordTag, sizeof splash::kRecordTag);
        Put32(m, 0x240 + splash::kRecordDisplayTime, splash::kDefaultDisplayTime);
    }
    return m;
}

TEST(SplashModule, PictureBecomesTheLastSectionAndTheRecordPointsAtIt) {
    std::vector<uint8_t> module = MakeModule(true);
    // Before any picture is added, the record's mode must be kModeSkip.
    ASSERT_EQ(pack::FindSplashRecord(module), 0x240u);
    EXPECT_EQ(module[0x240 + splash::kRecordMode], splash::kModeSkip);
    std::vector<uint8_t> picture(0x345, 0xA5);
    std::string error;
    ASSERT_TRUE(pack::AddSplashPicture(&module, picture, 1234, &error)) << error;
    // 0x345 bytes round up to two 0x200 blocks, appended at the old end, 0x600.
    ASSERT_EQ(module.size(), 0x600u + 0x400u);
    EXPECT_EQ(module[0x86], 3);
    // The third section header follows the first two at table + 80.
    size_t h = 0x98 + 0xE0 + 80;
    EXPECT_EQ(std::memcmp(&module[h], splash::kPictureSectionName, 8), 0);
    EXPECT_EQ(Get32(module, h + 8), 0x345u);
    // The new section loads at the old image size, 0x3000, and the image grows by 0x345 rounded up
    // to 0x1000, giving 0x4000.
    EXPECT_EQ(Get32(module, h + 12), 0x3000u);
    EXPECT_EQ(Get32(module, h + 20), 0x600u);
    EXPECT_EQ(Get32(module, 0x98 + 56), 0x4000u);
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), module.begin() + 0x600));
    uint32_t record = 0x240;
    EXPECT_EQ(Get32(module, record + splash::kRecordDisplayTime), 1234u);
    EXPECT_EQ(module[record + splash::kRecordMode], splash::kModeShowAtStart);
    EXPECT_EQ(Get32(module, record + splash::kRecordPictureRva), 0x3000u);
    EXPECT_EQ(Get32(module, record + splash::kRecordPictureSize), 0x345u);
    // Once is all: a second picture would hide behind the first.
    EXPECT_FALSE(pack::AddSplashPicture(&module, picture, 1234, &error));
}

TEST(SplashModule, ModulesThatCannotTakeAPictureAreLeftAlone) {
    std::vector<uint8_t> picture(16, 1);
    std::vector<uint8_t> noStub = MakeModule(false);
    // trailing has one byte after its last section; in fullHeaders the headers and the first
    // section start at 0x1E0, but a third entry would need 0x1C8 + 40 = 0x1F0; the all-zero module
    // has no 'MZ'.
    std::vector<uint8_t> trailing = MakeModule(true);
    trailing.push_back(0);
    std::vector<uint8_t> fullHeaders = MakeModule(true);
    Put32(fullHeaders, 0x98 + 60, 0x1E0);
    Put32(fullHeaders, 0x98 + 0xE0 + 20, 0x1E0);
    const std::vector<uint8_t> refused[] = {noStub, trailing, fullHeaders,
                                            std::vector<uint8_t>(0x600, 0)};
    for (size_t i = 0; i < sizeof refused / sizeof refused[0]; ++i) {
        std::vector<uint8_t> module = refused[i];
        std::string error;
        EXPECT_FALSE(pack::AddSplashPicture(&module, picture, 2500, &error)) << i;
        EXPECT_FALSE(error.empty()) << i;
        // A refused module must come back byte for byte as it was.
        EXPECT_EQ(module, refused[i]) << i;
    }
}

}  // namespace
}  // namespace zem
