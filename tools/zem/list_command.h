// `zem l`: the archive comment and one row per file header, as a table or as JSON lines.
#pragma once

#include <filesystem>

namespace zem::cli {

struct ListOptions {
    std::filesystem::path archive;
    bool json = false;
};

// Exit code: what reading the headers met, by the error handler's precedence.
[[nodiscard]] int RunList(const ListOptions& options);

}  // namespace zem::cli
