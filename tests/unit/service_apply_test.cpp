// Streams and security descriptors stored after an entry, written by the archive writer and
// put back by the extraction: through the system's own calls on Windows (wine64 here), and
// passed over without a trace on the host, whose files have neither.
#include "extract/service_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "extract_test_support.h"
#include "format/block_format.h"
#include "pack/archive_writer.h"
#include "pack/descriptor_text.h"
#include "platform/disk_file.h"
#include "platform/file_security.h"
#include "platform/file_system.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace zem::test {
namespace {

using ServiceTest = ExtractTest;

struct Service {
    const char* name;  // format::kServiceStream or kServiceAcl
    Bytes header;      // a stream's name, UTF-16LE
    Bytes data;
};

Bytes Utf16(const std::u16string& text) {
    Bytes bytes;
    for (char16_t unit : text) {
        bytes.push_back(uint8_t(unit));
        bytes.push_back(uint8_t(unit >> 8));
    }
    return bytes;
}

Service Stream(const std::u16string& name, const std::string& content) {
    return {format::kServiceStream, Utf16(name), Data(content)};
}

Service Acl(const std::string& text) {
    Service service{format::kServiceAcl, {}, {}};
    EXPECT_TRUE(pack::DescriptorFromText(text, &service.data)) << text;
    return service;
}

TimeStamp Stamp() {
    TimeStamp t;
    t.year = 2020;
    t.month = 5;
    t.day = 6;
    t.hour = 7;
    t.minute = 8;
    t.second = 10;
    return t;
}

// One file "name" holding content, followed by the services, written as zem a writes them.
Bytes ArchiveWith(const std::string& name, const std::string& content,
                  const std::vector<Service>& services, uint32_t attributes = kAttrArchive,
                  const char* password = nullptr) {
    pack::MemorySink sink;
    pack::WriterOptions options;
    options.password = password;
    pack::ArchiveWriter writer(sink, options);
    pack::EntryInfo info;
    info.name = std::u16string(name.begin(), name.end());
    info.attributes = attributes;
    info.times.modified = Stamp();
    info.expectedSize = content.size();
    pack::MemorySource source(content.data(), content.size());
    EXPECT_EQ(writer.AddFile(info, source), pack::WriteStatus::kOk);
    for (const Service& s : services)
        EXPECT_EQ(writer.AddServiceData(s.name, s.header, s.data), pack::WriteStatus::kOk);
    EXPECT_EQ(writer.Finish(), pack::WriteStatus::kOk);
    return sink.Bytes();
}

// A stream's content read back through the file system by its full name; "(none)" when it
// cannot be opened.
std::string ReadStream(const std::string& fullName) {
    DiskFile file;
    if (!file.OpenExisting(fullName.c_str(), nullptr, false, true)) return "(none)";
    std::string content;
    char chunk[256];
    for (uint32_t n; (n = file.Read(chunk, sizeof chunk)) != 0;) content.append(chunk, n);
    file.Close();
    return content;
}

TEST(ServiceWriter, ServiceDataNeedsAnEntryBeforeIt) {
    pack::MemorySink sink;
    pack::ArchiveWriter writer(sink);
    Bytes none;
    EXPECT_EQ(writer.AddServiceData(format::kServiceAcl, none, Data("x")),
              pack::WriteStatus::kNoEntry);
    pack::EntryInfo bad;
    bad.name = u"..";
    pack::MemorySource empty("", 0);
    EXPECT_EQ(writer.AddFile(bad, empty), pack::WriteStatus::kBadName);
    EXPECT_EQ(writer.AddServiceData(format::kServiceAcl, none, Data("x")),
              pack::WriteStatus::kNoEntry);
}

TEST_F(ServiceTest, StreamLandsBesideItsFileOnlyWhereFilesHaveStreams) {
    for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
        SCOPED_TRACE(password != nullptr ? "encrypted" : "plain");
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        frontEnd.typedPassword = password != nullptr ? password : "";
        Bytes archive =
            ArchiveWith("a.txt", "main data",
                        {Stream(u":notes", "stream one"), Stream(u":second:$DATA", "stream two")},
                        kAttrArchive, password);
        EXPECT_EQ(Extract({WriteArchive(archive)},
                          [&](ExtractOptions& o) {
                              if (password != nullptr)
                                  CopyBounded(o.password, password, sizeof o.password);
                          }),
                  kSuccess);
        EXPECT_EQ(Read("a.txt"), "main data");
        EXPECT_TRUE(Outside().empty());
        if (OsHasSecurityAndStreams()) {
            EXPECT_EQ(ReadStream(Native("a.txt") + ":notes"), "stream one");
            EXPECT_EQ(ReadStream(Native("a.txt") + ":second"), "stream two");
        } else {
            EXPECT_EQ(Files(), (Listing{{"a.txt", "main data"}}));
        }
    }
}

TEST_F(ServiceTest, ReadOnlyFileKeepsAttributesAndTimesAfterItsStream) {
    Bytes archive = ArchiveWith("ro.txt", "locked", {Stream(u":s", "added later")},
                                kAttrArchive | kAttrReadOnly);
    EXPECT_EQ(Extract(archive), kSuccess);
    std::string name = Native("ro.txt");
    FindData found;
    ASSERT_TRUE(FindSingle(name.c_str(), nullptr, &found));
    EXPECT_NE(found.attributes & kAttrReadOnly, 0u);
    EXPECT_EQ(ToFileTime(found.modified), ToFileTime(Stamp()));
    if (OsHasSecurityAndStreams()) {
        EXPECT_EQ(ReadStream(name + ":s"), "added later");
    }
    EXPECT_EQ(Read("ro.txt"), "locked");
}

// Names that would write somewhere else than a stream of the entry: refused with code 3,
// nothing written, the file itself untouched.
TEST_F(ServiceTest, HostileStreamNamesWriteNothing) {
    struct Hostile {
        const char* what;
        Bytes header;
    };
    Bytes odd = Utf16(u":notes");
    odd.push_back(0x41);
    const Hostile cases[] = {
        {"parent folder", Utf16(u":..\\evil.txt")},
        {"forward slash", Utf16(u":../evil.txt")},
        {"no colon", Utf16(u"evil.txt")},
        {"the file's own data", Utf16(u"::$DATA")},
        {"a device", Utf16(u":CON")},
        {"second colon", Utf16(u":a:b")},
        {"control character", Utf16(u":a\x01")},
        {"odd byte count", odd},
        {"too long", Utf16(u":" + std::u16string(1100, u'n'))},
        {"empty", {}},
    };
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        Bytes archive = ArchiveWith("a.txt", "main data",
                                    {{format::kServiceStream, c.header, Data("hostile content")}});
        ExitCode expected = OsHasSecurityAndStreams() ? kCrcError : kSuccess;
        EXPECT_EQ(Extract(archive), expected);
        EXPECT_EQ(Files(), (Listing{{"a.txt", "main data"}}));
        EXPECT_TRUE(Outside().empty());
    }
}

TEST_F(ServiceTest, ServiceDataAfterAFailedEntryIsIgnored) {
    Bytes archive = ArchiveWith("a.txt", "main data",
                                {Stream(u":s", "stream"), {format::kServiceAcl, {}, Data("bad")}});
    // Break the file's data: its CRC fails and the file is removed.
    size_t at = std::string(archive.begin(), archive.end()).find("main data");
    ASSERT_NE(at, std::string::npos);
    archive[at] ^= 0x20;
    EXPECT_EQ(Extract(archive), kCrcError);
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_TRUE(Files().empty());
}

TEST_F(ServiceTest, DescriptorsOnlyWhenAskedForAndWellFormed) {
    Bytes truncated = Acl("O:BAG:BAD:(A;;FA;;;WD)").data;
    truncated.resize(truncated.size() - 4);
    struct AclCase {
        const char* what;
        Bytes descriptor;
        bool restoreSecurity;
        bool refused;  // where descriptors are kept
    };
    const AclCase cases[] = {
        {"damaged layout", truncated, true, true},
        {"not a descriptor", Data("plain text, no descriptor"), true, true},
        {"damaged but not asked for", truncated, false, false},
    };
    for (const AclCase& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dest);
        std::filesystem::create_directories(dest);
        Errors().ResetErrors();
        frontEnd.messages.clear();
        Bytes archive =
            ArchiveWith("a.txt", "main data", {{format::kServiceAcl, {}, c.descriptor}});
        bool refused = c.refused && OsHasSecurityAndStreams();
        EXPECT_EQ(Extract({WriteArchive(archive)},
                          [&](ExtractOptions& o) { o.restoreSecurity = c.restoreSecurity; }),
                  refused ? kWarning : kSuccess);
        EXPECT_EQ(Read("a.txt"), "main data");
    }
}

#ifdef _WIN32
bool RunsUnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The discretionary list as the system reports it: its entry count and the first entry's
// rights, or -1 when the descriptor cannot be read.
int64_t FirstAllowedRights(const std::string& name, DWORD* count) {
    DWORD needed = 0;
    GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    std::vector<uint8_t> buffer(needed);
    if (needed == 0 ||
        !GetFileSecurityA(name.c_str(), DACL_SECURITY_INFORMATION, buffer.data(), needed, &needed))
        return -1;
    BOOL present = FALSE, defaulted = FALSE;
    PACL acl = nullptr;
    if (!GetSecurityDescriptorDacl(buffer.data(), &present, &acl, &defaulted) || !present ||
        acl == nullptr)
        return -1;
    *count = acl->AceCount;
    void* ace = nullptr;
    if (acl->AceCount == 0 || !GetAce(acl, 0, &ace)) return -1;
    return static_cast<int64_t>(static_cast<ACCESS_ALLOWED_ACE*>(ace)->Mask);
}

// What the system keeps of a descriptor set through SetFileSecurity: the list of who may
// do what comes back as it was given.
TEST_F(ServiceTest, DescriptorIsSetThroughTheSystem) {
    Bytes archive = ArchiveWith("a.txt", "main data", {Acl("D:(A;;0x1200a9;;;WD)(A;;FA;;;BA)")});
    // The system accepted the descriptor: nothing was reported.
    EXPECT_EQ(Extract(archive), kSuccess);
    EXPECT_EQ(Read("a.txt"), "main data");
    // Wine keeps no access list of its own on this file system: it derives one from the
    // file's Unix permissions, so what it reads back cannot be compared here.
    if (RunsUnderWine()) return;
    DWORD count = 0;
    EXPECT_EQ(FirstAllowedRights(Native("a.txt"), &count), 0x1200a9);
    EXPECT_EQ(count, 2u);
}
#endif

}  // namespace
}  // namespace zem::test
