// Tests of the Shortcut command's fields: the folder letters (and the all-users mark), the
// split of target and arguments by the longest existing prefix, and the link's folder and
// name, which stay inside the special folder.
#include "config/shortcut_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace zem {
namespace {

TEST(ShortcutFolderOf, FirstLetterPicksTheFolderAndAStarAllUsers) {
    struct Case {
        const char* kind;
        SpecialFolderId folder;
    } cases[] = {
        {"P", FolderPrograms},         {"programs", FolderPrograms}, {"S", FolderStartMenu},
        {"s", FolderStartMenu},        {"T", FolderStartup},         {"D", FolderDesktop},
        {"x", FolderDesktop},          {"", FolderDesktop},          {"P*", FolderCommonPrograms},
        {"s*", FolderCommonStartMenu}, {"T*", FolderCommonStartup},  {"D*", FolderCommonDesktop},
        {"*", FolderDesktop},  // the mark alone is no kind: the user's desktop
        {"P *", FolderPrograms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(ShortcutFolderOf(c.kind), c.folder);
    }
}

// The files of a destination: app.exe, my app\set up.exe, and the folder "tools".
bool ExistsInDestination(const char* name) {
    for (const char* known : {"app.exe", "my app\\set up.exe", "my app", "tools", "tools/x"}) {
        if (std::strcmp(name, known) == 0) return true;
    }
    return false;
}

TEST(SplitShortcutTarget, TableOfFields) {
    struct Case {
        const char* field;
        const char* target;
        const char* arguments;
    } cases[] = {
        {"app.exe", "app.exe", ""},
        {"app.exe /x", "app.exe", "/x"},
        {"app.exe/x", "app.exe", "/x"},
        {"app.exe    -a  b", "app.exe", "-a  b"},
        {"my app\\set up.exe -q", "my app\\set up.exe", "-q"},
        // "my app" exists too, but the longer prefix wins.
        {"my app\\set up.exe", "my app\\set up.exe", ""},
        {"tools/x/y", "tools/x", "/y"},
        {"missing.exe /x", "missing.exe /x", ""},
        {"\"C:\\a b\\c.exe\" -r", "C:\\a b\\c.exe", " -r"},
        {"\"C:\\a b\\c.exe", "C:\\a b\\c.exe", ""},
        {"\"\"", "", ""},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        char target[64];
        char arguments[64];
        SplitShortcutTarget(c.field, ExistsInDestination, target, arguments, sizeof target);
        EXPECT_STREQ(target, c.target);
        EXPECT_STREQ(arguments, c.arguments);
    }
}

TEST(MakeLinkPath, TableOfNamesAndFolders) {
    struct Case {
        const char* subfolder;
        const char* linkName;
        const char* field1;
        const char* folder;
        const char* path;
    } cases[] = {
        {"", "My App", "app.exe", "D:\\Desk\\", "D:\\Desk\\My App.lnk"},
        {"Sub", "", "app.exe /x", "D:\\Desk\\Sub\\", "D:\\Desk\\Sub\\x.lnk"},
        {"Sub\\", "", "app.exe", "D:\\Desk\\Sub\\", "D:\\Desk\\Sub\\app.exe.lnk"},
        {"A/B", "Go.LNK", "app.exe", "D:\\Desk\\A\\B\\", "D:\\Desk\\A\\B\\Go.LNK"},
        // Nothing of the script leads outside the special folder.
        {"..\\..\\Windows", "", "app.exe", "D:\\Desk\\Windows\\", "D:\\Desk\\Windows\\app.exe.lnk"},
        {"C:\\Windows", "..\\evil", "app.exe", "D:\\Desk\\Windows\\",
         "D:\\Desk\\Windows\\evil.lnk"},
        {"", "\\\\server\\share\\x", "app.exe", "D:\\Desk\\", "D:\\Desk\\x.lnk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.subfolder) + "|" + c.linkName + "|" + c.field1);
        char folder[64];
        char path[64];
        ASSERT_TRUE(MakeLinkPath("D:\\Desk", c.subfolder, c.linkName, c.field1, folder, path,
                                 sizeof folder));
        EXPECT_STREQ(folder, c.folder);
        EXPECT_STREQ(path, c.path);
    }
}

TEST(MakeLinkPath, RefusesNamesThatAreEmptyOrDoNotFit) {
    char folder[24];
    char path[24];
    // A field 1 that ends with a separator has no name part, and no link name was given.
    EXPECT_FALSE(MakeLinkPath("D:\\Desk", "", "", "dir\\", folder, path, sizeof folder));
    EXPECT_FALSE(MakeLinkPath("D:\\Desk", "", "..", "app.exe", folder, path, sizeof folder));
    // 23 characters fill the buffer; one more would cut the ".lnk".
    EXPECT_TRUE(MakeLinkPath("D:\\Desk", "", "0123456789a", "", folder, path, sizeof folder));
    EXPECT_STREQ(path, "D:\\Desk\\0123456789a.lnk");
    EXPECT_FALSE(MakeLinkPath("D:\\Desk", "", "0123456789ab", "", folder, path, sizeof folder));
}

}  // namespace
}  // namespace zem
