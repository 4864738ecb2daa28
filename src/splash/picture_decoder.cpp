// Decoding of the start-up picture. Every offset is checked against the picture's end (the
// tree against the start of the bit stream), so a damaged record only costs the picture.
#include "splash/picture_decoder.h"

#include "format/splash_format.h"

namespace zem::splash {
namespace {

// Assembles the value from single bytes, low byte first, so it works at any alignment and on any
// host byte order; bytes 0x34 0x12 give 0x1234.
ZEM_SPLASH_CODE uint32_t Read16(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8;
}

// The low half comes from the first two bytes, so bytes 78 56 34 12 give 0x12345678.
ZEM_SPLASH_CODE uint32_t Read32(const uint8_t* at) {
    return Read16(at) | Read16(at + 2) << 16;
}

}  // namespace

ZEM_SPLASH_CODE uint32_t PictureDecodedSize(const uint8_t* picture, uint32_t pictureSize) {
    // A picture too short to hold the root node's first two bytes counts as damaged and gives 0,
    // the same result as a claimed size above kMaxDecodedSize.
    if (picture == nullptr || pictureSize < kTreeOffset + 2) return 0;
    uint32_t size = Read32(picture + kPictureDecodedSize);
    return size <= kMaxDecodedSize ? size : 0;
}

ZEM_SPLASH_CODE bool DecodePicture(const uint8_t* picture, uint32_t pictureSize, uint8_t* out,
                                   uint32_t outSize) {
    // A null or damaged picture gives a decoded size of 0, and outSize 0 is rejected first, so
    // this one comparison covers all three cases.
    if (outSize == 0 || PictureDecodedSize(picture, pictureSize) != outSize) return false;
    // The stream offset is both where the tree ends and where the bits begin. It must leave room
    // for the root node and lie inside the picture.
    const uint32_t treeEnd = Read32(picture + kPictureStreamOffset);
    if (treeEnd < kTreeOffset + 2 || treeEnd > pictureSize) return false;
    const uint8_t* stream = picture + treeEnd;
    const uint32_t streamBytes = pictureSize - treeEnd;
    uint32_t bytePos = 0;
    uint32_t bitPos = 0;
    // Each output byte comes from its own walk, starting at the root, down to a leaf.
    for (uint32_t i = 0; i < outSize; ++i) {
        uint32_t node = kTreeOffset;
        uint32_t level = 0;
        uint32_t symbol = 0;
        for (;;) {
            // The first kWordLevels levels use two-byte nodes and deeper levels one-byte nodes.
            // width is the distance between a node's two child offsets.
            bool wordNode = level < kWordLevels;
            uint32_t width = wordNode ? 2 : 1;
            // Every node has two bytes; an inner word node two more.
            if (node + 2 > treeEnd) return false;
            uint32_t head = wordNode ? Read16(picture + node) : picture[node];
            // A word node with kWordLeaf set is a leaf, and its low byte is the symbol.
            if (wordNode && (head & kWordLeaf) != 0) {
                symbol = head & 0xFF;
                break;
            }
            // A byte node whose head is zero is a leaf that keeps its symbol in the next byte. The
            // check above has already shown that byte lies inside the tree.
            if (!wordNode && head == 0) {
                symbol = picture[node + 1];
                break;
            }
            // An inner node is read at node + bit * width, so both offsets must be in the tree.
            // The level limit stops the walk when offsets chain without reaching a leaf.
            if (node + 2 * width > treeEnd || level >= kMaxCodeLength) return false;
            if (bytePos >= streamBytes) return false;
            // Bits are taken least significant first within each byte. After the eighth bit,
            // reading moves on to the next byte.
            uint32_t bit = (stream[bytePos] >> bitPos) & 1;
            if (++bitPos == 8) {
                bitPos = 0;
                ++bytePos;
            }
            // Each child lies its offset past the place the offset is read from. For example, a
            // word node at 20 with bit 1 reads at 22, and an offset of 6 there leads to node 28.
            uint32_t at = node + bit * width;
            uint32_t offset = wordNode ? Read16(picture + at) : picture[at];
            node = at + offset;
            ++level;
        }
        out[i] = static_cast<uint8_t>(symbol);
    }
    return true;
}

ZEM_SPLASH_CODE bool CheckBitmapFile(const uint8_t* file, uint32_t size, BitmapShape* shape) {
    // The file must reach kPixelOffset bytes before any header field is read.
    if (file == nullptr || size < kPixelOffset || file[0] != 'B' || file[1] != 'M') return false;
    const uint8_t* info = file + kFileHeaderSize;
    // The info header must have the standard size, one plane, 24 bits per pixel and compression 0.
    if (Read32(info) != kInfoHeaderSize || Read16(info + 12) != 1 || Read16(info + 14) != 24 ||
        Read32(info + 16) != 0) {
        return false;
    }
    uint32_t width = Read32(info + 4);
    uint32_t height = Read32(info + 8);
    // A negative height marks top-down rows, and the row count is its magnitude: 0xFFFFFF00 (−256)
    // gives 256.
    uint32_t rows = (height & 0x80000000u) != 0 ? 0u - height : height;
    if (width == 0 || width > kMaxSide || rows == 0 || rows > kMaxSide) return false;
    uint32_t pixelOffset = Read32(file + 10);
    if (pixelOffset < kPixelOffset || pixelOffset > size) return false;
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes, so the stride is 16.
    uint32_t stride = (width * 3 + 3) & ~3u;
    if (stride * rows > size - pixelOffset) return false;  // at most 49152 * 16384: no overflow
    shape->width = static_cast<int32_t>(width);
    // The height keeps its sign so that the caller can still tell the row order.
    shape->height = static_cast<int32_t>(height);
    shape->pixelOffset = pixelOffset;
    return true;
}

}  // namespace zem::splash
