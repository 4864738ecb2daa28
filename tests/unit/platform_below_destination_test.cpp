// Tests of the operations below a destination on the host: a folder on the way that is
// swapped for a link after the caller's own link check has passed (the race the extraction
// must survive) stops every operation, with nothing created, changed or removed outside;
// the destination's own links are followed, a hard-linked name is replaced, not written into.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/below_destination.h"
#include "platform/disk_file.h"
#include "recording_front_end.h"

namespace zem {
namespace {

namespace fs = std::filesystem;
using testing::ReadWholeFile;
using testing::ScratchFolder;
using testing::WriteWholeFile;

TimeStamp Stamp2001() {
    TimeStamp stamp;
    stamp.year = 2001;
    stamp.month = 2;
    stamp.day = 3;
    stamp.hour = 4;
    return stamp;
}

// A name pair in the core's conventions: '\' separators, the wide form the one in use.
struct NamePair {
    std::string narrow;
    std::u16string wide;
    size_t skip;
    size_t wideSkip;
    BelowName Below(bool useWide) const {
        if (useWide) return BelowName{nullptr, wide.c_str(), 0, wideSkip};
        return BelowName{narrow.c_str(), nullptr, skip, 0};
    }
};

class BelowDestinationTest : public ::testing::Test {
protected:
    BelowDestinationTest() {
        fs::create_directories(Dest());
        fs::create_directories(Outside() / "dir");
        WriteWholeFile(Victim(), "keep");
        fs::permissions(Victim(), fs::perms(0644));
        WriteWholeFile(Outside() / "hard-original.txt", "shared");
    }

    fs::path Dest() const { return folder.path / "dest"; }
    fs::path Outside() const { return folder.path / "outside"; }
    fs::path Victim() const { return Outside() / "victim.txt"; }

    // destination + relative, with the destination part's length in both forms.
    static NamePair Name(const fs::path& destination, const std::string& relative) {
        std::string dest = destination.string() + "/";
        NamePair pair;
        pair.narrow = dest + relative;
        std::replace(pair.narrow.begin(), pair.narrow.end(), '/', '\\');
        pair.wide = fs::u8path(pair.narrow).u16string();
        pair.skip = dest.size();
        pair.wideSkip = fs::u8path(dest).u16string().size();
        return pair;
    }

    // The state outside the destination that no operation below it may change.
    struct OutsideState {
        std::string bytes;
        fs::perms perms;
        timespec modified;
        size_t entries;
    };
    OutsideState Snapshot() const {
        struct stat info {};
        EXPECT_EQ(stat(Victim().c_str(), &info), 0);
        size_t entries = static_cast<size_t>(std::distance(
            fs::recursive_directory_iterator(Outside()), fs::recursive_directory_iterator()));
        return {ReadWholeFile(Victim()), fs::status(Victim()).permissions(), info.st_mtim, entries};
    }
    void ExpectUnchanged(const OutsideState& before, const char* what) const {
        OutsideState after = Snapshot();
        EXPECT_EQ(after.bytes, before.bytes) << what;
        EXPECT_EQ(after.perms, before.perms) << what;
        EXPECT_EQ(after.modified.tv_sec, before.modified.tv_sec) << what;
        EXPECT_EQ(after.modified.tv_nsec, before.modified.tv_nsec) << what;
        EXPECT_EQ(after.entries, before.entries) << what;
    }

    ScratchFolder folder;
};

// Each operation, on a name whose folder "sub" (or "deep/sub") passed the link check as a
// real folder and was then replaced by a link to the outside folder.
TEST_F(BelowDestinationTest, FolderSwappedForALinkAfterTheCheckStopsEveryOperation) {
    const TimeStamp stamp = Stamp2001();
    struct Case {
        const char* what;
        const char* relative;
        std::function<bool(const BelowName&)> refused;
    };
    const Case cases[] = {
        {"create a new file", "sub/new.txt",
         [](const BelowName& n) { return OsCreateBelow(n) == kInvalidOsHandle; }},
        {"create over an existing file", "sub/victim.txt",
         [](const BelowName& n) { return OsCreateBelow(n) == kInvalidOsHandle; }},
        {"create two levels down", "deep/sub/victim.txt",
         [](const BelowName& n) { return OsCreateBelow(n) == kInvalidOsHandle; }},
        {"make a folder", "sub/newdir",
         [](const BelowName& n) { return MakeDirectoryBelow(n, 0) != kDirectoryMade; }},
        {"make a folder two levels down", "deep/sub/newdir",
         [](const BelowName& n) { return MakeDirectoryBelow(n, 0) != kDirectoryMade; }},
        {"set read-only", "sub/victim.txt",
         [](const BelowName& n) { return !SetAttributesBelow(n, kAttrReadOnly); }},
        {"delete", "sub/victim.txt", [](const BelowName& n) { return !DeleteBelow(n); }},
        {"set times", "sub/victim.txt",
         [&stamp](const BelowName& n) {
             SetTimesBelow(n, &stamp, nullptr, &stamp);
             return true;  // the unchanged time outside is the check
         }},
        {"folder chain", "sub/a/b/file.txt",
         [](const BelowName& n) {
             CreateFolderChainBelow(n);
             return true;  // no folder "a" outside is the check
         }},
    };
    for (bool useWide : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (useWide ? " (wide)" : " (narrow)"));
            fs::remove_all(Dest());
            fs::path parent = Dest() / fs::path(c.relative).parent_path();
            fs::create_directories(parent);
            NamePair name = Name(Dest(), c.relative);
            BelowName below = name.Below(useWide);
            ASSERT_FALSE(LinkOnPath(below.name, below.wideName, below.skip, below.wideSkip));
            // The swap, after the caller's check.
            fs::remove_all(parent);
            fs::create_directory_symlink(Outside(), parent);
            OutsideState before = Snapshot();
            EXPECT_TRUE(c.refused(below));
            ExpectUnchanged(before, c.what);
            EXPECT_TRUE(fs::is_symlink(parent));
        }
    }
}

TEST_F(BelowDestinationTest, LinksUnderTheLastNameAndParentReferencesAreRefused) {
    fs::create_symlink(Victim(), Dest() / "link.txt");
    fs::create_symlink(Outside() / "ghost.txt", Dest() / "dangling.txt");
    OutsideState before = Snapshot();
    for (const char* relative : {"link.txt", "dangling.txt", "../outside/victim.txt",
                                 "../outside/new.txt", "./../outside/victim.txt"}) {
        SCOPED_TRACE(relative);
        NamePair name = Name(Dest(), relative);
        EXPECT_EQ(OsCreateBelow(name.Below(false)), kInvalidOsHandle);
        EXPECT_FALSE(SetAttributesBelow(name.Below(false), kAttrReadOnly));
        EXPECT_NE(MakeDirectoryBelow(name.Below(true), 0), kDirectoryMade);
    }
    ExpectUnchanged(before, "links at the last name");
    EXPECT_FALSE(fs::exists(Outside() / "ghost.txt"));
}

TEST_F(BelowDestinationTest, TheDestinationsOwnLinkIsFollowedAndFilesAreMadeBelowIt) {
    // The user may name a destination that is a link: only what lies below it is guarded.
    fs::create_directory_symlink(Dest(), folder.path / "dest-link");
    NamePair folderName = Name(folder.path / "dest-link", "made");
    ASSERT_EQ(MakeDirectoryBelow(folderName.Below(true), 0), kDirectoryMade);
    NamePair chained = Name(folder.path / "dest-link", "made/x/y/file.txt");
    CreateFolderChainBelow(chained.Below(false));
    ASSERT_TRUE(fs::is_directory(Dest() / "made" / "x" / "y"));

    for (bool useWide : {false, true}) {
        OsHandle handle = OsCreateBelow(chained.Below(useWide));
        ASSERT_NE(handle, kInvalidOsHandle);
        uint32_t written = 0;
        const std::string bytes = useWide ? "wide" : "narrow, longer";
        EXPECT_TRUE(OsWrite(handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &written));
        EXPECT_TRUE(OsClose(handle));
        // The second create truncates what the first one wrote.
        EXPECT_EQ(ReadWholeFile(Dest() / "made/x/y/file.txt"), bytes);
    }
    const TimeStamp stamp = Stamp2001();
    SetTimesBelow(chained.Below(true), &stamp, nullptr, nullptr);
    struct stat info {};
    ASSERT_EQ(stat((Dest() / "made/x/y/file.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mtim.tv_sec,
              static_cast<time_t>((ToFileTime(stamp) / 10000000) - 11644473600));
    ASSERT_TRUE(SetAttributesBelow(chained.Below(false), kAttrReadOnly));
    EXPECT_EQ(info.st_mode & 0200, 0200u);
    ASSERT_EQ(stat((Dest() / "made/x/y/file.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0222, 0u);
    EXPECT_FALSE(DeleteBelow(chained.Below(false)));  // read-only, as on the target system
    ASSERT_TRUE(SetAttributesBelow(chained.Below(false), 0));
    EXPECT_TRUE(DeleteBelow(chained.Below(true)));
    EXPECT_FALSE(fs::exists(Dest() / "made/x/y/file.txt"));
}

TEST_F(BelowDestinationTest, AHardLinkedNameIsReplacedNotWrittenInto) {
    fs::create_hard_link(Outside() / "hard-original.txt", Dest() / "hard.txt");
    NamePair name = Name(Dest(), "hard.txt");
    OsHandle handle = OsCreateBelow(name.Below(false));
    ASSERT_NE(handle, kInvalidOsHandle);
    uint32_t written = 0;
    EXPECT_TRUE(OsWrite(handle, "new", 3, &written));
    EXPECT_TRUE(OsClose(handle));
    EXPECT_EQ(ReadWholeFile(Outside() / "hard-original.txt"), "shared");
    EXPECT_EQ(ReadWholeFile(Dest() / "hard.txt"), "new");
    EXPECT_EQ(fs::hard_link_count(Outside() / "hard-original.txt"), 1u);
}

// An output file keeps its way down: when its folder is swapped for a link while it is
// written, neither its attributes nor the removal of the unfinished file reach the file of
// the same name that the link leads to.
TEST_F(BelowDestinationTest, AnOutputFileSetsAttributesAndIsRemovedOnlyBelowTheDestination) {
    fs::create_directories(Dest() / "sub");
    NamePair name = Name(Dest(), "sub/victim.txt");
    fs::path moved = folder.path / "moved-sub";
    for (bool removeUnfinished : {false, true}) {
        SCOPED_TRACE(removeUnfinished ? "unfinished output removed" : "attributes after close");
        OutsideState before;
        {
            DiskFile output;
            ASSERT_TRUE(output.CreateBelow(name.Below(true)));
            output.Write("partial", 7);
            fs::rename(Dest() / "sub", moved);
            fs::create_directory_symlink(Outside(), Dest() / "sub");
            before = Snapshot();
            if (!removeUnfinished) {
                output.Close();
                EXPECT_FALSE(output.SetAttributes(kAttrReadOnly));
            }
        }  // an output file that was never closed is removed here
        ExpectUnchanged(before, "swapped folder");
        EXPECT_EQ(ReadWholeFile(moved / "victim.txt"), "partial");
        EXPECT_EQ(fs::status(moved / "victim.txt").permissions() & fs::perms::owner_write,
                  fs::perms::owner_write);
        fs::remove(Dest() / "sub");
        fs::remove_all(moved);
        fs::create_directories(Dest() / "sub");
    }
}

}  // namespace
}  // namespace zem
#endif
