// Filter records through the unpacker: definitions and reuse, remembered lengths, register
// masks, chains on one block, blocks that wrap around the window end or wait for the next
// entry, reset by filter number 0, persistent global data, unclipped filtered output, and
// runs left queued by rejected records.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "filter_assembler.h"
#include "filter_record_writer.h"
#include "filter_test_programs.h"
#include "lz_stream_writer.h"
#include "unpack/unpacker.h"

namespace zem::test {
namespace {

std::string Plus(std::string bytes, uint8_t add) {
    for (char& c : bytes) c = char(uint8_t(c) + add);
    return bytes;
}

std::string Letters(size_t n, char first = 'a') {
    std::string s;
    for (size_t i = 0; i < n; i++) s.push_back(char(first + i % 26));
    return s;
}

class FilterRecordsTest : public ::testing::Test {
protected:
    void SetUp() override {
        unpacker.Create(&io);
        unpacker.Init();
    }
    void TearDown() override { unpacker.Destroy(); }

    std::string Decode(const std::vector<uint8_t>& stream, int64_t destSize, bool solid = false) {
        io.input = stream;
        io.readPos = 0;
        io.output.clear();
        unpacker.SetOutputSize(destSize);
        unpacker.Unpack(29, solid);
        return io.output;
    }

    MemoryIo io;
    Unpacker unpacker;
};

TEST_F(FilterRecordsTest, ADefinedFilterRunsOverItsBlockOnly) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals(Letters(30));
    PutRecord(w, Record(kNumbered | kLength, 1, 5, 20, AddProgram(1)));
    w.Literals(Letters(40, 'A'));
    w.EndEntry(false);
    std::string want = w.expected;
    want.replace(35, 20, Plus(want.substr(35, 20), 1));
    EXPECT_EQ(Decode(w.Bytes(), int64_t(want.size())), want);
}

TEST_F(FilterRecordsTest, AFarStartCountsFrom258BytesAhead) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literal('x');
    PutRecord(w, Record(kNumbered | kLength | kFar, 1, 2, 10, AddProgram(3)));
    w.Literals(Letters(300));
    w.EndEntry(false);
    std::string want = w.expected;
    want.replace(1 + 260, 10, Plus(want.substr(261, 10), 3));
    EXPECT_EQ(Decode(w.Bytes(), int64_t(want.size())), want);
}

// Without flag 0x20 a record reuses the last length of its filter number, and without 0x80
// the last filter number; definitions carry over into solid entries, not into others.
TEST_F(FilterRecordsTest, ReuseAcrossSolidEntriesWithTheRememberedLength) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    PutRecord(w, Record(kNumbered | kLength, 1, 0, 8, AddProgram(1)));
    PutRecord(w, Record(kNumbered | kLength, 2, 10, 4, AddProgram(2)));
    w.Literals(Letters(20));
    w.EndEntry(false);
    std::string first = w.expected;
    std::vector<uint8_t> entry1 = w.TakeEntry();
    w.expected.clear();
    PutRecord(w, Record(0, 0, 2));           // filter 1 again (the last one), 4 bytes
    PutRecord(w, Record(kNumbered, 1, 10));  // filter 0, 8 bytes
    w.Literals(Letters(30, 'A'));
    w.EndEntry(false);
    std::string second = w.expected;
    std::vector<uint8_t> entry2 = w.TakeEntry();

    std::string want1 = first;
    want1.replace(0, 8, Plus(first.substr(0, 8), 1));
    want1.replace(10, 4, Plus(first.substr(10, 4), 2));
    EXPECT_EQ(Decode(entry1, 20), want1);
    std::string want2 = second;
    want2.replace(2, 4, Plus(second.substr(2, 4), 2));
    want2.replace(10, 8, Plus(second.substr(10, 8), 1));
    EXPECT_EQ(Decode(entry2, 30, true), want2);

    // A non-solid entry starts without definitions: naming filter 1 rejects the record.
    LzStreamWriter fresh;
    fresh.Header(LzTables(), false);
    fresh.Literals("before");
    PutRecord(fresh, Record(kNumbered | kLength, 2, 0, 4));
    fresh.Literals("after");
    fresh.EndEntry(false);
    EXPECT_EQ(Decode(fresh.Bytes(), 11), "before");
}

TEST_F(FilterRecordsTest, FilterNumberZeroDeletesDefinitionsAndQueuedRuns) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    PutRecord(w, Record(kNumbered | kLength, 1, 10, 5, AddProgram(1)));
    PutRecord(w, Record(kNumbered | kLength, 2, 20, 5, AddProgram(2)));
    PutRecord(w, Record(kNumbered | kLength, 0, 30, 5, AddProgram(3)));  // reset, new filter 0
    PutRecord(w, Record(kNumbered | kLength, 1, 40, 5));                 // the new filter 0
    w.Literals(Letters(60));
    PutRecord(w, Record(kNumbered | kLength, 3, 0, 5));  // filter 2 no longer exists
    w.Literals("never");
    w.EndEntry(false);
    std::string want = Letters(60);
    want.replace(30, 5, Plus(want.substr(30, 5), 3));
    want.replace(40, 5, Plus(want.substr(40, 5), 3));
    EXPECT_EQ(Decode(w.Bytes(), 65), want);
}

// A run whose block length equals the previous run's output size, on the same block, takes
// that output as its input; only the last output is written.
TEST_F(FilterRecordsTest, ChainsOnTheSameBlockWriteOnlyTheFinalOutput) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("head");
    PutRecord(w, Record(kNumbered | kLength, 1, 0, 20, HalveProgram()));
    PutRecord(w, Record(kNumbered | kLength, 2, 0, 10, AddProgram(1)));
    PutRecord(w, Record(kNumbered | kLength, 3, 0, 10, AddProgram(16)));
    w.Literals(Letters(20));
    w.Literals("tail");
    w.EndEntry(false);
    std::string want = "head" + Plus(Letters(10), 17) + "tail";
    EXPECT_EQ(Decode(w.Bytes(), 28), want);
}

TEST_F(FilterRecordsTest, ABlockAcrossTheWindowEndIsFilteredWhole) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literal('z');
    while (w.expected.size() + 258 < kWindowSize - 40) w.Match(258, 1);
    w.Literals(Letters(kWindowSize - 40 - w.expected.size()));
    ASSERT_EQ(w.expected.size(), kWindowSize - 40);
    PutRecord(w, Record(kNumbered | kLength, 1, 10, 70, AddProgram(1)));
    w.Literals(Letters(200, 'A'));
    w.EndEntry(false);
    std::string want = w.expected;
    size_t at = kWindowSize - 30;
    want.replace(at, 70, Plus(want.substr(at, 70), 1));
    std::string got = Decode(w.Bytes(), int64_t(want.size()));
    ASSERT_EQ(got.size(), want.size());
    EXPECT_EQ(got.substr(at - 10, 100), want.substr(at - 10, 100));
    EXPECT_TRUE(got == want);
}

// Global data beyond the fixed 64 bytes that a run keeps goes to its definition and replaces
// what the next record of that filter supplies; a run that keeps nothing clears it.
TEST_F(FilterRecordsTest, PersistentGlobalDataPassesFromRunToRun) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    const uint32_t keep = 4;
    PutRecord(w, Record(kNumbered | kLength | kRegisters | kData, 1, 0, 4, CounterProgram())
                     .Regs({{0, keep}})
                     .Data({10, 0, 0, 0}));
    w.Literals("abcd");
    PutRecord(w, Record(kRegisters, 0, 0).Regs({{0, keep}}));
    w.Literals("efgh");
    PutRecord(w, Record(kRegisters | kData, 0, 0).Regs({{0, keep}}).Data({50, 0, 0, 0}));
    w.Literals("ijkl");
    PutRecord(w, Record(0, 0, 0));  // r0 = 0: keeps nothing
    w.Literals("mnop");
    PutRecord(w, Record(kRegisters | kData, 0, 0).Regs({{0, keep}}).Data({77, 0, 0, 0}));
    w.Literals("qrst");
    PutRecord(w, Record(kRegisters, 0, 0).Regs({{0, keep}}));
    w.Literals("uvwx");
    w.EndEntry(false);
    std::string want =
        "\x0A"
        "bcd"
        "\x0B"
        "fgh"
        "\x0C"
        "jkl"
        "\x0D"
        "nop"
        "\x4D"
        "rst"
        "\x4E"
        "vwx";
    EXPECT_EQ(Decode(w.Bytes(), 24), want);
}

TEST_F(FilterRecordsTest, FilteredOutputIsNotClippedToTheEntrySize) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals("0123456789");
    PutRecord(w, Record(kNumbered | kLength, 1, 0, 20, AddProgram(1)));
    w.Literals(Letters(20));
    w.Literals("clipped");
    w.EndEntry(false);
    EXPECT_EQ(Decode(w.Bytes(), 15), "0123456789" + Plus(Letters(20), 1));
}

// A block not complete at a flush holds the flush at its start; the next solid entry
// completes it.
TEST_F(FilterRecordsTest, AnIncompleteBlockWaitsForTheNextEntry) {
    LzStreamWriter w;
    w.Header(LzTables(), false);
    w.Literals(Letters(50));
    PutRecord(w, Record(kNumbered | kLength, 1, 0, 100, AddProgram(1)));
    w.Literals(Letters(50, 'A'));
    w.EndEntry(false);
    std::vector<uint8_t> entry1 = w.TakeEntry();
    w.Literals(Letters(60, 'a'));
    w.EndEntry(false);
    EXPECT_EQ(Decode(entry1, 50), Letters(50));
    std::string next = Letters(60, 'a');
    EXPECT_EQ(Decode(w.TakeEntry(), 110, true),
              Plus(Letters(50, 'A') + next.substr(0, 50), 1) + next.substr(50));
}

// A record rejected after its run was queued (the program never prepared) stops the entry;
// the queued run, and any later run of that definition, passes its block on unchanged.
TEST_F(FilterRecordsTest, RunsOfARejectedDefinitionPassTheirBlocksUnchanged) {
    for (int64_t codeSize : {int64_t(0), int64_t(0x10000), int64_t(40000)}) {
        unpacker.Init();
        LzStreamWriter w;
        w.Header(LzTables(), false);
        w.Literals("before");
        PutRecord(w, Record(kNumbered | kLength, 1, 0, 10).CodeSize(codeSize));
        w.Literals("never decoded");
        std::vector<uint8_t> entry1 = w.TakeEntry();
        w.Literals(Letters(12));
        PutRecord(w, Record(kLength, 0, 0, 6));  // the same definition again
        w.Literals(Letters(10, 'A'));
        w.EndEntry(false);
        EXPECT_EQ(Decode(entry1, 100), "before") << codeSize;
        EXPECT_EQ(Decode(w.TakeEntry(), 22, true), Letters(12) + Letters(10, 'A')) << codeSize;
    }
}

TEST_F(FilterRecordsTest, RecordsOfEverySizeFormAreRead) {
    for (size_t dataSize : {size_t(0), size_t(200), size_t(300), size_t(8128)}) {
        LzStreamWriter w;
        w.Header(LzTables(), false);
        std::vector<uint8_t> data(dataSize, 0x5A);
        PutRecord(w, Record(kNumbered | kLength | kData, 1, 0, 6, AddProgram(1)).Data(data));
        w.Literals("filter");
        w.EndEntry(false);
        EXPECT_EQ(Decode(w.Bytes(), 6), Plus("filter", 1)) << dataSize;
    }
    // 8129 bytes of global data are more than a definition may keep: rejected.
    LzStreamWriter w;
    w.Header(LzTables(), false);
    PutRecord(w, Record(kNumbered | kLength | kData, 1, 0, 6, AddProgram(1))
                     .Data(std::vector<uint8_t>(8129, 1)));
    w.Literals("filter");
    w.EndEntry(false);
    EXPECT_EQ(Decode(w.Bytes(), 6), "");
}

// A program that does nothing in as many commands as a record can carry (a record is read
// as far as the input buffer holds it).
std::vector<uint8_t> LongIdleProgram() {
    FilterAssembler a;
    for (int i = 0; i < 40000; i++) a.Op(kOpNop);
    std::vector<uint8_t> bytes = a.Bytes();
    EXPECT_LT(bytes.size(), size_t(kInputBufferSize - 64));
    return bytes;
}

// Definitions and runs together stay within the unpacker's filter memory limit: a stream that
// defines every filter number with a large program is stopped (the entry then fails its
// check) instead of taking gigabytes, while a few such definitions still decode.
TEST_F(FilterRecordsTest, DefinitionsStopAtTheFilterMemoryLimit) {
    constexpr uint64_t kLimit = 64u << 20;
    const std::vector<uint8_t> program = LongIdleProgram();
    struct Case {
        uint32_t definitions;
        bool decodes;
    };
    for (Case c : {Case{4, true}, Case{200, false}}) {
        unpacker.Init();
        LzStreamWriter w;
        w.Header(LzTables(), false);
        for (uint32_t n = 1; n <= c.definitions; n++)
            PutRecord(w, Record(kNumbered | kLength, n, 0, 8, program));
        w.Literals("unfiltered bytes");
        w.EndEntry(false);
        std::string got = Decode(w.Bytes(), 16);
        EXPECT_EQ(got == "unfiltered bytes", c.decodes) << c.definitions;
        // The run queued by the record that crossed the limit keeps its global data.
        EXPECT_LE(unpacker.filterBytes, kLimit + 32 * 1024) << c.definitions;
        EXPECT_GT(unpacker.filterBytes, c.decodes ? 0u : kLimit / 2) << c.definitions;
    }
}

}  // namespace
}  // namespace zem::test
