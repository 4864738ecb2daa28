// zem's system layer on POSIX hosts: names are bytes (UTF-8 by convention), times come
// from statx (which knows creation times where the file system keeps them); the PPM model's
// block asks for huge pages.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "crypt/secure_wipe.h"
#include "host_system.h"
#include "pack/entry_name.h"
#include "password_options.h"
#include "report/front_end.h"
#include "unpack/ppm_sub_allocator.h"

namespace zem::cli {
namespace {

constexpr int64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr int64_t kTicksPerSecond = 10000000;

TimeStamp StampOf(int64_t seconds, uint32_t nanoseconds) {
    int64_t since1601 = seconds + kUnixEpochSeconds;
    if (since1601 < 0) return TimeStamp{};
    FileTime utc = static_cast<FileTime>(since1601) * kTicksPerSecond + nanoseconds / 100;
    return TimeStampFromFileTime(utc);
}

extern "C" void OnInterrupt(int) {
    GetFrontEndState().abortState = 1;
}

}  // namespace

bool ListFolder(const std::filesystem::path& folder, std::vector<std::filesystem::path>* children) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end;
         it.increment(ec)) {
        children->push_back(it->path());
    }
    return !ec;
}

bool ReadSourceInfo(const std::filesystem::path& path, SourceInfo* info) {
    struct statx sx {};
    if (statx(AT_FDCWD, path.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
        return false;
    }
    struct stat link {};
    info->isSymlink = lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    info->isDirectory = S_ISDIR(sx.stx_mode);
    info->isSpecial = !info->isDirectory && !S_ISREG(sx.stx_mode);
    info->size = info->isDirectory ? 0 : sx.stx_size;
    info->attributes = info->isDirectory ? 0x10 : 0x20;
    if ((sx.stx_mode & S_IWUSR) == 0) info->attributes |= 0x01;
    info->times.modified = StampOf(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    info->times.accessed = StampOf(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    info->times.created = TimeStamp{};
    if ((sx.stx_mask & STATX_BTIME) != 0) {
        info->times.created = StampOf(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
    }
    return true;
}

NamePair NamePairOf(const std::filesystem::path& path) {
    return NamePair{path.native(), {}};
}

std::u16string WideOf(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    std::u16string wide;
    (void)pack::WideFromUtf8(bytes.data(), bytes.size(), &wide);
    return wide;
}

std::string ShownName(std::string name) {
    for (char& c : name) {
        if (c == '\\') c = '/';
    }
    return name;
}

bool IsTerminal(StdStream stream) {
    return isatty(static_cast<int>(stream)) != 0;
}

void PrepareStdStreams() {}

bool ReadTerminalLine(std::string* line, bool echo) {
    termios saved{};
    bool hidden = false;
    if (!echo && tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        hidden = tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) == 0;
    }
    line->clear();
    bool gotLine = false;
    for (int c; (c = std::fgetc(stdin)) != EOF;) {
        gotLine = true;
        if (c == '\n') break;
        if (c != '\r') line->push_back(static_cast<char>(c));
    }
    if (hidden) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return gotLine;
}

void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
}

// The PPM model walks its block of up to 256 MiB at random: in 4 KiB pages every new
// context costs a page fault and most lookups a TLB miss. Huge pages (where the system
// grants them) took a quarter off the decoding time of an order-16 model. The block stays
// one that free() releases.
namespace {
void* HugePageBlock(size_t bytes) {
    constexpr size_t kHugePage = size_t(2) << 20;
    void* block = nullptr;
    if (bytes < kHugePage) return std::malloc(bytes);
    if (posix_memalign(&block, kHugePage, bytes) != 0) return nullptr;
#ifdef MADV_HUGEPAGE
    (void)madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);
#endif
    return block;
}
}  // namespace

}  // namespace zem::cli

int main(int argc, char** argv) {
    zem::SubAllocator::SetBlockAllocator(zem::cli::HugePageBlock);
    // Read byte by byte: a buffer of stdin would keep a typed password after zem is done.
    std::setvbuf(stdin, nullptr, _IONBF, 0);
    std::vector<zem::cli::Argument> arguments;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        arguments.push_back({argv[i], std::filesystem::path(argv[i])});
        if (std::strcmp(argv[i], "--") == 0) optionsEnded = true;
        // The process list shows these bytes: a password given on the command line leaves
        // it as soon as zem has its own copy.
        size_t secret = optionsEnded ? 0 : zem::cli::PasswordValueOffset(argv[i]);
        if (secret != 0) zem::SecureWipe(argv[i] + secret, std::strlen(argv[i] + secret));
    }
    return zem::cli::ZemMain(arguments);
}
