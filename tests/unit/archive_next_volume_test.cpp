// The switch to the next volume inside a packed read, on the three-volume set of the
// conformance folder: all parts in one read, the volume messages, the packed-part CRC, a
// missing volume (given up, or answered with another name) and the old-scheme fallback.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/data_channel.h"
#include "archive/next_volume.h"
#include "archive_test_support.h"
#include "conformance_dir.h"
#include "crypt/crc32.h"
#include "recording_front_end.h"
#include "report/messages.h"

namespace zem::test {
namespace {

namespace fs = std::filesystem;
using namespace format;

const char* const kSet[] = {"setup.part1.exe", "setup.part2.zem", "setup.part3.zem"};
constexpr int32_t kSplitSize = 30000;  // split.bin, stored over all three volumes

class NextVolumeTest : public ArchiveTest {
protected:
    void SetUp() override {
        ArchiveTest::SetUp();
        fs::path source = fs::path(ConformanceDir()) / "volumes-new";
        for (const char* name : kSet) {
            // A copy, so that a test can move or damage a volume.
            std::error_code ec;
            fs::copy_file(source / name, scratch.File(name), fs::copy_options::overwrite_existing,
                          ec);
            ASSERT_FALSE(ec) << "the conformance set must be there: " << (source / name);
            fs::permissions(scratch.File(name), fs::perms::owner_write, fs::perm_options::add, ec);
        }
    }

    // Opens the first volume and positions the channel at split.bin's data.
    void StartSplitEntry() {
        first = scratch.File(kSet[0]).string();
        ASSERT_TRUE(archive.OpenExisting(first.c_str(), nullptr, false, false));
        ASSERT_TRUE(archive.IsArchive(false));
        ASSERT_GT(archive.ReadHeader(), 0u);
        ASSERT_EQ(archive.curHeaderType, kFileHeader);
        ASSERT_TRUE(archive.fileHeader.HasFlag(kFileSplitAfter));
        archive.Seek(archive.nextBlockPos - archive.fileHeader.packedSize, kFromStart);
        channel.SetFiles(&archive, nullptr);
        channel.command = 'X';
        channel.packedLeft = archive.fileHeader.packedSize;
        channel.continuesInNextVolume = true;
    }

    std::vector<std::string> VolumesAnnounced() const {
        std::vector<std::string> names;
        for (const LoggedMessage& m : frontEnd.messages)
            if (m.id == kMsgExtractingFrom) names.push_back(m.arg);
        return names;
    }

    void Damage(const char* name, int64_t fromEnd) {
        std::string bytes = zem::testing::ReadWholeFile(scratch.File(name));
        bytes[bytes.size() - size_t(fromEnd)] ^= 0x55;
        zem::testing::WriteWholeFile(scratch.File(name), bytes);
    }

    zem::testing::ScratchFolder scratch;
    std::string first;
    Archive archive;
    DataChannel channel;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kSplitSize + 4096);
};

TEST_F(NextVolumeTest, OneReadCrossesBothSwitches) {
    StartSplitEntry();
    int32_t got = channel.ReadPacked(buffer.data(), int32_t(buffer.size()));
    EXPECT_EQ(got, kSplitSize);
    EXPECT_FALSE(channel.nextVolumeMissing);
    EXPECT_FALSE(channel.continuesInNextVolume);
    // The header is now the last part's, which carries the whole file's CRC.
    EXPECT_FALSE(archive.fileHeader.HasFlag(kFileSplitAfter));
    EXPECT_TRUE(archive.fileHeader.HasFlag(kFileSplitBefore));
    EXPECT_EQ(Crc32(buffer.data(), size_t(got)), archive.fileHeader.dataCrc);
    EXPECT_EQ(VolumesAnnounced(), (std::vector<std::string>{kSet[1], kSet[2]}));
    EXPECT_EQ(channel.volumeLength, int64_t(fs::file_size(scratch.File(kSet[2]))));
    EXPECT_EQ(std::string(archive.Name()), scratch.File(kSet[2]).string());
    EXPECT_TRUE(frontEnd.volumeQuestions.empty());
    EXPECT_EQ(MessageIds(), (std::vector<uint32_t>{kMsgExtractingFrom, kMsgExtractingFrom}));
}

TEST_F(NextVolumeTest, DamagedPartIsReportedAndTheReadGoesOn) {
    Damage(kSet[1], 100);  // inside split.bin's second part (the volume ends with 7 bytes)
    StartSplitEntry();
    EXPECT_EQ(channel.ReadPacked(buffer.data(), int32_t(buffer.size())), kSplitSize);
    std::vector<LoggedMessage> crcReports;
    for (const LoggedMessage& m : frontEnd.messages)
        if (m.id == kMsgPackedCrcFailed) crcReports.push_back(m);
    EXPECT_EQ(crcReports, (std::vector<LoggedMessage>{{kMsgPackedCrcFailed, "split.bin"}}));
}

TEST_F(NextVolumeTest, MissingVolumeGivenUpReopensThePreviousOne) {
    fs::remove(scratch.File(kSet[2]));
    StartSplitEntry();
    EXPECT_EQ(channel.ReadPacked(buffer.data(), int32_t(buffer.size())), -1);
    EXPECT_TRUE(channel.nextVolumeMissing);
    ASSERT_EQ(frontEnd.volumeQuestions.size(), 1u);
    EXPECT_EQ(frontEnd.volumeQuestions[0], scratch.File(kSet[2]).string());
    ASSERT_TRUE(archive.IsOpen()) << "the previous volume is open again";
    EXPECT_EQ(std::string(archive.Name()), scratch.File(kSet[1]).string());
    EXPECT_EQ(archive.Tell(), archive.Length() - 7) << "at the position it was left";
    EXPECT_EQ(frontEnd.messages.back(),
              (LoggedMessage{kMsgVolumeMissing, scratch.File(kSet[2]).string()}));
}

TEST_F(NextVolumeTest, AnotherNameGivenInThePromptIsOpened) {
    fs::rename(scratch.File(kSet[1]), scratch.File("disk2.bin"));
    frontEnd.volumeAnswers = {"nothing-here.zem", scratch.File("disk2.bin").string(),
                              scratch.File(kSet[2]).string()};
    StartSplitEntry();
    EXPECT_EQ(channel.ReadPacked(buffer.data(), int32_t(buffer.size())), kSplitSize);
    // Asked for part2, again after the wrong answer, then for the name that follows the
    // chosen file's (disk3.bin), which does not exist either.
    EXPECT_EQ(frontEnd.volumeQuestions,
              (std::vector<std::string>{scratch.File(kSet[1]).string(), "nothing-here.zem",
                                        scratch.File("disk3.bin").string()}));
    EXPECT_EQ(VolumesAnnounced(), (std::vector<std::string>{"disk2.bin", kSet[2]}));
}

TEST_F(NextVolumeTest, OldSchemeNameIsOpenedWithoutAsking) {
    fs::rename(scratch.File(kSet[2]), scratch.File("setup.part2.z00"));
    StartSplitEntry();
    EXPECT_EQ(channel.ReadPacked(buffer.data(), int32_t(buffer.size())), kSplitSize);
    EXPECT_TRUE(frontEnd.volumeQuestions.empty());
    EXPECT_EQ(VolumesAnnounced(), (std::vector<std::string>{kSet[1], "setup.part2.z00"}));
}

TEST_F(NextVolumeTest, VolumeOfAnotherSetGivesNoDataToTheEntry) {
    // The old set's second volume holds the continuation of another file: no split-before
    // flag on a file of the same name, so nothing of it is read as this entry's data.
    fs::path other = fs::path(ConformanceDir()) / "volumes-old" / "setup.z00";
    fs::copy_file(other, scratch.File(kSet[1]), fs::copy_options::overwrite_existing);
    StartSplitEntry();
    int32_t got = channel.ReadPacked(buffer.data(), int32_t(buffer.size()));
    EXPECT_LT(got, kSplitSize);
    EXPECT_FALSE(channel.continuesInNextVolume);
    EXPECT_EQ(channel.packedLeft, 0);
}

}  // namespace
}  // namespace zem::test
