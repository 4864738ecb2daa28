// Shared pieces of the archive reader tests: a front end that records the message log,
// pumps, progress reports and password questions (answering them with a set password),
// temporary archive files, and a fixture that installs both.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "block_builder.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"

namespace zem::test {

struct LoggedMessage {
    uint32_t id;
    std::string arg;
    bool operator==(const LoggedMessage& other) const { return id == other.id && arg == other.arg; }
};

inline void PrintTo(const LoggedMessage& m, std::ostream* os) {
    *os << m.id << " \"" << m.arg << "\"";
}

class RecordingFrontEnd : public FrontEnd {
public:
    void AppendLogLine(const char*, bool, uint32_t messageId, const char* arg) override {
        messages.push_back({messageId, arg != nullptr ? arg : ""});
    }
    bool AskRetryWrite(const char*, const char*) override { return false; }
    void EndAfterFatalError() override {}
    void PumpMessage() override { ++pumps; }
    void ShowProgress(int64_t total, int64_t position, int64_t, int64_t) override {
        progress.emplace_back(total, position);
    }
    ReplaceAnswer AskReplace(char*, size_t, uint32_t, uint32_t) override { return kReplaceNo; }
    // Answers with typedPassword; an empty one is a refusal.
    bool AskPassword(PasswordKind kind, const char* name, char* password,
                     size_t capacity) override {
        passwordQuestions.emplace_back(kind, name != nullptr ? name : "");
        if (typedPassword.empty() || typedPassword.size() >= capacity) return false;
        typedPassword.copy(password, typedPassword.size());
        password[typedPassword.size()] = 0;
        return true;
    }
    // Records the name asked for; answers with the next of volumeAnswers, or gives up.
    bool AskNextVolume(char* nameBuffer, size_t capacity) override {
        volumeQuestions.push_back(nameBuffer);
        if (volumeAnswers.empty() || volumeAnswers.front().size() >= capacity) return false;
        std::string answer = volumeAnswers.front();
        volumeAnswers.erase(volumeAnswers.begin());
        answer.copy(nameBuffer, answer.size());
        nameBuffer[answer.size()] = 0;
        return true;
    }

    std::vector<LoggedMessage> messages;
    std::vector<std::string> volumeQuestions;
    std::vector<std::string> volumeAnswers;
    std::string typedPassword;
    std::vector<std::pair<PasswordKind, std::string>> passwordQuestions;
    int pumps = 0;
    std::vector<std::pair<int64_t, int64_t>> progress;
};

// Writes bytes to a fresh temporary file; removed by the destructor.
class TempFile {
public:
    explicit TempFile(const Bytes& bytes, const std::string& name = "archive.zem") {
        static int counter = 0;
        path = ::testing::TempDir() + "zem_arc_" + std::to_string(++counter) + "_" + name;
        std::FILE* f = std::fopen(path.c_str(), "wb");
        if (f != nullptr) {
            if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }
    ~TempFile() { std::remove(path.c_str()); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const char* Path() const { return path.c_str(); }
    Bytes Contents() const {
        Bytes out;
        std::FILE* f = std::fopen(path.c_str(), "rb");
        if (f == nullptr) return out;
        int c;
        while ((c = std::fgetc(f)) != EOF) out.push_back(uint8_t(c));
        std::fclose(f);
        return out;
    }

private:
    std::string path;
};

// Every test starts with no recorded exit code, an empty log and a running front end.
class ArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        Errors().ResetErrors();
        GetFrontEndState().abortState = 0;
        SetFrontEnd(&frontEnd);
    }
    void TearDown() override { SetFrontEnd(nullptr); }

    // Opens bytes as an archive file (not yet checked).
    void Open(Archive& archive, const TempFile& file) {
        ASSERT_TRUE(archive.OpenExisting(file.Path(), nullptr, false, false));
    }
    std::vector<uint32_t> MessageIds() const {
        std::vector<uint32_t> ids;
        for (const LoggedMessage& m : frontEnd.messages) ids.push_back(m.id);
        return ids;
    }

    RecordingFrontEnd frontEnd;
};

}  // namespace zem::test
