// Fuzz target for filter records: definitions and runs of filters are read from records
// given directly (not through the LZ coder), between which the window fills and is flushed
// as the decoder does it, so that every queued run reaches the filter machine and the output.
// Input layout: a flags byte, then operations, each an operation byte and its operands:
//   0  record: its first byte, a 16-bit little-endian length, then that many record bytes
//   1  produce: a 16-bit count of window bytes, made from the next 8 input bytes
//   2  flush the window now
//   3  start a new entry that is not solid (filters and positions reset)
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/unpacker.h"

namespace {

// Flags byte: bits 0..1 pick the entry's output size.
constexpr int64_t kDestSizes[4] = {0, 4096, 1 << 20, int64_t(1) << 40};
// The decoder writes at most this many window bytes between two flush checks.
constexpr uint32_t kStep = 258;

class CountingIo : public zem::PackedIo {
public:
    int32_t ReadPacked(uint8_t*, int32_t) override { return 0; }
    // Touches every byte, so a sanitizer sees reads of uninitialised or freed bytes.
    void WriteUnpacked(const uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count; i++) checksum = checksum * 31 + bytes[i];
    }
    uint32_t checksum = 0;
};

class Input {
public:
    Input(const uint8_t* bytes, size_t count) : at(bytes), left(count) {}
    bool Empty() const { return left == 0; }
    uint8_t Byte() {
        if (left == 0) return 0;
        --left;
        return *at++;
    }
    uint32_t Word() { return Byte() | uint32_t(Byte()) << 8; }
    const uint8_t* Take(size_t* count) {
        if (*count > left) *count = left;
        const uint8_t* taken = at;
        at += *count;
        left -= *count;
        return taken;
    }

private:
    const uint8_t* at;
    size_t left;
};

void Produce(zem::Unpacker& unpacker, uint32_t count, const uint8_t* pattern, size_t patternSize) {
    size_t k = 0;
    while (count > 0) {
        if (zem::FlushIsDue(unpacker.flushedPos, unpacker.unpPos)) unpacker.FlushWindow();
        uint32_t step = count < kStep ? count : kStep;
        for (uint32_t i = 0; i < step; i++) {
            uint8_t b = patternSize > 0 ? pattern[k++ % patternSize] : uint8_t(k++);
            unpacker.window[unpacker.unpPos] = b;
            unpacker.unpPos = (unpacker.unpPos + 1) & zem::kWindowMask;
        }
        count -= step;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    Input in(data + 1, size - 1);
    CountingIo io;
    zem::Unpacker unpacker;
    unpacker.Create(&io);
    // One window for all inputs, cleared as a fresh one is.
    static std::vector<uint8_t> window(zem::kWindowSize);
    std::memset(window.data(), 0, window.size());
    unpacker.Init(window.data());
    unpacker.SetOutputSize(kDestSizes[data[0] & 3]);

    bool going = true;
    while (going && !in.Empty()) {
        switch (in.Byte() & 3) {
            case 0: {
                uint32_t firstByte = in.Byte();
                size_t length = in.Word();
                const uint8_t* record = in.Take(&length);
                going = unpacker.AddFilter(firstByte, record, uint32_t(length));
                break;
            }
            case 1: {
                uint32_t count = in.Word();
                size_t patternSize = 8;
                const uint8_t* pattern = in.Take(&patternSize);
                Produce(unpacker, count, pattern, patternSize);
                break;
            }
            case 2:
                unpacker.FlushWindow();
                break;
            case 3:
                unpacker.FlushWindow();
                unpacker.ResetState(false);
                break;
        }
    }
    unpacker.FlushWindow();
    unpacker.Destroy();
    return 0;
}
