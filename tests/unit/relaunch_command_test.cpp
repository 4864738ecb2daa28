// Tests of the elevated relaunch's command line: the switches passed on for each mode of
// the first instance, no password on it, and the parse of it by the relaunched copy.
#include "config/relaunch_command.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "config/switches.h"

namespace zem {
namespace {

// Traces each mode to its switches: silent modes 0 and 2 both give -s2 and mode 1 gives -s,
// unattended adds -u after it, the setup parameters follow -sp directly inside the same quotes (so
// "a b" becomes "-spa b"), and a non-empty pipe id is appended last as -ep.
TEST(BuildRelaunchParameters, TableOfModes) {
    // Exactly 32 hexadecimal digits, the only pipe id form that ParseSwitches accepts.
    const char* pipe = "00112233445566778899aabbccddeeff";
    struct Case {
        int32_t silentMode;
        bool unattended;
        const char* setupParams;
        const char* pipeId;
        const char* parameters;
    } cases[] = {
        {0, false, "", "", "-el -s2 \"-dC:\\My App\" \"-sp\""},
        {2, false, "/q", "", "-el -s2 \"-dC:\\My App\" \"-sp/q\""},
        {1, false, "", pipe, "-el -s \"-dC:\\My App\" \"-sp\" -ep00112233445566778899aabbccddeeff"},
        {1, true, "", "", "-el -s -u \"-dC:\\My App\" \"-sp\""},
        {2, true, "a b", "", "-el -s2 -u \"-dC:\\My App\" \"-spa b\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parameters);
        RunOptions options;
        options.silentMode = c.silentMode;
        options.unattended = c.unattended;
        std::strcpy(options.setupParamsSwitch, c.setupParams);
        std::strcpy(options.passwordSwitch, "secret");
        char parameters[256];
        ASSERT_TRUE(BuildRelaunchParameters(options, "C:\\My App", c.pipeId, parameters,
                                            sizeof parameters));
        EXPECT_STREQ(parameters, c.parameters);
        EXPECT_EQ(std::string(parameters).find("secret"), std::string::npos);
    }
}

// What the first instance writes, the relaunched copy reads back unchanged.
TEST(BuildRelaunchParameters, TheRelaunchedCopyParsesItBack) {
    RunOptions first;
    first.silentMode = 1;
    first.unattended = true;
    std::strcpy(first.setupParamsSwitch, "/S -x");
    std::strcpy(first.logFileSwitch, "C:\\Log files\\setup.log");
    // The parameters are written after the 10-character "setup.exe " prefix, so ParseSwitches gets
    // a whole command line with the program name first; the buffer size passed shrinks by the same
    // 10.
    char line[512] = "setup.exe ";
    ASSERT_TRUE(BuildRelaunchParameters(first, "D:\\Program Files\\A b",
                                        "0123456789ABCDEF0123456789abcdef", line + 10,
                                        sizeof line - 10));
    RunOptions copy;
    // Every switch the first instance wrote comes back unchanged, including the quoted folder and
    // log file with blanks.
    ParseSwitches(line, copy);
    EXPECT_TRUE(copy.elevatedSwitch);
    EXPECT_EQ(copy.silentMode, 1);
    EXPECT_TRUE(copy.silentSwitch);
    EXPECT_TRUE(copy.unattended);
    EXPECT_STREQ(copy.destinationSwitch, "D:\\Program Files\\A b");
    EXPECT_STREQ(copy.setupParamsSwitch, "/S -x");
    EXPECT_STREQ(copy.relaunchPipe, "0123456789ABCDEF0123456789abcdef");
    EXPECT_STREQ(copy.logFileSwitch, "C:\\Log files\\setup.log");
    // The password was never set on the first instance and is never written, so the copy's stays
    // empty.
    EXPECT_STREQ(copy.passwordSwitch, "");
}

// The log file goes on in quotes between the setup parameters and the pipe's id.
TEST(BuildRelaunchParameters, PassesTheLogFileOn) {
    RunOptions options;
    options.silentMode = 1;
    std::strcpy(options.logFileSwitch, "C:\\a b\\x.log");
    char parameters[256];
    ASSERT_TRUE(BuildRelaunchParameters(options, "C:\\App", "00112233445566778899aabbccddeeff",
                                        parameters, sizeof parameters));
    // The expected order is -el, -s, the folder, the setup parameters, the quoted log file, and
    // the pipe id last.
    EXPECT_STREQ(parameters,
                 "-el -s \"-dC:\\App\" \"-sp\" \"-logC:\\a b\\x.log\" "
                 "-ep00112233445566778899aabbccddeeff");
}

TEST(BuildRelaunchParameters, RefusesQuotesAndWhatDoesNotFit) {
    RunOptions options;
    char parameters[64];
    // A quote in the folder, the setup parameters or the log file is refused. Each field is
    // emptied again after its check, so every false result comes from one field alone.
    EXPECT_FALSE(BuildRelaunchParameters(options, "C:\\a\"b", "", parameters, sizeof parameters));
    std::strcpy(options.setupParamsSwitch, "/x \"y\"");
    EXPECT_FALSE(BuildRelaunchParameters(options, "C:\\a", "", parameters, sizeof parameters));
    options.setupParamsSwitch[0] = 0;
    std::strcpy(options.logFileSwitch, "C:\\\"x\".log");
    EXPECT_FALSE(BuildRelaunchParameters(options, "C:\\a", "", parameters, sizeof parameters));
    options.logFileSwitch[0] = 0;
    // With no quotes left, the 40-character folder is expected to be refused because the result
    // does not fit the 64-byte buffer.
    std::string longFolder(40, 'f');
    EXPECT_FALSE(
        BuildRelaunchParameters(options, longFolder.c_str(), "", parameters, sizeof parameters));
}

// Only an id of exactly 32 hexadecimal digits is taken: nothing else can name a pipe.
TEST(ParseSwitches, RelaunchPipeIdMustBe32HexDigits) {
    // Ids of 31 or 33 digits, ids with path characters or a non-hex digit, and an empty id all
    // leave relaunchPipe empty. The /EP spelling is accepted, and the case of the digits is kept.
    struct Case {
        const char* commandLine;
        const char* pipe;
    } cases[] = {
        {"setup.exe -ep00112233445566778899aabbccddeeff", "00112233445566778899aabbccddeeff"},
        {"setup.exe /EP00112233445566778899AABBCCDDEEFF", "00112233445566778899AABBCCDDEEFF"},
        {"setup.exe -ep00112233445566778899aabbccddeef", ""},
        {"setup.exe -ep00112233445566778899aabbccddeeff0", ""},
        {"setup.exe -ep..\\..\\00112233445566778899aabbccdd", ""},
        {"setup.exe -ep0011223344556677889Xaabbccddeeff", ""},
        {"setup.exe -ep", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.commandLine);
        RunOptions options;
        ParseSwitches(c.commandLine, options);
        EXPECT_STREQ(options.relaunchPipe, c.pipe);
        // A pipe id on its own never turns on the elevated switch.
        EXPECT_FALSE(options.elevatedSwitch);
    }
}

// Each byte becomes two lowercase hex digits, high digit first, so 0xa5 becomes "a5" and 0x7f
// becomes "7f". Sixteen bytes fill the 32 digits, and the array has one more element for the
// terminating NUL.
TEST(FormatPipeId, SixteenBytesGiveThirtyTwoDigits) {
    const uint8_t bytes[16] = {0x00, 0x01, 0x7f, 0x80, 0xff, 0x10, 0xa5, 0x5a,
                               0,    0,    0,    0,    0,    0,    0,    0xfe};
    char id[kRelaunchPipeDigits + 1];
    FormatPipeId(bytes, id);
    EXPECT_STREQ(id, "00017f80ff10a55a00000000000000fe");
}

}  // namespace
}  // namespace zem
