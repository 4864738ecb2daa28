// Filter programs as the format defines them: the machine's memory map and the fields of its
// global area that programs and the unpacker exchange, and the seven standard programs,
// known by size and CRC-32, that readers run as native routines.
#pragma once

#include <cstdint>

namespace zem {

// Memory map. Every address a program or a native routine forms is masked with
// kVmMemoryMask; the allocation has kVmSpareBytes more, so a 32-bit access at the last
// address stays inside it.
constexpr uint32_t kVmMemorySize = 0x40000;
constexpr uint32_t kVmMemoryMask = kVmMemorySize - 1;
constexpr uint32_t kVmSpareBytes = 4;
constexpr uint32_t kVmWorkAreaSize = 0x3C000;  // the block to filter starts at offset 0
constexpr uint32_t kVmGlobalAddress = 0x3C000;
constexpr uint32_t kVmGlobalAreaSize = 0x2000;
constexpr uint32_t kVmFixedGlobalSize = 64;
constexpr uint32_t kVmMaxKeptGlobal = kVmGlobalAreaSize - kVmFixedGlobalSize;  // 8128
constexpr uint32_t kVmInstructionBudget = 25000000;

// Fields of the fixed global area, as offsets from kVmGlobalAddress (32-bit each).
constexpr uint32_t kGlobalBlockLength = 0x1C;  // before: block length; after: output size
constexpr uint32_t kGlobalOutputPos = 0x20;    // after: start of the output block
constexpr uint32_t kGlobalWrittenLow = 0x24;
constexpr uint32_t kGlobalWrittenHigh = 0x28;
constexpr uint32_t kGlobalExecCount = 0x2C;
constexpr uint32_t kGlobalKeepSize = 0x30;  // after: persistent bytes to keep, capped

enum StandardFilter : uint32_t {
    FILTER_NONE = 0,
    FILTER_X86_CALL = 1,
    FILTER_X86_CALL_JUMP = 2,
    FILTER_IA64 = 3,
    FILTER_RGB = 4,
    FILTER_AUDIO = 5,
    FILTER_DELTA = 6,
    FILTER_UPCASE = 7,
};

// The standard programs by length and CRC-32 of their bytecode.
struct StandardProgram {
    uint32_t size;
    uint32_t crc;
    StandardFilter type;
};
constexpr StandardProgram kStandardPrograms[] = {
    {53, 0xAD576887, FILTER_X86_CALL}, {57, 0x3CD7E57E, FILTER_X86_CALL_JUMP},
    {120, 0x3769893F, FILTER_IA64},    {29, 0x0E06077D, FILTER_DELTA},
    {149, 0x1C2C5DC8, FILTER_RGB},     {216, 0xBC85E701, FILTER_AUDIO},
    {40, 0x46B9C560, FILTER_UPCASE}};
constexpr uint32_t kStandardFilterCount = 7;

}  // namespace zem
