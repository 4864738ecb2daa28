// Fuzz target for the filter machine: an arbitrary program is prepared and run twice over an
// arbitrary block with arbitrary registers (the second run sees the first one's kept global
// data and any rewrite of its first command), then a native routine runs on the same block
// with the same registers.
// Input layout: flags byte, r0..r6 (7 x 32-bit little-endian), 16-bit little-endian program
// length, program, block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "unpack/filter_memory.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace {

// Flags byte.
constexpr uint8_t kFixChecksum = 0x01;  // make the first byte the XOR of the others
constexpr uint8_t kNativeShift = 1;     // bits 1..3: native routine type (0 none, 1..7)
constexpr uint8_t kKeepGlobals = 0x10;  // the second run takes the first run's global data
constexpr size_t kHeaderSize = 1 + 28 + 2;

uint32_t checksum = 0;

// Reads every output byte, so a sanitizer sees an output outside the machine's memory.
void Consume(const zem::FilterProgram& program) {
    for (uint32_t i = 0; i < program.filteredDataSize; i++) {
        checksum = checksum * 31 + program.filteredData[i];
    }
}

void SetFixedGlobals(zem::FilterProgram& program, uint32_t blockLength) {
    program.globalData.SetCount(zem::kVmFixedGlobalSize);
    std::memset(program.globalData.Data(), 0, zem::kVmFixedGlobalSize);
    for (int i = 0; i < 7; i++)
        zem::Store32(program.globalData.Data() + 4 * i, program.initRegs[i]);
    zem::Store32(program.globalData.Data() + zem::kGlobalBlockLength, blockLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeaderSize) return 0;
    uint8_t flags = data[0];
    uint32_t regs[8];
    for (int i = 0; i < 7; i++) regs[i] = zem::Load32(data + 1 + 4 * i);
    regs[7] = zem::kVmMemorySize;
    size_t codeSize = size_t(data[29]) | size_t(data[30]) << 8;
    data += kHeaderSize;
    size -= kHeaderSize;
    if (codeSize > size) codeSize = size;
    std::vector<uint8_t> code(data, data + codeSize);
    if ((flags & kFixChecksum) != 0 && !code.empty()) {
        uint8_t x = 0;
        for (size_t i = 1; i < code.size(); i++) x ^= code[i];
        code[0] = x;
    }
    const uint8_t* block = data + codeSize;
    uint32_t blockSize = uint32_t(size - codeSize);

    static zem::FilterVm vm;
    vm.EnsureMemory();
    std::memset(vm.memory, 0, zem::kVmMemorySize + zem::kVmSpareBytes);
    zem::FilterProgram program;
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    std::memcpy(program.initRegs, regs, sizeof(program.initRegs));
    for (int run = 0; run < 2; run++) {
        vm.SetMemory(0, block, blockSize);
        if (run == 0 || (flags & kKeepGlobals) == 0 || program.globalData.Count() == 0) {
            SetFixedGlobals(program, blockSize);
        }
        vm.Execute(program);
        Consume(program);
    }

    vm.SetMemory(0, block, blockSize);
    zem::RunStandardFilter((flags >> kNativeShift) & 7, vm.memory, regs);
    return 0;
}
