// Test-only writer of filter records in an LZ stream (main symbol 257, the first byte with
// the record size, the record's numbers, program and global data), from the record format.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "filter_assembler.h"
#include "lz_stream_writer.h"

namespace zem::test {

// Flags of the first byte.
constexpr uint32_t kNumbered = 0x80, kFar = 0x40, kLength = 0x20, kRegisters = 0x10;
constexpr uint32_t kData = 0x08;

// One record as written. numberField (with kNumbered) is the filter number + 1, or 0 to
// reset all filters; code is written for new filters only (codeSize overrides its size).
struct Record {
    Record(uint32_t flagBits, uint32_t number, uint32_t blockStart, uint32_t blockLength = 0,
           std::vector<uint8_t> program = {})
        : flags(flagBits),
          numberField(number),
          start(blockStart),
          length(blockLength),
          code(std::move(program)) {}
    Record& Regs(std::vector<std::pair<uint32_t, uint32_t>> values) {
        regs = std::move(values);
        return *this;
    }
    Record& Data(std::vector<uint8_t> bytes) {
        data = std::move(bytes);
        return *this;
    }
    Record& CodeSize(int64_t size) {
        codeSize = size;
        return *this;
    }

    uint32_t flags;
    uint32_t numberField;
    uint32_t start;
    uint32_t length;
    std::vector<std::pair<uint32_t, uint32_t>> regs;  // (register, value)
    std::vector<uint8_t> code;
    int64_t codeSize = -1;
    std::vector<uint8_t> data;
};

inline std::vector<uint8_t> RecordBody(const Record& r) {
    BitWriter bits;
    if ((r.flags & kNumbered) != 0) PutVmNumber(bits, r.numberField);
    PutVmNumber(bits, r.start);
    if ((r.flags & kLength) != 0) PutVmNumber(bits, r.length);
    if ((r.flags & kRegisters) != 0) {
        uint32_t mask = 0;
        for (const auto& reg : r.regs) mask |= 1u << reg.first;
        bits.Put(mask, 7);
        for (uint32_t i = 0; i < 7; i++) {
            for (const auto& reg : r.regs) {
                if (reg.first == i) PutVmNumber(bits, reg.second);
            }
        }
    }
    if (!r.code.empty() || r.codeSize >= 0) {
        PutVmNumber(bits, r.codeSize >= 0 ? uint32_t(r.codeSize) : uint32_t(r.code.size()));
        for (uint8_t b : r.code) bits.Put(b, 8);
    }
    if ((r.flags & kData) != 0) {
        PutVmNumber(bits, uint32_t(r.data.size()));
        for (uint8_t b : r.data) bits.Put(b, 8);
    }
    bits.AlignToByte();
    return bits.Bytes();
}

// Main symbol 257, the first byte with the record size, the record.
inline void PutRecord(LzStreamWriter& w, const Record& r) {
    std::vector<uint8_t> body = RecordBody(r);
    size_t n = body.size();
    w.Main(257);
    if (n <= 6) {
        w.bits.Put(r.flags | uint32_t(n - 1), 8);
    } else if (n < 7 + 256) {
        w.bits.Put(r.flags | 6, 8);
        w.bits.Put(uint32_t(n - 7), 8);
    } else {
        w.bits.Put(r.flags | 7, 8);
        w.bits.Put(uint32_t(n), 16);
    }
    for (uint8_t b : body) w.bits.Put(b, 8);
}

}  // namespace zem::test
