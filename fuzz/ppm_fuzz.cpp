// Fuzz target for PPM blocks: two entries of one solid run, the first starting a new model
// (order from the flags, 1 MiB, so that restarts come early) and the second continuing it,
// each followed by arbitrary range-coded bytes that the model decodes as symbols, escapes,
// matches, filter records and block switches.
// Input layout: flags byte, 16-bit little-endian length of entry 1, entry 1, entry 2.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "two_entries.h"
#include "unpack/unpacker.h"

namespace {

// Flags byte.
constexpr uint8_t kOrderCodeMask = 0x1F;      // order code of the first block's new model
constexpr uint8_t kSecondNamesEscape = 0x20;  // the second block's first byte is an escape
constexpr uint8_t kSecondNotSolid = 0x40;     // the second entry starts afresh (and fails)
constexpr uint8_t kSmallPieces = 0x80;
constexpr int64_t kDestSize = 1 << 20;

class FuzzIo : public zem::PackedIo {
public:
    std::vector<uint8_t> stream;
    size_t readPos = 0;
    int32_t piece = 0;
    uint32_t checksum = 0;

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = size_t(count < piece ? count : piece);
        if (n > stream.size() - readPos) n = stream.size() - readPos;
        if (n > 0) std::memcpy(buffer, stream.data() + readPos, n);
        readPos += n;
        return int32_t(n);
    }
    // Touches every byte, so a sanitizer sees reads of uninitialised or freed window bytes.
    void WriteUnpacked(const uint8_t* bytes, size_t count) override {
        for (size_t i = 0; i < count; i++) checksum = checksum * 31 + bytes[i];
    }
    void Load(std::vector<uint8_t> header, const uint8_t* data, size_t size) {
        stream = std::move(header);
        stream.insert(stream.end(), data, data + size);
        readPos = 0;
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
    static std::vector<uint8_t> window(zem::kWindowSize);
    std::memset(window.data(), 0, window.size());
    unpacker.Init(window.data());

    unpacker.SetOutputSize(kDestSize);
    io.Load({uint8_t(0xA0 | (flags & kOrderCodeMask)), 0x00}, input.first, input.firstSize);
    unpacker.Unpack(29, false);

    uint8_t second = (flags & kSecondNamesEscape) != 0 ? 0xC0 : 0x80;
    io.Load({second}, input.second, input.secondSize);
    unpacker.Unpack(29, (flags & kSecondNotSolid) == 0);
    unpacker.Destroy();
    return 0;
}
