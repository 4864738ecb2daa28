// The extraction run shared by the extracting fuzz targets: the flags byte they start with
// says whether to test or write, which known password to give or to have asked for, and
// whether to set the output's times.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

#include "extract/extract_run.h"
#include "silent_front_end.h"

namespace fuzz {

// Bits of the flags byte; the targets use the bits above these for their own choices.
constexpr uint8_t kTestOnly = 0x01;     // decode and check without writing
constexpr uint8_t kPasswordShift = 1;   // bits 1..2 pick one of kKnownPasswords
constexpr uint8_t kAskPassword = 0x08;  // none in the options: the front end is asked

// Extracts (or tests) the archive into destination. A fatal exit of the reader lands here and
// ends the run, not the input: the caller's checks follow all the same.
inline void ExtractArchive(const char* archive, const char* destination, uint8_t flags,
                           bool setTimes = true) {
    const char* password = kKnownPasswords[(flags >> kPasswordShift) & 3];
    StartRun(password);
    // Static holders: a fatal exit leaves this frame without running destructors.
    static std::unique_ptr<zem::ExtractOptions> options;
    static std::unique_ptr<zem::ExtractRun> run;
    options = std::make_unique<zem::ExtractOptions>();
    options->command[0] = (flags & kTestOnly) != 0 ? zem::kCommandTest : 'X';
    options->command[1] = 0;
    options->fileMasks.AddString("*");
    options->archiveNames.AddString(archive, nullptr);
    std::snprintf(options->destPath, sizeof options->destPath, "%s/", destination);
    if ((flags & kAskPassword) == 0)
        std::snprintf(options->password, sizeof options->password, "%s", password);
    if (!setTimes) options->setModTime = options->setCreateTime = options->setAccessTime = false;
    run = std::make_unique<zem::ExtractRun>();
    if (!FUZZ_LANDING()) run->RunExtraction(*options);
    run.reset();
    options.reset();
}

}  // namespace fuzz
