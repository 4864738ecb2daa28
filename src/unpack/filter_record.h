// The record of a filter definition (a prepared program under a filter number) and of a
// filter run (one application of a definition to a block of the window).
#pragma once

#include <cstdint>

#include "unpack/filter_vm.h"

namespace zem {

// blockStart, blockLength  runs: the window block to filter (start masked to the window).
// execCount     definitions: how often the definition was used again after it was made;
//               runs: the definition's count when the run was read.
// nextWindow    runs: the block starts beyond what the next flush writes; that flush
//               passes over the run once.
// parentFilter  runs: index of the definition in Unpacker::filters.
// chargedBytes  what the record counts against the unpacker's filter memory limit.
// program       definitions: the prepared commands, static and persistent global data;
//               runs: a view of the definition's commands with the run's own registers,
//               global and static data.
struct FilterRecord {
    uint32_t blockStart = 0;
    uint32_t blockLength = 0;
    uint32_t execCount = 0;
    bool nextWindow = false;
    int32_t parentFilter = 0;
    uint64_t chargedBytes = 0;
    FilterProgram program;
};

}  // namespace zem
