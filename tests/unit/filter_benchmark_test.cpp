// Manual throughput measurement of the filter machine (disabled; run with
// --gtest_also_run_disabled_tests --gtest_filter=*FilterBenchmark*): each standard transform
// natively and as an interpreted bytecode program on a full-size block. Prints the best of
// five runs in processor time; checks only that both give the same bytes, never a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "filter_test_programs.h"
#include "unpack/filter_memory.h"
#include "unpack/filter_vm.h"

namespace zem::test {
namespace {

// The best time over the rounds, with the output of the last round.
struct Timed {
    double seconds;
    std::vector<uint8_t> output;
};

// Each round reloads the block at address 0 and resets the registers and global data, because a
// run may change them. Register 0 receives the per-case r0 value.
Timed BestOfFive(FilterVm& vm, FilterProgram& program, const std::vector<uint8_t>& block,
                 uint32_t r0) {
    // Starts at 1e9 so that the first round always replaces it.
    Timed best{1e9, {}};
    for (int round = 0; round < 5; round++) {
        vm.SetMemory(0, block.data(), uint32_t(block.size()));
        program.initRegs[0] = r0;
        // Register 3 holds the global area's address and register 4 the block size.
        program.initRegs[3] = kVmGlobalAddress;
        program.initRegs[4] = uint32_t(block.size());
        // The global area is cut to its fixed size and zeroed, then the block length is stored at
        // kGlobalBlockLength.
        program.globalData.SetCount(kVmFixedGlobalSize);
        std::memset(program.globalData.Data(), 0, kVmFixedGlobalSize);
        Store32(program.globalData.Data() + kGlobalBlockLength, uint32_t(block.size()));
        // std::clock measures processor time, not wall time.
        std::clock_t start = std::clock();
        vm.Execute(program);
        double seconds = double(std::clock() - start) / CLOCKS_PER_SEC;
        if (seconds < best.seconds) best.seconds = seconds;
        best.output.assign(program.filteredData, program.filteredData + program.filteredDataSize);
    }
    return best;
}

TEST(FilterBenchmark, DISABLED_NativeAgainstInterpreted) {
    FilterVm vm;
    vm.EnsureMemory();
    struct Case {
        const char* name;
        uint32_t type;
        std::vector<uint8_t> (*program)();
        uint32_t size, r0;
    } cases[] = {
        {"x86 call", FILTER_X86_CALL, [] { return X86Program(false); }, 0x3B000, 0},
        {"ia64", FILTER_IA64, Ia64Program, 0x3B000, 0},
        {"delta", FILTER_DELTA, DeltaProgram, 0x1D000, 4},
        {"rgb", FILTER_RGB, RgbProgram, 0x1D000, 3 * 640 + 3},
        {"audio", FILTER_AUDIO, AudioProgram, 0x1D000, 2},
        {"upcase", FILTER_UPCASE, UpcaseProgram, 0x1D000, 0},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(c.size);
        uint32_t seed = c.type;
        for (uint8_t& b : block) {
            // A linear congruential generator seeded with the filter type, so each case gets its
            // own data; shifting right by 27 leaves values 0 to 31.
            seed = seed * 1664525 + 1013904223;
            b = uint8_t(seed >> 27);  // small values: text-like, many E8-free runs
        }
        // The native form is one kOpStandard naming the filter type, followed by kOpRet.
        FilterProgram native;
        FilterCommand command;
        command.opcode = kOpStandard;
        command.op1.value = c.type;
        native.commands.Add(command);
        native.commands.Add(FilterCommand{kOpRet, false, {}, {}});
        native.commandCount = 2;
        // Each operand's where points at its own value field; these are set only after the last
        // Add.
        for (size_t i = 0; i < 2; i++) {
            native.commands[i].op1.where = &native.commands[i].op1.value;
            native.commands[i].op2.where = &native.commands[i].op2.value;
        }
        FilterProgram interpreted;
        std::vector<uint8_t> code = c.program();
        // Parses the assembled bytecode into the interpreted program.
        vm.Prepare(code.data(), uint32_t(code.size()), interpreted);
        Timed a = BestOfFive(vm, native, block, c.r0);
        Timed b = BestOfFive(vm, interpreted, block, c.r0);
        // Both forms must produce identical bytes.
        EXPECT_EQ(a.output, b.output) << c.name;
        double mb = double(c.size) / (1 << 20);
        // Speed is MiB per second; a zero time is replaced by 1e-9 so nothing divides by zero, and
        // a ratio above 1 means the interpreted form was slower.
        std::printf("%-9s native %8.1f MB/s  interpreted %7.1f MB/s  ratio %6.1f\n", c.name,
                    mb / (a.seconds > 0 ? a.seconds : 1e-9),
                    mb / (b.seconds > 0 ? b.seconds : 1e-9),
                    b.seconds / (a.seconds > 0 ? a.seconds : 1e-9));
    }
}

}  // namespace
}  // namespace zem::test
