// Tests of the file-system operations on a scratch folder that is also the working folder
// (as the destination is during an installation): folder creation and chains, attributes,
// deletion of read-only files, folder and file times, the directory scanner, single
// lookups and full paths. Results are checked through std::filesystem, not only through
// the operations themselves.
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <system_error>

#include "platform/text.h"
#include "platform/time_stamp.h"
#include "recording_front_end.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zem {
namespace {

namespace fs = std::filesystem;
using testing::ScratchFolder;
using testing::WriteWholeFile;

// Fixture that makes the scratch folder the working folder for each test, so that every relative
// name handed to the operations lands inside it, and puts the earlier working folder back
// afterwards.
class FileSystemTest : public ::testing::Test {
protected:
    // saved is taken in the initializer list, before the body switches the working folder.
    FileSystemTest() : saved(fs::current_path()) { fs::current_path(folder.path); }
    ~FileSystemTest() override {
        // Read-only leftovers must not keep the scratch folder from being removed.
        std::error_code ignored;
        // The error_code forms keep a failed open or permission change from throwing out of the
        // destructor.
        for (const auto& entry : fs::recursive_directory_iterator(folder.path, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        // The body runs before the members are destroyed, so the scratch folder has stopped being
        // the working folder by the time folder is removed.
        fs::current_path(saved);
    }

    // Checks use '/' and read the name as UTF-8 through u8path, independently of the '\' names
    // given to the operations under test.
    static bool IsDir(const char* relative) { return fs::is_directory(fs::u8path(relative)); }
    // Writes size bytes of 'x'; the scanner and lookup tests pass sizes such as 5 and 7 so each
    // file's reported size can be told apart.
    static void MakeFile(const char* relative, size_t size = 3) {
        WriteWholeFile(fs::u8path(relative), std::string(size, 'x'));
    }
    // A name in the scratch folder with '\' separators, as the core writes them.
    std::string Absolute(const char* leaf) const {
        // For leaf "n1\\n2" the joined path has its '/' replaced too, giving an absolute name
        // separated by '\' throughout.
        std::string name = (folder.path / leaf).string();
        std::replace(name.begin(), name.end(), '/', '\\');
        return name;
    }

    // Declared before saved, so it is built first and destroyed last.
    ScratchFolder folder;
    fs::path saved;
};

#ifdef _WIN32
// Wine runs the Windows build on a Unix file system, which keeps no settable creation time
// and no read-only flag on folders.
bool UnderWine() {
    // GetModuleHandleW only finds a module already loaded, which ntdll always is; wine_get_version
    // is exported only by Wine's ntdll.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}
#endif

// Builds a TimeStamp field by field; ticks are passed through unchanged.
TimeStamp Stamp(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute,
                uint32_t second, uint32_t ticks) {
    TimeStamp stamp;
    stamp.year = year;
    stamp.month = month;
    stamp.day = day;
    stamp.hour = hour;
    stamp.minute = minute;
    stamp.second = second;
    stamp.ticks = ticks;
    return stamp;
}

TEST_F(FileSystemTest, MakeDirectoryTellsMissingParentsFromOtherFailures) {
    // Making a fresh folder returns kDirectoryMade, and the folder is then present on disk.
    EXPECT_EQ(MakeDirectory("new", nullptr, 0), kDirectoryMade);
    EXPECT_TRUE(IsDir("new"));
    // An existing folder is reported as a failure, not as made.
    EXPECT_EQ(MakeDirectory("new", nullptr, 0), kDirectoryFailed);  // exists already
    // Only a missing parent gives kParentMissing, and that call creates neither folder.
    EXPECT_EQ(MakeDirectory("missing\\child", nullptr, 0), kParentMissing);
    EXPECT_FALSE(fs::exists("missing"));
    // With a null narrow name the wide one is used; new already exists, so new\wide is made.
    EXPECT_EQ(MakeDirectory(nullptr, u"new\\wide", 0), kDirectoryMade);
    EXPECT_TRUE(IsDir("new/wide"));
}

// All cases share one folder and run in order, so later cases see earlier results: case 2 repeats
// case 1's name without skipLast, makes c and returns false because a and a\b already existed. In
// the same way, "k\\..\\k2" makes k, finds "k\.." present and returns false, and skipLast leaves
// k2 unmade.
TEST_F(FileSystemTest, CreateFolderChainTable) {
    struct Case {
        const char* narrow;
        const char16_t* wide;
        bool skipLast;
        bool result;
        // Up to three folders that must exist afterwards; the unused slots stay null and are
        // skipped.
        const char* existing[3];
        const char* absent;
    };
    const Case cases[] = {
        {"a\\b\\c", nullptr, true, true, {"a", "a/b"}, "a/b/c"},
        {"a\\b\\c", nullptr, false, false, {"a/b/c"}, nullptr},   // a and a\b existed
        {"x\\y\\", nullptr, false, true, {"x", "x/y"}, nullptr},  // final separator: no last step
        {"p\\q", u"p\\q", false, true, {"p", "p/q"}, nullptr},
        {"ab", u"ab\\cd\\ef", false, true, {"ab", "ab/cd", "ab/cd/ef"}, nullptr},
        {nullptr, u"w1\\w2", false, true, {"w1", "w1/w2"}, nullptr},
        {"m/n", nullptr, true, true, {}, "m"},             // only '\' separates
        {"m/n", nullptr, false, false, {}, "m"},           // so m/n has no parent
        {"k\\..\\k2", nullptr, true, false, {"k"}, "k2"},  // "k\.." is k's parent: exists
    };
    for (const Case& c : cases) {
        // Labels any failure with the narrow name, or with a fixed text for the wide-only case.
        SCOPED_TRACE(c.narrow != nullptr ? c.narrow : "(wide only)");
        EXPECT_EQ(CreateFolderChain(c.narrow, c.wide, c.skipLast), c.result);
        for (const char* dir : c.existing) {
            if (dir != nullptr) {
                EXPECT_TRUE(IsDir(dir)) << dir;
            }
        }
        if (c.absent != nullptr) {
            EXPECT_FALSE(fs::exists(fs::u8path(c.absent))) << c.absent;
        }
    }
}

TEST_F(FileSystemTest, ChainFromARootCreatesTheFoldersButReportsFalse) {
    // The name begins at a root, so its leading folders already exist. As in the table, an
    // existing step gives false, yet n1 and n2 are still made.
    std::string name = Absolute("n1\\n2");
    EXPECT_FALSE(CreateFolderChain(name.c_str(), nullptr, false));
    EXPECT_TRUE(IsDir("n1/n2"));
}

TEST_F(FileSystemTest, AttributesRoundTrip) {
    MakeFile("file.txt");
    ASSERT_EQ(MakeDirectory("dir", nullptr, 0), kDirectoryMade);
    uint32_t attributes = GetAttributesByName("file.txt", nullptr);
    ASSERT_NE(attributes, kInvalidAttributes);
    // A fresh file carries neither the read-only nor the directory bit.
    EXPECT_EQ(attributes & (kAttrReadOnly | kAttrDirectory), 0u);
    EXPECT_TRUE(IsDirectoryAttr(GetAttributesByName("dir", nullptr)));
    EXPECT_FALSE(IsDirectoryAttr(attributes));
    // kInvalidAttributes never reads as a folder, so a failed lookup is not mistaken for one.
    EXPECT_FALSE(IsDirectoryAttr(kInvalidAttributes));

    ASSERT_TRUE(SetAttributesByName("file.txt", nullptr, kAttrReadOnly));
    // Set through the narrow name and read through the wide one. On the host, read-only shows up
    // as a cleared owner-write bit.
    EXPECT_EQ(GetAttributesByName(nullptr, u"file.txt") & kAttrReadOnly, kAttrReadOnly);
    EXPECT_EQ(fs::status("file.txt").permissions() & fs::perms::owner_write, fs::perms::none);
    ASSERT_TRUE(ClearAttributesByName("file.txt", nullptr));
    EXPECT_EQ(GetAttributesByName("file.txt", nullptr) & kAttrReadOnly, 0u);
    EXPECT_NE(fs::status("file.txt").permissions() & fs::perms::owner_write, fs::perms::none);

    EXPECT_TRUE(ExistsByName("dir", nullptr));
    EXPECT_TRUE(ExistsByName(nullptr, u"file.txt"));
    EXPECT_FALSE(ExistsByName("nothing.txt", nullptr));
    EXPECT_EQ(GetAttributesByName("nothing.txt", nullptr), kInvalidAttributes);
    // Setting attributes on a missing name fails instead of creating it.
    EXPECT_FALSE(SetAttributesByName("nothing.txt", nullptr, 0));
}

// A file that is replaced has its attributes cleared first; a read-only file is never
// deleted as it is, on the host either.
TEST_F(FileSystemTest, DeletionRefusesFoldersAndReadOnlyFiles) {
    MakeFile("plain.txt");
    MakeFile("locked.txt");
    ASSERT_EQ(MakeDirectory("dir", nullptr, 0), kDirectoryMade);
    ASSERT_TRUE(SetAttributesByName("locked.txt", nullptr, kAttrReadOnly));

    EXPECT_TRUE(DeleteByName("plain.txt", nullptr));
    EXPECT_FALSE(fs::exists("plain.txt"));
    // The second delete fails because the file is already gone.
    EXPECT_FALSE(DeleteByName("plain.txt", nullptr));
    // Folders are refused, and the folder survives.
    EXPECT_FALSE(DeleteByName("dir", nullptr));
    EXPECT_TRUE(IsDir("dir"));
    // A read-only file is refused; it can be deleted only after ClearAttributesByName, which is
    // the order a replacement follows.
    EXPECT_FALSE(DeleteByName("locked.txt", nullptr));
    EXPECT_TRUE(fs::exists("locked.txt"));
    ASSERT_TRUE(ClearAttributesByName("locked.txt", nullptr));
    EXPECT_TRUE(DeleteByName(nullptr, u"locked.txt"));
    EXPECT_FALSE(fs::exists("locked.txt"));
}

TEST_F(FileSystemTest, TimesAreSetOnlyWhenPresentAndReadOnlyStays) {
    MakeFile("t.txt");
    ASSERT_TRUE(SetAttributesByName("t.txt", nullptr, kAttrReadOnly));
    const TimeStamp modified = Stamp(2004, 1, 2, 10, 20, 30, 5000000);
    const TimeStamp accessed = Stamp(2005, 7, 8, 9, 10, 11, 0);
    // Arguments go modified, created, accessed. Times are set on a read-only file, whose flag must
    // survive.
    SetTimesByName("t.txt", nullptr, &modified, nullptr, &accessed);
    FindData found;
    ASSERT_TRUE(FindSingle("t.txt", nullptr, &found));
    EXPECT_TRUE(SameTime(found.modified, modified));
    EXPECT_TRUE(SameTime(found.accessed, accessed));
    // rawModified must equal the ToFileTime conversion of the same stamp.
    EXPECT_EQ(found.rawModified, ToFileTime(modified));
    EXPECT_EQ(GetAttributesByName("t.txt", nullptr) & kAttrReadOnly, kAttrReadOnly);

    // Absent stamps (null or year 0) leave those times alone.
    const TimeStamp later = Stamp(2010, 3, 4, 5, 6, 7, 0);
    const TimeStamp absent;
    // Modified becomes the 2010 stamp, while accessed keeps the 2005 stamp from the first call.
    SetTimesByName(nullptr, u"t.txt", &later, nullptr, &absent);
    ASSERT_TRUE(FindSingle("t.txt", nullptr, &found));
    EXPECT_TRUE(SameTime(found.modified, later));
    EXPECT_TRUE(SameTime(found.accessed, accessed));
}

TEST_F(FileSystemTest, FolderTimesAndReadOnlyFolders) {
    ASSERT_EQ(MakeDirectory("folder", nullptr, 0), kDirectoryMade);
    const TimeStamp modified = Stamp(2001, 2, 3, 4, 5, 6, 7);
    const TimeStamp created = Stamp(2000, 1, 1, 12, 0, 0, 0);
    SetTimesByName("folder", nullptr, &modified, &created, nullptr);
    FindData found;
    ASSERT_TRUE(FindSingle("folder", nullptr, &found));
    EXPECT_TRUE(found.isDirectory);
    EXPECT_TRUE(SameTime(found.modified, modified));
#ifdef _WIN32
    // Under Wine the creation time cannot be set, so it is checked only on native Windows.
    if (!UnderWine()) {
        EXPECT_TRUE(SameTime(found.created, created));
    }
    // Read-only is kept on folders here; setting times must not lose it.
    ASSERT_TRUE(SetAttributesByName("folder", nullptr, kAttrDirectory | kAttrReadOnly));
    // If Wine dropped the folder's read-only flag, the rest is skipped instead of failing.
    if (UnderWine() && (GetAttributesByName("folder", nullptr) & kAttrReadOnly) == 0) {
        GTEST_SKIP() << "Wine keeps no read-only flag on folders";
    }
    // Only the modified time is passed here (the created stamp); the folder's read-only flag must
    // still be present afterwards.
    SetTimesByName("folder", nullptr, &created, nullptr, nullptr);
    ASSERT_TRUE(FindSingle("folder", nullptr, &found));
    EXPECT_TRUE(SameTime(found.modified, created));
    EXPECT_EQ(GetAttributesByName("folder", nullptr) & kAttrReadOnly, kAttrReadOnly);
#else
    // The host ignores read-only on folders, as the target system does for their contents.
    ASSERT_TRUE(SetAttributesByName("folder", nullptr, kAttrDirectory | kAttrReadOnly));
    // The read-only request succeeds but reads back without the flag.
    EXPECT_EQ(GetAttributesByName("folder", nullptr) & kAttrReadOnly, 0u);
#endif
}

// Gathers one scan into a set, so order does not matter, and marks folders with a trailing '/'. It
// stops once more than 100 names are collected, so a scan that never ends cannot hang the test.
std::set<std::string> ScanNames(const char* mask, const char16_t* wideMask = nullptr) {
    std::set<std::string> names;
    DirScanner scanner;
    scanner.SetMask(mask, wideMask);
    FindData found;
    while (scanner.Next(&found)) {
        names.insert(std::string(found.name) + (found.isDirectory ? "/" : ""));
        if (names.size() > 100) break;
    }
    return names;
}

TEST_F(FileSystemTest, DirScannerListsMatchingEntriesWithTheirFolder) {
    MakeFile("a.txt", 5);
    MakeFile("b.TXT");
    MakeFile("c.doc");
    MakeFile("noext");
    ASSERT_EQ(MakeDirectory("sub", nullptr, 0), kDirectoryMade);
    MakeFile("sub/d.txt");

    using Names = std::set<std::string>;
    // "*" and "*.*" both list extensionless files and the folder itself, but not the folder's
    // contents.
    EXPECT_EQ(ScanNames("*"), (Names{"a.txt", "b.TXT", "c.doc", "noext", "sub/"}));
    // b.TXT matches "*.txt", so extension case is ignored.
    EXPECT_EQ(ScanNames("*.txt"), (Names{"a.txt", "b.TXT"}));
    EXPECT_EQ(ScanNames("*.*"), (Names{"a.txt", "b.TXT", "c.doc", "noext", "sub/"}));
    // The mask's folder part stays in each name, with '\'.
    EXPECT_EQ(ScanNames("sub\\*"), (Names{"sub\\d.txt"}));
    // A wide mask alone finds nothing.
    EXPECT_EQ(ScanNames(nullptr, u"sub\\*.txt"), (Names{}));  // no narrow mask, no search
    EXPECT_EQ(ScanNames("sub\\*.txt", u"sub\\*.txt"), (Names{"sub\\d.txt"}));
    EXPECT_EQ(ScanNames("nothing*"), Names{});
    // A missing folder or an empty mask yields no entries, not an error.
    EXPECT_EQ(ScanNames("missing\\*"), Names{});
    EXPECT_EQ(ScanNames(""), Names{});

    DirScanner scanner;
    scanner.SetMask("a.*");
    FindData found;
    ASSERT_TRUE(scanner.Next(&found));
    EXPECT_STREQ(found.name, "a.txt");
    EXPECT_EQ(found.size, 5u);
    EXPECT_EQ(found.wideName[0], 0);  // plain ASCII needs no wide twin
    // After the only match Next returns false; calling SetMask again restarts the search, so the
    // same entry is found once more.
    EXPECT_FALSE(scanner.Next(&found));
    scanner.SetMask("a.*");  // a new search starts
    EXPECT_TRUE(scanner.Next(&found));
}

TEST_F(FileSystemTest, NonAsciiNamesKeepTheirWideTwin) {
    std::error_code error;
    // Probes whether UTF-8 names can be stored at all. This folder is also the parent used for the
    // wide MakeDirectory further down.
    if (!fs::create_directory(fs::u8path("\xc3\xa9"), error)) {
        // Wine maps names to the Unix side through the locale of the run; without a UTF-8
        // locale installed it cannot store these names at all.
        GTEST_SKIP() << "this system cannot store non-ASCII names: " << error.message();
    }
    MakeFile("\xc3\xa9t\xc3\xa9.txt");  // "été.txt"
    DirScanner scanner;
    // The é folder does not match "*.txt", so exactly one entry is expected.
    scanner.SetMask("*.txt", u"*.txt");
    FindData found;
    ASSERT_TRUE(scanner.Next(&found));
    EXPECT_EQ(std::u16string(found.wideName), u"\u00e9t\u00e9.txt");
    EXPECT_FALSE(scanner.Next(&found));
    // Looked up by the wide name only; converting the narrow found.name back must give the same
    // wide name.
    ASSERT_TRUE(FindSingle(nullptr, u"\u00e9t\u00e9.txt", &found));
    char16_t back[kFindNameCapacity];
    ASSERT_TRUE(NarrowToWide(found.name, back, kFindNameCapacity));
    EXPECT_EQ(std::u16string(back), u"\u00e9t\u00e9.txt");

    EXPECT_EQ(MakeDirectory(nullptr, u"\u00e9\\wide\u00e0", 0), kDirectoryMade);
    EXPECT_TRUE(IsDir("\xc3\xa9/wide\xc3\xa0"));
    // Wide only: the narrow forms of the folders on the way are converted.
    EXPECT_TRUE(CreateFolderChain(nullptr, u"d\u00e9j\u00e0\\\u4e2d\\x", true));
    EXPECT_TRUE(IsDir("d\xc3\xa9j\xc3\xa0/\xe4\xb8\xad"));
    EXPECT_FALSE(fs::exists(fs::u8path("d\xc3\xa9j\xc3\xa0/\xe4\xb8\xad/x")));
}

// FindSingle reports a single named entry under the name as given, folder prefix included.
TEST_F(FileSystemTest, FindSingleNeedsAnExactName) {
    MakeFile("one.txt", 7);
    ASSERT_EQ(MakeDirectory("dir", nullptr, 0), kDirectoryMade);
    MakeFile("dir/two.bin", 2);
    FindData found;
    ASSERT_TRUE(FindSingle("one.txt", nullptr, &found));
    EXPECT_STREQ(found.name, "one.txt");
    EXPECT_EQ(found.size, 7u);
    EXPECT_FALSE(found.isDirectory);
    ASSERT_TRUE(FindSingle("dir\\two.bin", nullptr, &found));
    EXPECT_STREQ(found.name, "dir\\two.bin");
    EXPECT_EQ(found.size, 2u);
    ASSERT_TRUE(FindSingle("dir", nullptr, &found));
    EXPECT_TRUE(found.isDirectory);
    EXPECT_FALSE(FindSingle("missing.txt", nullptr, &found));
    EXPECT_FALSE(FindSingle("one.*", nullptr, &found));  // wildcards are never looked up
    // A '?' in the wide name fails the lookup even though the narrow name is exact.
    EXPECT_FALSE(FindSingle("one.txt", u"one.tx?", &found));
    EXPECT_FALSE(FindSingle(nullptr, nullptr, &found));
}

TEST_F(FileSystemTest, FullPathOfRelativeNames) {
    struct Case {
        const char* name;
        fs::path expected;
    };
    // This is the scratch folder, because the fixture switched to it.
    const fs::path here = fs::current_path();
    // '.' and '..' are folded, and the names need not exist; "..\\z" resolves beside the scratch
    // folder.
    const Case cases[] = {
        {"a\\b.txt", here / "a" / "b.txt"},
        {"sub\\..\\x.txt", here / "x.txt"},
        {".\\y", here / "y"},
        {"..\\z", here.parent_path() / "z"},
    };
    for (const Case& c : cases) {
        char output[kFindNameCapacity];
        FullPathOf(c.name, output, sizeof(output));
        EXPECT_EQ(fs::path(output), c.expected) << c.name;
    }
    char inPlace[kFindNameCapacity] = "q.txt";
    // One buffer serves as both input and output.
    FullPathOf(inPlace, inPlace, sizeof(inPlace));
    EXPECT_EQ(fs::path(inPlace), here / "q.txt");

    std::string tooLong(1100, 'n');
    std::vector<char> output(2048, 0);
    // A 1100-character name comes back unchanged in a 2048-byte output.
    FullPathOf(tooLong.c_str(), output.data(), output.size());
    EXPECT_EQ(std::string(output.data()), tooLong);
}

}  // namespace
}  // namespace zem
