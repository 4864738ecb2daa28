// Header reader: sizes, directory and attribute rules, extended times, the three name forms,
// checksum reports, damaged block structure and truncated or corrupted files.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive_test_support.h"

namespace zem::test {
namespace {

using namespace format;

// Fixture that keeps the temporary file and the archive as members, so fileHeader, serviceHeader
// and the block positions can still be checked after ReadFirst returns. Each ReadFirst call
// replaces both objects and destroys the ones from the previous case.
class HeaderReaderTest : public ArchiveTest {
protected:
    // Opens the bytes as an archive and reads the first block after the main header.
    uint32_t ReadFirst(const Bytes& bytes) {
        file = std::make_unique<TempFile>(bytes);
        archive = std::make_unique<Archive>();
        // EXPECT rather than ASSERT because this helper returns a value, and the gtest ASSERT
        // macros only compile inside functions returning void.
        EXPECT_TRUE(archive->OpenExisting(file->Path(), nullptr, false, false));
        EXPECT_TRUE(archive->IsArchive(true));
        // The comment look-ahead of IsArchive has read (and reported) the first block
        // already; only the reports of the read under test count.
        Errors().ResetErrors();
        frontEnd.messages.clear();
        // Returns the size of the block that was read; zero means no usable block.
        // UnusableBlocksEndTheWalk relies on that zero.
        return archive->ReadHeader();
    }
    // Puts one entry block directly after the marker and main header, so the entry is the first
    // block ReadHeader sees.
    uint32_t ReadEntry(const EntrySpec& spec) { return ReadFirst(ArchiveOf({EntryBlock(spec)})); }

    std::unique_ptr<TempFile> file;
    std::unique_ptr<Archive> archive;
};

TEST_F(HeaderReaderTest, SizesCombineHighAndLowPartsAndTheUnknownForm) {
    // In the first case, a low unpacked size of 0xFFFFFFFF without kFileLarge is the unknown-size
    // form: the size becomes kUnknownUnpackedSize and the stored parts are rewritten to 0 and
    // 0x7FFFFFFF. With kFileLarge, the same low word and a high word of 0 is simply 0xFFFFFFFF
    // bytes.
    struct Case {
        uint16_t flags;
        uint32_t packedLow, unpackedLow, packedHigh, unpackedHigh;
        int64_t packed, unpacked;
        uint32_t storedUnpackedLow, storedUnpackedHigh;
    } cases[] = {
        {0, 10, 0xFFFFFFFF, 0, 0, 10, kUnknownUnpackedSize, 0, 0x7FFFFFFF},
        {0, 10, 0xFFFFFFFE, 0, 0, 10, 0xFFFFFFFE, 0xFFFFFFFE, 0},
        {kFileLarge, 0, 0, 0, 1, 0, int64_t(1) << 32, 0, 1},  // exactly 4 GiB
        {kFileLarge, 5, 0xFFFFFFFF, 0, 0, 5, 0xFFFFFFFF, 0xFFFFFFFF, 0},
        {kFileLarge, 0x10, 7, 2, 3, (int64_t(2) << 32) + 0x10, (int64_t(3) << 32) + 7, 7, 3},
    };
    for (const Case& c : cases) {
        // Both small-file cases trace as 10, so the first two cases are told apart only by the
        // failing field.
        SCOPED_TRACE(c.packed);
        EntrySpec e;
        e.flags = c.flags;
        e.packedLow = c.packedLow;
        e.unpackedLow = c.unpackedLow;
        e.packedHigh = c.packedHigh;
        e.unpackedHigh = c.unpackedHigh;
        e.nameField = FromText("size.bin");
        ASSERT_GT(ReadEntry(e), 0u);
        const FileHeader& h = archive->fileHeader;
        EXPECT_EQ(h.packedSize, c.packed);
        EXPECT_EQ(h.unpackedSize, c.unpacked);
        EXPECT_EQ(h.unpackedLow, c.storedUnpackedLow);
        EXPECT_EQ(h.unpackedHigh, c.storedUnpackedHigh);
        // The packed data follows the header directly. In the last case, for example, the next
        // block lies blockSize + 2·2^32 + 0x10 bytes after the current one.
        EXPECT_EQ(archive->nextBlockPos, archive->curBlockPos + h.blockSize + c.packed);
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

// Checks when an entry counts as a directory, which attribute values ReadHeader keeps, what
// NormalizeAttributes changes later, and which entries count as volume labels.
TEST_F(HeaderReaderTest, DirectoryBitsAttributesAndVolumeLabels) {
    struct Case {
        uint16_t flags;
        uint8_t version, host;
        uint32_t attributes;
        bool directory;
        uint32_t readAttributes;  // after ReadHeader
        uint32_t normalized;      // after NormalizeAttributes
        bool label;
    } cases[] = {
        {kFileDirectoryMask, 29, kHostWindows, 0x10, true, 0x10, 0x10, false},
        {0x0020, 29, kHostWindows, 0x20, false, 0x20, 0x20, false},
        {0x00C0, 29, kHostWindows, 0x20, false, 0x20, 0x20, false},
        {0, 15, kHostMsDos, 0x10, true, 0x10, 0x10, false},  // old version: attribute decides
        {0, 20, kHostMsDos, 0x10, false, 0x10, 0x10, false},
        {kFileDirectoryMask, 29, 6, 0x41ED, true, 0x10, 0x10, false},  // host 6+: at read
        {0, 29, 7, 0x81A4, false, 0x20, 0x20, false},
        {0, 29, kHostUnix, 0x81A4, false, 0x81A4, 0x20, false},  // host 3: only on request
        {kFileDirectoryMask, 29, kHostUnix, 0x41ED, true, 0x41ED, 0x10, false},
        {0, 29, kHostMsDos, 0x08, false, 0x08, 0x08, true},
        {0, 29, kHostWindows, 0x28, false, 0x28, 0x28, true},
        {0, 29, kHostUnix, 0x08, false, 0x08, 0x20, false},
    };
    for (const Case& c : cases) {
        // Flags and host alone repeat across cases, for example the two version-29 Windows rows,
        // so a failure may need the attribute columns to place it.
        SCOPED_TRACE(testing::Message() << "flags " << c.flags << " host " << int(c.host));
        EntrySpec e;
        e.flags = c.flags;
        e.unpackVersion = c.version;
        e.hostSystem = c.host;
        e.attributes = c.attributes;
        e.nameField = FromText("entry");
        ASSERT_GT(ReadEntry(e), 0u);
        // The reference is not const because NormalizeAttributes below rewrites h.attributes in
        // place.
        FileHeader& h = archive->fileHeader;
        EXPECT_EQ(IsDirectory(h), c.directory);
        EXPECT_EQ(h.attributes, c.readAttributes);
        EXPECT_EQ(IsVolumeLabel(h), c.label);
        NormalizeAttributes(h);
        EXPECT_EQ(h.attributes, c.normalized);
    }
}

// An extended time field is the 16-bit group flags followed by the raw bytes of the groups, in the
// order given.
Bytes ExtTime(uint16_t flags, const Bytes& rest) {
    Bytes b;
    Put16(b, flags);
    Append(b, rest);
    return b;
}

// The text is always formatted, but it is only returned for a present time; any absent time
// compares as "absent", whatever its fields hold.
std::string Show(const TimeStamp& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u.%07u", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.ticks);
    return t.IsPresent() ? text : "absent";
}

// Each 4-bit group of the flags, from the top, covers modification, creation, access and archive
// time. In the cases, the top bit marks the group present, the next bit adds one second, and the
// low two bits count tick bytes. The bytes land in the upper bits of a 24-bit tick value in 100 ns
// units: one byte 0x7F gives 0x7F0000 = 8323072.
TEST_F(HeaderReaderTest, ExtendedTimeField) {
    const uint32_t dos = 0x5A2E6C20;       // 2025-01-14 13:33:00
    // DOS time stores seconds halved, so 29 in the low bits gives 58 seconds.
    const uint32_t dosAt58 = dos | 29;     // 13:33:58
    const uint32_t otherDos = 0x58A1A000;  // 2024-05-01 20:00:00
    Bytes other;
    Put32(other, otherDos);
    struct Case {
        const char* what;
        uint32_t dosTime;
        Bytes field;
        const char* modification;
        const char* creation;
        const char* access;
        const char* archiveTime;
    } cases[] = {
        {"one second and three tick bytes", dos, ExtTime(0xF000, {0x01, 0x02, 0x03}),
         "2025-01-14 13:33:01.0197121", "absent", "absent", "absent"},
        {"creation from its own value", dos, ExtTime(0x0800, other), "2025-01-14 13:33:00.0000000",
         "2024-05-01 20:00:00.0000000", "absent", "absent"},
        {"one byte is bits 16-23", dos, ExtTime(0x9000, {0x7F}), "2025-01-14 13:33:00.8323072",
         "absent", "absent", "absent"},
        {"two bytes are bits 8-23", dos, ExtTime(0xA000, {0x34, 0x12}),
         "2025-01-14 13:33:00.1192960", "absent", "absent", "absent"},
        {"ticks beyond a second carry", dosAt58, ExtTime(0xF000, {0xFF, 0xFF, 0xFF}),
         "2025-01-14 13:34:00.6777215", "absent", "absent", "absent"},
        {"access and archive", dos,
         ExtTime(0x0098,
                 [&] {
                     Bytes b = other;
                     Put8(b, 0x05);  // access: one tick byte
                     Append(b, other);
                     return b;
                 }()),
         "2025-01-14 13:33:00.0000000", "absent", "2024-05-01 20:00:00.0327680",
         "2024-05-01 20:00:00.0000000"},
        {"modification group absent", dos, ExtTime(0x0000, {}), "2025-01-14 13:33:00.0000000",
         "absent", "absent", "absent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntrySpec e;
        e.flags = kFileExtTime;
        e.dosTime = c.dosTime;
        e.nameField = FromText("t.txt");
        e.extTime = c.field;
        ASSERT_GT(ReadEntry(e), 0u);
        const FileHeader& h = archive->fileHeader;
        EXPECT_EQ(Show(h.modificationTime), c.modification);
        EXPECT_EQ(Show(h.creationTime), c.creation);
        EXPECT_EQ(Show(h.accessTime), c.access);
        EXPECT_EQ(Show(h.archiveTime), c.archiveTime);
        EXPECT_TRUE(frontEnd.messages.empty()) << "checksum must cover the time field";
    }
}

// The name field has three forms: a plain OEM name; UTF-8 when kFileUnicodeName is set and the
// field has no zero byte; or a narrow name, a zero byte and a packed wide form. Slashes become
// backslashes in every form. When the packed part gives no wide name, the Unicode flag is cleared.
TEST_F(HeaderReaderTest, NameFormsAndSeparators) {
    struct Case {
        const char* what;
        uint16_t flags;
        Bytes field;
        const char* narrow;
        std::u16string wide;
        bool keepsUnicodeFlag;
    } cases[] = {
        {"plain OEM name, slashes", 0, FromText("a/b/c.txt"), "a\\b\\c.txt", u"", false},
        {"UTF-8 without a zero byte", kFileUnicodeName, FromText("dir/\xD0\x96.txt"), nullptr,
         u"dir\\\u0416.txt", true},
        {"packed form after the zero byte", kFileUnicodeName, Bytes{'X', 0, 0x04, 0x40, 0x16}, "X",
         u"\u0416", true},
        {"packed run with slashes", kFileUnicodeName, Bytes{'a', '/', 'b', 0, 0x00, 0xC0, 0x01},
         "a\\b", u"a\\b", true},
        {"only the high byte: no wide name", kFileUnicodeName, Bytes{'n', 'a', 'm', 'e', 0, 0x04},
         "name", u"", false},
        {"zero byte last: empty packed part", kFileUnicodeName, Bytes{'n', 0}, "n", u"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EntrySpec e;
        e.flags = c.flags;
        e.nameField = c.field;
        ASSERT_GT(ReadEntry(e), 0u);
        const FileHeader& h = archive->fileHeader;
        // A null expectation skips the narrow compare, which the UTF-8 Cyrillic case uses; an
        // ASCII UTF-8 name is checked separately below.
        if (c.narrow != nullptr) {
            EXPECT_STREQ(h.name, c.narrow);
        }
        EXPECT_EQ(std::u16string(h.wideName), c.wide);
        EXPECT_EQ(h.HasFlag(kFileUnicodeName), c.keepsUnicodeFlag);
        EXPECT_TRUE(frontEnd.messages.empty());
    }
}

// A UTF-8 name made only of ASCII gives the same narrow and wide text, with the slash converted in
// both.
TEST_F(HeaderReaderTest, Utf8NameGivesNarrowOemForm) {
    EntrySpec e;
    e.flags = kFileUnicodeName;
    e.nameField = FromText("docs/read me.txt");
    ASSERT_GT(ReadEntry(e), 0u);
    EXPECT_STREQ(archive->fileHeader.name, "docs\\read me.txt");
    EXPECT_EQ(std::u16string(archive->fileHeader.wideName), u"docs\\read me.txt");
}

// The name field is consumed whole, however long: the salt, the times and the checksum
// behind a 5000-byte name are read at their true offset.
TEST_F(HeaderReaderTest, OverlongNameFieldIsCutButConsumedWhole) {
    // Runs once with a narrow name and once with the Unicode flag, so both name paths must consume
    // all 5000 bytes.
    for (uint16_t unicode : {uint16_t(0), kFileUnicodeName}) {
        SCOPED_TRACE(unicode);
        EntrySpec e;
        e.flags = uint16_t(kFileSalt | kFileExtTime | unicode);
        e.nameField = Bytes(5000, 'n');
        e.salt = {1, 2, 3, 4, 5, 6, 7, 8};
        e.extTime = ExtTime(0xC000, {});  // one added second
        Bytes bytes = ArchiveOf({EntryBlock(e), StoredFile("next.txt", FromText("x"))});
        ASSERT_GT(ReadFirst(bytes), 0u);
        const FileHeader& h = archive->fileHeader;
        // The stored name is cut to kMaxNameChars, although the field itself was longer.
        EXPECT_EQ(std::strlen(h.name), kMaxNameChars);
        EXPECT_EQ(std::memcmp(h.salt, e.salt.data(), 8), 0);
        EXPECT_EQ(h.modificationTime.second, 1u);
        if (unicode != 0) {
            EXPECT_EQ(std::u16string(h.wideName).size(), kMaxNameChars);
        }
        EXPECT_TRUE(frontEnd.messages.empty());
        // Reading the following block proves that nextBlockPos was computed from the full field,
        // not from the cut name.
        archive->SeekToNext();
        ASSERT_GT(archive->ReadHeader(), 0u);
        EXPECT_STREQ(archive->fileHeader.name, "next.txt");
    }
}

// A header failing its checksum is still parsed and used: its name and size are kept,
// brokenFileHeader is set, one kMsgBadHeader report names the entry, and the exit code becomes
// kWarning. The walk then reaches the end block normally.
TEST_F(HeaderReaderTest, WrongFileHeaderChecksumIsReportedButTheHeaderIsUsed) {
    Bytes data = FromText("payload");
    EntrySpec e;
    e.flags = kFlagDataFollows;
    e.packedLow = e.unpackedLow = uint32_t(data.size());
    e.nameField = FromText("bad.txt");
    e.breakCheck = true;
    Bytes entry = EntryBlock(e);
    Append(entry, data);
    ASSERT_GT(ReadFirst(ArchiveOf({entry, EndBlock()})), 0u);
    EXPECT_STREQ(archive->fileHeader.name, "bad.txt");
    // Seven is the length of "payload", which also fixes where the end block starts.
    EXPECT_EQ(archive->fileHeader.packedSize, 7);
    EXPECT_TRUE(archive->brokenFileHeader);
    EXPECT_EQ(frontEnd.messages, (std::vector<LoggedMessage>{{kMsgBadHeader, "bad.txt"}}));
    EXPECT_EQ(Errors().GetExitCode(), kWarning);
    archive->SeekToNext();
    EXPECT_GT(archive->ReadHeader(), 0u);
    EXPECT_EQ(archive->curHeaderType, kEndOfArchive);
}

// For a service header with a bad checksum, the name is replaced by fixed text, and the report
// carries that replaced text rather than "CMT".
TEST_F(HeaderReaderTest, ServiceHeaderWithWrongChecksumLosesItsName) {
    ASSERT_GT(ReadFirst(ArchiveOf({StoredService("CMT", FromText("text"), 0, true)})), 0u);
    EXPECT_STREQ(archive->serviceHeader.name, "CMT- ???");
    EXPECT_EQ(frontEnd.messages, (std::vector<LoggedMessage>{{kMsgBadHeader, "CMT- ???"}}));
    EXPECT_EQ(Errors().GetExitCode(), kWarning);
}

// With kFilePartialChecksum, the four trailing bytes after the parsed fields are outside the
// checked range, so they change nothing: no report, no broken flag, success.
TEST_F(HeaderReaderTest, PartialChecksumCoversParsedFieldsOnly) {
    EntrySpec e;
    e.flags = uint16_t(kFilePartialChecksum | kFileSalt);
    e.nameField = FromText("part.txt");
    e.trailing = {0xDE, 0xAD, 0xBE, 0xEF};
    ASSERT_GT(ReadEntry(e), 0u);
    EXPECT_TRUE(frontEnd.messages.empty());
    EXPECT_FALSE(archive->brokenFileHeader);
    EXPECT_EQ(Errors().GetExitCode(), kSuccess);
}

// Blocks the walk cannot go past: message, exit code and whether the position matters.
TEST_F(HeaderReaderTest, UnusableBlocksEndTheWalk) {
    EntrySpec backwards;  // packed size -48: the next block would lie before this one
    backwards.flags = kFileLarge;
    // 0xFFFFFFFF'FFFFFFD0 read as signed 64 bits is -48.
    backwards.packedLow = 0xFFFFFFD0;
    backwards.packedHigh = 0xFFFFFFFF;
    backwards.nameField = FromText("loop.txt");
    EntrySpec huge;  // a position that would overflow 64 bits
    huge.flags = kFileLarge;
    huge.packedLow = 0xFFFFFFFF;
    // A high word of 0x7FFFFFFF with an all-ones low word is the largest signed 64-bit value, so
    // adding any block position to it overflows.
    huge.packedHigh = 0x7FFFFFFF;
    huge.nameField = FromText("huge.bin");
    EntrySpec cut;  // its data runs past the end of the file
    cut.packedLow = 100;
    cut.nameField = FromText("cut.bin");
    Bytes cutEntry = EntryBlock(cut);
    // Only 10 of the 100 announced data bytes exist, so the header reads fine and the failure
    // comes when the walk seeks past the file end.
    Append(cutEntry, Bytes(10, 'c'));
    struct Case {
        const char* what;
        Bytes block;
        bool firstReadFails;  // else the failure comes at the block after it
        std::vector<LoggedMessage> messages;
        ExitCode code;
    } cases[] = {
        {"BlockSize 5",
         RawBlock(kFileHeader, 0, Bytes(20, 0), 5),
         true,
         {{kMsgBadHeader, "???"}},
         kCrcError},
        {"next not after", EntryBlock(backwards), true, {{kMsgBadHeader, "???"}}, kCrcError},
        {"position overflow", EntryBlock(huge), true, {{kMsgBadHeader, "???"}}, kCrcError},
        {"clean end of file", Bytes{}, true, {}, kSuccess},
        {"data past the end", cutEntry, false, {{kMsgUnexpectedEnd, ""}}, kWarning},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t size = ReadFirst(ArchiveOf({c.block}));
        if (!c.firstReadFails) {
            ASSERT_GT(size, 0u);
            archive->SeekToNext();
            size = archive->ReadHeader();
        }
        EXPECT_EQ(size, 0u);
        // The unexpected-end report carries the archive's path, which is only known after
        // ReadFirst, so the expectation is filled in here.
        for (LoggedMessage& m : c.messages)
            if (m.id == kMsgUnexpectedEnd) m.arg = archive->Name();
        EXPECT_EQ(frontEnd.messages, c.messages);
        EXPECT_EQ(Errors().GetExitCode(), c.code);
        // brokenFileHeader is set in exactly the cases that end with kCrcError, and stays false
        // for a clean end or a short file.
        EXPECT_EQ(archive->brokenFileHeader, c.code == kCrcError);
    }
}

// Blocks of unknown type and the old comment block are stepped over. Their data is skipped only
// when kFlagDataFollows is set, and the walk still reaches the file and the end block.
TEST_F(HeaderReaderTest, OtherBlocksAreSkippedWithTheirData) {
    Bytes unknownBody;
    Put32(unknownBody, 100);
    Bytes unknown = RawBlock(0x7E, kFlagDataFollows, unknownBody);
    Append(unknown, Bytes(100, 0xEE));
    // Without the data flag, the 4-byte value 100 is not taken as a data size, so the next block
    // starts right after this header.
    Bytes noData = RawBlock(0x7D, 0, unknownBody);  // same value, but no data flag
    Bytes oldComment = RawBlock(kOldComment, 0, Bytes(6 + 20, 'c'));
    Bytes endBody;
    Put32(endBody, 0xCAFEBABE);
    Put16(endBody, 3);
    // The end block's flags say it carries a data CRC and a volume index; both values must be read
    // back below.
    Bytes end = RawBlock(kEndOfArchive, kEndDataCrc | kEndVolumeIndex, endBody);
    Bytes bytes = ArchiveOf({unknown, noData, oldComment, StoredFile("f.txt", FromText("f")), end});
    ASSERT_GT(ReadFirst(bytes), 0u);
    EXPECT_EQ(archive->curHeaderType, 0x7Eu);
    // The first block is 11 bytes (the raw header with its 4-byte body), followed by the 100 data
    // bytes it announces.
    EXPECT_EQ(archive->nextBlockPos, archive->curBlockPos + 11 + 100);
    std::vector<uint32_t> types;
    // Collects each block's type until ReadHeader returns zero at the end of the file.
    do {
        types.push_back(archive->curHeaderType);
        archive->SeekToNext();
    } while (archive->ReadHeader() != 0);
    EXPECT_EQ(types, (std::vector<uint32_t>{0x7E, 0x7D, kOldComment, kFileHeader, kEndOfArchive}));
    EXPECT_EQ(archive->endOfArchive.archiveDataCrc, 0xCAFEBABEu);
    EXPECT_EQ(archive->endOfArchive.volumeIndex, 3u);
    EXPECT_TRUE(frontEnd.messages.empty());
    EXPECT_EQ(Errors().GetExitCode(), kSuccess);
}

// A service header's own data is read from inside the header into serviceHeader.serviceData.
TEST_F(HeaderReaderTest, ServiceDataInsideTheHeader) {
    EntrySpec e;
    e.type = kServiceHeader;
    e.flags = kFileSalt;
    e.nameField = FromText("STM");
    e.serviceData = {':', 0, 's', 0};
    ASSERT_GT(ReadEntry(e), 0u);
    const FileHeader& h = archive->serviceHeader;
    EXPECT_STREQ(h.name, "STM");
    ASSERT_EQ(h.serviceData.Count(), 4u);
    EXPECT_EQ(h.serviceData[0], ':');
    EXPECT_EQ(h.serviceData[2], 's');
    // No salt is set on e, so 0x11 comes from EntrySpec's default salt and still has to be read at
    // the right offset after the service data.
    EXPECT_EQ(h.salt[0], 0x11);
    EXPECT_STREQ(archive->fileHeader.name, "") << "service headers leave the file header alone";
}

// One archive that holds every header variety the reader handles: comment, packed Unicode name
// with salt and extended times, plain file, unknown block with data, large UTF-8 entry, stream
// service header and end block. The damage test cuts and corrupts it.
Bytes RichArchive() {
    EntrySpec unicode;
    unicode.flags = uint16_t(kFileUnicodeName | kFileSalt | kFileExtTime);
    unicode.nameField = {'a', 'b', 'c', 0, 0x04, 0xC5, 0x81, 0x30, 0x16, 0x02};
    unicode.extTime = ExtTime(0xFB80, {1, 2, 3, 0x20, 0x6C, 0x2E, 0x5A});
    EntrySpec large;
    large.flags = kFileLarge | kFileUnicodeName;
    large.nameField = FromText("large/\xE5\x90\x8D.bin");
    Bytes unknownBody;
    Put32(unknownBody, 4);
    Bytes unknown = RawBlock(0x7E, kFlagDataFollows, unknownBody);
    Append(unknown, Bytes(4, 0));
    EntrySpec stream;
    stream.type = kServiceHeader;
    stream.nameField = FromText("STM");
    stream.serviceData = {':', 0, 'x', 0};
    return ArchiveOf({StoredService("CMT", FromText("Title=x")), EntryBlock(unicode),
                      StoredFile("dir/plain.txt", FromText("hello")), unknown, EntryBlock(large),
                      EntryBlock(stream), EndBlock()});
}

// Walks whatever can be read; names must stay terminated within their buffers.
void WalkAll(Archive& archive) {
    // The 64-step limit stops a walk that never reaches its end. IsOpen is checked because a
    // failed read can close the archive.
    for (int steps = 0; steps < 64 && archive.IsOpen() && archive.ReadHeader() != 0; ++steps) {
        // A length below kNameCapacity shows that a terminator lies inside the buffer, even for
        // damaged input.
        EXPECT_LT(std::strlen(archive.fileHeader.name), kNameCapacity);
        EXPECT_LT(std::u16string(archive.fileHeader.wideName).size(), kNameCapacity);
        EXPECT_LT(std::strlen(archive.serviceHeader.name), kNameCapacity);
        archive.SeekToNext();
    }
}

// Every prefix of a valid archive, and every single-byte corruption of it, is read without
// touching memory outside the block buffers (checked by the sanitizers) and ends.
TEST_F(HeaderReaderTest, TruncatedAndCorruptedFilesAreReadSafely) {
    Bytes full = RichArchive();
    {
        // First the undamaged archive must walk to its end with success and no messages, so the
        // later loops start from a known-good file.
        Archive whole;
        TempFile f(full);
        Open(whole, f);
        ASSERT_TRUE(whole.IsArchive(false));
        WalkAll(whole);
        EXPECT_EQ(Errors().GetExitCode(), kSuccess);
        EXPECT_TRUE(frontEnd.messages.empty());
    }
    // A damaged flag byte may mark the headers as encrypted: the password asked for then is
    // simply wrong, where a refused question would end the process.
    frontEnd.typedPassword = "not the password";
    // Every length from 0 up to one byte short of the whole file, the empty file included.
    for (size_t length = 0; length < full.size(); ++length) {
        TempFile f(Bytes(full.begin(), full.begin() + std::ptrdiff_t(length)));
        Archive a;
        Open(a, f);
        // Rejected files are not walked; IsArchive(true) lets a damaged main header through to the
        // walk.
        if (a.IsArchive(true)) WalkAll(a);
    }
    // Corruption starts after the 7 marker bytes, since a changed marker only makes IsArchive
    // fail.
    for (size_t at = 7; at < full.size(); ++at) {
        Bytes damaged = full;
        // XOR with 0xA5 flips four bits of one byte, and never leaves it unchanged.
        damaged[at] ^= 0xA5;
        TempFile f(damaged);
        Archive a;
        Open(a, f);
        if (a.IsArchive(true)) WalkAll(a);
    }
}

}  // namespace
}  // namespace zem::test
