// Tests of the name arithmetic: name parts and roots, the lead-byte rule, the reduction of
// hostile entry names to safe relative names (with an independent check that no result can
// climb out of its folder), validity and repair including reserved device names, and the
// wildcard and mask tables.
#include "platform/path_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace zem {
namespace {

std::u16string Widen(const std::string& s) {
    std::u16string w;
    for (char c : s) w.push_back(static_cast<char16_t>(static_cast<uint8_t>(c)));
    return w;
}

std::string Narrow(const std::u16string& w) {
    std::string s;
    for (char16_t c : w) s.push_back(c < 0x80 ? static_cast<char>(c) : '#');
    return s;
}

// Pretends the ANSI code page is a double-byte one (lead bytes of code page 932) for the
// lifetime of the object.
class DoubleByteCodePage {
public:
    DoubleByteCodePage() : saved(leadBytes) {
        std::memset(leadBytes.isLead, 0, sizeof(leadBytes.isLead));
        for (int b = 0x81; b <= 0x9F; ++b) leadBytes.isLead[b] = 1;
        for (int b = 0xE0; b <= 0xFC; ++b) leadBytes.isLead[b] = 1;
        leadBytes.multiByte = 1;
    }
    ~DoubleByteCodePage() { leadBytes = saved; }

private:
    LeadBytes saved;
};

TEST(PathNames, NameAndFolderParts) {
    struct Case {
        const char* path;
        const char* name;
        const char* folderPart;
        const char* cut;
    };
    const Case cases[] = {
        {"C:name", "name", "C:", "C:"},
        {"C:", "", "C:", "C:"},
        {"\\\\srv\\share", "share", "\\\\srv\\", "\\\\srv"},
        {"a\\b/c", "c", "a\\b/", "a\\b"},
        {"a\\b\\c", "c", "a\\b\\", "a\\b"},
        {"C:\\x", "x", "C:\\", "C:\\"},
        {"C:\\dir\\file", "file", "C:\\dir\\", "C:\\dir"},
        {"\\x", "x", "\\", "\\"},
        {"file", "file", "", ""},
        {"dir\\", "", "dir\\", "dir"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_STREQ(NameOf(c.path), c.name);
        std::u16string wide = Widen(c.path);
        EXPECT_EQ(Narrow(NameOfW(wide.c_str())), c.name);
        char folder[64];
        CopyPathOf(c.path, folder, sizeof(folder));
        EXPECT_STREQ(folder, c.folderPart);
        char cut[64];
        std::strcpy(cut, c.path);
        CutToPath(cut);
        EXPECT_STREQ(cut, c.cut);
    }
    char small[3];
    CopyPathOf("a\\b\\c", small, sizeof(small));
    EXPECT_STREQ(small, "a\\");
}

TEST(PathNames, ExtensionsWildcardsAndLastCharacter) {
    EXPECT_STREQ(ExtensionOf("a.b.c"), ".c");
    EXPECT_STREQ(ExtensionOf("C:a.txt"), ".txt");
    EXPECT_STREQ(ExtensionOf("file."), ".");
    EXPECT_EQ(ExtensionOf("dir.x\\file"), nullptr);
    EXPECT_TRUE(HasExtension("SETUP.ZEM", "zem"));
    EXPECT_FALSE(HasExtension("setup.zemx", "zem"));
    EXPECT_FALSE(HasExtension("zem", "zem"));

    EXPECT_TRUE(HasWildcards("a*", nullptr));
    EXPECT_TRUE(HasWildcards("a?", u""));
    EXPECT_TRUE(HasWildcards("a", u"b?"));
    EXPECT_FALSE(HasWildcards("a*", u"b"));  // a wide name, when present, decides alone
    EXPECT_FALSE(HasWildcards(nullptr, nullptr));

    const char* abc = "abc";
    EXPECT_EQ(LastCharOf(abc), abc + 2);
    const char* empty = "";
    EXPECT_EQ(LastCharOf(empty), empty);

    char slashes[] = "a/b\\c/";
    EXPECT_STREQ(SlashesToBackslashes(slashes), "a\\b\\c\\");
}

TEST(PathNames, DriveLettersAndRoots) {
    EXPECT_TRUE(IsDriveLetterPath("c:"));
    EXPECT_TRUE(IsDriveLetterPath("Z:\\x"));
    EXPECT_FALSE(IsDriveLetterPath("1:\\x"));
    EXPECT_FALSE(IsDriveLetterPath("c"));
    EXPECT_FALSE(IsDriveLetterPath(""));

    struct Case {
        const char* path;
        const char* root;
    };
    const Case cases[] = {
        {"d:\\x\\y", "d:\\"},
        {"D:", "D:\\"},
        {"\\\\srv\\share\\x", "\\\\srv\\share\\"},
        {"\\\\srv\\share", "\\\\srv\\share"},
        {"\\\\srv", ""},
        {"x\\y", ""},
        {"\\x", ""},
    };
    for (const Case& c : cases) {
        char root[64] = "garbage";
        RootOf(c.path, root, sizeof(root));
        EXPECT_STREQ(root, c.root) << c.path;
    }
    char tiny[5];
    RootOf("\\\\srv\\share\\x", tiny, sizeof(tiny));
    EXPECT_STREQ(tiny, "\\\\sr");
}

// In a double-byte code page the second byte of a character may equal '\' (0x5C) or '|';
// the character walk must never take it for a separator or a forbidden character.
TEST(PathNames, TrailBytesAreNeverSeparators) {
    DoubleByteCodePage codePage;
    const char* kanji = "dir\\\x83\x5cx";  // "dir\" and a character whose trail byte is '\'
    EXPECT_EQ(NameOf(kanji), kanji + 4);
    const char* lone = "\x83\x5c";
    EXPECT_EQ(NameOf(lone), lone);
    const char* leadColon = "\x83:x";  // the ':' belongs to the first character: no drive
    EXPECT_EQ(NameOf(leadColon), leadColon);
    EXPECT_EQ(LastCharOf(kanji), kanji + 6);
    const char* twoChars = "a\x83\x5c";
    EXPECT_EQ(LastCharOf(twoChars), twoChars + 1);

    char cut[] = "dir\\\x83\x5c";
    CutToPath(cut);
    EXPECT_STREQ(cut, "dir");
    char folder[16];
    CopyPathOf("a\x83\x5c", folder, sizeof(folder));
    EXPECT_STREQ(folder, "");

    EXPECT_TRUE(IsValidName("\x83|\x83\x5c"));
    EXPECT_TRUE(IsValidName("x \x83\x5c"));
    char repaired[] = "\x83|a|";
    ReplaceInvalidChars(repaired, sizeof(repaired));
    EXPECT_STREQ(repaired, "\x83|a_");

    // The safe-name reduction looks at every byte: a trail byte 0x5C can only make it cut
    // more, never let a parent reference through.
    EXPECT_STREQ(SafeRelativeName("\x83\\..\\x"), "x");
}

// A resolver as permissive as any file system the names may reach: a component made of
// exactly two dots and any spaces climbs one level; the name must not be absolute, carry a
// drive, or climb above its start.
bool StaysInside(const std::u16string& name) {
    if (name.empty()) return true;
    if (IsPathSeparatorW(name[0])) return false;
    if (name.size() >= 2 && name[1] == u':') return false;
    int depth = 0;
    size_t begin = 0;
    while (begin <= name.size()) {
        size_t end = begin;
        while (end < name.size() && !IsPathSeparatorW(name[end])) ++end;
        std::u16string part = name.substr(begin, end - begin);
        size_t dots = 0;
        bool onlyDotsAndSpaces = true;
        for (char16_t c : part) {
            if (c == u'.')
                ++dots;
            else if (c != u' ')
                onlyDotsAndSpaces = false;
        }
        if (onlyDotsAndSpaces && dots == 2) {
            if (--depth < 0) return false;
        } else if (!(onlyDotsAndSpaces && dots <= 1) && !(onlyDotsAndSpaces && dots >= 3)) {
            ++depth;
        }
        begin = end + 1;
    }
    return true;
}

struct HostileCase {
    const char* name;
    const char* narrow;  // SafeRelativeName
    const char* wide;    // SafeRelativeNameW on the same text
    bool valid;          // IsValidName of the narrow result (when it is not empty)
};

const HostileCase kHostileNames[] = {
    // Parent references in every spelling.
    {"..\\x", "x", "x", true},
    {"../x", "x", "x", true},
    {"..", "", "", true},
    {"..\\", "", "", true},
    {"a\\..\\..\\b", "b", "b", true},
    {"a/../../b", "b", "b", true},
    {"a\\..\\b\\..\\c", "c", "c", true},
    {"a\\..\\..", "", "", true},
    {"x/..\\..\\y", "y", "y", true},
    {"./x", "x", "x", true},
    {"././../x", "x", "x", true},
    {".\\..\\x", "x", "x", true},
    {"...", "...", "...", true},
    {"...\\x", "x", "x", true},
    {"...x", "...x", "...x", true},
    {"a\\...\\b", "a\\...\\b", "a\\...\\b", true},
    {"a\\..", "a\\..", "a\\..", true},  // resolves to the destination itself
    {".. \\x", "x", "x", true},
    {".. ", "", "", true},
    {". .\\x", "x", "x", true},
    {"a\\.. \\b", "b", "b", true},
    {"a\\ ..\\b", "b", "b", true},
    {"a\\. .\\b", "b", "b", true},
    {"a\\.. \\..", "", "", true},
    {" \\x", "x", "x", true},
    // Absolute, drive and drive-relative paths.
    {"C:\\x\\y", "x\\y", "x\\y", true},
    {"c:x", "x", "x", true},
    {"C:..\\..\\x", "x", "x", true},
    {"\\x", "x", "x", true},
    {"/x", "x", "x", true},
    {"\\\\x", "x", "x", true},
    {"C:/x", "x", "x", true},
    {"a:b", "b", "b", true},
    // Network and device prefixes.
    {"\\\\server\\share\\x", "x", "x", true},
    {"\\\\server\\share", "server\\share", "server\\share", true},
    {"\\\\srv", "srv", "srv", true},
    {"//server/share/x", "server/share/x", "server/share/x", true},
    {"C:\\\\srv\\share\\x", "srv\\share\\x", "x", true},
    {"\\\\?\\C:\\x", "x", "x", true},
    {"\\\\?\\UNC\\srv\\share\\x", "srv\\share\\x", "srv\\share\\x", true},
    {"\\\\.\\C:\\x", "x", "x", true},
    {"\\\\.\\COM1", "COM1", "COM1", false},
    {"\\??\\C:\\x", "??\\C:\\x", "??\\C:\\x", false},
    // Names the file system refuses or misreads, kept for IsValidName to catch.
    {"ab:c", "ab:c", "ab:c", false},
    {"file.txt:stream", "file.txt:stream", "file.txt:stream", false},
    {"a \\b", "a \\b", "a \\b", false},
    {"a.\\b ", "a.\\b ", "a.\\b ", true},
    {"a\\x\x01y", "a\\x\x01y", "a\\x\x01y", false},
    {"con.txt", "con.txt", "con.txt", false},
    {"a\\Aux\\b", "a\\Aux\\b", "a\\Aux\\b", false},
    // Names that differ only in case are kept as they are.
    {"Docs\\ReadMe.TXT", "Docs\\ReadMe.TXT", "Docs\\ReadMe.TXT", true},
    {"docs\\readme.txt", "docs\\readme.txt", "docs\\readme.txt", true},
};

TEST(SafeRelativeNames, HostileNameTable) {
    for (const HostileCase& c : kHostileNames) {
        SCOPED_TRACE(c.name);
        const char* safe = SafeRelativeName(c.name);
        EXPECT_STREQ(safe, c.narrow);
        EXPECT_GE(safe, c.name);
        EXPECT_LE(safe, c.name + std::strlen(c.name));
        EXPECT_TRUE(StaysInside(Widen(safe)));
        if (safe[0] != 0) {
            EXPECT_EQ(IsValidName(safe), c.valid);
        }

        std::u16string wide = Widen(c.name);
        const char16_t* safeWide = SafeRelativeNameW(wide.c_str());
        EXPECT_EQ(Narrow(safeWide), c.wide);
        EXPECT_TRUE(StaysInside(safeWide));
        if (safeWide[0] != 0) {
            EXPECT_EQ(IsValidNameW(safeWide), c.valid);
        }
    }
}

// Below the destination a colon is refused wherever it stands: ":s" would be a stream of the
// destination folder, which the whole-name rule (a colon from the third byte on) lets pass.
TEST(SafeRelativeNames, RelativeNamesRefuseEveryColon) {
    struct Case {
        const char* name;
        bool valid;
        const char* repaired;
    };
    const Case cases[] = {
        {":stream", false, "_stream"}, {"x:", false, "x_"},         {":con", false, "_con"},
        {"a\\b:c", false, "a\\b_c"},   {"dir\\file.txt", true, ""}, {"con:", false, "con_"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsValidRelativeName(c.name), c.valid);
        std::u16string wide = Widen(c.name);
        EXPECT_EQ(IsValidRelativeNameW(wide.c_str()), c.valid);
        if (c.valid) continue;
        char narrow[32];
        std::snprintf(narrow, sizeof narrow, "%s", c.name);
        ReplaceInvalidRelativeChars(narrow, sizeof narrow);
        EXPECT_STREQ(narrow, c.repaired);
        EXPECT_TRUE(IsValidRelativeName(narrow));
        char16_t wideRepaired[32] = {};
        std::copy(wide.begin(), wide.end(), wideRepaired);
        ReplaceInvalidRelativeCharsW(wideRepaired, 32);
        EXPECT_EQ(Narrow(wideRepaired), c.repaired);
    }
}

TEST(SafeRelativeNames, CopiesIntoBuffersIncludingItself) {
    char inPlace[] = "C:\\..\\dir\\..\\file.txt";
    SafeRelativeName(inPlace, inPlace, sizeof(inPlace));
    EXPECT_STREQ(inPlace, "file.txt");

    char16_t inPlaceW[] = u"\\\\?\\C:\\dir\\file";
    SafeRelativeNameW(inPlaceW, inPlaceW, 32);
    EXPECT_EQ(std::u16string(inPlaceW), u"dir\\file");

    char small[5] = "xxxx";
    SafeRelativeName("..\\abcdef", small, sizeof(small));
    EXPECT_STREQ(small, "abcd");
    char untouched[2] = "z";
    SafeRelativeName("abc", untouched, 0);
    EXPECT_STREQ(untouched, "z");
}

// Names longer than a name buffer: the reduction still sees all of them, and the copy is
// cut to 1023 units on a character boundary.
TEST(SafeRelativeNames, LongNamesAreCutOnCharacterBoundaries) {
    std::string climbing;
    for (int i = 0; i < 600; ++i) climbing += "..\\";
    climbing += "x";
    EXPECT_STREQ(SafeRelativeName(climbing.c_str()), "x");

    std::string deep;
    for (int i = 0; i < 800; ++i) deep += "ab\\";
    std::vector<char> out(4096, 'Q');
    SafeRelativeName(deep.c_str(), out.data(), out.size());
    EXPECT_EQ(std::strlen(out.data()), 1023u);
    EXPECT_EQ(out[1024], 'Q');

    {
        DoubleByteCodePage codePage;
        std::string doubleBytes = "xy";
        for (int i = 0; i < 600; ++i) doubleBytes += "\x83\x41";
        SafeRelativeName(doubleBytes.c_str(), out.data(), out.size());
        EXPECT_EQ(std::strlen(out.data()), 1022u);  // one more character would need 1024
    }

    std::u16string pairs = u"xy";
    for (int i = 0; i < 600; ++i) pairs += u"\U0001F600";
    std::vector<char16_t> wideOut(2048, u'Q');
    SafeRelativeNameW(pairs.c_str(), wideOut.data(), wideOut.size());
    std::u16string cutPairs(wideOut.data());
    EXPECT_EQ(cutPairs.size(), 1022u);  // the last pair would split at unit 1023
    EXPECT_EQ(cutPairs.back(), 0xDE00);
}

// Random names from the characters that matter: whatever the reduction returns must stay
// inside, and a repaired name must always be valid.
TEST(SafeRelativeNames, RandomNamesNeverLeaveAndRepairsAreValid) {
    const char alphabet[] = {'.', '.', '.', '\\', '/', ' ', ':', 'a', 'C', '?', 'o', 'n', 'L'};
    std::mt19937 random(20240611);
    for (int round = 0; round < 20000; ++round) {
        std::string name;
        size_t length = 1 + random() % 14;
        for (size_t i = 0; i < length; ++i) name += alphabet[random() % sizeof(alphabet)];
        SCOPED_TRACE(name);
        const char* safe = SafeRelativeName(name.c_str());
        ASSERT_TRUE(StaysInside(Widen(safe)));
        std::u16string wide = Widen(name);
        ASSERT_TRUE(StaysInside(SafeRelativeNameW(wide.c_str())));

        char repaired[64];
        std::strcpy(repaired, name.c_str());
        ReplaceInvalidChars(repaired, sizeof(repaired));
        ASSERT_TRUE(IsValidName(repaired)) << repaired;
    }
}

TEST(NameValidity, Table) {
    const char* valid[] = {"a",  "c:x",  "a\\b\\c.txt", "\xE9t\xE9", "...",   "a.",
                           "a ", "CONX", "COM10",       "xcon",      "con_",  "LPT",
                           "a:", "COM",  "con2.txt",    "LPTx1",     "nul-a", " con"};
    for (const char* name : valid) {
        EXPECT_TRUE(IsValidName(name)) << name;
        std::u16string wide = Widen(name);
        EXPECT_TRUE(IsValidNameW(wide.c_str())) << name;
    }
    const char* invalid[] = {"",         "a\\b:c", "a \\b",   "a /b",       "a<b",      "a>b",
                             "a|b",      "a\"b",   "a?b",     "a*b",        "a\x1f",    "\t",
                             "con",      "CON",    "Con.txt", "con.tar.gz", "nul.",     "NUL ",
                             "aux .x",   "prn:",   "com1",    "COM9.log",   "lpt3",     "com0",
                             "LpT0.x",   "conin$", "CONOUT$", "a\\con\\b",  "a/COM1/b", "c:con",
                             "x\\lpt1.", "nul..."};
    for (const char* name : invalid) {
        EXPECT_FALSE(IsValidName(name)) << name;
        std::u16string wide = Widen(name);
        EXPECT_FALSE(IsValidNameW(wide.c_str())) << name;
    }
}

// The one answer to "does this component lead to the parent folder", used by name reduction
// and by the extraction's last check alike.
TEST(NameValidity, ParentReferenceTable) {
    struct Case {
        const char* component;
        bool parent;
    };
    const Case cases[] = {
        {"..", true},   {".. ", true},   {" ..", true},  {". .", true},  {" . . ", true},
        {"...", false}, {"....", false}, {".", false},   {". ", false},  {" ", false},
        {"", false},    {"..a", false},  {"a..", false}, {"..x", false}, {".\t.", false},
    };
    for (const Case& c : cases) {
        const char* end = c.component + std::strlen(c.component);
        EXPECT_EQ(IsParentReference(c.component, end), c.parent) << '"' << c.component << '"';
        std::u16string wide = Widen(c.component);
        EXPECT_EQ(IsParentReferenceW(wide.c_str(), wide.c_str() + wide.size()), c.parent)
            << '"' << c.component << '"';
        // A reduced name never keeps a parent reference before more of the name.
        std::string name = std::string("a\\") + c.component + "\\b";
        const char* reduced = SafeRelativeName(name.c_str());
        EXPECT_EQ(reduced != name.c_str(), c.parent) << name;
    }
}

// The device test alone, for callers that must repair a name before the first open.
TEST(NameValidity, DeviceComponentsAnywhereInAPath) {
    struct Case {
        const char* path;
        bool device;
    };
    const Case cases[] = {
        {"a\\con.txt", true},  {"Nul", true},   {"c:aux", true},  {"x/LPT9/y", true},
        {"com1 .log", true},   {"prn\\", true}, {"a\\b?", false}, {"console", false},
        {"a\\con_\\b", false}, {"", false},     {"com:", false},  {"\\\\.\\", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(HasReservedDeviceName(c.path), c.device) << c.path;
        std::u16string wide = Widen(c.path);
        EXPECT_EQ(HasReservedDeviceNameW(wide.c_str()), c.device) << c.path;
    }
}

TEST(NameValidity, SuperscriptDigitsAfterComAndLpt) {
    const char16_t* devices[] = {u"COM\u00B9", u"lpt\u00B2.txt", u"Com\u00B3 ", u"a\\LPT\u00B9\\b"};
    const char16_t* names[] = {u"COM\u2074", u"COM\u00B9x", u"LPT\u00B4", u"COM\u00B9\u00B2"};
    for (const char16_t* wide : devices) {
        EXPECT_FALSE(IsValidNameW(wide));
        // The narrow form is only meaningful where the ANSI code page has the characters
        // (a substituted '?' would be rejected for the wrong reason).
        char narrow[32];
        char16_t back[32];
        if (WideToNarrow(wide, narrow, sizeof(narrow)) && NarrowToWide(narrow, back, 32) &&
            std::u16string(back) == wide) {
            EXPECT_FALSE(IsValidName(narrow)) << narrow;
        }
    }
    for (const char16_t* wide : names) {
        EXPECT_TRUE(IsValidNameW(wide));
        char narrow[32];
        char16_t back[32];
        if (WideToNarrow(wide, narrow, sizeof(narrow)) && NarrowToWide(narrow, back, 32) &&
            std::u16string(back) == wide) {
            EXPECT_TRUE(IsValidName(narrow)) << narrow;
        }
    }
}

TEST(NameValidity, RepairTable) {
    struct Case {
        const char* name;
        const char* repaired;
    };
    const Case cases[] = {
        {"a?b*c", "a_b_c"},
        {"<a>|\"", "_a___"},
        {"a\\b:c", "a\\b_c"},
        {"c:x:y", "c:x_y"},
        {"a \\b", "a_\\b"},
        {"x\x01y\x1f", "x_y_"},
        {"\xE9t\xE9", "\xE9t\xE9"},
        {"con.txt", "_con.txt"},
        {"a\\COM1\\b", "a\\_COM1\\b"},
        {"con\\nul\\aux.x", "_con\\_nul\\_aux.x"},
        {"c:con", "c:_con"},
        {"lpt1.", "_lpt1."},
        {"CON \\x", "CON_\\x"},
        {"conin$", "_conin$"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        std::strcpy(buffer, c.name);
        ReplaceInvalidChars(buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, c.repaired) << c.name;
        EXPECT_TRUE(IsValidName(buffer)) << c.name;

        std::u16string wide = Widen(c.name);
        std::vector<char16_t> wideBuffer(wide.begin(), wide.end());
        wideBuffer.resize(64, 0);
        ReplaceInvalidCharsW(wideBuffer.data(), wideBuffer.size());
        EXPECT_EQ(Narrow(wideBuffer.data()), Narrow(Widen(c.repaired))) << c.name;
    }
}

TEST(NameValidity, RepairOfFullBufferStaysInside) {
    char full[4] = "con";
    ReplaceInvalidChars(full, sizeof(full));
    EXPECT_STREQ(full, "_on");
    char roomy[5] = "con";
    ReplaceInvalidChars(roomy, sizeof(roomy));
    EXPECT_STREQ(roomy, "_con");
    char two[10] = "nul\\nul";  // room for one '_' only
    ReplaceInvalidChars(two, 9);
    EXPECT_STREQ(two, "_nul\\_ul");
    EXPECT_TRUE(IsValidName(two));
    char16_t wide[4] = u"PRN";
    ReplaceInvalidCharsW(wide, 4);
    EXPECT_EQ(std::u16string(wide), u"_RN");
}

TEST(Wildcards, WildMatchTable) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    };
    const Case cases[] = {
        {"*.txt", "ABC.TXT", true},
        {"*.txt", "a.TXT", true},
        {"*.*", "abc", true},
        {"*.*", "a.b", true},
        {"abc.*", "abc", true},
        {"*.txt", "abc", false},
        {"*.c", "a.b.c", true},
        {"*.C", "a.c", true},
        {"*.b", "a.b.b", true},
        {"*.", "abc", true},
        {"*.", "abc.", true},
        {"*.", "a.b", false},
        {"readme.", "readme", true},
        {"readme.*", "readme", true},
        {"readme.", "readme.x", false},
        {"*", "", true},
        {"*", "anything.at.all", true},
        {"?", "", false},
        {"?", "a", true},
        {"??", "a", false},
        {"a?c", "ABC", true},
        {"a*c", "abxyzc", true},
        {"a*c", "abxyzd", false},
        {"", "", true},
        {"", "a", false},
        {"*.txt", "a.txt.bak", false},
        {"*.tx?", "a.b.txt", true},
        {"*a", "bba", true},
        {"*.txt", ".txt", true},
        {"*.txt", "a.txtx", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXcYb", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WildMatch(c.pattern, c.name), c.match) << c.pattern << " on " << c.name;
    }
}

TEST(Wildcards, MatchMaskTable) {
    struct Case {
        const char* mask;
        const char* name;
        bool selected;
    };
    const Case cases[] = {
        {"docs", "docs\\a.txt", true},
        {"docs", "docs", true},
        {"DOCS", "docs/sub/x", true},
        {"docs", "docs2\\a", false},
        {"docs\\", "docs\\a.txt", true},
        {"docs\\", "docs\\sub\\a.txt", false},
        {"docs\\*.txt", "docs\\sub\\a.txt", true},
        {"docs\\*.txt", "other\\a.txt", false},
        {"docs\\a.txt", "other\\a.txt", false},
        {"docs\\a.txt", "DOCS\\A.TXT", true},
        {"*", "a\\b\\c.txt", true},
        {"*", "__ZEM_tmp.dat", false},
        {"*", "sub\\__zem_x", false},
        {"*.dat", "__Zem_tmp.dat", false},
        {"sub", "sub\\__ZEM_tmp.dat", true},
        {"*.txt", "a\\b.TXT", true},
        {"*.txt", "a\\b.doc", false},
        {"a\\*", "b\\x", false},
        {"d*\\*.txt", "docs\\a.txt", true},
        {"d*\\*.txt", "docs\\a.doc", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchMask(c.mask, c.name), c.selected) << c.mask << " on " << c.name;
    }
}

}  // namespace
}  // namespace zem
