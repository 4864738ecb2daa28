// `zem a`: a new archive of files and folders (recursively), entries compressed at a level
// (or stored), solid or not, names relative to each given path's parent, with an optional
// comment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "service_options.h"

namespace zem {
class DiskFile;
}

namespace zem::cli {

class TerminalFrontEnd;

enum class CompressionMethod { kLz, kPpm, kAuto };

struct AddOptions {
    std::filesystem::path archive;
    std::vector<std::filesystem::path> paths;
    std::filesystem::path commentFile;  // empty: no comment
    bool utf8Names = false;
    int level = 3;        // 0 stores, 1 (fastest) to 5 (smallest) compress
    bool solid = false;   // entries continue each other's compression state
    bool filters = true;  // standard filters where they pay
    // Not empty: entries encrypted under it (UTF-8); the caller owns and wipes it.
    const char* password = nullptr;
    bool encryptHeaders = false;  // every block after the main header too
    // lz, ppm, or auto (each entry, or a solid archive as a whole, by a trial of both).
    CompressionMethod method = CompressionMethod::kLz;
    // Streams and descriptors stored after the entries they name (--stream, --acl).
    std::vector<ServiceItem> serviceItems;
    uint64_t volumeSize = 0;    // not 0: a volume set, no file of it larger than this
    bool oldNumbering = false;  // volumes name.zem, name.z00, ... instead of name.partN.zem
};

// "--method=lz", "--method=ppm" or "--method=auto" into *method; false for any other text.
[[nodiscard]] bool ParseMethodOption(const std::string& argument, CompressionMethod* method);
// The method of zem a when none is named: at the smallest level PPM where it packs smaller
// (segment by segment), below it LZ, which extracts fastest.
CompressionMethod DefaultAddMethod(int level);

// Exit code by the error handler's precedence: 0, or 1 when some path was left out (or a
// stream or descriptor named no entry of the archive), 6 when
// the comment file cannot be read, 9 when the archive cannot be created; write failures
// and a user break end the process (5, 255) and remove the unfinished archive.
[[nodiscard]] int RunAdd(const AddOptions& options, TerminalFrontEnd& frontEnd);

// The whole file at path into bytes; false (reported, exit code untouched) when it cannot
// be read.
[[nodiscard]] bool ReadCommentFile(const std::filesystem::path& path, std::vector<uint8_t>* text);

// Writes the archive of options.paths with comment (as ArchiveWriter::SetComment stores it)
// into out from its current position on, as RunAdd does into a new file (`zem sfx` puts
// the module in front). options.archive names out, so that it is never archived into
// itself. Returns the exit code so far; out stays open.
[[nodiscard]] int WriteArchive(const AddOptions& options, const std::vector<uint8_t>& comment,
                               DiskFile& out, TerminalFrontEnd& frontEnd);

}  // namespace zem::cli
