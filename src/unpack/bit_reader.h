// The decoders' bit input: bits most significant first from a fixed 32 KiB buffer of packed
// bytes. The reader never checks its position against the buffer end; its owners keep
// enough slack (the unpacker refills 30 bytes before the last valid byte).
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/text.h"
#include "report/error_handler.h"

namespace zem {

constexpr int32_t kInputBufferSize = 32768;
// Zero bytes behind the buffer. A peek loads four bytes, one more than the three whose bits
// it returns, and an owner may run a few bytes past its valid data before it notices; the
// padding keeps both inside the allocation. Nothing ever writes into it.
constexpr int32_t kInputPadding = 64;

// A read position in a buffer of packed bytes. The decoders' hot loops work on a local
// copy of their reader's cursor, which the compiler can keep in registers.
//   buffer  the packed bytes (not owned here).
//   pos     index of the byte holding the next unread bit.
//   bitPos  0..7, bits of buffer[pos] already consumed (from the most significant down).
struct BitCursor {
    uint8_t* buffer = nullptr;
    int32_t pos = 0;
    int32_t bitPos = 0;

    // The next 16 bits without consuming them: buffer[pos..pos+2] as a 24-bit big-endian
    // number shifted right by 8 - bitPos. Loaded as one 32-bit word; the fourth byte only
    // feeds bits that the shift discards.
    [[nodiscard]] uint32_t Peek16() const {
        const uint8_t* p = buffer + pos;
        uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                        uint32_t(p[3]);
        return (word << bitPos) >> 16;
    }

    // n from 0 to 16.
    void Skip(uint32_t n) {
        uint32_t bits = uint32_t(bitPos) + n;
        pos += int32_t(bits >> 3);
        bitPos = int32_t(bits & 7);
    }

    void AlignToByte() { Skip(uint32_t(8 - bitPos) & 7); }

    // An n-bit field (1..16), most significant bit first: a peek, then a skip.
    [[nodiscard]] uint32_t ReadBits(uint32_t n) {
        uint32_t value = Peek16() >> (16 - n);
        Skip(n);
        return value;
    }
};

// The same reading operations on a single bit count (8 * pos + bitPos), for hot loops: a
// skip is one addition. Taken from a BitCursor before the loop and stored back after it.
struct BitCount {
    const uint8_t* buffer;
    uint32_t bits;

    explicit BitCount(const BitCursor& cursor)
        : buffer(cursor.buffer), bits(uint32_t(cursor.pos) * 8 + uint32_t(cursor.bitPos)) {}
    void StoreTo(BitCursor& cursor) const {
        cursor.pos = int32_t(bits >> 3);
        cursor.bitPos = int32_t(bits & 7);
    }
    [[nodiscard]] int32_t Pos() const { return int32_t(bits >> 3); }

    [[nodiscard]] uint32_t Peek16() const {
        const uint8_t* p = buffer + (bits >> 3);
        uint32_t word = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) |
                        uint32_t(p[3]);
        return (word << (bits & 7)) >> 16;
    }
    void Skip(uint32_t n) { bits += n; }
    [[nodiscard]] uint32_t ReadBits(uint32_t n) {
        uint32_t value = Peek16() >> (16 - n);
        Skip(n);
        return value;
    }
};

// A cursor that owns its buffer: kInputBufferSize packed bytes plus kInputPadding zero
// bytes, allocated by Create and freed by Destroy.
class BitReader : public BitCursor {
public:
    BitReader() = default;
    ~BitReader() { Destroy(); }
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    // Allocates the zero-filled buffer (the out-of-memory exit when that fails).
    void Create() {
        Destroy();
        buffer = static_cast<uint8_t*>(Allocate(kInputBufferSize + kInputPadding));
        if (buffer == nullptr) Errors().ReportMemoryError();
        std::memset(buffer, 0, kInputBufferSize + kInputPadding);
        Reset();
    }
    void Destroy() {
        Release(buffer);
        buffer = nullptr;
    }

    void Reset() {
        pos = 0;
        bitPos = 0;
    }
};

}  // namespace zem
