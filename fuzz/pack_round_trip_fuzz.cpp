// Fuzz target for the compressor with filters: arbitrary data, compressed at any level and
// decoded again, must come back byte for byte. The data can be stretched into long records
// that grow from copy to copy, so that the filter choices (code, tables, samples, data of no
// known format) meet blocks of full size.
// Input layout: flags byte, 16-bit little-endian length of entry 1, entry 1, entry 2.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "pack/lz_encoder.h"
#include "two_entries.h"
#include "unpack/unpacker.h"

namespace {

// Flags byte: bits 0..2 pick the level, then these.
constexpr uint8_t kSecondEntrySolid = 0x08;
constexpr uint8_t kSmallPieces = 0x10;
constexpr uint8_t kStretch = 0x20;  // entry i-th byte = data[i % n] + i / n, up to kStretched
constexpr uint8_t kNoFilters = 0x40;
constexpr size_t kStretched = 300000;

std::vector<uint8_t> Entry(const uint8_t* data, size_t size, bool stretch) {
    if (!stretch || size == 0) return std::vector<uint8_t>(data, data + size);
    std::vector<uint8_t> out(kStretched);
    for (size_t i = 0; i < out.size(); i++) out[i] = uint8_t(data[i % size] + i / size);
    return out;
}

class Sink : public zem::pack::PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    std::vector<uint8_t> bytes;
};

class Io : public zem::PackedIo {
public:
    const std::vector<uint8_t>* input = nullptr;
    size_t readPos = 0;
    std::vector<uint8_t> output;

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        size_t n = std::min(size_t(count), input->size() - readPos);
        std::memcpy(buffer, input->data() + readPos, n);
        readPos += n;
        return int32_t(n);
    }
    void WriteUnpacked(const uint8_t* bytes, size_t count) override {
        output.insert(output.end(), bytes, bytes + count);
    }
};

// One encoder per level and one decoder, kept across inputs: both take tens of MiB.
zem::pack::LzEncoder& Encoder(int level) {
    static std::unique_ptr<zem::pack::LzEncoder> encoders[zem::pack::LzEncoder::kMaxLevel + 1];
    if (!encoders[level]) encoders[level] = std::make_unique<zem::pack::LzEncoder>(level);
    return *encoders[level];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    TwoEntries input;
    if (!SplitTwoEntries(data, size, &input)) return 0;
    uint8_t flags = input.flags;
    const std::vector<uint8_t> entries[2] = {
        Entry(input.first, input.firstSize, (flags & kStretch) != 0),
        Entry(input.second, input.secondSize, false)};

    int level = zem::pack::LzEncoder::kMinLevel + (flags & 7) % zem::pack::LzEncoder::kMaxLevel;
    zem::pack::LzEncoder& encoder = Encoder(level);
    encoder.EnableFilters((flags & kNoFilters) == 0);
    static Io io;
    static zem::Unpacker unpacker;
    static std::vector<uint8_t> window(zem::kWindowSize);
    static bool created = false;
    if (!created) {
        unpacker.Create(&io);
        created = true;
    }
    unpacker.Init(window.data());

    for (int e = 0; e < 2; e++) {
        bool solid = e == 1 && (flags & kSecondEntrySolid) != 0;
        Sink sink;
        encoder.BeginEntry(solid, sink);
        const std::vector<uint8_t>& entry = entries[e];
        size_t piece = (flags & kSmallPieces) != 0 ? 1000 : entry.size();
        for (size_t at = 0; at < entry.size(); at += piece) {
            if (!encoder.Encode(entry.data() + at, std::min(piece, entry.size() - at))) abort();
        }
        if (!encoder.EndEntry()) abort();
        io.input = &sink.bytes;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(int64_t(entry.size()));
        unpacker.Unpack(29, solid);
        if (io.output != entry) abort();
    }
    return 0;
}
