// Writes the seed corpus of the filter records fuzz target (fuzz/corpus/filter_records):
// definitions of the standard programs and of small interpreted ones, runs of them over
// produced window bytes, chained runs on one block, kept global data, a numbering reset and
// a block that waits for the next flush. Built on demand only:
// cmake --build <dir> --target make_filter_records_seeds, then run it with the corpus folder.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/filter_test_programs.h"

namespace {

using namespace zem::test;

// Most significant bit first, as the record reader takes them.
class BitWriter {
public:
    void Bits(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) {
            if (used % 8 == 0) bytes.push_back(0);
            if ((value >> i) & 1) bytes.back() |= uint8_t(0x80 >> (used % 8));
            ++used;
        }
    }
    // The record's variable-length number: 2 bits of kind, then 4, 16 or 32 bits.
    void Number(uint32_t value) {
        if (value < 16) {
            Bits(0, 2);
            Bits(value, 4);
        } else if (value <= 0xFFFF) {
            Bits(2, 2);
            Bits(value, 16);
        } else {
            Bits(3, 2);
            Bits(value, 32);
        }
    }
    void Bytes(const std::vector<uint8_t>& data) {
        for (uint8_t b : data) Bits(b, 8);
    }
    std::vector<uint8_t> bytes;

private:
    uint32_t used = 0;
};

constexpr uint8_t kNumbered = 0x80, kStartFar = 0x40, kLength = 0x20, kRegisters = 0x10,
                  kGlobalData = 0x08;

struct Record {
    uint8_t firstByte;
    uint32_t number;  // written when kNumbered: 0 resets, n picks definition n - 1
    uint32_t start;
    uint32_t length;                  // written when kLength
    std::vector<uint32_t> registers;  // r0.. as given, written when kRegisters
    std::vector<uint8_t> code;        // written for a new definition
    std::vector<uint8_t> global;      // written when kGlobalData
};

class Seed {
public:
    explicit Seed(uint8_t flags) { bytes.push_back(flags); }
    Seed& Add(const Record& r) {
        BitWriter w;
        if (r.firstByte & kNumbered) w.Number(r.number);
        w.Number(r.start);
        if (r.firstByte & kLength) w.Number(r.length);
        if (r.firstByte & kRegisters) {
            w.Bits((1u << r.registers.size()) - 1, 7);
            for (uint32_t v : r.registers) w.Number(v);
        }
        if (!r.code.empty()) {
            w.Number(uint32_t(r.code.size()));
            w.Bytes(r.code);
        }
        if (r.firstByte & kGlobalData) {
            w.Number(uint32_t(r.global.size()));
            w.Bytes(r.global);
        }
        bytes.push_back(0);
        bytes.push_back(r.firstByte);
        bytes.push_back(uint8_t(w.bytes.size()));
        bytes.push_back(uint8_t(w.bytes.size() >> 8));
        bytes.insert(bytes.end(), w.bytes.begin(), w.bytes.end());
        return *this;
    }
    Seed& Produce(uint32_t count, const std::vector<uint8_t>& pattern) {
        bytes.push_back(1);
        bytes.push_back(uint8_t(count));
        bytes.push_back(uint8_t(count >> 8));
        for (size_t i = 0; i < 8; i++) bytes.push_back(pattern[i % pattern.size()]);
        return *this;
    }
    Seed& Op(uint8_t op) {
        bytes.push_back(op);
        return *this;
    }
    bool Write(const std::string& dir, const char* name) const {
        std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
        if (file == nullptr) return false;
        bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        return std::fclose(file) == 0 && ok;
    }
    std::vector<uint8_t> bytes;
};

const std::vector<uint8_t> kCode = {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90, 0xE9, 0xF0};
const std::vector<uint8_t> kText = {'a', 'b', 'c', ' ', 'd', 'e', 'f', '\n'};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_filter_records_seeds CORPUS_FOLDER\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;
    const uint8_t numbered = kNumbered | kLength;
    ok &= Seed(3)
              .Add({numbered, 1, 0, 3000, {}, X86Program(false), {}})
              .Produce(4000, kCode)
              .Write(dir, "x86-call");
    ok &=
        Seed(3)
            .Add(
                {numbered | kRegisters, 1, 0, 2000, {0, 0, 0, 0, 2000, 0, 0x40}, Ia64Program(), {}})
            .Produce(3000, kCode)
            .Write(dir, "ia64-registers");
    ok &= Seed(3)
              .Add({numbered | kRegisters, 1, 16, 900, {3}, DeltaProgram(), {}})
              .Produce(1000, kText)
              .Add({kLength, 0, 100, 900, {}, {}, {}})
              .Produce(1200, kText)
              .Write(dir, "delta-twice");
    ok &= Seed(3)
              .Add({numbered | kRegisters, 1, 0, 300, {3 * 10 + 3, 1}, RgbProgram(), {}})
              .Produce(400, kCode)
              .Write(dir, "rgb");
    ok &= Seed(3)
              .Add({numbered | kRegisters, 1, 0, 400, {2}, AudioProgram(), {}})
              .Produce(600, kText)
              .Write(dir, "audio");
    ok &= Seed(3)
              .Add({numbered, 1, 0, 500, {}, UpcaseProgram(), {}})
              .Produce(700, kText)
              .Write(dir, "upcase");
    // Two runs on one block: the second takes the first one's output.
    ok &= Seed(3)
              .Add({numbered, 1, 0, 256, {}, AddProgram(1), {}})
              .Add({numbered, 2, 0, 256, {}, AddProgram(2), {}})
              .Produce(600, kText)
              .Write(dir, "chained-add");
    ok &= Seed(3)
              .Add({numbered, 1, 0, 256, {}, HalveProgram(), {}})
              .Add({numbered, 2, 0, 128, {}, AddProgram(5), {}})
              .Produce(600, kText)
              .Write(dir, "chained-halve");
    ok &= Seed(3)
              .Add({numbered | kGlobalData, 1, 0, 64, {}, CounterProgram(), {1, 2, 3, 4}})
              .Produce(100, kText)
              .Add({kStartFar, 0, 0, 0, {}, {}, {}})
              .Produce(600, kText)
              .Write(dir, "kept-globals");
    ok &= Seed(2)
              .Add({numbered, 1, 0, 300, {}, AddProgram(3), {}})
              .Produce(400, kText)
              .Add({numbered, 0, 0, 300, {}, AddProgram(4), {}})
              .Produce(400, kText)
              .Op(3)
              .Add({numbered, 1, 50, 200, {}, UpcaseProgram(), {}})
              .Produce(400, kText)
              .Write(dir, "reset-and-new-entry");
    // A block beyond what the next flush writes waits for the following one.
    ok &= Seed(3)
              .Produce(5000, kText)
              .Op(2)
              .Produce(0xFFFF, kText)
              .Add({numbered, 1, 0xF000, 2000, {}, AddProgram(7), {}})
              .Produce(0xFFFF, kCode)
              .Produce(0xFFFF, kText)
              .Write(dir, "far-block");
    if (!ok) std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
