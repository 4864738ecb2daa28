// Tests of the command-line switch parser: tokens, quoting, the switch letters and their
// values, and the limits of the fixed-size fields.
#include "config/switches.h"

#include <gtest/gtest.h>

#include <string>

namespace zem {
namespace {

struct SwitchCase {
    const char* commandLine;
    int32_t silentMode;
    bool silentSwitch;
    bool elevatedSwitch;
    const char* destination;
    const char* setupParams;
    const char* password;
};

const SwitchCase kSwitchCases[] = {
    // command line, silentMode, silentSwitch, elevatedSwitch, -D value, -SP value, -P value
    {"setup.exe", 0, false, false, "", "", ""},
    {"", 0, false, false, "", "", ""},
    {"  \t ", 0, false, false, "", "", ""},
    {"-s", 0, false, false, "", "", ""},  // the program path is never a switch
    {"\"C:\\dir with space\\setup.exe\" -s", 1, true, false, "", "", ""},
    {"setup.exe -s", 1, true, false, "", "", ""},
    {"setup.exe /S", 1, true, false, "", "", ""},
    {"setup.exe -s1", 1, true, false, "", "", ""},
    {"setup.exe -S1xyz", 1, true, false, "", "", ""},
    {"setup.exe -s2", 2, true, false, "", "", ""},
    {"setup.exe /S2abc", 2, true, false, "", "", ""},
    {"setup.exe -s3", 0, false, false, "", "", ""},
    {"setup.exe -sx", 0, false, false, "", "", ""},
    {"setup.exe -s2 -s1", 1, true, false, "", "", ""},
    {"setup.exe -el", 0, false, true, "", "", ""},
    {"setup.exe /eL", 0, false, true, "", "", ""},
    {"setup.exe -elx", 0, false, false, "", "", ""},
    {"setup.exe -e", 0, false, false, "", "", ""},
    {"setup.exe -spabc", 0, false, false, "", "abc", ""},
    {"setup.exe /SPa=b,c", 0, false, false, "", "a=b,c", ""},
    {"setup.exe -sp", 0, false, false, "", "", ""},
    {"setup.exe -dfolder", 0, false, false, "folder", "", ""},
    {"setup.exe /Dfolder", 0, false, false, "folder", "", ""},
    {"setup.exe \"-dC:\\Program Files\\App\"", 0, false, false, "C:\\Program Files\\App", "", ""},
    {"setup.exe -d\"C:\\a b\"\\c", 0, false, false, "C:\\a b\\c", "", ""},
    {"setup.exe -d", 0, false, false, "", "", ""},
    {"setup.exe -dfirst -dsecond", 0, false, false, "second", "", ""},
    {"setup.exe -dfirst -d", 0, false, false, "", "", ""},
    {"setup.exe -d\"unclosed -s -el", 0, false, false, "unclosed -s -el", "", ""},
    {"setup.exe -psecret", 0, false, false, "", "", "secret"},
    {"setup.exe /P\"pass word\"", 0, false, false, "", "", "pass word"},
    {"setup.exe\t-s\t\t-dX", 1, true, false, "X", "", ""},
    {"setup.exe s -x - / -- d", 0, false, false, "", "", ""},
    {"setup.exe -s2 -el -dD:\\x -spq -pp", 2, true, true, "D:\\x", "q", "p"},
};

TEST(ParseSwitches, TableOfCommandLines) {
    for (const SwitchCase& c : kSwitchCases) {
        SCOPED_TRACE(c.commandLine);
        RunOptions options;
        ParseSwitches(c.commandLine, options);
        EXPECT_EQ(options.silentMode, c.silentMode);
        EXPECT_EQ(options.silentSwitch, c.silentSwitch);
        EXPECT_EQ(options.elevatedSwitch, c.elevatedSwitch);
        EXPECT_STREQ(options.destinationSwitch, c.destination);
        EXPECT_STREQ(options.setupParamsSwitch, c.setupParams);
        EXPECT_STREQ(options.passwordSwitch, c.password);
    }
}

// A token longer than the buffer keeps its first 1023 bytes, and what follows the whole
// token is still parsed as the next one.
TEST(ParseSwitches, OverlongTokenIsCutAndSkippedWhole) {
    std::string path = "C:\\" + std::string(2000, 'a');
    std::string line = "setup.exe -d" + path + " -s";
    RunOptions options;
    ParseSwitches(line.c_str(), options);
    std::string expected = ("-d" + path).substr(2, 1021);
    EXPECT_EQ(std::string(options.destinationSwitch), expected);
    EXPECT_EQ(options.silentMode, 1);
}

// Overlong values never run past their field: the password field holds 127 bytes.
TEST(ParseSwitches, LongPasswordIsCutToItsField) {
    std::string password(600, 'x');
    std::string line = "setup.exe -p" + password + " -sp" + std::string(1500, 'y');
    RunOptions options;
    ParseSwitches(line.c_str(), options);
    EXPECT_EQ(std::string(options.passwordSwitch), std::string(127, 'x'));
    EXPECT_EQ(std::string(options.setupParamsSwitch), std::string(1020, 'y'));
}

// -U never waits for a person; without any -S it also hides the dialog (nobody would press
// Install), while an -S switch given anywhere on the line keeps its own mode.
TEST(ParseSwitches, UnattendedSwitchHidesTheDialogUnlessAnSSwitchChoseAMode) {
    struct Case {
        const char* commandLine;
        bool unattended;
        int32_t silentMode;
        bool silentSwitch;
    } cases[] = {
        {"setup.exe -u", true, 1, true},     {"setup.exe /U", true, 1, true},
        {"setup.exe -u -s2", true, 2, true}, {"setup.exe -s2 -u", true, 2, true},
        {"setup.exe -u -s", true, 1, true},  {"setup.exe -ux", false, 0, false},
        {"setup.exe -u2", false, 0, false},  {"-u", false, 0, false},
        {"setup.exe -d-u", false, 0, false}, {"setup.exe -s2", false, 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        RunOptions options;
        ParseSwitches(c.commandLine, options);
        EXPECT_EQ(options.unattended, c.unattended);
        EXPECT_EQ(options.silentMode, c.silentMode);
        EXPECT_EQ(options.silentSwitch, c.silentSwitch);
    }
}

// Bytes above 0x7F (a double-byte path, for example) are copied as they are.
TEST(ParseSwitches, ValuesAreCopiedByteForByte) {
    RunOptions options;
    ParseSwitches("setup.exe \"-dC:\\\xb0\xb2\xd7\xb0 \xc4\xbf\xc2\xbc\"", options);
    EXPECT_STREQ(options.destinationSwitch, "C:\\\xb0\xb2\xd7\xb0 \xc4\xbf\xc2\xbc");
}

// -LOG takes the rest of its token, glued on as -D and -SP take theirs; -L or -LO alone,
// or another word after -L, is no log switch.
TEST(ParseSwitches, LogFileSwitch) {
    struct Case {
        const char* commandLine;
        const char* log;
    } cases[] = {
        {"setup.exe -LOGsetup.log", "setup.log"},
        {"setup.exe /log\"C:\\My logs\\setup.log\"", "C:\\My logs\\setup.log"},
        {"setup.exe \"-LogC:\\a b.txt\" -s", "C:\\a b.txt"},
        {"setup.exe -logfirst -logsecond", "second"},
        {"setup.exe -log", ""},
        {"setup.exe -lo", ""},
        {"setup.exe -lgx", ""},
        {"setup.exe -logx -log", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        RunOptions options;
        ParseSwitches(c.commandLine, options);
        EXPECT_STREQ(options.logFileSwitch, c.log);
    }
}

}  // namespace
}  // namespace zem
