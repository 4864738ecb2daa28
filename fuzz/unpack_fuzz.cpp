// Fuzz target for the unpacker: two entries of arbitrary packed bytes, the second one
// optionally solid, with a chosen output size and input delivered whole or in small pieces.
// Input layout: flags byte, 16-bit little-endian length of entry 1, entry 1, entry 2.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "two_entries.h"
#include "unpack/unpacker.h"

namespace {

// Flags byte.
constexpr uint8_t kSecondEntrySolid = 0x01;
constexpr uint8_t kSmallPieces = 0x02;
constexpr uint8_t kDestSizeShift = 2;  // bits 2..4 pick one of kDestSizes
constexpr uint8_t kVersion36 = 0x20;
constexpr int64_t kDestSizes[8] = {0, 1, 100, 4096, 65536, 1 << 20, 1 << 24, int64_t(1) << 40};

class FuzzIo : public zem::PackedIo {
public:
    const uint8_t* data = nullptr;
    size_t left = 0;
    int32_t piece = 0;
    uint64_t written = 0;
    uint32_t checksum = 0;

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = size_t(count < piece ? count : piece);
        if (n > left) n = left;
        std::memcpy(buffer, data, n);
        data += n;
        left -= n;
        return int32_t(n);
    }
    // Touches every byte, so a sanitizer sees reads of uninitialised or freed window bytes.
    void WriteUnpacked(const uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count; i++) checksum = checksum * 31 + bytes[i];
        written += count;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TwoEntries input;
    if (!SplitTwoEntries(data, size, &input)) return 0;
    uint8_t flags = input.flags;

    FuzzIo io;
    io.piece = (flags & kSmallPieces) != 0 ? 16 : zem::kInputBufferSize;
    zem::Unpacker unpacker;
    unpacker.Create(&io);
    // One window for all inputs, cleared as a fresh one is: allocating 4 MiB per input
    // dominated the time of a run.
    static std::vector<uint8_t> window(zem::kWindowSize);
    std::memset(window.data(), 0, window.size());
    unpacker.Init(window.data());
    uint32_t version = (flags & kVersion36) != 0 ? 36 : 29;
    unpacker.SetOutputSize(kDestSizes[(flags >> kDestSizeShift) & 7]);

    io.data = input.first;
    io.left = input.firstSize;
    unpacker.Unpack(version, false);
    io.data = input.second;
    io.left = input.secondSize;
    unpacker.Unpack(version, (flags & kSecondEntrySolid) != 0);
    unpacker.Destroy();
    return 0;
}
