// Packed Unicode names: a high byte, then groups of four 2-bit operation codes, each code
// followed by its operands (literal byte, byte under the high byte, full unit, or a run
// copied from the single-byte name at the same output positions).
#include "archive/packed_name.h"

namespace zem {
namespace {

enum PackedOp : uint32_t { kOpByte = 0, kOpHighByte = 1, kOpUnit = 2, kOpRun = 3 };

// Reading state over the packed bytes; every access is checked against encSize.
struct PackedReader {
    const uint8_t* enc;
    size_t encSize;
    size_t encPos;

    bool Has(size_t n) const { return encSize - encPos >= n; }
    uint8_t Next() { return enc[encPos++]; }
};

// Carries out one copy run. False when the run needs base bytes that do not exist.
bool CopyRun(PackedReader& in, const uint8_t* base, size_t baseLength, uint8_t highByte,
             char16_t* output, size_t capacity, size_t& decPos) {
    if (!in.Has(1)) return false;
    uint8_t length = in.Next();
    bool shifted = (length & 0x80) != 0;
    uint8_t correction = 0;
    if (shifted) {
        if (!in.Has(1)) return false;
        correction = in.Next();
    }
    size_t count = size_t(length & (shifted ? 0x7F : 0xFF)) + 2;
    for (; count > 0 && decPos < capacity; --count, ++decPos) {
        if (decPos >= baseLength) return false;
        uint8_t b = base[decPos];
        output[decPos] =
            shifted ? char16_t((highByte << 8) + uint8_t(b + correction)) : char16_t(b);
    }
    return true;
}

}  // namespace

void DecodePackedName(const uint8_t* base, size_t baseLength, const uint8_t* enc, size_t encSize,
                      char16_t* output, size_t capacity) {
    if (capacity == 0) return;
    size_t decPos = 0;
    PackedReader in{enc, encSize, 0};
    uint8_t highByte = in.Has(1) ? in.Next() : 0;
    uint32_t flags = 0;
    uint32_t flagBits = 0;
    bool intact = true;
    while (intact && in.Has(1) && decPos < capacity) {
        if (flagBits == 0) {
            flags = in.Next();
            flagBits = 8;
        }
        switch ((flags >> 6) & 3) {
            case kOpByte:
                if ((intact = in.Has(1))) output[decPos++] = char16_t(in.Next());
                break;
            case kOpHighByte:
                if ((intact = in.Has(1))) output[decPos++] = char16_t((highByte << 8) + in.Next());
                break;
            case kOpUnit:
                if ((intact = in.Has(2))) {
                    uint8_t low = in.Next();
                    output[decPos++] = char16_t((in.Next() << 8) + low);
                }
                break;
            default:
                intact = CopyRun(in, base, baseLength, highByte, output, capacity, decPos);
                break;
        }
        flags = (flags << 2) & 0xFF;
        flagBits -= 2;
    }
    if (decPos >= capacity) decPos = capacity - 1;
    output[decPos] = 0;
}

}  // namespace zem
