// Fuzz target for the whole extraction: the archive is extracted into a fresh folder that
// lies a few levels down a private temporary tree. Invariant: when the run ends, nothing in
// that tree exists outside the destination folder, whatever names the archive carries.
// Input layout: flags byte, then the archive file as it lies on disk.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "destination_tree.h"
#include "extract_archive.h"

namespace {

// Flags byte: bits 0..3 as extract_archive.h says, then these.
constexpr uint8_t kNoTimes = 0x10;  // leave the times of the output alone

constexpr size_t kLargestInput = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    static fuzz::ScratchFile file(".zem");
    if (!fuzz::WriteWholeFile(file.path, data + 1, size - 1)) return 0;
    static fuzz::DestinationTree tree;
    tree.MakeDestination();

    fuzz::ExtractArchive(file.path.c_str(), tree.dest.c_str(), flags, (flags & kNoTimes) == 0);

    tree.CheckOnlyInsideAndEmpty();
    return 0;
}
