// The front end every fuzz target runs under: it shows nothing, answers each password
// question with the password the target chose, refuses to replace, rename or retry, and
// gives up on a missing volume. A fatal exit (a read past the end, a seek that fails) is a
// proper end of an input: instead of ending the process it lands back in the target, which
// set the landing with FUZZ_LANDING. Also the per-process scratch file that targets which read
// a whole archive write their input to.
#pragma once

#include <unistd.h>

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "report/error_handler.h"
#include "report/front_end.h"

namespace fuzz {

class SilentFrontEnd final : public zem::FrontEnd {
public:
    void AppendLogLine(const char*, bool, uint32_t, const char*) override {}
    bool AskRetryWrite(const char*, const char*) override { return false; }
    void EndAfterFatalError() override {}
    void PumpMessage() override {}
    void ShowProgress(int64_t, int64_t, int64_t, int64_t) override {}
    zem::ReplaceAnswer AskReplace(char*, size_t, uint32_t, uint32_t) override {
        return zem::kReplaceNo;
    }
    bool AskPassword(zem::PasswordKind, const char*, char* answer, size_t capacity) override {
        std::snprintf(answer, capacity, "%s", password);
        return capacity > 1 && password[0] != 0;
    }
    bool AskNextVolume(char*, size_t) override { return false; }

    const char* password = "";
};

inline std::jmp_buf& FatalExitLanding() {
    static std::jmp_buf landing;
    return landing;
}

// The process end of the fuzz targets. Objects on the stack between the target and the
// fatal exit are left without their destructors: targets keep theirs in static holders, and
// what frames deeper down held is not freed (so these targets run without leak detection).
[[noreturn]] inline void LandAfterFatalExit(int) {
    zem::ResumeAfterFatalExit();
    std::longjmp(FatalExitLanding(), 1);
}

// True on the way back from a fatal exit; a macro, as setjmp must run in the frame that
// stays.
#define FUZZ_LANDING() (setjmp(fuzz::FatalExitLanding()) != 0)

// Installs the silent front end with the given password answer and clears what a previous
// input left in the process-wide error state.
inline SilentFrontEnd& StartRun(const char* password) {
    static SilentFrontEnd frontEnd;
    frontEnd.password = password;
    zem::SetFrontEnd(&frontEnd);
    zem::SetProcessExit(LandAfterFatalExit);
    zem::BuildCrc32Table();
    zem::Errors().ResetErrors();
    zem::GetFrontEndState().abortState = 0;
    return frontEnd;
}

// A file of this process under TMPDIR (or /tmp), so parallel fuzzers never share one;
// removed when the process ends normally.
class ScratchFile {
public:
    explicit ScratchFile(const char* suffix) {
        const char* folder = std::getenv("TMPDIR");
        path = std::string(folder != nullptr ? folder : "/tmp") + "/zem_fuzz_" +
               std::to_string(getpid()) + suffix;
    }
    ~ScratchFile() { (void)unlink(path.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::string path;
};

inline bool WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

// Passwords of the known test archives, picked by a few bits of a target's flags byte.
constexpr const char* kKnownPasswords[4] = {"fuzz password", "pass1", "hdr1",
                                            "LongPassword1-LongPassword1-LongPassword"};

}  // namespace fuzz
