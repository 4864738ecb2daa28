// Shared pieces of the extraction tests: a front end that records the message log and
// answers the replace and password questions from a script, and a fixture that writes an
// archive next to an empty destination folder, runs one extraction into it and lists what
// the run left anywhere in the test's folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "archive_test_support.h"
#include "block_builder.h"
#include "extract/extract_run.h"
#include "platform/text.h"
#include "recording_front_end.h"
#include "report/error_handler.h"
#include "report/front_end.h"

namespace zem::test {

struct ReplaceReply {
    ReplaceAnswer answer;
    std::string newName;  // typed name for kReplaceRename
};

class ScriptedFrontEnd : public RecordingFrontEnd {
public:
    ReplaceAnswer AskReplace(char* nameBuffer, size_t capacity, uint32_t newSize,
                             uint32_t) override {
        asked.push_back(nameBuffer);
        askedSizes.push_back(newSize);
        if (replies.empty()) return kReplaceNo;
        ReplaceReply reply = replies.front();
        replies.pop_front();
        if (reply.answer == kReplaceRename)
            CopyBounded(nameBuffer, reply.newName.c_str(), capacity);
        return reply.answer;
    }
    bool AskPassword(PasswordKind, const char* name, char* password, size_t capacity) override {
        passwordQuestions.push_back(name);
        CopyBounded(password, typedPassword.c_str(), capacity);
        return !typedPassword.empty();
    }
    std::vector<uint32_t> Ids() const {
        std::vector<uint32_t> ids;
        for (const LoggedMessage& m : messages) ids.push_back(m.id);
        return ids;
    }
    // The arguments of the messages with one id, in order.
    std::vector<std::string> ArgsOf(uint32_t id) const {
        std::vector<std::string> args;
        for (const LoggedMessage& m : messages) {
            if (m.id == id) args.push_back(m.arg);
        }
        return args;
    }

    std::deque<ReplaceReply> replies;
    std::vector<std::string> asked;  // names the replace question was asked for
    std::vector<uint32_t> askedSizes;
    std::string typedPassword;  // empty: the password question is cancelled
    std::vector<std::string> passwordQuestions;
};

// Forward slashes for comparisons; the core's names use '\'.
inline std::string Slashed(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

class ExtractTest : public ::testing::Test {
protected:
    void SetUp() override {
        Errors().ResetErrors();
        GetFrontEndState().abortState = 0;
        SetFrontEnd(&frontEnd);
        dest = scratch.path / "out";
        std::filesystem::create_directories(dest);
    }
    void TearDown() override {
        SetFrontEnd(nullptr);
        // Read-only leftovers must not keep the scratch folder alive.
        std::error_code ignored;
        for (auto it = std::filesystem::recursive_directory_iterator(scratch.path, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
        }
    }

    std::string WriteArchive(const Bytes& bytes, const std::string& leaf = "arc.zem") {
        std::filesystem::path p = scratch.path / leaf;
        testing::WriteWholeFile(p, std::string(bytes.begin(), bytes.end()));
        return p.string();
    }

    // Extracts the archive files into dest with options prepared by configure (the
    // destination is set before, the mask "*" after when configure gave no masks); returns
    // the exit code.
    template <typename Configure>
    ExitCode Extract(const std::vector<std::string>& archives, Configure configure,
                     uint32_t* filesExtracted = nullptr) {
        ExtractOptions options;
        for (const std::string& a : archives) options.archiveNames.AddString(a.c_str());
        std::string destPath =
            dest.string() + std::string(1, char(std::filesystem::path::preferred_separator));
        CopyBounded(options.destPath, destPath.c_str(), sizeof options.destPath);
        configure(options);
        if (options.fileMasks.StringCount() == 0) options.fileMasks.AddString("*");
        ExtractRun run;
        run.RunExtraction(options);
        if (filesExtracted != nullptr) *filesExtracted = run.filesExtracted;
        return Errors().GetExitCode();
    }
    ExitCode Extract(const Bytes& archive, uint32_t* filesExtracted = nullptr) {
        return Extract(
            {WriteArchive(archive)}, [](ExtractOptions&) {}, filesExtracted);
    }

    // Every file below dest (relative, '/'-separated) with its contents.
    std::vector<std::pair<std::string, std::string>> Files() const {
        std::vector<std::pair<std::string, std::string>> files;
        for (const auto& e : std::filesystem::recursive_directory_iterator(dest)) {
            if (!e.is_regular_file()) continue;
            files.emplace_back(Slashed(e.path().lexically_relative(dest).generic_string()),
                               testing::ReadWholeFile(e.path()));
        }
        std::sort(files.begin(), files.end());
        return files;
    }
    // Everything in the test's folder that is neither the destination (with what is in it)
    // nor an archive written by the test.
    std::set<std::string> Outside() const {
        std::set<std::string> outside;
        for (const auto& e : std::filesystem::directory_iterator(scratch.path)) {
            if (e.path() == dest || e.path().extension() == ".zem") continue;
            outside.insert(e.path().filename().string());
        }
        return outside;
    }
    bool Exists(const std::string& relative) const {
        return std::filesystem::exists(dest / std::filesystem::path(relative));
    }
    std::string Read(const std::string& relative) const {
        return testing::ReadWholeFile(dest / std::filesystem::path(relative));
    }
    std::string Native(const std::string& relative) const {
        return (dest / std::filesystem::path(relative)).string();
    }

    testing::ScratchFolder scratch;
    std::filesystem::path dest;
    ScriptedFrontEnd frontEnd;
};

// Extracted files as (name, contents) pairs.
using Listing = std::vector<std::pair<std::string, std::string>>;

inline Bytes Data(const std::string& text) {
    return FromText(text);
}

// A stored file entry with every field open to change.
inline EntrySpec StoredSpec(const std::string& name, const Bytes& data) {
    EntrySpec e;
    e.flags = format::kFlagDataFollows;
    e.packedLow = e.unpackedLow = uint32_t(data.size());
    e.dataCrc = Crc32(data.data(), data.size());
    e.nameField = FromText(name);
    return e;
}

inline Bytes WithData(const EntrySpec& e, const Bytes& data) {
    Bytes b = EntryBlock(e);
    Append(b, data);
    return b;
}

}  // namespace zem::test
