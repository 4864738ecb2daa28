// Fuzz target for the whole extraction: the archive is extracted into a fresh folder that
// lies a few levels down a private temporary tree. Invariant: when the run ends, nothing in
// that tree exists outside the destination folder, whatever names the archive carries.
// Input layout: flags byte, then the archive file as it lies on disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "destination_tree.h"
#include "extract/extract_run.h"
#include "silent_front_end.h"

namespace {

// Flags byte.
constexpr uint8_t kTestOnly = 0x01;     // decode and check without writing
constexpr uint8_t kPasswordShift = 1;   // bits 1..2 pick one of fuzz::kKnownPasswords
constexpr uint8_t kAskPassword = 0x08;  // none in the options: the front end is asked
constexpr uint8_t kNoTimes = 0x10;      // leave the times of the output alone

constexpr size_t kLargestInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    static fuzz::ScratchFile file(".zem");
    if (!fuzz::WriteWholeFile(file.path, data + 1, size - 1)) return 0;
    static fuzz::DestinationTree tree;
    tree.MakeDestination();

    const char* password = fuzz::kKnownPasswords[(flags >> kPasswordShift) & 3];
    fuzz::StartRun(password);
    // Static holders: a fatal exit leaves this frame without running destructors.
    static std::unique_ptr<zem::ExtractOptions> options;
    static std::unique_ptr<zem::ExtractRun> run;
    options = std::make_unique<zem::ExtractOptions>();
    options->command[0] = (flags & kTestOnly) != 0 ? zem::kCommandTest : 'X';
    options->command[1] = 0;
    options->fileMasks.AddString("*");
    options->archiveNames.AddString(file.path.c_str(), nullptr);
    std::snprintf(options->destPath, sizeof options->destPath, "%s/", tree.dest.c_str());
    if ((flags & kAskPassword) == 0)
        std::snprintf(options->password, sizeof options->password, "%s", password);
    if ((flags & kNoTimes) != 0)
        options->setModTime = options->setCreateTime = options->setAccessTime = false;
    run = std::make_unique<zem::ExtractRun>();
    // After a fatal exit the check below runs all the same: it ended the run, not the input.
    if (!FUZZ_LANDING()) run->RunExtraction(*options);
    run.reset();
    options.reset();

    tree.CheckOnlyInsideAndEmpty();
    return 0;
}
