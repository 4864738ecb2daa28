// The data channel: reads bounded by the packed size, the closed and continued cases, the
// two CRC registers, memory output with its drop rule, test mode, progress, the UI poll
// with its 100 ms quiet start and the stored-data copy loop.
#include "archive/data_channel.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/copy_stored.h"
#include "archive_test_support.h"

namespace zem::test {
namespace {

using namespace format;

// The clock the channel polls with: SetUp sets it to 1000 and the poll tests move it across the
// 100 ms quiet start.
uint64_t fakeNow = 0;
uint64_t FakeClock() {
    return fakeNow;
}

class DataChannelTest : public ArchiveTest {
protected:
    // One stored 300-byte entry marked as continuing in the next volume; after ReadHeader the
    // archive stands at its data and the channel may read exactly those 300 bytes.
    void SetUp() override {
        ArchiveTest::SetUp();
        fakeNow = 1000;
        DataChannel::SetPollClock(FakeClock);
        for (size_t i = 0; i < 300; ++i) payload.push_back(uint8_t(i * 13 + 1));
        file = std::make_unique<TempFile>(
            ArchiveOf({StoredFile("p.bin", payload, kFileSplitAfter), EndBlock()}));
        Open(archive, *file);
        ASSERT_TRUE(archive.IsArchive(false));
        ASSERT_GT(archive.ReadHeader(), 0u);  // positioned at the entry's data
        channel.SetFiles(&archive, nullptr);
        channel.packedLeft = int64_t(payload.size());
    }
    // The default clock is put back so later tests do not see the fake one.
    void TearDown() override {
        DataChannel::SetPollClock(nullptr);
        ArchiveTest::TearDown();
    }

    Bytes payload;
    std::unique_ptr<TempFile> file;
    Archive archive;
    DataChannel channel;
};

// The 512-byte request is cut to packedLeft: 300 bytes come back, both counters agree, and a
// further read returns 0.
TEST_F(DataChannelTest, ReadsStopAtThePackedSize) {
    uint8_t buffer[512];
    EXPECT_EQ(channel.ReadPacked(buffer, 512), 300);
    EXPECT_EQ(Bytes(buffer, buffer + 300), payload);
    EXPECT_EQ(channel.packedLeft, 0);
    EXPECT_EQ(channel.packedReadThisVolume, 300);
    EXPECT_EQ(channel.ReadPacked(buffer, 512), 0) << "the entry's data is exhausted";
}

// Reads of 128, 128 and 44 bytes; packedCrc is the running register, so its complement is the CRC
// of all 300 bytes.
TEST_F(DataChannelTest, ReadsInPiecesAndKeepsThePackedCrcOfContinuedParts) {
    uint8_t buffer[128];
    Bytes got;
    for (int32_t n; (n = channel.ReadPacked(buffer, 128)) > 0;)
        got.insert(got.end(), buffer, buffer + n);
    EXPECT_EQ(got, payload);
    EXPECT_EQ(~channel.packedCrc, Crc32(payload.data(), payload.size()))
        << "the entry continues in the next volume";
}

// With the split flag cleared, the packed register stays at its starting value 0xFFFFFFFF.
TEST_F(DataChannelTest, PackedCrcIsKeptOnlyForContinuedEntries) {
    archive.fileHeader.blockFlags &= uint16_t(~kFileSplitAfter);
    uint8_t buffer[512];
    EXPECT_EQ(channel.ReadPacked(buffer, 512), 300);
    EXPECT_EQ(channel.packedCrc, 0xFFFFFFFFu);
}

// A read from a closed archive returns -1 and reports no progress.
TEST_F(DataChannelTest, ClosedArchiveGivesMinusOne) {
    ASSERT_TRUE(archive.Close());
    uint8_t buffer[16];
    EXPECT_EQ(channel.ReadPacked(buffer, 16), -1);
    EXPECT_TRUE(frontEnd.progress.empty());
}

// The temporary archive has no next volume: the continued entry cannot go on.
TEST_F(DataChannelTest, ContinuedEntryWithoutNextVolumeFails) {
    // Setting continuesInNextVolume makes the read fail with -1 and sets nextVolumeMissing.
    channel.continuesInNextVolume = true;
    uint8_t buffer[512];
    EXPECT_EQ(channel.ReadPacked(buffer, 512), -1);
    EXPECT_TRUE(channel.nextVolumeMissing);
}

// Each progress entry pairs the volume length with the archive position after the read, here
// curBlockPos plus 100; with showProgress off the second read adds none.
TEST_F(DataChannelTest, ProgressReportsTheVolumePosition) {
    channel.volumeLength = 12345;
    uint8_t buffer[100];
    ASSERT_EQ(channel.ReadPacked(buffer, 100), 100);
    ASSERT_EQ(frontEnd.progress.size(), 1u);
    EXPECT_EQ(frontEnd.progress[0].first, 12345);
    EXPECT_EQ(frontEnd.progress[0].second, archive.curBlockPos + 100);
    channel.showProgress = false;
    ASSERT_EQ(channel.ReadPacked(buffer, 100), 100);
    EXPECT_EQ(frontEnd.progress.size(), 1u);
}

// 60 bytes fit in the 100-byte block and leave 40, so the 50-byte write is dropped whole, yet it
// still counts in unpackedWritten (110) and in the CRC.
TEST_F(DataChannelTest, MemoryOutputDropsBlocksThatDoNotFit) {
    uint8_t block[100] = {};
    channel.SetMemoryOutput(block, sizeof block);
    Bytes first(60, 'a'), second(50, 'b');
    channel.WriteUnpacked(first.data(), first.size());
    channel.WriteUnpacked(second.data(), second.size());
    EXPECT_EQ(Bytes(block, block + 60), first);
    EXPECT_EQ(block[60], 0) << "the second block is dropped whole";
    EXPECT_EQ(channel.toMemoryLeft, 40u);
    EXPECT_EQ(channel.unpackedWritten, 110);
    Bytes both = first;
    Append(both, second);
    EXPECT_EQ(~channel.unpackedCrc, Crc32(both.data(), both.size()));
}

// The count always advances; test mode writes nothing to the file but still hashes, and
// skipUnpackedCrc as well leaves the register at its start.
TEST_F(DataChannelTest, OutputModes) {
    Bytes data = FromText("unpacked output");
    struct Case {
        const char* what;
        bool testMode, skipCrc;
        Bytes fileAfter;
        uint32_t crc;
    } cases[] = {
        {"to the file", false, false, data, ~Crc32(data.data(), data.size())},
        {"test mode", true, false, {}, ~Crc32(data.data(), data.size())},
        {"solid skip", true, true, {}, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile out(Bytes{});
        DiskFile output;
        ASSERT_TRUE(output.CreateEmpty(out.Path(), nullptr));
        // ResetChannel clears the source too, so SetFiles must give the archive again.
        channel.ResetChannel();
        channel.SetFiles(&archive, &output);
        channel.testMode = c.testMode;
        channel.skipUnpackedCrc = c.skipCrc;
        channel.WriteUnpacked(data.data(), data.size());
        ASSERT_TRUE(output.Close());
        EXPECT_EQ(out.Contents(), c.fileAfter);
        EXPECT_EQ(channel.unpackedWritten, int64_t(data.size()));
        EXPECT_EQ(channel.unpackedCrc, c.crc);
    }
}

// A null argument to SetFiles keeps the previous source; ResetChannel then restores every default
// checked below.
TEST_F(DataChannelTest, SetFilesKeepsWhatIsNotGivenAndResetClearsAll) {
    DiskFile output;
    channel.SetFiles(nullptr, &output);
    EXPECT_EQ(channel.source, &archive);
    EXPECT_EQ(channel.destination, &output);
    channel.testMode = channel.skipUnpackedCrc = channel.nextVolumeMissing = true;
    channel.showProgress = false;
    channel.unpackedCrc = channel.packedCrc = 1;
    channel.unpackedWritten = 5;
    channel.ResetChannel();
    EXPECT_EQ(channel.source, nullptr);
    EXPECT_EQ(channel.destination, nullptr);
    EXPECT_EQ(channel.packedLeft, 0);
    EXPECT_TRUE(channel.showProgress);
    EXPECT_FALSE(channel.testMode || channel.skipUnpackedCrc || channel.nextVolumeMissing);
    EXPECT_EQ(channel.unpackedCrc, 0xFFFFFFFFu);
    EXPECT_EQ(channel.packedCrc, 0xFFFFFFFFu);
    EXPECT_EQ(channel.unpackedWritten, 0);
    EXPECT_EQ(channel.decryptMethod, 0u);
}

// CopyStored drains all 300 packed bytes whatever the size, but writes only max(size, 0): 120
// writes the first 120 bytes, while 0 and -5 write none.
TEST_F(DataChannelTest, CopyStoredWritesAtMostTheSizeButReadsEverything) {
    uint8_t block[300] = {};
    for (int64_t size : {int64_t(300), int64_t(120), int64_t(0), int64_t(-5)}) {
        SCOPED_TRACE(size);
        channel.ResetChannel();
        // The entry's data ends where the next block starts, so it begins 300 bytes before
        // nextBlockPos.
        archive.Seek(archive.nextBlockPos - 300, kFromStart);
        channel.SetFiles(&archive, nullptr);
        channel.packedLeft = 300;
        channel.SetMemoryOutput(block, sizeof block);
        CopyStored(channel, size);
        int64_t written = size > 0 ? size : 0;
        EXPECT_EQ(channel.packedLeft, 0);
        EXPECT_EQ(channel.unpackedWritten, written);
        EXPECT_EQ(~channel.unpackedCrc, Crc32(payload.data(), size_t(written)));
    }
}

// The first poll takes the start tick; 1100 is exactly 100 ms later and still quiet, 1101 pumps,
// and the read and the write poll once each, giving three pumps.
TEST_F(DataChannelTest, PollUiIsQuietForTheFirst100Milliseconds) {
    DataChannel::PollUi();  // takes the start tick at 1000
    fakeNow = 1100;
    DataChannel::PollUi();
    EXPECT_EQ(frontEnd.pumps, 0);
    fakeNow = 1101;
    DataChannel::PollUi();
    uint8_t buffer[16];
    EXPECT_EQ(channel.ReadPacked(buffer, 16), 16);
    channel.WriteUnpacked(buffer, 16);
    EXPECT_EQ(frontEnd.pumps, 3) << "every poll after the quiet start pumps one event";
}

// The abort is set during the quiet start; the read at 1050 finishes normally, and the write at
// 1200 polls, sees it and ends the process with kUserBreak.
TEST_F(DataChannelTest, AbortEndsTheProcessAtTheNextPollAfterTheQuietStart) {
    DataChannel::PollUi();
    GetFrontEndState().abortState = 1;
    fakeNow = 1050;
    uint8_t buffer[16];
    EXPECT_EQ(channel.ReadPacked(buffer, 16), 16) << "still within the first 100 ms";
    fakeNow = 1200;
    EXPECT_EXIT(channel.WriteUnpacked(buffer, 16), testing::ExitedWithCode(kUserBreak), "");
}

}  // namespace
}  // namespace zem::test
