// Test helpers for code that talks to the front end or to files: a front end that records
// every log line and question (and can print them to stderr for death tests), and a
// per-test scratch folder whose name a re-executed death-test child finds again.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <unistd.h>
#else
#include <process.h>
#endif

#include "report/front_end.h"

namespace zem::testing {

struct LoggedLine {
    std::string text;
    bool isError;
    uint32_t id;
    std::string arg;  // "(null)" when none was given
};

class RecordingFrontEnd : public FrontEnd {
public:
    // Each test starts from a running state, whatever the test before it left behind.
    RecordingFrontEnd() {
        GetFrontEndState() = FrontEndState{};
        SetFrontEnd(this);
    }
    ~RecordingFrontEnd() override {
        SetFrontEnd(nullptr);
        GetFrontEndState() = FrontEndState{};
    }

    void AppendLogLine(const char* text, bool isError, uint32_t messageId,
                       const char* arg) override {
        lines.push_back({text, isError, messageId, arg != nullptr ? arg : "(null)"});
        if (echo) std::fprintf(stderr, "[log %u %s]", static_cast<unsigned>(messageId), text);
    }
    bool AskRetryWrite(const char* text, const char* caption) override {
        retryQuestions.push_back(text);
        retryCaptions.push_back(caption);
        bool answer = retryAnswers > 0;
        if (answer) retryAnswers--;
        if (echo) std::fprintf(stderr, "[ask retry %s]", answer ? "yes" : "no");
        return answer;
    }
    void EndAfterFatalError() override {
        endCalls++;
        if (echo)
            std::fprintf(stderr, "[end after fatal, %u lines]",
                         static_cast<unsigned>(lines.size()));
        std::fflush(stderr);
    }
    void PumpMessage() override { pumps++; }
    void ShowProgress(int64_t, int64_t, int64_t, int64_t) override {}
    ReplaceAnswer AskReplace(char*, size_t, uint32_t, uint32_t) override { return kReplaceNo; }
    bool AskPassword(PasswordKind, const char*, char*, size_t) override { return false; }
    bool AskNextVolume(char*, size_t) override { return false; }

    std::vector<LoggedLine> lines;
    std::vector<std::string> retryQuestions;
    std::vector<std::string> retryCaptions;
    int retryAnswers = 0;  // how many retry questions get Retry before Cancel
    int endCalls = 0;
    int pumps = 0;
    bool echo = false;  // print lines and answers to stderr (read back by death tests)
};

// A scratch folder for the current test, removed when the object goes. Its name is the
// same in a death-test child that gtest starts as a new process (Windows), because the
// run token travels in the environment.
class ScratchFolder {
public:
    ScratchFolder() {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string leaf = std::string(info->test_suite_name()) + "." + info->name();
        for (char& c : leaf) {
            if (c == '/') c = '_';
        }
        path = std::filesystem::temp_directory_path() / ("zem_tests_" + RunToken()) / leaf;
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path);
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::remove(path.parent_path(), ignored);  // only when it is empty
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    std::filesystem::path File(const char* name) const { return path / name; }
    // The name pair of a file in the folder: narrow in the system's encoding is not needed
    // by these tests, the wide name is.
    static std::u16string Wide(const std::filesystem::path& p) { return p.u16string(); }

    std::filesystem::path path;

private:
    static std::string RunToken() {
        const char* existing = std::getenv("ZEM_TEST_RUN_TOKEN");
        if (existing != nullptr) return existing;
#ifdef _WIN32
        std::string token = std::to_string(_getpid());
        _putenv_s("ZEM_TEST_RUN_TOKEN", token.c_str());
#else
        std::string token = std::to_string(getpid());
        setenv("ZEM_TEST_RUN_TOKEN", token.c_str(), 1);
#endif
        return token;
    }
};

inline void WriteWholeFile(const std::filesystem::path& p, const std::string& bytes) {
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(p.wstring().c_str(), L"wb");
#else
    f = std::fopen(p.c_str(), "wb");
#endif
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
}

inline std::string ReadWholeFile(const std::filesystem::path& p) {
    std::string bytes;
    std::FILE* f = nullptr;
#ifdef _WIN32
    f = _wfopen(p.wstring().c_str(), L"rb");
#else
    f = std::fopen(p.c_str(), "rb");
#endif
    if (f == nullptr) return "(missing)";
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

}  // namespace zem::testing
