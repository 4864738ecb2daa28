// What zem needs of the system beyond the core's platform layer: the command line as it
// was typed, facts about files to archive, names in their system form, and the terminal.
// One implementation per system (posix/, win32/).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "pack/header_writer.h"

namespace zem::cli {

// One command-line argument: UTF-8 for options, the system's own form for paths.
struct Argument {
    std::string utf8;
    std::filesystem::path path;
};

// The portable entry; the system's main collects the arguments (without the program name).
// Copies of a password among them are wiped once they are taken.
int ZemMain(std::vector<Argument>& arguments);

struct SourceInfo {
    bool isDirectory = false;
    bool isSymlink = false;  // the name itself is a symbolic link (followed for the rest)
    bool isSpecial = false;  // a device, pipe or socket: no data with an end to archive
    uint64_t size = 0;
    uint32_t attributes = 0;  // 0x10 folder or 0x20 file, plus 0x01 when not writable
    pack::EntryTimes times;   // local; creation only where the system keeps it
};

// Facts about an existing file or folder (links followed); false when there is none.
[[nodiscard]] bool ReadSourceInfo(const std::filesystem::path& path, SourceInfo* info);

// The paths of the names in a folder (without "." and ".."), each the folder's path joined
// with the name; false when the folder cannot be read to its end. Names of any length the
// file system keeps.
[[nodiscard]] bool ListFolder(const std::filesystem::path& folder,
                              std::vector<std::filesystem::path>* children);

// A name pair for DiskFile: narrow in the ANSI code page (UTF-8 on the host, where it is
// the name itself), wide only where the system names files in UTF-16.
struct NamePair {
    std::string narrow;
    std::u16string wide;
    const char16_t* Wide() const { return wide.empty() ? nullptr : wide.c_str(); }
};
[[nodiscard]] NamePair NamePairOf(const std::filesystem::path& path);

// The UTF-16 form of one path component or path (host names that are not UTF-8 keep their
// odd bytes as Latin-1 characters).
[[nodiscard]] std::u16string WideOf(const std::filesystem::path& path);

// A name as the core gives it (folders parted by backslashes) in the form people of this
// system read: forward slashes on POSIX systems.
[[nodiscard]] std::string ShownName(std::string name);

enum class StdStream { kInput = 0, kOutput = 1, kError = 2 };
[[nodiscard]] bool IsTerminal(StdStream stream);
// Binary standard output (JSON and comments keep their line ends) and a console that shows
// UTF-8.
void PrepareStdStreams();
// Reads one line from the terminal, without echo when asked (passwords); false at the end.
[[nodiscard]] bool ReadTerminalLine(std::string* line, bool echo);
// Ctrl+C sets the front end's abortState instead of ending the process at once.
void CatchInterrupt();

// Runs a program found on the search path with arguments (argv[0] is its name), writes
// input to its standard input (a secret: no copy is kept) and waits for it. Its exit code,
// or -1 when it could not be started or did not end normally.
[[nodiscard]] int RunProgram(const std::vector<std::string>& argv, const std::string& input);

}  // namespace zem::cli
