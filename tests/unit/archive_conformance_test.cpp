// Walks the golden archives of the groups "stored" and "damaged" with the header reader and
// checks the entry names, the header-damage messages and the exit code a listing gives.
// The fixtures are read from ZEM_CONFORMANCE_DIR, by default ../shared/conformance beside
// the repository.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive_test_support.h"

namespace zem::test {
namespace {

using namespace format;

// Just enough JSON for the manifest: objects, arrays, strings, numbers, literals.
struct Json {
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto it = fields.find(key);
        return it != fields.end() ? it->second : none;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& source) : s(source) {}
    bool Parse(Json& out) { return Value(out) && (Skip(), pos == s.size()); }

private:
    void Skip() {
        while (pos < s.size() &&
               (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
            ++pos;
    }
    bool Literal(const char* word) {
        size_t n = std::string(word).size();
        if (s.compare(pos, n, word) != 0) return false;
        pos += n;
        return true;
    }
    static void PutUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    bool Hex4(uint32_t& value) {
        if (pos + 4 > s.size()) return false;
        value = uint32_t(std::strtoul(s.substr(pos, 4).c_str(), nullptr, 16));
        pos += 4;
        return true;
    }
    bool String(std::string& out) {
        if (s[pos++] != '"') return false;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) return false;
            char e = s[pos++];
            uint32_t code = 0;
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    if (!Hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && Literal("\\u")) {
                        uint32_t low = 0;
                        if (!Hex4(low)) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(out, code);
                    break;
                default:
                    out += e;
                    break;
            }
        }
        return pos++ < s.size();
    }
    bool Value(Json& out) {
        Skip();
        if (pos >= s.size()) return false;
        char c = s[pos];
        if (c == '{') return Object(out);
        if (c == '[') return Array(out);
        if (c == '"') return out.kind = Json::kString, String(out.text);
        if (Literal("null")) return out.kind = Json::kNull, true;
        if (Literal("true")) return out.kind = Json::kBool, out.number = 1, true;
        if (Literal("false")) return out.kind = Json::kBool, true;
        char* end = nullptr;
        out.number = std::strtod(s.c_str() + pos, &end);
        if (end == s.c_str() + pos) return false;
        pos = size_t(end - s.c_str());
        out.kind = Json::kNumber;
        return true;
    }
    bool Array(Json& out) {
        out.kind = Json::kArray;
        ++pos;
        Skip();
        if (pos < s.size() && s[pos] == ']') return ++pos, true;
        for (;;) {
            out.items.emplace_back();
            if (!Value(out.items.back())) return false;
            Skip();
            if (pos >= s.size()) return false;
            if (s[pos++] == ']') return true;
        }
    }
    bool Object(Json& out) {
        out.kind = Json::kObject;
        ++pos;
        Skip();
        if (pos < s.size() && s[pos] == '}') return ++pos, true;
        for (;;) {
            Skip();
            std::string key;
            if (pos >= s.size() || !String(key)) return false;
            Skip();
            if (pos >= s.size() || s[pos++] != ':') return false;
            if (!Value(out.fields[key])) return false;
            Skip();
            if (pos >= s.size()) return false;
            if (s[pos++] == '}') return true;
        }
    }

    const std::string& s;
    size_t pos = 0;
};

std::string ConformanceDir() {
    const char* fromEnvironment = std::getenv("ZEM_CONFORMANCE_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != 0) return fromEnvironment;
    std::string here = __FILE__;  // <repo>/tests/unit/this file
    for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of("/\\"));
    return here + "/../shared/conformance";
}

bool ReadWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return true;
}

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
    std::string manifestText;
    if (!ReadWholeFile(dir + "/manifest.json", manifestText))
        GTEST_SKIP() << "no conformance fixtures at " << dir;
    Json manifest;
    ASSERT_TRUE(JsonParser(manifestText).Parse(manifest));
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
    std::string manifestText;
    if (!ReadWholeFile(dir + "/manifest.json", manifestText))
        GTEST_SKIP() << "no conformance fixtures at " << dir;
    Json manifest;
    ASSERT_TRUE(JsonParser(manifestText).Parse(manifest));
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
