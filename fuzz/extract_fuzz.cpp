// Fuzz target for the whole extraction: the archive is extracted into a fresh folder that
// lies a few levels down a private temporary tree. Invariant: when the run ends, nothing in
// that tree exists outside the destination folder, whatever names the archive carries.
// Input layout: flags byte, then the archive file as it lies on disk.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include "extract/extract_run.h"
#include "silent_front_end.h"

namespace {

// Flags byte.
constexpr uint8_t kTestOnly = 0x01;     // decode and check without writing
constexpr uint8_t kPasswordShift = 1;   // bits 1..2 pick one of fuzz::kKnownPasswords
constexpr uint8_t kAskPassword = 0x08;  // none in the options: the front end is asked
constexpr uint8_t kNoTimes = 0x10;      // leave the times of the output alone

constexpr size_t kLargestInput = 1 << 20;

// The private tree: root/up1/up2/up3/dest, so that names climbing up to four levels out of
// the destination still land where the check below sees them.
struct Tree {
    Tree() {
        const char* folder = std::getenv("TMPDIR");
        std::string pattern = std::string(folder != nullptr ? folder : "/tmp") + "/zem_fuzz_XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        root = pattern;
        std::string inner = root;
        for (const char* level : {"/up1", "/up2", "/up3"}) {
            inner += level;
            if (mkdir(inner.c_str(), 0700) != 0) std::abort();
        }
        dest = inner + "/dest";
    }
    ~Tree() { RemoveTree(root); }

    static int MakeRemovable(const char* path, const struct stat* info, int type, FTW*) {
        if (type == FTW_D || type == FTW_DNR) (void)chmod(path, 0700);
        (void)info;
        return 0;
    }
    static int RemoveOne(const char* path, const struct stat*, int, FTW*) {
        return remove(path) == 0 ? 0 : -1;
    }
    // Folders made without write or search permission are opened up before the removal.
    static bool RemoveTree(const std::string& top) {
        (void)nftw(top.c_str(), MakeRemovable, 16, FTW_PHYS);
        return nftw(top.c_str(), RemoveOne, 16, FTW_PHYS | FTW_DEPTH) == 0;
    }

    std::string root;
    std::string dest;
};

Tree* checkedTree = nullptr;

// Every path of the tree must be the root, one of the three levels above the destination,
// the destination, or something inside the destination.
int CheckInside(const char* path, const struct stat*, int, FTW*) {
    const std::string& root = checkedTree->root;
    const std::string& dest = checkedTree->dest;
    std::string name = path;
    bool isLevel = name == root || name == root + "/up1" || name == root + "/up1/up2" ||
                   name == root + "/up1/up2/up3";
    bool inDest = name == dest || name.compare(0, dest.size() + 1, dest + "/") == 0;
    if (!isLevel && !inDest) {
        std::fprintf(stderr, "the extraction wrote outside its destination: %s\n", path);
        std::abort();
    }
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    static fuzz::ScratchFile file(".zem");
    if (!fuzz::WriteWholeFile(file.path, data + 1, size - 1)) return 0;
    static Tree tree;
    if (mkdir(tree.dest.c_str(), 0700) != 0) {
        std::perror("mkdir destination");
        std::abort();
    }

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

    checkedTree = &tree;
    (void)nftw(tree.root.c_str(), CheckInside, 16, FTW_PHYS);
    if (!Tree::RemoveTree(tree.dest)) {
        std::fprintf(stderr, "cannot empty %s for the next input\n", tree.dest.c_str());
        std::abort();
    }
    return 0;
}
