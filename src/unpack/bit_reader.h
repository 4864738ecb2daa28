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

// The same reading operations for hot loops, on a 64-bit window of the input held in a
// register: a peek is a shift, a skip a shift and a subtraction, and Refill tops the window
// up to at least 56 bits without a branch (it loads eight bytes at next, which may lie up to
// eight bytes ahead of the read position). Taken from a BitCursor before the loop and stored
// back after it.
//   bits   the unread input, next bit at the top; below the first `count` bits lie either
//          zeros or the input's following bits.
//   next   the first byte none of whose bits are counted in `count`.
struct BitWindow {
    const uint8_t* buffer;
    const uint8_t* next;
    uint64_t bits = 0;
    uint32_t count = 0;

    explicit BitWindow(const BitCursor& cursor)
        : buffer(cursor.buffer), next(cursor.buffer + cursor.pos) {
        Refill();
        Skip(uint32_t(cursor.bitPos));
    }
    void StoreTo(BitCursor& cursor) const {
        uint32_t position = BitPosition();
        cursor.pos = int32_t(position >> 3);
        cursor.bitPos = int32_t(position & 7);
    }
    [[nodiscard]] uint32_t BitPosition() const { return uint32_t(next - buffer) * 8 - count; }
    [[nodiscard]] int32_t Pos() const { return int32_t(BitPosition() >> 3); }

    void Refill() {
        const uint8_t* p = next;
        uint64_t word = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                        (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                        (uint64_t(p[6]) << 8) | uint64_t(p[7]);
        bits |= word >> count;
        next += (63 - count) >> 3;
        count |= 56;
    }
    [[nodiscard]] uint32_t Peek16() const { return uint32_t(bits >> 48); }
    // The next n bits (1..32).
    [[nodiscard]] uint32_t PeekBits(uint32_t n) const { return uint32_t(bits >> (64 - n)); }
    // n from 0 to 16, and never more than count.
    void Skip(uint32_t n) {
        bits <<= n;
        count -= n;
    }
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
