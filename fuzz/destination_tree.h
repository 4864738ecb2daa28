// The private temporary tree the extracting fuzz targets write into: root/up1/up2/up3/dest,
// so that names climbing up to four levels out of the destination still land where the
// check sees them. CheckOnlyInside ends the process when anything lies outside dest.
#pragma once

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace fuzz {

struct DestinationTree {
    DestinationTree() {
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
    ~DestinationTree() { RemoveTree(root); }
    DestinationTree(const DestinationTree&) = delete;
    DestinationTree& operator=(const DestinationTree&) = delete;

    static int MakeRemovable(const char* path, const struct stat*, int type, FTW*) {
        if (type == FTW_D || type == FTW_DNR) (void)chmod(path, 0700);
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

    // A fresh, empty destination for the next input.
    void MakeDestination() const {
        if (mkdir(dest.c_str(), 0700) != 0) {
            std::perror("mkdir destination");
            std::abort();
        }
    }

    // Every path of the tree must be the root, one of the three levels above the
    // destination, the destination, or something inside it; then the destination goes.
    void CheckOnlyInsideAndEmpty() const {
        Checked() = this;
        (void)nftw(root.c_str(), CheckInside, 16, FTW_PHYS);
        if (!RemoveTree(dest)) {
            std::fprintf(stderr, "cannot empty %s for the next input\n", dest.c_str());
            std::abort();
        }
    }

    std::string root;
    std::string dest;

private:
    static const DestinationTree*& Checked() {
        static const DestinationTree* checked = nullptr;
        return checked;
    }
    static int CheckInside(const char* path, const struct stat*, int, FTW*) {
        const std::string& root = Checked()->root;
        const std::string& dest = Checked()->dest;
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
};

}  // namespace fuzz
