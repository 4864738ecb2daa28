// Fuzz target for volume sets: the input is split into volumes, written under the names of
// a set (either numbering), and the first one is extracted into a fresh folder of a private
// tree. Invariant: nothing outside the destination, and nothing beside the set but the
// volumes themselves, whatever the volumes' headers claim about their continuation.
// Input layout: flags byte, then the volumes as they lie on disk, each followed by
// kVolumeSeparator except the last.
#include <dirent.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "archive/volume_names.h"
#include "destination_tree.h"
#include "extract_archive.h"

namespace {

// Flags byte: bits 0..3 as extract_archive.h says, then these.
constexpr uint8_t kOldNumbering = 0x10;    // set.exe, set.z00, ... instead of set.part1.exe
constexpr uint8_t kPlainFirstName = 0x20;  // the first volume is set.zem / set.part1.zem

constexpr char kVolumeSeparator[] = "\x00ZEM-NEXT-VOLUME\x00";
constexpr size_t kSeparatorSize = sizeof kVolumeSeparator - 1;
constexpr size_t kMostVolumes = 12;
constexpr size_t kLargestInput = 1 << 20;

struct Piece {
    const uint8_t* data;
    size_t size;
};

std::vector<Piece> SplitVolumes(const uint8_t* data, size_t size) {
    std::vector<Piece> pieces;
    const uint8_t* start = data;
    const uint8_t* end = data + size;
    while (pieces.size() + 1 < kMostVolumes) {
        const uint8_t* at = start;
        while (static_cast<size_t>(end - at) >= kSeparatorSize &&
               std::memcmp(at, kVolumeSeparator, kSeparatorSize) != 0)
            ++at;
        if (static_cast<size_t>(end - at) < kSeparatorSize) break;
        pieces.push_back({start, static_cast<size_t>(at - start)});
        start = at + kSeparatorSize;
    }
    pieces.push_back({start, static_cast<size_t>(end - start)});
    return pieces;
}

// The folder the volumes lie in, apart from the destination's tree.
struct SetFolder {
    SetFolder() {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern =
            std::string(folder != nullptr ? folder : "/tmp") + "/zem_fuzz_set_XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        path = pattern;
    }
    ~SetFolder() { fuzz::DestinationTree::RemoveTree(path); }

    // Ends the process when the folder holds anything but the given volumes; then empties it.
    void CheckOnlyAndEmpty(const std::vector<std::string>& volumes) const {
        DIR* folder = opendir(path.c_str());
        if (folder == nullptr) std::abort();
        std::vector<std::string> found;
        while (const dirent* entry = readdir(folder)) {
            std::string name = entry->d_name;
            if (name != "." && name != "..") found.push_back(path + "/" + name);
        }
        closedir(folder);
        for (const std::string& name : found) {
            bool ours = false;
            for (const std::string& volume : volumes) ours = ours || volume == name;
            if (!ours) {
                std::fprintf(stderr, "the extraction wrote beside the set: %s\n", name.c_str());
                std::abort();
            }
            if (unlink(name.c_str()) != 0) std::abort();
        }
    }

    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    bool oldNumbering = (flags & kOldNumbering) != 0;
    static SetFolder set;
    static fuzz::DestinationTree tree;

    std::vector<std::string> volumes;
    char name[1024];
    std::snprintf(name, sizeof name, "%s/set%s.%s", set.path.c_str(), oldNumbering ? "" : ".part1",
                  (flags & kPlainFirstName) != 0 ? "zem" : "exe");
    for (const Piece& piece : SplitVolumes(data + 1, size - 1)) {
        if (!fuzz::WriteWholeFile(name, piece.data, piece.size)) std::abort();
        volumes.push_back(name);
        zem::MakeNextVolumeName(name, sizeof name, oldNumbering);
    }
    tree.MakeDestination();

    fuzz::ExtractArchive(volumes.front().c_str(), tree.dest.c_str(), flags);

    tree.CheckOnlyInsideAndEmpty();
    set.CheckOnlyAndEmpty(volumes);
    return 0;
}
