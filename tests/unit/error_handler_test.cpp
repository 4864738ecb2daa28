// Tests of the error handler: the exit-code precedence and the fatal exits that end the
// process (run as death tests): which code the process ends with, which files survive and
// what reached the message log and the retry question.
#include "report/error_handler.h"

#include <gtest/gtest.h>

#include <csetjmp>
#include <string>
#include <vector>

#include "platform/disk_file.h"
#include "platform/os_file.h"
#include "platform/text.h"
#include "recording_front_end.h"
#include "report/messages.h"

namespace zem {
namespace {

using testing::ReadWholeFile;
using testing::RecordingFrontEnd;
using testing::ScratchFolder;
using testing::WriteWholeFile;

// Codes set in this order and the one the handler must hold at the end.
struct PrecedenceCase {
    std::vector<ExitCode> codes;
    ExitCode expected;
};

// By these cases, success gives way to any code, a user break gives way to none but success and a
// memory error, a warning is replaced by codes from 2 up, and a fatal error is replaced by codes
// from 3 up but cannot replace a CRC error.
TEST(ExitCodePrecedence, KeepsTheMostSeriousCodeByTheRule) {
    const PrecedenceCase cases[] = {
        {{kWarning, kCrcError, kWarning}, kCrcError},
        {{kCrcError, kFatalError}, kCrcError},
        {{kWarning, kFatalError}, kFatalError},
        {{kCreateError, kCrcError}, kCrcError},  // among 3..9 the last one wins
        {{kCrcError, kCreateError}, kCreateError},
        {{kWriteError, kUserBreak}, kWriteError},
        {{kWarning, kUserBreak}, kWarning},
        {{kUserBreak, kWarning}, kUserBreak},
        {{kUserBreak, kFatalError}, kUserBreak},
        {{kUserBreak, kMemoryError}, kMemoryError},
        {{kFatalError, kWarning}, kFatalError},
        {{kFatalError, kFatalError, kOpenError}, kOpenError},
        {{kMemoryError, kSuccess}, kMemoryError},
        {{kUserBreak}, kUserBreak},
        {{}, kSuccess},
    };
    for (const PrecedenceCase& c : cases) {
        ErrorHandler handler;
        std::string trace;
        for (ExitCode code : c.codes) {
            handler.SetExitCode(code);
            trace += std::to_string(code) + " ";
        }
        EXPECT_EQ(handler.GetExitCode(), c.expected) << "codes: " << trace;
    }
    // ResetErrors clears the held code, so a lower code like a warning can be set after a CRC
    // error.
    ErrorHandler handler;
    handler.SetExitCode(kCrcError);
    handler.ResetErrors();
    handler.SetExitCode(kWarning);
    EXPECT_EQ(handler.GetExitCode(), kWarning);
}

// With one Retry answer, the first question returns true and the second false; the last OS error
// 112 survives the asking, and the texts are compared in the narrow form the front end receives.
TEST(ErrorHandlerRetry, AsksWithMessage116AndCaption126AndKeepsLastError) {
    RecordingFrontEnd frontEnd;
    frontEnd.retryAnswers = 1;
    OsSetLastError(112);
    EXPECT_TRUE(Errors().AskRetryWrite("out.bin"));
    EXPECT_EQ(OsGetLastError(), 112u);
    EXPECT_FALSE(Errors().AskRetryWrite("out.bin"));
    ASSERT_EQ(frontEnd.retryQuestions.size(), 2u);
    char expected[1024];
    char16_t wide[] = u"文件 out.bin 写入错误。磁盘可能已满";
    ASSERT_TRUE(WideToNarrow(wide, expected, sizeof expected));
    EXPECT_EQ(frontEnd.retryQuestions[0], expected);
    ASSERT_TRUE(WideToNarrow(u"错误", expected, sizeof expected));
    EXPECT_EQ(frontEnd.retryCaptions[0], expected);
    EXPECT_TRUE(frontEnd.lines.empty());  // the question is not a log line
}

// Open and create failures log the name as an error line but leave the exit code at success.
TEST(ErrorHandlerReports, OpenAndCreateOnlyLogAndRecordNothing) {
    RecordingFrontEnd frontEnd;
    ErrorHandler& errors = Errors();
    errors.ResetErrors();
    errors.ReportOpenError("a.zem");
    errors.ReportCreateError("b.txt");
    EXPECT_EQ(errors.GetExitCode(), kSuccess);
    ASSERT_EQ(frontEnd.lines.size(), 2u);
    EXPECT_EQ(frontEnd.lines[0].id, kMsgCannotOpen);
    EXPECT_EQ(frontEnd.lines[0].arg, "a.zem");
    EXPECT_TRUE(frontEnd.lines[0].isError);
    EXPECT_EQ(frontEnd.lines[1].id, kMsgCannotCreate);
    EXPECT_EQ(frontEnd.lines[1].arg, "b.txt");
}

// The death tests below print what the front end saw to stderr, where gtest reads it.
class FatalExitTest : public ::testing::Test {
protected:
    // The threadsafe style runs each death test in a newly started copy of the test binary.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The process ends with the code given to FatalExit (2), not the CRC code already held; _Exit 90
// or 91 marks a setup failure instead.
TEST_F(FatalExitTest, EndsWithItsOwnCodeAndRemovesOnlyUnfinishedOutput) {
    ScratchFolder folder;
    std::filesystem::path created = folder.File("unfinished.bin");
    std::filesystem::path existing = folder.File("input.bin");
    WriteWholeFile(existing, "keep me");
    std::u16string createdName = ScratchFolder::Wide(created);
    std::u16string existingName = ScratchFolder::Wide(existing);
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            DiskFile output;
            DiskFile input;
            if (!output.CreateEmpty(nullptr, createdName.c_str())) std::_Exit(90);
            output.Write("partial", 7);
            if (!input.OpenExisting(nullptr, existingName.c_str(), false, false)) std::_Exit(91);
            Errors().SetExitCode(kCrcError);
            Errors().FatalExit(kFatalError);
        },
        ::testing::ExitedWithCode(2), "end after fatal");
    // The file created by the dead process is removed, while the existing input it only opened
    // keeps its contents.
    EXPECT_FALSE(std::filesystem::exists(created));
    EXPECT_EQ(ReadWholeFile(existing), "keep me");
}

// The expected stderr order is both questions, then message 116 with the file name, then the end,
// with write error code 5.
TEST_F(FatalExitTest, CancelledWriteEndsWithWriteErrorAfterMessage116) {
    ScratchFolder folder;
    std::filesystem::path target = folder.File("readonly_handle.bin");
    WriteWholeFile(target, "x");
    std::u16string name = ScratchFolder::Wide(target);
    // A handle opened for reading only refuses every write on both systems. The first
    // question is answered Retry, which must write again and ask again.
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            frontEnd.retryAnswers = 1;
            DiskFile file;
            if (!file.OpenExisting(nullptr, name.c_str(), false, false)) std::_Exit(90);
            file.Write("data", 4);
            std::_Exit(91);
        },
        ::testing::ExitedWithCode(5),
        "ask retry yes.*ask retry no.*log 116 .*readonly_handle.bin.*end after fatal");
}

// A zero-length write never reaches the handle, so neither a question nor a log line appears.
TEST_F(FatalExitTest, ZeroByteWriteDoesNothingEvenOnAFailingHandle) {
    ScratchFolder folder;
    std::filesystem::path target = folder.File("zero.bin");
    WriteWholeFile(target, "x");
    std::u16string name = ScratchFolder::Wide(target);
    RecordingFrontEnd frontEnd;
    DiskFile file;
    ASSERT_TRUE(file.OpenExisting(nullptr, name.c_str(), false, false));
    file.Write("data", 0);
    EXPECT_TRUE(frontEnd.retryQuestions.empty());
    EXPECT_TRUE(frontEnd.lines.empty());
}

// A seek to -1 ends with code 2 and logs no line at all.
TEST_F(FatalExitTest, SeekFailureEndsWithCode2AndShowsNothing) {
    ScratchFolder folder;
    std::filesystem::path target = folder.File("seek.bin");
    WriteWholeFile(target, "0123456789");
    std::u16string name = ScratchFolder::Wide(target);
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            DiskFile file;
            if (!file.OpenExisting(nullptr, name.c_str(), false, false)) std::_Exit(90);
            file.Seek(-1, kFromStart);
            std::_Exit(91);
        },
        ::testing::ExitedWithCode(2), "end after fatal, 0 lines");
}

// Reading from a file that was never opened logs message 117 and then ends with code 2.
TEST_F(FatalExitTest, ReadFailureEndsWithCode2AfterMessage117) {
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            DiskFile neverOpened;
            uint8_t byte;
            neverOpened.Read(&byte, 1);
            std::_Exit(91);
        },
        ::testing::ExitedWithCode(2), "log 117 .*end after fatal");
}

// With abortState set, the memory report still logs message 107 before ending with code 8.
TEST_F(FatalExitTest, MemoryReportIsLoggedEvenAfterAnAbort) {
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            GetFrontEndState().abortState = 1;
            Errors().ReportMemoryError();
        },
        ::testing::ExitedWithCode(8), "log 107 .*end after fatal");
}

// The replaced end receives the fatal code 9 and exits with 109, proving the replacement ran
// instead of the default end.
TEST_F(FatalExitTest, ReplacedProcessEndRunsWithTheFatalCode) {
    EXPECT_EXIT(
        {
            SetProcessExit([](int code) {
                std::fprintf(stderr, "[custom end %d]", code);
                std::fflush(stderr);
                std::_Exit(code + 100);
            });
            Errors().FatalExit(kCreateError);
        },
        ::testing::ExitedWithCode(109), "custom end 9");
}

// A replaced process end that resumes the program (as the fuzz targets do) gets a whole
// second fatal exit: the front end is told again and the later code is the one that ends.
std::jmp_buf resumeLanding;

// The first FatalExit resumes through the longjmp, so setjmp returns nonzero and the second
// FatalExit, with the default end restored, ends with the CRC code 3.
TEST_F(FatalExitTest, ResumedProgramGetsAWholeSecondFatalExit) {
    EXPECT_EXIT(
        {
            RecordingFrontEnd frontEnd;
            frontEnd.echo = true;
            SetProcessExit([](int code) {
                std::fprintf(stderr, "[resumed after %d]", code);
                ResumeAfterFatalExit();
                std::longjmp(resumeLanding, 1);
            });
            if (setjmp(resumeLanding) == 0) Errors().FatalExit(kCreateError);
            SetProcessExit(nullptr);
            Errors().FatalExit(kCrcError);
        },
        ::testing::ExitedWithCode(3), "end after fatal.*resumed after 9.*end after fatal");
}

}  // namespace
}  // namespace zem
