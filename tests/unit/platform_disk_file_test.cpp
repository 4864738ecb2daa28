// Tests of DiskFile on real files in a scratch folder: names, reads at the end, seeks from
// every origin, the position guard, truncation, times, what destruction and CloseAllFiles
// remove, and the 256-slot table of open files.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/disk_file.h"
#include "platform/text.h"
#include "recording_front_end.h"
#include "report/error_handler.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace zem {
namespace {

using testing::ReadWholeFile;
using testing::RecordingFrontEnd;
using testing::ScratchFolder;
using testing::WriteWholeFile;

class DiskFileTest : public ::testing::Test {
protected:
    std::u16string Wide(const char* leaf) { return ScratchFolder::Wide(folder.File(leaf)); }
    // A file of n bytes 0, 1, 2, ... (mod 256).
    std::u16string Numbered(const char* leaf, size_t n) {
        std::string bytes;
        for (size_t i = 0; i < n; i++) bytes.push_back(static_cast<char>(i & 0xFF));
        WriteWholeFile(folder.File(leaf), bytes);
        return Wide(leaf);
    }

    ScratchFolder folder;
    RecordingFrontEnd frontEnd;  // nothing may reach it unless a test says so
};

// A signed installer's reads end where its certificate table starts: reads stop there from
// any position, the length says so, and opening the file again forgets the end.
TEST_F(DiskFileTest, ReadsEndWhereTheyAreToldUntilTheFileIsOpenedAgain) {
    std::u16string name = Numbered("signed.bin", 100);
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    file.EndReadsAt(40);
    uint8_t buffer[128] = {};
    EXPECT_EQ(file.Read(buffer, 128), 40u);
    EXPECT_EQ(buffer[39], 39);
    EXPECT_EQ(file.Read(buffer, 128), 0u);
    EXPECT_EQ(file.Length(), 40);
    file.Seek(35, kFromStart);
    EXPECT_EQ(file.Read(buffer, 128), 5u);
    EXPECT_EQ(buffer[0], 35);
    file.Seek(70, kFromStart);  // past the end: nothing, not the bytes behind it
    EXPECT_EQ(file.Read(buffer, 128), 0u);
    file.Seek(-10, kFromEnd);
    EXPECT_EQ(file.Tell(), 30);
    ASSERT_TRUE(file.Close());
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    EXPECT_EQ(file.Read(buffer, 128), 100u);
}

TEST_F(DiskFileTest, OpenStoresBothNamesAndReadStopsAtTheEnd) {
    std::u16string name = Numbered("data.bin", 10);
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_FALSE(file.CreatedHere());
    EXPECT_EQ(std::u16string(file.WideName()), name);
    char16_t back[kNameCapacity];
    ASSERT_TRUE(NarrowToWide(file.Name(), back, kNameCapacity));
    EXPECT_EQ(std::u16string(back), name);  // narrow name converted from the wide one

    uint8_t buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, 16), 10u);  // short count, no loop to fill the buffer
    EXPECT_EQ(buffer[9], 9);
    EXPECT_EQ(file.Read(buffer, 16), 0u);  // the end is 0, not a failure
    EXPECT_EQ(file.ReadByte(), 0);
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(frontEnd.lines.empty());
}

TEST_F(DiskFileTest, NarrowOnlyNamesWorkToo) {
    // The host takes narrow names as UTF-8; plain ASCII is the same in every code page.
    std::u16string wide = Numbered("plain.bin", 3);
    char narrow[kNameCapacity];
    ASSERT_TRUE(WideToNarrow(wide.c_str(), narrow, sizeof narrow));
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(narrow, nullptr, false, false));
    EXPECT_STREQ(file.Name(), narrow);
    EXPECT_EQ(file.WideName()[0], 0);
    EXPECT_EQ(file.Length(), 3);
}

TEST_F(DiskFileTest, FailedOpensReportOnlyThroughOpenOrReport) {
    std::u16string missing = Wide("missing.bin");
    DiskFile file;
    EXPECT_FALSE(file.OpenExisting(nullptr, missing.c_str(), false, false));
    EXPECT_TRUE(frontEnd.lines.empty());
    EXPECT_FALSE(file.OpenOrReport(nullptr, missing.c_str()));
    ASSERT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_EQ(frontEnd.lines[0].id, 109u);
    EXPECT_NE(frontEnd.lines[0].arg.find("missing.bin"), std::string::npos);

    Errors().ResetErrors();
    std::u16string inMissingFolder = Wide("no_such_folder/x.bin");
    EXPECT_FALSE(file.CreateEmpty(nullptr, inMissingFolder.c_str()));
    EXPECT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_EQ(Errors().GetExitCode(), kSuccess);
    EXPECT_FALSE(file.CreateOrReport(nullptr, inMissingFolder.c_str()));
    ASSERT_EQ(frontEnd.lines.size(), 2u);
    EXPECT_EQ(frontEnd.lines[1].id, 110u);
    EXPECT_EQ(Errors().GetExitCode(), kCreateError);
    Errors().ResetErrors();
}

TEST_F(DiskFileTest, NamesThatWouldBeCutAreRefused) {
    // The kept name is what CloseAndRemove deletes: a cut name could hit another file.
    std::string longNarrow(kNameCapacity, 'n');
    std::u16string longWide(kNameCapacity, u'w');
    DiskFile file;
    EXPECT_FALSE(file.CreateEmpty(longNarrow.c_str(), nullptr));
    EXPECT_FALSE(file.CreateEmpty(nullptr, longWide.c_str()));
    EXPECT_FALSE(file.OpenExisting(longNarrow.c_str(), nullptr, false, false));
    EXPECT_FALSE(file.OpenExisting(nullptr, longWide.c_str(), false, false));
    EXPECT_STREQ(file.Name(), "");
    EXPECT_FALSE(file.CloseAndRemove());
    Errors().ResetErrors();
    EXPECT_FALSE(file.CreateOrReport(nullptr, longWide.c_str()));
    EXPECT_EQ(Errors().GetExitCode(), kCreateError);
    ASSERT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_EQ(frontEnd.lines[0].id, 110u);
    Errors().ResetErrors();
    // 1023 units and the terminator fit.
    std::u16string fits = Wide("f");
    fits.resize(kNameCapacity - 1, u'f');
    EXPECT_FALSE(file.OpenExisting(nullptr, fits.c_str(), false, false));  // absent, not refused
}

TEST_F(DiskFileTest, OpeningAgainWithoutCloseKeepsOneSlotAndOneHandle) {
    std::u16string name = Numbered("twice.bin", 4);
    std::u16string created = Wide("created_twice.bin");
    {
        DiskFile file;
        ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
        ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
        ASSERT_TRUE(file.CreateEmpty(nullptr, created.c_str()));
        file.Write("z", 1);
        ASSERT_TRUE(file.Close());
    }
    // A second slot would now point at a destroyed object.
    EXPECT_TRUE(DiskFile::CloseAllFiles());
    // No handle was left behind: both files can be removed (Windows refuses open ones).
    std::error_code error;
    EXPECT_TRUE(std::filesystem::remove(folder.File("twice.bin"), error)) << error.message();
    EXPECT_EQ(ReadWholeFile(folder.File("created_twice.bin")), "z");
}

TEST_F(DiskFileTest, SeeksFromEveryOriginIncludingNegativeOffsets) {
    std::u16string name = Numbered("seek.bin", 100);
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    struct Step {
        int64_t offset;
        SeekOrigin origin;
        int64_t expected;
    };
    const Step steps[] =
        {
            {50, kFromStart, 50},   {-10, kFromCurrent, 40}, {5, kFromCurrent, 45},
            {-10, kFromEnd, 90},    {0, kFromEnd, 100},      {-100, kFromEnd, 0},
            {120, kFromStart, 120},  // past the end is allowed, as the system allows it
        };
    for (const Step& s : steps) {
        file.Seek(s.offset, s.origin);
        EXPECT_EQ(file.Tell(), s.expected) << s.offset << " from " << s.origin;
    }
    file.Seek(90, kFromStart);
    EXPECT_EQ(file.ReadByte(), 90);
    EXPECT_FALSE(file.TrySeek(-1, kFromStart));  // passed on unchanged, and refused
    EXPECT_FALSE(file.TrySeek(-101, kFromEnd));
    EXPECT_EQ(file.Length(), 100);
    EXPECT_EQ(file.Tell(), 91);  // Length keeps the position
}

TEST_F(DiskFileTest, ClosedFilesSeekSuccessfullyWithoutDoingAnything) {
    DiskFile file;
    EXPECT_TRUE(file.TrySeek(10, kFromStart));
    EXPECT_TRUE(file.TrySeek(-10, kFromEnd));
    EXPECT_TRUE(file.Close());  // nothing open is a successful close
    EXPECT_EQ(file.CloseCount(), 1u);
    EXPECT_FALSE(file.IsCharOrPipe());
}

TEST_F(DiskFileTest, PositionGuardRestoresUnlessTheFileWasClosed) {
    std::u16string name = Numbered("guard.bin", 64);
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    file.Seek(7, kFromStart);
    {
        PositionGuard guard(file);
        file.Seek(30, kFromStart);
    }
    EXPECT_EQ(file.Tell(), 7);
    {
        PositionGuard guard(file);
        ASSERT_TRUE(file.Close());
        ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
        file.Seek(20, kFromStart);
    }
    EXPECT_EQ(file.Tell(), 20);  // reopened meanwhile: the guard stays out of it
}

TEST_F(DiskFileTest, WriteTruncateAndPreallocate) {
    std::u16string name = Wide("out.bin");
    DiskFile file;
    ASSERT_TRUE(file.CreateEmpty(nullptr, name.c_str()));
    EXPECT_TRUE(file.CreatedHere());
    EXPECT_TRUE(file.Preallocate(1000));
    EXPECT_EQ(file.Length(), 1000);
    EXPECT_EQ(file.Tell(), 0);
    file.Write("hello world", 11);
    EXPECT_TRUE(file.TruncateHere());
    EXPECT_EQ(file.Length(), 11);
    file.Seek(5, kFromStart);
    EXPECT_FALSE(file.Preallocate(-1));  // a refused seek leaves file and position alone
    EXPECT_EQ(file.Tell(), 5);
    EXPECT_EQ(file.Length(), 11);
    ASSERT_TRUE(file.Close());
    EXPECT_EQ(ReadWholeFile(folder.File("out.bin")), "hello world");
}

TEST_F(DiskFileTest, CreatingEmptiesAnExistingFile) {
    WriteWholeFile(folder.File("old.bin"), "old contents");
    std::u16string name = Wide("old.bin");
    {
        DiskFile file;
        ASSERT_TRUE(file.CreateEmpty(nullptr, name.c_str()));
        file.Write("new", 3);
        ASSERT_TRUE(file.Close());
    }
    EXPECT_EQ(ReadWholeFile(folder.File("old.bin")), "new");
}

TEST_F(DiskFileTest, DestructionRemovesOnlyUnfinishedCreatedFiles) {
    WriteWholeFile(folder.File("input.bin"), "input");
    std::u16string input = Wide("input.bin");
    std::u16string unfinished = Wide("unfinished.bin");
    std::u16string finished = Wide("finished.bin");
    {
        DiskFile in;
        DiskFile out;
        DiskFile done;
        ASSERT_TRUE(in.OpenExisting(nullptr, input.c_str(), false, false));
        ASSERT_TRUE(out.CreateEmpty(nullptr, unfinished.c_str()));
        out.Write("x", 1);
        ASSERT_TRUE(done.CreateEmpty(nullptr, finished.c_str()));
        done.Write("y", 1);
        ASSERT_TRUE(done.Close());
    }
    EXPECT_EQ(ReadWholeFile(folder.File("input.bin")), "input");
    EXPECT_FALSE(std::filesystem::exists(folder.File("unfinished.bin")));
    EXPECT_EQ(ReadWholeFile(folder.File("finished.bin")), "y");
}

TEST_F(DiskFileTest, CloseAndRemoveWorksOnAClosedFileByItsStoredNames) {
    std::u16string name = Wide("remove_me.bin");
    DiskFile file;
    ASSERT_TRUE(file.CreateEmpty(nullptr, name.c_str()));
    ASSERT_TRUE(file.Close());
    EXPECT_TRUE(std::filesystem::exists(folder.File("remove_me.bin")));
    EXPECT_TRUE(file.CloseAndRemove());
    EXPECT_FALSE(std::filesystem::exists(folder.File("remove_me.bin")));
    EXPECT_FALSE(file.CloseAndRemove());  // nothing left to delete
}

#ifndef _WIN32
// Output "created" on a pipe or device name must never take that name away from the system
// when the output is removed (damaged data, fatal exit): it was not ours.
TEST_F(DiskFileTest, RemovingOutputNeverDeletesAPipe) {
    std::string fifo = folder.File("pipe").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    int reader = open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // so opening for output won't block
    ASSERT_GE(reader, 0);
    {
        DiskFile file;
        ASSERT_TRUE(file.CreateEmpty(fifo.c_str(), nullptr));
        EXPECT_TRUE(file.IsCharOrPipe());
        EXPECT_TRUE(file.CloseAndRemove());
        ASSERT_TRUE(file.CreateEmpty(fifo.c_str(), nullptr));
        EXPECT_TRUE(DiskFile::CloseAllFiles());
    }
    struct stat info;
    EXPECT_EQ(stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    close(reader);
}
#endif

TEST_F(DiskFileTest, CloseAllFilesClosesEveryRegisteredFile) {
    WriteWholeFile(folder.File("kept.bin"), "kept");
    std::u16string kept = Wide("kept.bin");
    std::u16string created = Wide("created.bin");
    DiskFile in;
    DiskFile out;
    ASSERT_TRUE(in.OpenExisting(nullptr, kept.c_str(), false, false));
    ASSERT_TRUE(out.CreateEmpty(nullptr, created.c_str()));
    EXPECT_TRUE(DiskFile::CloseAllFiles());
    EXPECT_FALSE(in.IsOpen());
    EXPECT_FALSE(out.IsOpen());
    EXPECT_EQ(ReadWholeFile(folder.File("kept.bin")), "kept");
    EXPECT_FALSE(std::filesystem::exists(folder.File("created.bin")));
    EXPECT_TRUE(DiskFile::CloseAllFiles());  // an empty table is fine
}

TEST_F(DiskFileTest, AFileBeyondTheFullTableStillWorks) {
    std::vector<std::unique_ptr<DiskFile>> files;
    for (int i = 0; i < 256; i++) {
        std::string leaf = "slot" + std::to_string(i);
        auto file = std::make_unique<DiskFile>();
        ASSERT_TRUE(file->CreateEmpty(nullptr, Wide(leaf.c_str()).c_str())) << i;
        files.push_back(std::move(file));
    }
    std::u16string extraName = Wide("extra.bin");
    DiskFile extra;
    ASSERT_TRUE(extra.CreateEmpty(nullptr, extraName.c_str()));
    extra.Write("abc", 3);
    extra.Seek(0, kFromStart);
    char buffer[4] = {};
    EXPECT_EQ(extra.Read(buffer, 3), 3u);
    EXPECT_STREQ(buffer, "abc");

    EXPECT_TRUE(DiskFile::CloseAllFiles());
    for (const auto& file : files) EXPECT_FALSE(file->IsOpen());
    EXPECT_FALSE(std::filesystem::exists(folder.File("slot0")));
    EXPECT_FALSE(std::filesystem::exists(folder.File("slot255")));
    EXPECT_TRUE(extra.IsOpen());  // it never had a slot
    // A slot freed by the pass is taken by the next file.
    DiskFile late;
    std::u16string lateName = Wide("late.bin");
    ASSERT_TRUE(late.CreateEmpty(nullptr, lateName.c_str()));
    EXPECT_TRUE(DiskFile::CloseAllFiles());
    EXPECT_FALSE(late.IsOpen());
    EXPECT_TRUE(extra.Close());
}

TEST_F(DiskFileTest, SetTimesMovesOnlyThePresentTimes) {
    std::u16string name = Wide("times.bin");
    DiskFile file;
    ASSERT_TRUE(file.CreateEmpty(nullptr, name.c_str()));
    TimeStamp first = TimeStampFromDos(0x30225000);   // 2 January 2004, 10:00
    TimeStamp second = TimeStampFromDos(0x30235000);  // 3 January 2004, 10:00
    ASSERT_TRUE(file.SetTimes(&first, nullptr, nullptr));
    auto before = std::filesystem::last_write_time(folder.File("times.bin"));
    TimeStamp absent;
    ASSERT_TRUE(file.SetTimes(&absent, &absent, nullptr));
    EXPECT_EQ(std::filesystem::last_write_time(folder.File("times.bin")), before);
    ASSERT_TRUE(file.SetTimes(&second, nullptr, nullptr));
    auto after = std::filesystem::last_write_time(folder.File("times.bin"));
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::hours>(after - before).count(), 24);
    ASSERT_TRUE(file.Close());
}

}  // namespace
}  // namespace zem
