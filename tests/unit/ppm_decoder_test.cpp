// The PPM decoder: block parameters (order codes, memory size, escape byte, continuing a
// model), and damaged data: the PPM entries of the golden archive truncated, with bytes
// flipped or followed by noise end within their size without leaving the model's block,
// and the same unpacker then decodes the intact entry exactly.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_test_support.h"
#include "conformance_dir.h"
#include "crypt/crc32.h"
#include "recording_front_end.h"
#include "tests/unit/lz_stream_writer.h"
#include "unpack/ppm_model.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

// A byte source over a fixed buffer; a refill brings nothing.
struct FixedInput {
    explicit FixedInput(const std::vector<uint8_t>& bytes) : buffer(bytes) {
        buffer.resize(kInputBufferSize, 0);
        source.buffer = buffer.data();
        source.pos = &pos;
        source.bufferSize = kInputBufferSize;
        source.refill = [](void*) {};
    }
    std::vector<uint8_t> buffer;
    int32_t pos = 0;
    PpmByteSource source;
};

TEST(PpmDecodeInit, BlockParameters) {
    struct Case {
        std::vector<uint8_t> bytes;  // flags, memory, escape, then the coder's four bytes
        PpmStart start;
        int32_t order;
        uint32_t megabytes;
        int32_t escape;
        int32_t bytesRead;
    };
    const Case cases[] = {
        {{0xA5, 0x00, 1, 2, 3, 4}, PpmStart::kReady, 6, 1, 2, 6},
        {{0xAF, 0x02, 1, 2, 3, 4}, PpmStart::kReady, 16, 3, 2, 6},
        {{0xB0, 0x00, 1, 2, 3, 4}, PpmStart::kReady, 19, 1, 2, 6},
        {{0xB1, 0x00, 1, 2, 3, 4}, PpmStart::kReady, 22, 1, 2, 6},
        {{0xBF, 0x00, 1, 2, 3, 4}, PpmStart::kReady, 64, 1, 2, 6},
        {{0xA1, 0xFF, 1, 2, 3, 4}, PpmStart::kReady, 2, 256, 2, 6},
        {{0xE5, 0x00, 0x07, 1, 2, 3, 4}, PpmStart::kReady, 6, 1, 7, 7},
        // Order code 0 is order 1: refused, and no memory is kept.
        {{0xA0, 0x00, 1, 2, 3, 4}, PpmStart::kFailed, 0, 0, 2, 6},
        // Continuing when no model exists: refused after the flags.
        {{0x85, 1, 2, 3, 4}, PpmStart::kFailed, 0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "flags " << int(c.bytes[0]));
        PpmModel model;
        FixedInput in(c.bytes);
        int32_t escape = 2;
        EXPECT_EQ(model.DecodeInit(in.source, escape), c.start);
        EXPECT_EQ(escape, c.escape);
        EXPECT_EQ(in.pos, c.bytesRead);
        EXPECT_EQ(model.memory.GetAllocatedMemory(), c.megabytes << 20);
        if (c.start == PpmStart::kReady) {
            EXPECT_EQ(model.maxOrder, c.order);
            EXPECT_EQ(model.coder.code, 0x01020304u);
            EXPECT_EQ(model.minContext->NumStats(), 256u);
        }
    }
}

TEST(PpmDecodeInit, ABlockContinuesOrEndsTheModel) {
    PpmModel model;
    int32_t escape = 2;
    FixedInput first({0xA5, 0x00, 1, 2, 3, 4});
    ASSERT_EQ(model.DecodeInit(first.source, escape), PpmStart::kReady);
    uint8_t* heap = model.memory.Heap();

    // Without the new-model flag only the coder restarts; the model and its memory stay.
    FixedInput next({0x05, 9, 8, 7, 6});
    model.minContext->SetSummFreq(300);
    EXPECT_EQ(model.DecodeInit(next.source, escape), PpmStart::kReady);
    EXPECT_EQ(model.memory.Heap(), heap);
    EXPECT_EQ(model.minContext->SummFreq(), 300u);
    EXPECT_EQ(model.coder.code, 0x09080706u);

    // Order 1 frees the memory, and a later block cannot continue.
    FixedInput orderOne({0xA0, 0x00, 1, 2, 3, 4});
    EXPECT_EQ(model.DecodeInit(orderOne.source, escape), PpmStart::kFailed);
    EXPECT_FALSE(model.HasMemory());
    FixedInput again({0x05, 1, 2, 3, 4});
    EXPECT_EQ(model.DecodeInit(again.source, escape), PpmStart::kFailed);
    EXPECT_EQ(model.DecodeChar(), -1);
}

// A first block of 1 MiB, then one of 256 MiB where only 64 MiB can be had.
void DecodeWithLimitedMemory() {
    zem::testing::RecordingFrontEnd frontEnd;
    frontEnd.echo = true;
    SubAllocator::SetBlockAllocator(
        [](size_t bytes) { return bytes > (64u << 20) ? nullptr : std::malloc(bytes); });
    MemoryIo io;
    Unpacker unpacker;
    unpacker.Create(&io);
    unpacker.Init();
    unpacker.SetOutputSize(100);
    io.input = {0xA5, 0x00, 0, 0, 0, 0};
    unpacker.Unpack(29, false);
    if (!unpacker.ppm.HasMemory()) std::_Exit(90);
    io.input = {0xA5, 0xFF, 0, 0, 0, 0};
    io.readPos = 0;
    unpacker.Unpack(29, false);
    std::_Exit(91);
}

// A block asking for more memory than can be had: the out-of-memory message and exit code
// (the fatal exit removes unfinished output), whatever memory an earlier block held.
TEST(PpmMemory, ABlockThatCannotBeAllocatedEndsWithTheMemoryError) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(DecodeWithLimitedMemory(), ::testing::ExitedWithCode(8),
                "log 107 .*end after fatal");
}

struct PackedEntry {
    std::string name;
    std::vector<uint8_t> packed;
    int64_t size;
    uint32_t crc;
};

std::vector<PackedEntry> ReadEntries(const std::string& path) {
    std::vector<PackedEntry> entries;
    Archive archive;
    if (!archive.OpenAndCheck(path.c_str(), nullptr)) return entries;
    while (archive.ReadHeader() != 0 && archive.curHeaderType != format::kEndOfArchive) {
        const FileHeader& h = archive.fileHeader;
        if (archive.curHeaderType == format::kFileHeader && h.method != format::kMethodStore) {
            PackedEntry e{h.name, std::vector<uint8_t>(size_t(h.packedSize)), h.unpackedSize,
                          h.dataCrc};
            archive.Seek(archive.nextBlockPos - h.packedSize, kFromStart);
            if (archive.Read(e.packed.data(), uint32_t(e.packed.size())) != e.packed.size()) {
                return {};
            }
            entries.push_back(std::move(e));
        }
        archive.SeekToNext();
    }
    return entries;
}

class PpmDamageTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        unpacker.Create(&io);
        unpacker.Init();
    }
    void TearDown() override {
        unpacker.Destroy();
        ArchiveTest::TearDown();
    }
    std::string Decode(const std::vector<uint8_t>& packed, int64_t size) {
        io.input = packed;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(size);
        unpacker.Unpack(29, false);
        return io.output;
    }
    MemoryIo io;
    Unpacker unpacker;
};

TEST_F(PpmDamageTest, DamagedEntriesEndWithinTheirSizeAndLeaveTheUnpackerUsable) {
    std::vector<PackedEntry> entries = ReadEntries(ConformanceDir() + "/ppm-mix/ppm-mix.zem");
    ASSERT_EQ(entries.size(), 6u) << "the ppm-mix fixture is missing or changed";
    std::mt19937 random(20261213);
    for (const PackedEntry& e : entries) {
        SCOPED_TRACE(e.name);
        std::vector<std::vector<uint8_t>> damaged;
        damaged.emplace_back(e.packed.begin(), e.packed.begin() + e.packed.size() / 2);
        for (size_t at : {size_t(0), size_t(1), size_t(2), size_t(7), e.packed.size() / 3,
                          e.packed.size() / 2, e.packed.size() - 5}) {
            std::vector<uint8_t> flipped = e.packed;
            flipped[at] ^= uint8_t(1 + random() % 255);
            damaged.push_back(flipped);
        }
        std::vector<uint8_t> noisy(e.packed.begin(), e.packed.begin() + 40);
        for (int i = 0; i < 20000; i++) noisy.push_back(uint8_t(random()));
        damaged.push_back(noisy);

        for (size_t d = 0; d < damaged.size(); d++) {
            std::string out = Decode(damaged[d], e.size);
            EXPECT_LE(int64_t(out.size()), e.size) << "damage " << d;
            std::string intact = Decode(e.packed, e.size);
            ASSERT_EQ(int64_t(intact.size()), e.size) << "after damage " << d;
            EXPECT_EQ(Crc32(intact.data(), intact.size()), e.crc) << "after damage " << d;
        }
    }
}

// Noise after a valid block start, with every order and a small memory: the decoder ends
// (on a -1, the output size or the input's end) and stays inside its block.
TEST_F(PpmDamageTest, NoiseAfterABlockStartEnds) {
    std::mt19937 random(7);
    for (uint32_t orderCode = 1; orderCode < 32; orderCode += 3) {
        for (int round = 0; round < 8; round++) {
            std::vector<uint8_t> packed = {uint8_t(0xA0 | orderCode), 0x00};
            for (int i = 0; i < 6000; i++) packed.push_back(uint8_t(random()));
            std::string out = Decode(packed, 50000);
            EXPECT_LE(out.size(), 50000u) << orderCode << " round " << round;
        }
    }
}

}  // namespace
}  // namespace zem::test
