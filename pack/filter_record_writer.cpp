// Record layout: a first byte with flags (0x80 number follows, 0x20 length follows, 0x10
// register mask follows) and the body size, then the body as a bit stream of the filter
// machine's variable-length numbers, padded to a byte.
#include "pack/filter_record_writer.h"

#include <cstring>

#include "pack/bit_writer.h"
#include "pack/filter_programs.h"

namespace zem::pack {

namespace {

constexpr uint8_t kNumbered = 0x80;
constexpr uint8_t kHasLength = 0x20;
constexpr uint8_t kHasRegisters = 0x10;

// The reader's variable-length number, in its shortest form.
void PutVmNumber(BitWriter& bits, uint32_t value) {
    if (value < 16) {
        bits.PutBits(0, 2);
        bits.PutBits(value, 4);
    } else if (value < 256) {
        bits.PutBits(1, 2);
        bits.PutBits(value, 8);
    } else if (value >= 0xFFFFFF00u) {
        bits.PutBits(1, 2);
        bits.PutBits(0, 4);
        bits.PutBits(value & 0xFF, 8);
    } else if (value < 0x10000) {
        bits.PutBits(2, 2);
        bits.PutBits(value, 16);
    } else {
        bits.PutBits(3, 2);
        bits.PutBits(value, 32);
    }
}

}  // namespace

void FilterRecordWriter::Reset() {
    for (int32_t& n : numberOf) n = -1;
    lengths.clear();
    lastFilter = 0;
}

void FilterRecordWriter::Save(Saved* saved) const {
    std::memcpy(saved->numberOf, numberOf, sizeof(numberOf));
    saved->lengths = lengths;
    saved->lastFilter = lastFilter;
}

void FilterRecordWriter::Restore(const Saved& saved) {
    std::memcpy(numberOf, saved.numberOf, sizeof(numberOf));
    lengths = saved.lengths;
    lastFilter = saved.lastFilter;
}

void FilterRecordWriter::Write(const FilterUse& use, std::vector<uint8_t>& out) {
    bool define = numberOf[use.type & 7] < 0;
    uint32_t number = define ? uint32_t(lengths.size()) : uint32_t(numberOf[use.type & 7]);
    uint8_t first = 0;
    BitWriter body;
    // A new definition is always numbered: an unnumbered record means the last filter.
    if (define || number != lastFilter) {
        first |= kNumbered;
        PutVmNumber(body, number + 1);  // 0 would reset every definition
    }
    PutVmNumber(body, use.start);
    if (define || lengths[number] != use.length) {
        first |= kHasLength;
        PutVmNumber(body, use.length);
    }
    if ((use.regMask & 0x7F) != 0) {
        first |= kHasRegisters;
        body.PutBits(use.regMask & 0x7F, 7);
        for (uint32_t i = 0; i < 7; i++) {
            if ((use.regMask >> i) & 1) PutVmNumber(body, use.regs[i]);
        }
    }
    if (define) {
        const std::vector<uint8_t>& code = StandardProgram(use.type);
        PutVmNumber(body, uint32_t(code.size()));
        for (uint8_t b : code) body.PutBits(b, 8);
        numberOf[use.type & 7] = int32_t(number);
        lengths.push_back(use.length);
    }
    lengths[number] = use.length;
    lastFilter = number;

    body.AlignToByte();
    const std::vector<uint8_t>& bytes = body.Bytes();
    uint32_t size = uint32_t(bytes.size());
    if (size <= 6) {
        out.push_back(uint8_t(first | (size - 1)));
    } else if (size <= 262) {
        out.push_back(uint8_t(first | 6));
        out.push_back(uint8_t(size - 7));
    } else {
        out.push_back(uint8_t(first | 7));
        out.push_back(uint8_t(size >> 8));
        out.push_back(uint8_t(size));
    }
    out.insert(out.end(), bytes.begin(), bytes.end());
}

}  // namespace zem::pack
