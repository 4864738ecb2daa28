// The extraction loop: which entries of an archive are extracted, passed over or decoded
// without output, where an archive ends (authenticity marks, cancelled passwords), and the
// exit codes of archives that cannot be read and of runs that extract nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "extract_test_support.h"

namespace zem::test {
namespace {

using namespace format;

using RunTest = ExtractTest;

// Entries that are never written, each between two that are: in a plain archive they are
// passed over silently, in a solid one they are decoded in skip mode and logged as skipped.
struct PassedOverCase {
    const char* what;
    Bytes block;
    const char* loggedName;  // the name logged as skipped in a solid archive, or null
};

// A block of a type this system does not know, with 4 bytes of data after it.
Bytes UnknownBlockWithData() {
    Bytes b = RawBlock(0x7C, kFlagDataFollows, {4, 0, 0, 0});
    Append(b, Data("junk"));
    return b;
}

std::vector<PassedOverCase> PassedOverCases() {
    EntrySpec label = StoredSpec("LABEL", {});
    label.attributes = kAttrVolumeLabel;
    EntrySpec older = StoredSpec("old.txt", Data("older version"));
    older.flags |= kFileOldVersion;
    EntrySpec splitBefore = StoredSpec("tail.bin", Data("second half"));
    splitBefore.flags |= kFileSplitBefore;
    return {
        {"volume label", EntryBlock(label), nullptr},
        {"older version", WithData(older, Data("older version")), "old.txt"},
        {"reserved name", StoredFile("__zem_setup.dat", Data("reserved")), "__zem_setup.dat"},
        {"reserved name, other case", StoredFile("sub\\__ZEM_x", Data("reserved")), "sub\\__ZEM_x"},
        {"continued from a volume before", WithData(splitBefore, Data("second half")), nullptr},
        {"unknown block with data", UnknownBlockWithData(), nullptr},
        {"old comment block", RawBlock(kOldComment, 0, {0, 0, 0, 0, 0, 0}), nullptr},
        {"unknown service header", StoredService("XYZ", Data("service")), nullptr},
    };
}

TEST_F(RunTest, EntriesThatAreNeverWritten) {
    for (bool solid : {false, true}) {
        for (const PassedOverCase& c : PassedOverCases()) {
            SCOPED_TRACE(std::string(c.what) + (solid ? ", solid" : ""));
            std::filesystem::remove_all(dest);
            std::filesystem::create_directories(dest);
            frontEnd.messages.clear();
            Errors().ResetErrors();
            Bytes archive = ArchiveOf({StoredFile("first.txt", Data("one")), c.block,
                                       StoredFile("last.txt", Data("two"))},
                                      solid ? kMainSolid : 0);
            EXPECT_EQ(Extract(archive), kSuccess);
            EXPECT_EQ(Files(), (Listing{{"first.txt", "one"}, {"last.txt", "two"}}));
            std::vector<std::string> skipped = frontEnd.ArgsOf(kMsgSkipping);
            if (solid && c.loggedName != nullptr) {
                EXPECT_EQ(skipped, std::vector<std::string>{c.loggedName});
            } else {
                EXPECT_TRUE(skipped.empty());
            }
            EXPECT_EQ(frontEnd.ArgsOf(kMsgExtracting)[0], "first.txt");
            EXPECT_EQ(frontEnd.ArgsOf(kMsgExtracting).back(), "last.txt");
        }
    }
}

// An authenticity mark (an "AV" service header or block 0x76 / 0x79) ends the archive at the
// next file header; what came before it is extracted.
TEST_F(RunTest, AuthenticityMarkEndsTheArchiveAtTheNextFile) {
    const Bytes marks[] = {StoredService("AV", Data("signature")),
                           RawBlock(kAuthenticity1, 0, Data("mark")),
                           RawBlock(kAuthenticity2, 0, Data("mark"))};
    for (const Bytes& mark : marks) {
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        Bytes archive = ArchiveOf(
            {StoredFile("before.txt", Data("kept")), mark, StoredFile("after.txt", Data("never"))});
        EXPECT_EQ(Extract(archive), kSuccess);
        EXPECT_EQ(Files(), (Listing{{"before.txt", "kept"}}));
    }
}

TEST_F(RunTest, MasksSelectIncludeAndExclude) {
    Bytes archive =
        ArchiveOf({StoredFile("docs\\a.txt", Data("a")), StoredFile("docs\\b.log", Data("b")),
                   StoredFile("bin\\c.txt", Data("c"))});
    std::string path = WriteArchive(archive);
    EXPECT_EQ(Extract({path},
                      [](ExtractOptions& o) {
                          o.fileMasks.AddString("docs");
                          o.fileMasks.AddString("*.txt");
                          o.excludeMasks.AddString("*.log");
                      }),
              kSuccess);
    EXPECT_EQ(Files(), (Listing{{"bin/c.txt", "c"}, {"docs/a.txt", "a"}}));

    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    EXPECT_EQ(Extract({path}, [](ExtractOptions& o) { o.includeMasks.AddString("bin"); }),
              kSuccess);
    EXPECT_EQ(Files(), (Listing{{"bin/c.txt", "c"}}));
}

TEST(SelectEntryTest, IndexOfTheFirstMatchingMask) {
    ExtractOptions options;
    options.fileMasks.AddString("*.bin");
    options.fileMasks.AddString("docs\\*");
    options.fileMasks.AddString("docs\\readme.txt");
    FileHeader entry;
    CopyBounded(entry.name, "docs\\readme.txt", sizeof entry.name);
    bool exact = true;
    EXPECT_EQ(SelectEntry(options, entry, kMatchMaskKind, &exact), 2u);
    EXPECT_FALSE(exact);
    CopyBounded(entry.name, "x.bin", sizeof entry.name);
    EXPECT_EQ(SelectEntry(options, entry, kMatchMaskKind), 1u);
    CopyBounded(entry.name, "__zem_x.bin", sizeof entry.name);
    EXPECT_EQ(SelectEntry(options, entry, kMatchMaskKind), 0u);
    options.excludeMasks.AddString("x.*");
    CopyBounded(entry.name, "x.bin", sizeof entry.name);
    EXPECT_EQ(SelectEntry(options, entry, kMatchMaskKind), 0u);
}

// A solid archive whose first selected entry cannot be written: it is decoded in skip mode
// and the entries after it come out right.
TEST_F(RunTest, SolidEntryThatCannotBeCreatedIsDecodedWithoutOutput) {
    std::filesystem::create_directories(dest / "blocked.txt");  // a folder takes the name
    frontEnd.replies = {{kReplaceYes, ""}};
    Bytes archive = ArchiveOf({StoredFile("blocked.txt", Data("cannot be written")),
                               StoredFile("next.txt", Data("still right"))},
                              kMainSolid);
    EXPECT_EQ(Extract(archive), kCreateError);
    EXPECT_EQ(Files(), (Listing{{"next.txt", "still right"}}));
    EXPECT_EQ(frontEnd.ArgsOf(kMsgCannotCreate), std::vector<std::string>{Native("blocked.txt")});
    EXPECT_TRUE(frontEnd.ArgsOf(kMsgCrcFailed).empty());
}

TEST_F(RunTest, CancelledPasswordEndsTheArchiveWithoutAnEmptyRunWarning) {
    EntrySpec secret = StoredSpec("secret.txt", Data("0123456789abcdef"));
    secret.flags |= kFileEncrypted;
    Bytes archive = ArchiveOf({StoredFile("plain.txt", Data("open")),
                               WithData(secret, Data("0123456789abcdef")),
                               StoredFile("later.txt", Data("not reached"))});
    frontEnd.cancelsPassword = true;
    EXPECT_EQ(Extract(archive), kSuccess);
    EXPECT_EQ(Files(), (Listing{{"plain.txt", "open"}}));
    EXPECT_EQ(frontEnd.passwordQuestions, std::vector<std::string>{"secret.txt"});
    EXPECT_EQ(frontEnd.ArgsOf(kMsgWrongPassword), std::vector<std::string>{"secret.txt"});

    // The only entry, cancelled: still no warning for a run that extracted nothing.
    std::filesystem::remove_all(dest);
    std::filesystem::create_directories(dest);
    Errors().ResetErrors();
    GetFrontEndState().abortState = 0;
    EXPECT_EQ(Extract(ArchiveOf({WithData(secret, Data("0123456789abcdef"))})), kSuccess);
}

TEST_F(RunTest, RunThatExtractsNothingWarns) {
    uint32_t count = 99;
    EXPECT_EQ(Extract(ArchiveOf({StoredFile("__zem_only", Data("x"))}), &count), kWarning);
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Files().empty());

    // Folders count as extracted.
    Errors().ResetErrors();
    EntrySpec folder;
    folder.flags = kFileDirectoryMask;
    folder.attributes = kAttrDirectory;
    folder.nameField = FromText("only-a-folder");
    EXPECT_EQ(Extract(ArchiveOf({EntryBlock(folder)}), &count), kSuccess);
    EXPECT_EQ(count, 1u);
    EXPECT_TRUE(std::filesystem::is_directory(dest / "only-a-folder"));
}

TEST_F(RunTest, ArchivesThatCannotBeReadGoOnWithTheNext) {
    std::string good = WriteArchive(ArchiveOf({StoredFile("good.txt", Data("fine"))}), "good.zem");
    std::string missing = (scratch.path / "missing.zem").string();
    testing::WriteWholeFile(scratch.path / "plain.bin", "no archive here");
    testing::WriteWholeFile(scratch.path / "plain.zem", "no archive here");
    struct Case {
        std::string first;
        ExitCode code;
        uint32_t message;
    } cases[] = {
        {missing, kOpenError, kMsgCannotOpen},
        {(scratch.path / "plain.bin").string(), kSuccess, kMsgNone},
        {(scratch.path / "plain.zem").string(), kWarning, kMsgNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        std::filesystem::remove(dest / "good.txt");
        EXPECT_EQ(Extract({c.first, good}, [](ExtractOptions&) {}), c.code);
        EXPECT_EQ(Read("good.txt"), "fine");
        if (c.message != kMsgNone) {
            EXPECT_EQ(frontEnd.ArgsOf(c.message), std::vector<std::string>{c.first});
        }
    }
    std::filesystem::remove(dest / "good.txt");
}

// The test command decodes and checks every entry but writes nothing.
TEST_F(RunTest, TestCommandWritesNothingAndReportsDamage) {
    EntrySpec damaged = StoredSpec("bad.txt", Data("payload"));
    damaged.dataCrc ^= 1;
    EntrySpec folder;
    folder.flags = kFileDirectoryMask;
    folder.attributes = kAttrDirectory;
    folder.nameField = FromText("folder");
    Bytes archive = ArchiveOf({EntryBlock(folder), StoredFile("folder\\ok.txt", Data("fine")),
                               WithData(damaged, Data("payload"))});
    uint32_t count = 0;
    EXPECT_EQ(Extract(
                  {WriteArchive(archive)}, [](ExtractOptions& o) { o.command[0] = kCommandTest; },
                  &count),
              kCrcError);
    EXPECT_EQ(count, 3u);
    EXPECT_TRUE(std::filesystem::is_empty(dest));
    EXPECT_EQ(frontEnd.ArgsOf(kMsgCrcFailed), std::vector<std::string>{"bad.txt"});
}

// Cancel pressed (abortState set) before an entry: the archive ends there.
TEST_F(RunTest, AbortBeforeAnEntryEndsTheArchive) {
    class AbortingFrontEnd : public ScriptedFrontEnd {
    public:
        void PumpMessage() override { GetFrontEndState().abortState = 1; }
    } aborting;
    SetFrontEnd(&aborting);
    Bytes archive = ArchiveOf({StoredFile("one.txt", Data("1")), StoredFile("two.txt", Data("2"))});
    (void)Extract(archive);
    GetFrontEndState().abortState = 0;
    EXPECT_TRUE(Files().empty());
}

}  // namespace
}  // namespace zem::test
