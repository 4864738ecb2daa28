// The picture's prefix code is a Huffman code. The tree's deep nodes point at their children
// with one byte, so each inner node lays out its smaller subtree first; where a subtree is
// still too wide for that, the counts are flattened step by step until it fits (equal counts
// give a balanced tree, which always fits).
#include "pack/splash_picture.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <queue>
#include <utility>

#include "format/splash_format.h"
#include "pack/little_endian.h"

namespace zem::pack {
namespace {

using namespace zem::splash;

// Stores the low 16 bits of v little-endian at at; any higher bits of v are dropped.
void Put16(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}
// Stores v as 32 bits little-endian, low half first.
void Put32(uint8_t* at, uint32_t v) {
    Put16(at, v & 0xFFFF);
    Put16(at + 2, v >> 16);
}

// A node is either a leaf (symbol set, both children -1) or an inner node (symbol -1, children
// indexing nodes_).
struct Node {
    int child[2] = {-1, -1};
    int symbol = -1;
    uint32_t size = 0;  // bytes of the laid-out subtree at its level
};

// Builds the Huffman tree for one set of counts and lays it out. Each attempt needs a new
// instance, because Emit fails when an offset is too wide and the caller retries with flatter
// counts.
class TreeLayout {
public:
    explicit TreeLayout(const std::array<uint64_t, 256>& counts) { Build(counts); }

    // Lays the tree out at kTreeOffset of picture and fills the codes; false when an
    // offset does not fit its field.
    bool Emit(std::vector<uint8_t>* picture) {
        // Size must run before Place: it fills every node's size and puts the smaller child first,
        // and Place relies on both.
        Size(root_, 0);
        // The zeroed head before kTreeOffset is filled in by the caller once the tree has fitted.
        picture->assign(kTreeOffset + nodes_[root_].size, 0);
        std::vector<uint8_t> path;
        return Place(root_, 0, kTreeOffset, picture, &path);
    }

    const std::vector<uint8_t>& Code(uint8_t symbol) const { return codes_[symbol]; }

private:
    // A min-heap on (count, index) merges the two least frequent nodes first, and equal counts
    // pick the lower index, so the same counts always give the same tree. Only bytes that occur
    // get leaves.
    void Build(const std::array<uint64_t, 256>& counts) {
        using Item = std::pair<uint64_t, int>;  // count, node; ties go to the older node
        std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
        for (int s = 0; s < 256; ++s) {
            if (counts[s] == 0) continue;
            Node leaf;
            leaf.symbol = s;
            nodes_.push_back(leaf);
            queue.push({counts[s], static_cast<int>(nodes_.size()) - 1});
        }
        while (queue.size() > 1) {
            Item a = queue.top();
            queue.pop();
            Item b = queue.top();
            queue.pop();
            Node inner;
            inner.child[0] = a.second;
            inner.child[1] = b.second;
            nodes_.push_back(inner);
            queue.push({a.first + b.first, static_cast<int>(nodes_.size()) - 1});
        }
        root_ = queue.top().second;
    }

    // Returns the bytes a subtree takes: 2 for a leaf, and for an inner node two offset fields of
    // width (2 bytes above kWordLevels, 1 below) plus both children. An inner node at a byte level
    // over two leaves gives 2*1+2+2 = 6.
    uint32_t Size(int n, uint32_t level) {
        Node& node = nodes_[n];
        uint32_t width = level < kWordLevels ? 2 : 1;
        if (node.symbol >= 0) return node.size = 2;
        uint32_t a = Size(node.child[0], level + 1);
        uint32_t b = Size(node.child[1], level + 1);
        // With the smaller child first, the second offset, which has to jump over the first child,
        // is as short as it can be.
        if (b < a) std::swap(node.child[0], node.child[1]);
        return node.size = 2 * width + a + b;
    }

    // Writes node n at byte at of picture and records each leaf's code as the bits taken on the
    // way down from the root.
    bool Place(int n, uint32_t level, uint32_t at, std::vector<uint8_t>* picture,
               std::vector<uint8_t>* path) {
        const Node& node = nodes_[n];
        uint8_t* out = picture->data();
        bool word = level < kWordLevels;
        if (node.symbol >= 0) {
            if (word) {
                // A leaf at a word level is one 16-bit field tagged with kWordLeaf; at a byte
                // level it is a zero byte followed by the symbol.
                Put16(out + at, kWordLeaf | static_cast<uint32_t>(node.symbol));
            } else {
                out[at] = 0;
                out[at + 1] = static_cast<uint8_t>(node.symbol);
            }
            codes_[node.symbol] = *path;
            return true;
        }
        uint32_t width = word ? 2 : 1;
        uint32_t first = at + 2 * width;
        uint32_t second = first + nodes_[node.child[0]].size;
        // offset0 counts from the node's first field, offset1 from its second. Example at a byte
        // level with at 100 and a 6-byte first child: first 102, second 108, offset0 2, offset1
        // 108-101 = 7.
        uint32_t offset0 = first - at;
        uint32_t offset1 = second - (at + width);
        // Only offset1 can grow; offset0 is always two fields' width, 2 or 4.
        if (offset1 > (word ? kMaxWordOffset : kMaxByteOffset)) return false;
        if (word) {
            Put16(out + at, offset0);
            Put16(out + at + 2, offset1);
        } else {
            out[at] = static_cast<uint8_t>(offset0);
            out[at + 1] = static_cast<uint8_t>(offset1);
        }
        // Bit 0 leads to the first child and bit 1 to the second. Pushing and popping keeps path
        // equal to the bits from the root to the current node.
        for (uint8_t bit = 0; bit < 2; ++bit) {
            path->push_back(bit);
            bool placed =
                Place(node.child[bit], level + 1, bit == 0 ? first : second, picture, path);
            path->pop_back();
            if (!placed) return false;
        }
        return true;
    }

    std::vector<Node> nodes_;
    int root_ = -1;
    std::array<std::vector<uint8_t>, 256> codes_;
};

}  // namespace

bool NormaliseSplashBitmap(const std::vector<uint8_t>& file, std::vector<uint8_t>* bitmap,
                           std::string* error) {
    // The file must hold at least the file header plus a 12-byte core header.
    if (file.size() < kFileHeaderSize + 12 || file[0] != 'B' || file[1] != 'M') {
        *error = "not a bitmap file";
        return false;
    }
    uint32_t headerSize = Get32(file, kFileHeaderSize);
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0, compression = 0;
    if (headerSize == 12) {  // the old core header: 16-bit sides
        width = Get16(file, 18);
        // The height is signed, so a negative value marks top-down rows.
        height = static_cast<int16_t>(Get16(file, 20));
        planes = Get16(file, 22);
        bits = Get16(file, 24);
    } else if (headerSize >= kInfoHeaderSize && headerSize <= 1024 &&
               kFileHeaderSize + headerSize <= file.size()) {
        // Both sides are read as signed 32-bit values; a negative height means top-down rows,
        // which the copy below reverses.
        width = static_cast<int32_t>(Get32(file, 18));
        height = static_cast<int32_t>(Get32(file, 22));
        planes = Get16(file, 26);
        bits = Get16(file, 28);
        compression = Get32(file, 30);
    } else {
        *error = "unknown bitmap header";
        return false;
    }
    if (planes != 1 || bits != 24 || compression != 0) {
        *error = "not a 24-bit uncompressed bitmap";
        return false;
    }
    // rows is the height's magnitude; the sign only chooses the row order.
    int64_t rows = height < 0 ? -height : height;
    if (width <= 0 || width > kMaxSide || rows == 0 || rows > kMaxSide) {
        *error = "picture size out of range (1 to 16384 pixels a side)";
        return false;
    }
    // Rows are padded to a multiple of 4 bytes: a width of 5 gives 15 bytes and a stride of 16.
    uint64_t stride = (static_cast<uint64_t>(width) * 3 + 3) & ~uint64_t{3};
    uint64_t pixelOffset = Get32(file, 10);
    // The pixels must start after the headers, and every padded row must lie inside the file.
    if (pixelOffset < kFileHeaderSize + headerSize || pixelOffset > file.size() ||
        stride * static_cast<uint64_t>(rows) > file.size() - pixelOffset) {
        *error = "the pixels are cut short";
        return false;
    }
    // With 5×2 pixels, total is kPixelOffset + 32.
    uint64_t total = kPixelOffset + stride * static_cast<uint64_t>(rows);
    if (total > kMaxDecodedSize) {
        *error = "picture too large";
        return false;
    }
    // assign zeroes every byte, so the compression field, the row padding and the other unset
    // header fields stay 0.
    bitmap->assign(static_cast<size_t>(total), 0);
    uint8_t* out = bitmap->data();
    out[0] = 'B';
    out[1] = 'M';
    Put32(out + 2, static_cast<uint32_t>(total));
    Put32(out + 10, kPixelOffset);
    uint8_t* info = out + kFileHeaderSize;
    Put32(info, kInfoHeaderSize);
    Put32(info + 4, static_cast<uint32_t>(width));
    // The row count is stored as a positive value, so the result is always bottom-up.
    Put32(info + 8, static_cast<uint32_t>(rows));
    Put16(info + 12, 1);
    Put16(info + 14, 24);
    Put32(info + 20, static_cast<uint32_t>(stride * static_cast<uint64_t>(rows)));
    size_t rowBytes = static_cast<size_t>(width) * 3;
    for (int64_t r = 0; r < rows; ++r) {
        int64_t from = height < 0 ? rows - 1 - r : r;  // bottom-up in the result
        // Only width*3 bytes are copied per row; the padding keeps the zeros from the fill.
        std::memcpy(out + kPixelOffset + r * stride, file.data() + pixelOffset + from * stride,
                    rowBytes);
    }
    return true;
}

std::vector<uint8_t> EncodeSplashPicture(const std::vector<uint8_t>& bytes) {
    // Empty input gives an empty picture.
    if (bytes.empty()) return {};
    std::array<uint64_t, 256> counts{};
    for (uint8_t b : bytes) ++counts[b];
    std::vector<uint8_t> picture;
    // Each pass builds a tree from the current counts. If its layout overflows an offset field,
    // the counts are halved, rounding up. Every count that occurs stays at 1 or more, so the set
    // of symbols is kept while the tree gets flatter.
    for (;;) {
        TreeLayout tree(counts);
        if (tree.Emit(&picture)) {
            // The bit stream starts right after the tree, so its offset is the picture's length at
            // this point.
            uint32_t streamOffset = static_cast<uint32_t>(picture.size());
            Put32(picture.data() + kPictureDecodedSize, static_cast<uint32_t>(bytes.size()));
            Put32(picture.data() + kPictureStreamOffset, streamOffset);
            uint32_t bit = 0;
            uint8_t current = 0;
            // Codes are packed least significant bit first: the bits 1, 0, 1 give the byte 0b101 =
            // 5. A partly filled last byte is written with its high bits zero.
            for (uint8_t b : bytes) {
                for (uint8_t v : tree.Code(b)) {
                    current = static_cast<uint8_t>(current | v << bit);
                    if (++bit == 8) {
                        picture.push_back(current);
                        current = 0;
                        bit = 0;
                    }
                }
            }
            if (bit != 0) picture.push_back(current);
            return picture;
        }
        // For example, counts 7 and 1 become 4 and 1, then 2 and 1, then 1 and 1.
        for (uint64_t& c : counts) c = (c + 1) / 2;  // ends with every count at 1
    }
}

}  // namespace zem::pack
