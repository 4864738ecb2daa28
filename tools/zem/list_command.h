// `zem l`: the archive comment and one row per file header, as a table or as JSON lines.
#pragma once

#include <filesystem>

namespace zem::cli {

struct ListOptions {
    ListOptions() = default;
    ListOptions(const ListOptions&) = delete;
    ListOptions& operator=(const ListOptions&) = delete;
    ~ListOptions();  // wipes the password

    std::filesystem::path archive;
    bool json = false;
    char password[128] = {};  // of encrypted headers, ANSI code page; empty: asked
};

// Exit code: what reading the headers met, by the error handler's precedence.
[[nodiscard]] int RunList(const ListOptions& options);

}  // namespace zem::cli
