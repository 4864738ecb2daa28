// Native routines for the seven standard filter programs: x86 call (and jump) addresses,
// IA-64 branch bundles, RGB and audio prediction, byte deltas and the upper-case escape.
// Each gives exactly the bytes the interpreted program gives.
#pragma once

#include <cstdint>

namespace zem {

// Runs routine `type` (StandardFilter) on the machine's memory (kVmMemorySize plus spare
// bytes) with registers r0..r7; any other type does nothing. Registers are taken as they
// are: whatever their values, every access stays inside the memory.
void RunStandardFilter(uint32_t type, uint8_t* memory, const uint32_t* r);

}  // namespace zem
