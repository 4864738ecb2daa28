// `zem a`: a new archive of files and folders (recursively), entries stored, names relative
// to each given path's parent, with an optional comment.
#pragma once

#include <filesystem>
#include <vector>

namespace zem::cli {

class TerminalFrontEnd;

struct AddOptions {
    std::filesystem::path archive;
    std::vector<std::filesystem::path> paths;
    std::filesystem::path commentFile;  // empty: no comment
    bool utf8Names = false;
};

// Exit code by the error handler's precedence: 0, or 1 when some path was left out, 6 when
// the comment file cannot be read, 9 when the archive cannot be created; write failures
// and a user break end the process (5, 255) and remove the unfinished archive.
[[nodiscard]] int RunAdd(const AddOptions& options, TerminalFrontEnd& frontEnd);

}  // namespace zem::cli
