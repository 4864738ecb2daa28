// Tests of the Delete command's checks: values that climb out of the destination, the mask
// made from the destination and the value, the root guard, and the names files are moved
// aside to.
#include "config/delete_command.h"

#include <gtest/gtest.h>

#include <string>

namespace zem {
namespace {

TEST(DeleteValueStaysInside, ParentReferencesAnywhereAreRefused) {
    struct Case {
        const char* value;
        bool inside;
    } cases[] = {
        {"old.txt", true},
        {"*.*", true},
        {"sub\\*.tmp", true},
        {"sub/old", true},
        {"...", true},  // an ordinary name, not a parent
        {".\\x", true},
        {"a..b", true},
        {"", true},
        {"..", false},
        {"..\\x", false},
        {"../x", false},
        {"sub\\..\\..\\x", false},
        {"sub\\..", false},
        {"sub/../x", false},
        {". .\\x", false},  // trimmed to ".." by some file systems
        {".. \\x", false},
        {"x\\ ..", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(DeleteValueStaysInside(c.value), c.inside);
    }
}

TEST(MakeDeleteMask, AddsOneSeparatorAndRefusesWhatDoesNotFit) {
    char mask[32];
    ASSERT_TRUE(MakeDeleteMask("C:\\App", "*.tmp", mask, sizeof mask));
    EXPECT_STREQ(mask, "C:\\App\\*.tmp");
    ASSERT_TRUE(MakeDeleteMask("C:\\", "old", mask, sizeof mask));
    EXPECT_STREQ(mask, "C:\\old");
    std::string folder(20, 'f');
    EXPECT_TRUE(MakeDeleteMask(folder.c_str(), "0123456789", mask, sizeof mask));
    // One more character would cut the mask, which could then select another name.
    EXPECT_FALSE(MakeDeleteMask(folder.c_str(), "0123456789a", mask, sizeof mask));
}

TEST(DeleteStopsAtFolder, OnlyWildcardsInARootStop) {
    struct Case {
        const char* folder;
        const char* value;
        bool stops;
    } cases[] = {
        {"C:\\", "*.*", true},
        {"C:\\", "old?", true},
        {"C:\\", "old", false},
        {"C:", "*", true},
        {"\\\\server\\share", "*", true},
        {"\\\\server\\share\\", "*", true},
        {"\\\\server\\share\\app", "*", false},
        {"C:\\App", "*.*", false},
        {"D:\\a", "*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.value);
        EXPECT_EQ(DeleteStopsAtFolder(c.folder, c.value), c.stops);
    }
}

TEST(MakeMovedAsideName, NumberBeforeTmpAndNoCutName) {
    char name[20];
    ASSERT_TRUE(MakeMovedAsideName("C:\\a\\app.exe", 0, name, sizeof name));
    EXPECT_STREQ(name, "C:\\a\\app.exe.0.tmp");
    EXPECT_FALSE(MakeMovedAsideName("C:\\a\\app.exe", 100, name, sizeof name));
}

}  // namespace
}  // namespace zem
