// Tests of the message services: texts by number in rotating slots, the %s formatting that
// never trusts a text, the three log calls with their skip rules, and the entry status.
#include "report/messages.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/os_file.h"
#include "platform/text.h"
#include "recording_front_end.h"
#include "report/front_end.h"

namespace zem {
namespace {

using testing::RecordingFrontEnd;

// The text as the platform hands it out: UTF-8 on the host, the ANSI code page on Windows.
std::string Narrow(const char16_t* wide) {
    // WideToNarrow writes the text in the platform's encoding into this 1024-byte buffer, so one
    // expected value serves both Windows and the host.
    char buffer[1024];
    EXPECT_TRUE(WideToNarrow(wide, buffer, sizeof buffer));
    return buffer;
}

// Every test starts from a quiet front-end state.
class MessagesTest : public ::testing::Test {
protected:
    // Both fields live in the shared front-end state, so SetUp clears them before each test.
    // TearDown runs SetUp again so that a test that sets abortState does not leave it set for
    // later tests, including SilentFrontEnd, which does not use this fixture.
    void SetUp() override {
        GetFrontEndState().abortState = 0;
        GetFrontEndState().loggedErrors = 0;
    }
    void TearDown() override { SetUp(); }
    // While this object lives, CurrentFrontEnd returns it, as the last test checks. Its lines and
    // pumps therefore collect everything the message calls send during the test.
    RecordingFrontEnd frontEnd;
};

TEST_F(MessagesTest, LoadTextGivesTableTextsAndEmptyForMissingIds) {
    EXPECT_EQ(LoadText(kMsgError), Narrow(u"错误"));
    EXPECT_EQ(LoadText(kMsgFilesNotCreated),
              Narrow(u"某些文件无法被创建。\n请关闭所有正在运行的应用程序,重新启动 Windows "
                     u"并再次运行此安装程序"));
    EXPECT_EQ(LoadText(kMsgBadHeader), Narrow(u"文件\"%s\"头损坏"));
    // Ids inside the table's range and far beyond it give an empty string rather than null, so
    // EXPECT_STREQ can compare them with "".
    for (uint32_t id : {0u, 122u, 134u, 516u, 523u, 835u, 1135u, 1137u, 99999u}) {
        EXPECT_STREQ(LoadText(id), "") << "id " << id;
    }
}

// LoadText hands out pointers into kTextSlotCount rotating slots. Eight pointers held at once must
// all keep their texts. A ninth load then reuses the first slot's address, while the second slot
// still holds its text.
TEST_F(MessagesTest, EightLoadedTextsStayValidTogether) {
    const uint32_t ids[kTextSlotCount] = {100, 101, 102, 103, 104, 105, 106, 107};
    const char* texts[kTextSlotCount];
    std::string copies[kTextSlotCount];
    for (size_t i = 0; i < kTextSlotCount; i++) {
        texts[i] = LoadText(ids[i]);
        copies[i] = texts[i];
        ASSERT_FALSE(copies[i].empty());
    }
    for (size_t i = 0; i < kTextSlotCount; i++) EXPECT_EQ(texts[i], copies[i]) << "slot " << i;
    // The ninth load takes the slot of the first again.
    const char* ninth = LoadText(kMsgClose);
    EXPECT_EQ(ninth, texts[0]);
    EXPECT_EQ(std::string(ninth), Narrow(u"关闭"));
    EXPECT_EQ(texts[1], copies[1]);
}

TEST_F(MessagesTest, FormatWithArgTreatsOnlyPercentSAndPercentPercent) {
    struct Case {
        const char* text;
        const char* arg;
        size_t capacity;
        const char* expected;
    };
    // The returned length must equal the length of what was written, so a cut text reports its cut
    // size. For example, capacity 6 on "abc defgh" keeps 5 bytes, "abc d", and capacity 1 leaves
    // only the terminator.
    const Case cases[] = {
        {"cannot open %s", "a.zem", 64, "cannot open a.zem"},
        {"%s", nullptr, 64, ""},
        {"%s and %s", "x", 64, "x and "},       // a second %s has no argument to read
        {"%d %n %x %", "x", 64, "%d %n %x %"},  // hostile directives stay text
        {"100%% done", nullptr, 64, "100% done"},
        {"abc %s", "defgh", 6, "abc d"},  // cut to capacity - 1
        {"abcdef", nullptr, 1, ""},
    };
    for (const Case& c : cases) {
        // The buffer is 64 bytes, the largest capacity any case passes.
        char buffer[64];
        size_t length = FormatWithArg(buffer, c.capacity, c.text, c.arg);
        EXPECT_STREQ(buffer, c.expected) << c.text;
        EXPECT_EQ(length, std::string(c.expected).size()) << c.text;
    }
}

TEST_F(MessagesTest, LogLineRecordsIdArgumentAndFormattedText) {
    LogLine(kMsgExtracting, "dir\\file.txt");
    ASSERT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_EQ(frontEnd.lines[0].text, Narrow(u"正在解压 dir\\file.txt"));
    EXPECT_FALSE(frontEnd.lines[0].isError);
    EXPECT_EQ(frontEnd.lines[0].id, kMsgExtracting);
    EXPECT_EQ(frontEnd.lines[0].arg, "dir\\file.txt");
    EXPECT_EQ(GetFrontEndState().loggedErrors, 0);
}

TEST_F(MessagesTest, LogErrorLineCountsOnlyWhatItShows) {
    // kMsgNone counts an error without writing a line, while an id whose text is empty,
    // kMsgSeekError, neither counts nor writes.
    LogErrorLine(kMsgNone);  // counts without a line
    EXPECT_EQ(GetFrontEndState().loggedErrors, 1);
    EXPECT_TRUE(frontEnd.lines.empty());
    LogErrorLine(kMsgSeekError, "x");  // no text: nothing at all
    EXPECT_EQ(GetFrontEndState().loggedErrors, 1);
    EXPECT_TRUE(frontEnd.lines.empty());
    GetFrontEndState().abortState = 1;  // not looked at by LogErrorLine
    LogErrorLine(kMsgOutOfMemory);
    ASSERT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_TRUE(frontEnd.lines[0].isError);
    EXPECT_EQ(frontEnd.lines[0].text, Narrow(u"没有足够的内存"));
    EXPECT_EQ(GetFrontEndState().loggedErrors, 2);
}

// ReportError writes nothing while abortState is nonzero or the text is empty. It also leaves the
// OS last error as it found it, 32 here.
TEST_F(MessagesTest, ReportErrorSkipsAbortsAndEmptyTextsAndKeepsLastError) {
    GetFrontEndState().abortState = 2;
    ReportError(kMsgCannotOpen, "a");
    EXPECT_TRUE(frontEnd.lines.empty());
    GetFrontEndState().abortState = 0;
    ReportError(kMsgServiceCrcBad, "a");
    EXPECT_TRUE(frontEnd.lines.empty());
    EXPECT_EQ(GetFrontEndState().loggedErrors, 0);

    OsSetLastError(32);
    ReportError(kMsgCrcFailed, "b.dll");
    EXPECT_EQ(OsGetLastError(), 32u);
    ASSERT_EQ(frontEnd.lines.size(), 1u);
    EXPECT_TRUE(frontEnd.lines[0].isError);
    EXPECT_EQ(frontEnd.lines[0].id, kMsgCrcFailed);
    EXPECT_EQ(frontEnd.lines[0].text, Narrow(u"b.dll CRC 失败。"));
    EXPECT_EQ(GetFrontEndState().loggedErrors, 1);
}

// A 5000-byte argument is cut the same way by ReportError and LogLine, leaving a 1023-byte line
// from each.
TEST_F(MessagesTest, LongArgumentsAreCutToOneLogLine) {
    std::string longName(5000, 'n');
    ReportError(kMsgCannotCreate, longName.c_str());
    LogLine(kMsgSkipping, longName.c_str());
    ASSERT_EQ(frontEnd.lines.size(), 2u);
    EXPECT_EQ(frontEnd.lines[0].text.size(), 1023u);
    EXPECT_EQ(frontEnd.lines[1].text.size(), 1023u);
}

// Each call writes one line, kMsgExtracting or kMsgSkipping by its second argument, and pumps the
// front end once. It returns false once abortState is nonzero, but still writes the line.
TEST_F(MessagesTest, EntryStatusLogsPumpsAndAnswersByAbortState) {
    EXPECT_TRUE(ShowEntryStatus("a.txt", false));
    EXPECT_TRUE(ShowEntryStatus("b.txt", true));
    GetFrontEndState().abortState = 1;
    EXPECT_FALSE(ShowEntryStatus("c.txt", false));
    ASSERT_EQ(frontEnd.lines.size(), 3u);
    EXPECT_EQ(frontEnd.lines[0].id, kMsgExtracting);
    EXPECT_EQ(frontEnd.lines[1].id, kMsgSkipping);
    EXPECT_EQ(frontEnd.lines[1].text, Narrow(u"正在跳过 b.txt"));
    EXPECT_EQ(frontEnd.lines[2].arg, "c.txt");  // the line is still written
    EXPECT_EQ(frontEnd.pumps, 3);
}

// With no recording front end alive, CurrentFrontEnd gives a silent one that refuses every
// question and empties the password buffer. A RecordingFrontEnd replaces it only within its own
// scope.
TEST(SilentFrontEnd, AnswersNoToEveryQuestion) {
    FrontEnd& silent = CurrentFrontEnd();
    char name[16] = "x";
    char password[8] = "junk";
    EXPECT_FALSE(silent.AskRetryWrite("t", "c"));
    EXPECT_EQ(silent.AskReplace(name, sizeof name, 1, 0), kReplaceNo);
    EXPECT_FALSE(silent.AskPassword(kPasswordForEntry, "x", password, sizeof password));
    EXPECT_STREQ(password, "");
    EXPECT_FALSE(silent.AskNextVolume(name, sizeof name));
    {
        RecordingFrontEnd recording;
        EXPECT_EQ(&CurrentFrontEnd(), &recording);
    }
    EXPECT_EQ(&CurrentFrontEnd(), &silent);
}

}  // namespace
}  // namespace zem
