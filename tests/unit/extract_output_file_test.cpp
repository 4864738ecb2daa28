// Freeing a name that an existing file holds only as its short 8.3 alias, against a fake
// directory (host file systems keep no such aliases): when it is done, with which spare
// name, and that nothing is touched when the file is the one the name means.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "extract/output_file.h"
#include "platform/text.h"

namespace zem {
namespace {

// Names are compared as the file system would, without regard to case.
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    }
    return s;
}

class FakeDirectory : public ShortNameDirectory {
public:
    struct Entry {
        std::string longName;   // full name, folder included
        std::string shortName;  // alias of the name part, may be empty
    };

    void Add(const std::string& longName, const std::string& shortName = "") {
        entries[Upper(longName)] = {longName, shortName};
    }
    bool Find(const char* name, const char16_t*, FindData* data) override {
        const Entry* e = Lookup(name);
        if (e == nullptr) return false;
        CopyBounded(data->name, e->longName.c_str(), sizeof data->name);
        CopyBounded(data->shortName, e->shortName.c_str(), sizeof data->shortName);
        return true;
    }
    bool Exists(const char* name) override { return Lookup(name) != nullptr; }
    bool Rename(const char* from, const char* to) override {
        log.push_back("rename " + std::string(from) + " > " + to);
        auto it = entries.find(Upper(from));
        if (failRenames || it == entries.end() || Exists(to)) return false;
        Entry moved = it->second;
        entries.erase(it);
        // Renamed back, the file gets a fresh alias.
        moved.shortName = moved.shortName.empty() ? "" : "NEWALI~1.TXT";
        moved.longName = to;
        entries[Upper(to)] = moved;
        return true;
    }
    bool CreatePlaceholder(const char* name) override {
        log.push_back("placeholder " + std::string(name));
        Add(name);
        return true;
    }
    void RemovePlaceholder(const char* name) override {
        log.push_back("remove " + std::string(name));
        entries.erase(Upper(name));
    }

    std::map<std::string, Entry> entries;
    std::vector<std::string> log;
    bool failRenames = false;

private:
    // An entry answers to its long name and to its alias (in the same folder).
    const Entry* Lookup(const std::string& name) const {
        auto it = entries.find(Upper(name));
        if (it != entries.end()) return &it->second;
        for (const auto& [key, e] : entries) {
            size_t cut = e.longName.find_last_of('\\') + 1;
            if (!e.shortName.empty() &&
                Upper(e.longName.substr(0, cut) + e.shortName) == Upper(name)) {
                return &e;
            }
        }
        return nullptr;
    }
};

TEST(MoveShortNameAside, FreesANameHeldOnlyAsAnAlias) {
    FakeDirectory dir;
    dir.Add("app\\Program settings.txt", "PROGRA~1.TXT");
    EXPECT_TRUE(MoveShortNameAside("app\\progra~1.txt", nullptr, dir));
    EXPECT_EQ(dir.log, (std::vector<std::string>{
                           "rename app\\Program settings.txt > app\\rtmp0",
                           "placeholder app\\progra~1.txt",
                           "rename app\\rtmp0 > app\\Program settings.txt",
                           "remove app\\progra~1.txt",
                       }));
    EXPECT_FALSE(dir.Exists("app\\progra~1.txt"));
    EXPECT_TRUE(dir.Exists("app\\Program settings.txt"));
}

TEST(MoveShortNameAside, SpareNamesStepBy123) {
    FakeDirectory dir;
    dir.Add("Long file name.txt", "LONGFI~1.TXT");
    dir.Add("rtmp0");
    dir.Add("RTMP123");
    EXPECT_TRUE(MoveShortNameAside("LONGFI~1.TXT", nullptr, dir));
    EXPECT_EQ(dir.log.front(), "rename Long file name.txt > rtmp246");

    FakeDirectory full;
    full.Add("Long file name.txt", "LONGFI~1.TXT");
    for (int n = 0; n < 10000; n += 123) full.Add("rtmp" + std::to_string(n));
    EXPECT_FALSE(MoveShortNameAside("LONGFI~1.TXT", nullptr, full));
    EXPECT_TRUE(full.log.empty());
}

// The file is left alone when it is the one the name means, or cannot be moved.
TEST(MoveShortNameAside, NothingMovesWhenTheNameIsTheFilesOwn) {
    struct Case {
        const char* what;
        const char* longName;
        const char* shortName;
        const char* requested;
        bool failRenames;
    } cases[] = {
        {"nothing of the name", "other.txt", "", "wanted.txt", false},
        {"no alias", "plain.txt", "", "plain.txt", false},
        {"alias equals the long name", "SHORT.TXT", "SHORT.TXT", "short.txt", false},
        {"asked by the long name", "Long name.txt", "LONGNA~1.TXT", "long name.txt", false},
        {"rename refused", "Long name.txt", "LONGNA~1.TXT", "LONGNA~1.TXT", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeDirectory dir;
        dir.Add(c.longName, c.shortName);
        dir.failRenames = c.failRenames;
        EXPECT_FALSE(MoveShortNameAside(c.requested, nullptr, dir));
        EXPECT_TRUE(dir.Exists(c.longName));
        for (const std::string& step : dir.log) EXPECT_EQ(step.rfind("rename", 0), 0u) << step;
    }
}

}  // namespace
}  // namespace zem
