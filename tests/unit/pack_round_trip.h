// The round trip of the compressor tests: entries encoded in pieces of varying size, as files
// arrive from a reader, and decoded in order by one unpacker, as an extraction does, with
// the first difference reported when the bytes do not come back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "pack/byte_stream.h"
#include "pack/lz_encoder.h"
#include "tests/unit/lz_stream_writer.h"
#include "unpack/unpacker.h"

namespace zem::test {

using Bytes = std::vector<uint8_t>;

class VectorSink : public pack::PackedSink {
public:
    bool WritePacked(const uint8_t* data, size_t size) override {
        bytes.insert(bytes.end(), data, data + size);
        return true;
    }
    Bytes bytes;
};

// The data encoders' byte sink into memory (their archive-writer seam).
class ByteVectorSink : public pack::ByteSink {
public:
    bool Write(const void* data, size_t size) override {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
        return true;
    }
    int64_t Tell() override { return int64_t(bytes.size()); }
    bool Seek(int64_t) override { return false; }
    bool TruncateHere() override { return false; }
    Bytes bytes;
};

inline Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 random(seed);
    Bytes out(size);
    for (uint8_t& b : out) b = uint8_t(random());
    return out;
}

// One entry's packed stream; pieces of about `piece` bytes, never twice the same size.
inline Bytes EncodeEntry(pack::LzEncoder& encoder, const Bytes& data, bool continuing,
                         size_t piece) {
    VectorSink sink;
    encoder.BeginEntry(continuing, sink);
    for (size_t at = 0; at < data.size();) {
        size_t n = std::min(piece + at % 7919, data.size() - at);
        EXPECT_TRUE(encoder.Encode(data.data() + at, n));
        at += n;
    }
    EXPECT_TRUE(encoder.EndEntry());
    EXPECT_EQ(encoder.PackedSize(), sink.bytes.size());
    return sink.bytes;
}

// One unpacker over memory, kept from entry to entry so that solid entries go on from the
// state the one before left.
class EntryDecoder {
public:
    EntryDecoder() {
        unpacker.Create(&io);
        unpacker.Init();
    }

    // The bytes that `packed` decodes to when `size` of them are expected.
    std::string Decode(const Bytes& packed, size_t size, bool solid) {
        io.input = packed;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(int64_t(size));
        unpacker.Unpack(29, solid);
        return io.output;
    }

    // Decodes and compares; the failure names the first byte that differs and packed bytes
    // the decoder left unread.
    ::testing::AssertionResult DecodesTo(const Bytes& packed, const Bytes& want, bool solid) {
        std::string got = Decode(packed, want.size(), solid);
        size_t same = 0;
        while (same < got.size() && same < want.size() && uint8_t(got[same]) == want[same]) {
            same++;
        }
        if (got.size() != want.size() || same != want.size()) {
            return ::testing::AssertionFailure() << got.size() << " bytes decoded, " << want.size()
                                                 << " expected, first difference at " << same;
        }
        if (io.readPos != io.input.size()) {
            return ::testing::AssertionFailure()
                   << io.input.size() - io.readPos << " packed bytes left unread";
        }
        return ::testing::AssertionSuccess();
    }

    MemoryIo io;
    Unpacker unpacker;
};

}  // namespace zem::test
