// Tests of the Setup and Presetup command split: quoted names with blanks, the blank and
// the '/' that end a name, -SP in place of the parameters, the kinds of program, and the
// length limit.
#include "config/program_command.h"

#include <gtest/gtest.h>

#include <string>

namespace zem {
namespace {

TEST(SplitProgramCommand, TableOfCommandLines) {
    struct Case {
        const char* command;
        const char* setupParams;
        const char* program;
        const char* parameters;
        bool install;
        bool executable;
    } cases[] = {
        {"setup.exe /silent", "", "setup.exe", "/silent", false, true},
        {"setup.exe /silent", "-q now", "setup.exe", "-q now", false, true},
        {"setup.exe", "-q", "setup.exe", "-q", false, true},
        {"\"My App\\set up.exe\" /x a", "", "My App\\set up.exe", " /x a", false, true},
        {"\"My App\\set up.exe\"", "", "My App\\set up.exe", "", false, true},
        // The extension is all after the last dot: ".exe /x" is no program extension.
        {"\"unclosed name.exe /x", "", "unclosed name.exe /x", "", false, false},
        {"setup.exe/s", "", "setup.exe", "/s", false, true},
        {"setup.exe/s/t", "", "setup.exe", "/s/t", false, true},
        {"a b c", "", "a", "b c", false, false},
        {"driver.inf", "", "driver.inf", "", true, false},
        {"DRIVER.INF DefaultInstall", "", "DRIVER.INF", "DefaultInstall", true, false},
        {"readme.txt", "", "readme.txt", "", false, false},
        {"tool", "", "tool", "", false, false},
        {"dir.exe\\tool", "", "dir.exe\\tool", "", false, false},
        {"", "", "", "", false, false},
        {"setup.EXE  two blanks", "", "setup.EXE", " two blanks", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ProgramCommand command;
        ASSERT_TRUE(SplitProgramCommand(c.command, c.setupParams, &command));
        EXPECT_STREQ(command.program, c.program);
        EXPECT_STREQ(command.parameters, c.parameters);
        EXPECT_EQ(command.install, c.install);
        EXPECT_EQ(command.executable, c.executable);
    }
}

TEST(SplitProgramCommand, CommandOfTheLimitOrLongerRunsNothing) {
    ProgramCommand command;
    std::string fits = "setup.exe " + std::string(kProgramCommandLimit - 11, 'x');
    EXPECT_TRUE(SplitProgramCommand(fits.c_str(), "", &command));
    EXPECT_STREQ(command.program, "setup.exe");
    std::string tooLong = fits + "x";
    EXPECT_FALSE(SplitProgramCommand(tooLong.c_str(), "", &command));
    EXPECT_STREQ(command.program, "");
}

}  // namespace
}  // namespace zem
