// Extracting one entry: stored data and its CRC check, damaged output removed, unknown
// methods, times and attributes, folders, the replace answers, and names that must not be
// used as they are (device names, characters the file system refuses, ways out of the
// destination).
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "extract/extract_run.h"
#include "extract_test_support.h"
#include "pack/entry_name.h"
#include "platform/file_system.h"

namespace zem::test {
namespace {

using namespace format;

EntrySpec FolderSpec(const std::string& name) {
    EntrySpec e;
    e.flags = kFileDirectoryMask;
    e.attributes = format::kAttrDirectory;
    e.nameField = FromText(name);
    return e;
}

// A name given as UTF-8 in the name field (Unicode flag, no zero byte): the reader takes
// it as the wide name and derives the narrow one.
EntrySpec Utf8NamedSpec(const std::string& utf8, const Bytes& data) {
    EntrySpec e = StoredSpec(utf8, data);
    e.flags |= kFileUnicodeName;
    return e;
}

// Narrow (OEM) and wide names that differ, as a hostile writer may store them.
EntrySpec TwoNamedSpec(const std::string& narrow, const std::u16string& wide, const Bytes& data) {
    EntrySpec e = StoredSpec(narrow, data);
    e.flags |= kFileUnicodeName;
    Bytes base = FromText(narrow);
    e.nameField = base;
    e.nameField.push_back(0);
    Append(e.nameField, pack::EncodePackedName(base.data(), base.size(), wide));
    return e;
}

// The extended time field with modification ticks and creation and access times.
Bytes ExtTimeField(uint32_t modTicks, uint32_t createDos, uint32_t createTicks, uint32_t accessDos,
                   uint32_t accessTicks) {
    Bytes b;
    Put16(b, 0xBBB0);  // three times present, 3 bytes of ticks each
    auto putTicks = [&b](uint32_t ticks) {
        Put8(b, ticks);
        Put8(b, ticks >> 8);
        Put8(b, ticks >> 16);
    };
    putTicks(modTicks);
    Put32(b, createDos);
    putTicks(createTicks);
    Put32(b, accessDos);
    putTicks(accessTicks);
    return b;
}

FileTime Expected(uint32_t dosTime, uint32_t ticks) {
    TimeStamp stamp = TimeStampFromDos(dosTime);
    stamp.ticks = ticks;
    return ToFileTime(stamp);
}

using EntryTest = ExtractTest;

TEST_F(EntryTest, DamagedDataLeavesNoFileBehind) {
    const Bytes payload = Data("the data of the entry");
    EntrySpec badCrc = StoredSpec("badcrc.txt", payload);
    badCrc.dataCrc ^= 0x10;
    EntrySpec encrypted = StoredSpec("secret.txt", Bytes(32, 'e'));
    encrypted.flags |= kFileEncrypted;
    encrypted.dataCrc ^= 0x10;
    // Its packed size times 2048 exceeds the unpacked size: preallocated, then removed.
    EntrySpec shortData = StoredSpec("short.bin", payload);
    shortData.unpackedLow = 5000;
    shortData.dataCrc ^= 0x10;
    struct Case {
        const char* what;
        Bytes archive;
        uint32_t message;
        const char* name;
    } cases[] = {
        {"wrong CRC", ArchiveOf({WithData(badCrc, payload)}), kMsgCrcFailed, "badcrc.txt"},
        {"encrypted, wrong CRC", ArchiveOf({WithData(encrypted, Bytes(32, 'e'))}),
         kMsgEncryptedCrcFailed, "secret.txt"},
        {"data shorter than stated", ArchiveOf({WithData(shortData, payload)}), kMsgCrcFailed,
         "short.bin"},
        {"archive cut inside the data", ArchiveOf({EntryBlock(StoredSpec("cut.bin", payload))}),
         kMsgCrcFailed, "cut.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        Bytes archive = c.archive;
        bool cut = c.message == kMsgCrcFailed && std::string(c.name) == "cut.bin";
        if (!cut) Append(archive, StoredFile("after.txt", Data("fine")));
        uint32_t count = 0;
        EXPECT_EQ(Extract(
                      {WriteArchive(archive)},
                      [](ExtractOptions& o) { CopyBounded(o.password, "pw", 3); }, &count),
                  kCrcError);
        if (cut) {
            EXPECT_TRUE(Files().empty());
        } else {
            EXPECT_EQ(Files(), (Listing{{"after.txt", "fine"}}));
        }
        EXPECT_EQ(frontEnd.ArgsOf(c.message), std::vector<std::string>{c.name});
        std::filesystem::remove(dest / "after.txt");
    }
}

TEST_F(EntryTest, UnknownMethodVersionIsRefusedUnlessStored) {
    EntrySpec old = StoredSpec("old-method.bin", Data("packed?"));
    old.unpackVersion = 20;
    old.method = '3';
    EntrySpec oldStored = StoredSpec("old-stored.txt", Data("plain"));
    oldStored.unpackVersion = 20;
    Bytes archive = ArchiveOf({WithData(old, Data("packed?")), WithData(oldStored, Data("plain"))});
    EXPECT_EQ(Extract(archive), kWarning);
    EXPECT_EQ(Files(), (Listing{{"old-stored.txt", "plain"}}));
    EXPECT_EQ(frontEnd.ArgsOf(kMsgUnknownMethod), std::vector<std::string>{"old-method.bin"});
}

TEST_F(EntryTest, StoredSizesDecideWhatIsWritten) {
    // More packed data than the unpacked size: the rest is read and dropped.
    EntrySpec longer = StoredSpec("longer.txt", Data("kept"));
    longer.packedLow = 10;
    // Data that ends before the stated size with a CRC that matches it: no zero tail.
    EntrySpec shorter = StoredSpec("shorter.txt", Data("only this"));
    shorter.unpackedLow = 4000;
    Bytes archive =
        ArchiveOf({WithData(longer, Data("keptdropme")), WithData(shorter, Data("only this")),
                   StoredFile("empty.txt", {}), StoredFile("next.txt", Data("next"))});
    EXPECT_EQ(Extract(archive), kSuccess);
    EXPECT_EQ(Files(), (Listing{{"empty.txt", ""},
                                {"longer.txt", "kept"},
                                {"next.txt", "next"},
                                {"shorter.txt", "only this"}}));
}

TEST_F(EntryTest, TimesAndAttributesOfFiles) {
    const uint32_t dosTime = 0x5A2E6C20, createDos = 0x4A21532F, accessDos = 0x5A2F0000;
    EntrySpec timed = StoredSpec("timed.txt", Data("t"));
    timed.flags |= kFileExtTime;
    timed.extTime = ExtTimeField(1234567, createDos, 42, accessDos, 9999999);
    EntrySpec readOnly = StoredSpec("readonly.txt", {});
    readOnly.attributes = format::kAttrArchive | format::kAttrReadOnly;
    Bytes archive = ArchiveOf({WithData(timed, Data("t")), EntryBlock(readOnly)});
    ASSERT_EQ(Extract(archive), kSuccess);

    FindData found;
    ASSERT_TRUE(FindSingle(Native("timed.txt").c_str(), nullptr, &found));
    EXPECT_EQ(found.rawModified, Expected(dosTime, 1234567));
    EXPECT_EQ(found.rawAccessed, Expected(accessDos, 9999999));
    // Neither the host nor Wine keeps a creation time that can be set; not checked.
    EXPECT_EQ(found.attributes & zem::kAttrReadOnly, 0u);
    ASSERT_TRUE(FindSingle(Native("readonly.txt").c_str(), nullptr, &found));
    EXPECT_NE(found.attributes & zem::kAttrReadOnly, 0u);
    EXPECT_EQ(found.rawModified, Expected(dosTime, 0));
    EXPECT_EQ(found.size, 0u);
}

TEST_F(EntryTest, TimesAreLeftAloneWhenTheOptionsSaySo) {
    EntrySpec timed = StoredSpec("untimed.txt", Data("t"));
    ASSERT_EQ(Extract({WriteArchive(ArchiveOf({WithData(timed, Data("t"))}))},
                      [](ExtractOptions& o) { o.setModTime = false; }),
              kSuccess);
    FindData found;
    ASSERT_TRUE(FindSingle(Native("untimed.txt").c_str(), nullptr, &found));
    EXPECT_GT(found.rawModified, Expected(timed.dosTime, 0) + 10000000ull * 86400);
}

TEST_F(EntryTest, FoldersGetAttributesAndTimes) {
    EntrySpec folder = FolderSpec("tree\\leaf");  // parent created on the way
    EntrySpec existing = FolderSpec("existing");
    existing.dosTime = 0x4A21532F;
    std::filesystem::create_directories(dest / "existing");
    Bytes archive = ArchiveOf({EntryBlock(folder), EntryBlock(existing)});
    uint32_t count = 0;
    ASSERT_EQ(Extract(archive, &count), kSuccess);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(frontEnd.ArgsOf(kMsgCannotCreateFolder).empty());
    FindData found;
    ASSERT_TRUE(FindSingle(Native("tree/leaf").c_str(), nullptr, &found));
    EXPECT_TRUE(found.isDirectory);
    EXPECT_EQ(found.rawModified, Expected(folder.dosTime, 0));
    ASSERT_TRUE(FindSingle(Native("existing").c_str(), nullptr, &found));
    EXPECT_EQ(found.rawModified, Expected(existing.dosTime, 0));
}

// A file that has a folder entry's name: Yes removes it for the folder, No keeps it and the
// folder is not created.
TEST_F(EntryTest, FolderWhoseNameIsTakenByAFile) {
    for (ReplaceAnswer answer : {kReplaceYes, kReplaceNo}) {
        SCOPED_TRACE(char(answer));
        Errors().ResetErrors();
        frontEnd.messages.clear();
        testing::WriteWholeFile(dest / "taken", "a file");
        frontEnd.replies = {{answer, ""}};
        ExitCode code = Extract(ArchiveOf({EntryBlock(FolderSpec("taken"))}));
        if (answer == kReplaceYes) {
            EXPECT_EQ(code, kSuccess);
            EXPECT_TRUE(std::filesystem::is_directory(dest / "taken"));
            std::filesystem::remove(dest / "taken");
        } else {
            EXPECT_EQ(code, kCreateError);
            EXPECT_EQ(Read("taken"), "a file");
            EXPECT_EQ(frontEnd.ArgsOf(kMsgCannotCreateFolder),
                      std::vector<std::string>{Native("taken")});
        }
    }
}

// The replace question for an existing output file, answer by answer.
TEST_F(EntryTest, ReplaceAnswers) {
    struct Case {
        const char* what;
        std::vector<ReplaceReply> replies;
        Listing files;
        size_t questions;
        ExitCode code;  // nothing extracted: the run warns
    } cases[] = {
        {"yes",
         {{kReplaceYes, ""}},
         {{"sub/file.txt", "new"}, {"sub/other.txt", "other"}},
         1,
         kSuccess},
        {"no",
         {{kReplaceNo, ""}},
         {{"sub/file.txt", "old"}, {"sub/other.txt", "other"}},
         1,
         kWarning},
        {"rename, bare name",
         {{kReplaceRename, "renamed.txt"}},
         {{"sub/file.txt", "old"}, {"sub/other.txt", "other"}, {"sub/renamed.txt", "new"}},
         1,
         kSuccess},
        {"rename with a folder part",
         {{kReplaceRename, (std::filesystem::path("..") / "out" / "moved" / "x.txt").string()}},
         {{"moved/x.txt", "new"}, {"sub/file.txt", "old"}, {"sub/other.txt", "other"}},
         1,
         kSuccess},
        {"rename to a taken name, then yes",
         {{kReplaceRename, "other.txt"}, {kReplaceYes, ""}},
         {{"sub/file.txt", "old"}, {"sub/other.txt", "new"}},
         2,
         kSuccess},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest / "sub");
        testing::WriteWholeFile(dest / "sub" / "file.txt", "old");
        testing::WriteWholeFile(dest / "sub" / "other.txt", "other");
        frontEnd.replies.assign(c.replies.begin(), c.replies.end());
        frontEnd.asked.clear();
        Errors().ResetErrors();
        std::string saved = std::filesystem::current_path().string();
        std::filesystem::current_path(dest);  // a typed folder part is relative to here
        ExitCode code = Extract(ArchiveOf({StoredFile("sub\\file.txt", Data("new"))}));
        std::filesystem::current_path(saved);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Files(), c.files);
        EXPECT_EQ(frontEnd.asked.size(), c.questions);
        EXPECT_EQ(Slashed(frontEnd.asked[0]), Slashed(Native("sub/file.txt")));
    }
}

TEST_F(EntryTest, ReadOnlyFileIsReplacedAfterYes) {
    testing::WriteWholeFile(dest / "locked.txt", "old");
    ASSERT_TRUE(SetAttributesByName(Native("locked.txt").c_str(), nullptr, zem::kAttrReadOnly));
    frontEnd.replies = {{kReplaceYes, ""}};
    EXPECT_EQ(Extract(ArchiveOf({StoredFile("locked.txt", Data("new"))})), kSuccess);
    EXPECT_EQ(Read("locked.txt"), "new");
}

TEST_F(EntryTest, CancelEndsTheProcessWithUserBreak) {
    testing::WriteWholeFile(dest / "exists.txt", "old");
    frontEnd.replies = {{kReplaceCancel, ""}};
    std::string archive = WriteArchive(
        ArchiveOf({StoredFile("new.txt", Data("new")), StoredFile("exists.txt", Data("x"))}));
    EXPECT_EXIT(Extract({archive}, [](ExtractOptions&) {}), ::testing::ExitedWithCode(255), "");
}

// Names that a file system would refuse or open as something else than a file are never
// used as they are: message 110 and CreateError, and the entry goes to the repaired name.
TEST_F(EntryTest, InvalidAndDeviceNamesAreRepairedBeforeAnyOpen) {
    struct Case {
        EntrySpec spec;
        const char* stored;  // the name as extracted
    };
    const Bytes d = Data("x");
    std::vector<Case> cases = {
        {StoredSpec("CON", d), "_CON"},
        {StoredSpec("con.txt", d), "_con.txt"},
        {StoredSpec("Nul.tar.gz", d), "_Nul.tar.gz"},
        {StoredSpec("aux .log", d), "_aux .log"},
        {StoredSpec("LPT9", d), "_LPT9"},
        {StoredSpec("Com7.tar", d), "_Com7.tar"},
        {StoredSpec("dir\\prn\\inner.txt", d), "dir/_prn/inner.txt"},
        {StoredSpec("q?mark.txt", d), "q_mark.txt"},
        {StoredSpec("pipe|lt<gt>.txt", d), "pipe_lt_gt_.txt"},
        {StoredSpec("ads.txt:stream", d), "ads.txt_stream"},
        {StoredSpec("tab\tname.txt", d), "tab_name.txt"},
        {StoredSpec("space \\x.txt", d), "space_/x.txt"},
        {Utf8NamedSpec("COM\xC2\xB9", d), "_COM\xC2\xB9"},
        {Utf8NamedSpec("lpt\xC2\xB3.txt", d), "_lpt\xC2\xB3.txt"},
        {TwoNamedSpec("harmless.txt", u"CONOUT$", d), "_CONOUT$"},
    };
    for (const Case& c : cases) {
        std::string name(c.spec.nameField.begin(), c.spec.nameField.end());
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        EXPECT_EQ(Extract(ArchiveOf({WithData(c.spec, d)})), kCreateError);
        EXPECT_EQ(Files(), (Listing{{c.stored, "x"}}));
        EXPECT_EQ(frontEnd.ArgsOf(kMsgCannotCreate).size(), 1u);
    }
}

// Characters that the ANSI code page lacks turn into '?' in the narrow name; the wide name,
// which the file system is given, is valid, so nothing is repaired.
TEST_F(EntryTest, WideNameDecidesValidity) {
    Bytes archive = ArchiveOf(
        {WithData(Utf8NamedSpec("\xE5\x90\x8D\xE5\x89\x8D.txt", Data("cjk")), Data("cjk")),
         WithData(TwoNamedSpec("Q?.txt", u"\u00e9t\u00e9.txt", Data("e")), Data("e"))});
    EXPECT_EQ(Extract(archive), kSuccess);
    EXPECT_EQ(Files(),
              (Listing{{"\xC3\xA9t\xC3\xA9.txt", "e"}, {"\xE5\x90\x8D\xE5\x89\x8D.txt", "cjk"}}));
    EXPECT_TRUE(frontEnd.ArgsOf(kMsgCannotCreate).empty());
}

// Hostile entry names: whatever they say, every file lands inside the destination.
TEST_F(EntryTest, HostileNamesStayInsideTheDestination) {
    struct Case {
        EntrySpec spec;
        const char* stored;  // null: not written at all (message 110, CreateError)
    };
    const Bytes d = Data("evil");
    std::vector<Case> cases = {
        {StoredSpec("..\\evil1.txt", d), "evil1.txt"},
        {StoredSpec("../../evil2.txt", d), "evil2.txt"},
        {StoredSpec("\\evil3.txt", d), "evil3.txt"},
        {StoredSpec("/evil4.txt", d), "evil4.txt"},
        {StoredSpec("C:\\evil5.txt", d), "evil5.txt"},
        {StoredSpec("C:..\\evil6.txt", d), "evil6.txt"},
        {StoredSpec("\\\\srv\\share\\evil7.txt", d), "evil7.txt"},
        {StoredSpec("a\\..\\..\\..\\evil8.txt", d), "evil8.txt"},
        {StoredSpec(".. \\evil9.txt", d), "evil9.txt"},
        {StoredSpec("...\\evil10.txt", d), "evil10.txt"},
        {StoredSpec("dir\\.\\evil11.txt", d), "dir/evil11.txt"},
        // Three dots are a name of their own, as reduction keeps them. Windows cannot make
        // such a folder (it takes the dots off the end of the name), so there it is a name
        // that cannot be created.
#ifdef _WIN32
        {StoredSpec("dir\\...\\kept.txt", d), nullptr},
#else
        {StoredSpec("dir\\...\\kept.txt", d), "dir/.../kept.txt"},
#endif
        {StoredSpec("x\\..", d), nullptr},
        {StoredSpec("..", d), nullptr},
        {StoredSpec("", d), nullptr},
        {StoredSpec("dir\\", d), nullptr},
        {Utf8NamedSpec("..\\..\\evil12.txt", d), "evil12.txt"},
        {TwoNamedSpec("evil13.txt", u"..\\..\\..\\evil13.txt", d), "evil13.txt"},
        {TwoNamedSpec("..\\..\\evil14.txt", u"evil14.txt", d), "evil14.txt"},
        {TwoNamedSpec("ok.txt", u"\\\\?\\C:\\evil15.txt", d), "evil15.txt"},
        {TwoNamedSpec("ok.txt", u"C:\\\\srv\\share\\evil16.txt", d), "evil16.txt"},
        {TwoNamedSpec("ok.txt", u"sub\\.. \\.. \\evil17.txt", d), "evil17.txt"},
    };
    for (const Case& c : cases) {
        std::string name(c.spec.nameField.begin(), c.spec.nameField.end());
        SCOPED_TRACE(name);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        ExitCode code = Extract(ArchiveOf({WithData(c.spec, d)}));
        EXPECT_EQ(Outside(), std::set<std::string>{});
        if (c.stored != nullptr) {
            EXPECT_EQ(code, kSuccess);
            EXPECT_EQ(Files(), (Listing{{c.stored, "evil"}}));
        } else {
            EXPECT_EQ(code, kCreateError);
            EXPECT_TRUE(Files().empty());
            EXPECT_EQ(frontEnd.ArgsOf(kMsgCannotCreate).size(), 1u);
        }
    }
}

#ifndef _WIN32
// An output that turns out to be a pipe ends the process with a write error.
TEST_F(EntryTest, OutputThatIsAPipeEndsWithWriteError) {
    ASSERT_EQ(mkfifo(Native("pipe.txt").c_str(), 0600), 0);
    frontEnd.replies = {{kReplaceYes, ""}};
    std::string archive = WriteArchive(ArchiveOf({StoredFile("pipe.txt", Data("data"))}));
    EXPECT_EXIT(Extract({archive}, [](ExtractOptions&) {}), ::testing::ExitedWithCode(kWriteError),
                "");
}
#endif

}  // namespace
}  // namespace zem::test
