// Fuzz target for the header reader and the archive walk: finds the marker, checks the main
// header, reads the comment and walks every block as a listing does, with a header password
// at hand for encrypted headers. Every block read must move the walk forward.
// Input layout: flags byte, then the archive file as it lies on disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "archive/archive.h"
#include "format/block_format.h"
#include "silent_front_end.h"

namespace {

// Flags byte.
constexpr uint8_t kEnableBroken = 0x01;  // a damaged main header is used all the same
constexpr uint8_t kPasswordShift = 1;    // bits 1..2 pick one of fuzz::kKnownPasswords
constexpr uint8_t kAskPassword = 0x08;   // none in the options: the front end is asked

constexpr size_t kLargestInput = 1 << 20;
// A walk of more blocks than this on an input of at most kLargestInput bytes has looped.
constexpr uint32_t kMostBlocks = kLargestInput / zem::format::kBaseBlockSize + 16;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    static fuzz::ScratchFile file(".zem");
    if (!fuzz::WriteWholeFile(file.path, data + 1, size - 1)) return 0;

    const char* password = fuzz::kKnownPasswords[(flags >> kPasswordShift) & 3];
    fuzz::StartRun(password);
    // Static holders: a fatal exit leaves this frame without running destructors.
    static std::unique_ptr<zem::ExtractOptions> options;
    static std::unique_ptr<zem::Archive> archive;
    static zem::GrowArray<uint8_t> comment;
    archive.reset();
    options = std::make_unique<zem::ExtractOptions>();
    if ((flags & kAskPassword) == 0)
        std::snprintf(options->password, sizeof options->password, "%s", password);
    archive = std::make_unique<zem::Archive>(options.get());
    if (FUZZ_LANDING()) return 0;
    if (!archive->OpenExisting(file.path.c_str(), nullptr, false, true)) return 0;
    if (!archive->IsArchive((flags & kEnableBroken) != 0) || !archive->IsOpen()) return 0;

    if (archive->hasComment) (void)archive->GetComment(comment);
    for (uint32_t blocks = 0;; ++blocks) {
        if (blocks == kMostBlocks) {
            std::fprintf(stderr, "the walk read %u blocks and did not end\n", blocks);
            std::abort();
        }
        if (archive->ReadHeader() == 0) break;
        if (archive->nextBlockPos <= archive->curBlockPos) {
            std::fprintf(stderr, "block at %lld names %lld as the next one\n",
                         static_cast<long long>(archive->curBlockPos),
                         static_cast<long long>(archive->nextBlockPos));
            std::abort();
        }
        if (archive->curHeaderType == zem::format::kServiceHeader &&
            std::strcmp(archive->serviceHeader.name, zem::format::kServiceComment) == 0) {
            (void)archive->ReadCommentData(comment);
        }
        archive->SeekToNext();
    }
    return 0;
}
