// Walks the golden archives of the groups "stored" and "damaged" with the header reader and
// checks the entry names, the header-damage messages and the exit code a listing gives.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_test_support.h"
#include "conformance_manifest.h"

namespace zem::test {
namespace {

using namespace format;

// The entry name as a listing shows it, in UTF-8: the wide name when there is one,
// otherwise the OEM name through the ANSI code page.
std::string DisplayName(const FileHeader& h) {
    char16_t wide[kNameCapacity];
    if (h.HasFlag(kFileUnicodeName) && h.wideName[0] != 0) {
        CopyBoundedW(wide, h.wideName, kNameCapacity);
    } else {
        char ansi[kNameCapacity];
        OemToAnsi(h.name, ansi, sizeof ansi);
        if (!NarrowToWide(ansi, wide, kNameCapacity)) return "<unconvertible>";
    }
    char utf8[kNameCapacity * 4];
    return WideToUtf8(wide, utf8, sizeof utf8) ? utf8 : "<too long>";
}

std::string BaseName(const std::string& path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The walk of a listing: every file header up to the end of the archive, except those
// after an authenticity mark (the archive ends at the next file header there).
std::vector<std::string> ListNames(Archive& archive) {
    std::vector<std::string> names;
    bool signatureSeen = false;
    for (int guard = 0; guard < 10000 && archive.ReadHeader() != 0; ++guard) {
        uint32_t type = archive.curHeaderType;
        if (type == kEndOfArchive) break;
        if (type == kAuthenticity1 || type == kAuthenticity2) signatureSeen = true;
        if (type == kServiceHeader &&
            EqualStrings(archive.serviceHeader.name, kServiceAuthenticity) == 0) {
            signatureSeen = true;
        }
        if (type == kFileHeader) {
            if (signatureSeen) break;
            names.push_back(DisplayName(archive.fileHeader));
        }
        archive.SeekToNext();
    }
    return names;
}

class ConformanceWalkTest : public ArchiveTest {};

TEST_F(ConformanceWalkTest, StoredAndDamagedFixturesListAsExpected) {
    std::string dir = ConformanceDir();
    Json manifest;
    ASSERT_TRUE(LoadManifest(manifest));
    int walked = 0;
    for (const Json& fixture : manifest.items) {
        const std::string group = fixture["group"].text;
        if (group != "stored" && group != "damaged") continue;
        SCOPED_TRACE(fixture["file"].text);
        ++walked;
        Errors().ResetErrors();
        frontEnd.messages.clear();
        Archive archive;
        ASSERT_TRUE(archive.OpenExisting((dir + "/" + fixture["file"].text).c_str(), nullptr, false,
                                         false));
        ASSERT_TRUE(archive.IsArchive(true));
        std::vector<std::string> expectedNames;
        for (const Json& verdict : fixture["verdicts"].items)
            expectedNames.push_back(verdict["name"].text);
        EXPECT_EQ(ListNames(archive), expectedNames);

        // Header damage is all a listing meets: 103, 104 and 124 in their order, and the
        // exit code they carry (104 for an unusable block "???" is a CRC error, the
        // others are warnings; 124 alone records nothing).
        std::vector<LoggedMessage> expectedMessages;
        ExitCode expectedCode = kSuccess;
        for (const Json& m : fixture["messages"].items) {
            uint32_t id = uint32_t(m.items[0].number);
            if (id != kMsgUnexpectedEnd && id != kMsgBadHeader && id != kMsgBadArchiveHeader)
                continue;
            expectedMessages.push_back({id, m.items[1].text});
            if (id == kMsgBadHeader && m.items[1].text == "???") {
                expectedCode = kCrcError;
            } else if (id != kMsgBadArchiveHeader && expectedCode == kSuccess) {
                expectedCode = kWarning;
            }
        }
        std::vector<LoggedMessage> got = frontEnd.messages;
        for (LoggedMessage& m : got) {
            if (m.id == kMsgUnexpectedEnd || m.id == kMsgBadArchiveHeader) m.arg = BaseName(m.arg);
        }
        EXPECT_EQ(got, expectedMessages);
        EXPECT_EQ(Errors().GetExitCode(), expectedCode);
    }
    EXPECT_GE(walked, 14) << "fixtures of both groups must be found";
}

TEST_F(ConformanceWalkTest, CommentsOfStoredFixtures) {
    std::string dir = ConformanceDir();
    Json manifest;
    ASSERT_TRUE(LoadManifest(manifest));
    for (const Json& fixture : manifest.items) {
        if (fixture["group"].text != "stored") continue;
        const Json& comment = fixture["comment"];
        // Texts shown through another ANSI code page ('?' for what it lacks) are not
        // comparable here.
        if (comment.kind == Json::kString && comment.text.find('?') != std::string::npos) continue;
        SCOPED_TRACE(fixture["file"].text);
        Archive archive;
        ASSERT_TRUE(archive.OpenAndCheck((dir + "/" + fixture["file"].text).c_str(), nullptr));
        GrowArray<uint8_t> text;
        bool found = archive.GetComment(text);
        ASSERT_EQ(found, comment.kind == Json::kString);
        if (found) {
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(text.Data()), text.Count()),
                      comment.text);
        }
    }
}

}  // namespace
}  // namespace zem::test
