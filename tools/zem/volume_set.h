// Volume sets written by `zem a -v` and `zem sfx -v`: the archive is written whole into a
// scratch file first, then split into volumes whose names the reader of the set will find
// (new numbering: name.part1.zem, name.part2.zem, ... with as many digits as the set needs;
// old numbering: name.zem, name.z00, ...; an installer's first volume keeps its .exe).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "add_command.h"

namespace zem::cli {

// "SIZE[k|m|g]" (binary multiples) into bytes; false for anything else or for 0.
[[nodiscard]] bool ParseVolumeSize(const std::string& text, uint64_t* size);

// Writes the archive of options (options.volumeSize and options.oldNumbering set) as a
// volume set named after output. prefix goes in front of the first volume (the installer
// module and its override block) and counts in its size. Prints the names of the set, one
// a line, and into *written when it is not null. Returns the exit code so far.
[[nodiscard]] int WriteVolumeSet(const AddOptions& options, const std::vector<uint8_t>& comment,
                                 const std::vector<uint8_t>& prefix,
                                 const std::filesystem::path& output, TerminalFrontEnd& frontEnd,
                                 std::vector<std::filesystem::path>* written = nullptr);

// The names of a set of count volumes whose first one is named after output.
[[nodiscard]] std::vector<std::filesystem::path> VolumeSetNames(const std::filesystem::path& output,
                                                                uint32_t count, bool oldNumbering);

}  // namespace zem::cli
