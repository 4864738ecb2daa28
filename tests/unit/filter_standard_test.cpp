// The native standard filters: the edge cases of each transform, hostile register values
// that must stay inside filter memory, and agreement with bytecode programs of the same
// transforms run through the interpreter, on random and on real blocks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "filter_test_programs.h"
#include "unpack/filter_memory.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace zem::test {
namespace {

// One run's result: a copy of the filtered bytes and their offset from the start of machine
// memory.
struct Output {
    std::vector<uint8_t> bytes;
    uint32_t pos = 0;
};

class StandardFilterTest : public ::testing::Test {
protected:
    // The memory is cleared together with the spare bytes beyond kVmMemorySize, so each test
    // starts from zeros.
    void SetUp() override {
        vm.EnsureMemory();
        std::memset(vm.memory, 0, kVmMemorySize + kVmSpareBytes);
    }

    // Loads the block, sets the fixed global area as a record does and runs the program;
    // returns the output block the machine reports.
    Output Run(FilterProgram& program, const std::vector<uint8_t>& block,
               std::vector<uint32_t> regs, const std::vector<uint8_t>& memoryAfter = {}) {
        // The memory is cleared again on every run, because a test may call Run more than once and
        // routines write beyond the block.
        std::memset(vm.memory, 0, kVmMemorySize + kVmSpareBytes);
        vm.SetMemory(0, block.data(), uint32_t(block.size()));
        if (!memoryAfter.empty()) {
            // Bytes placed right after the block control what a routine finds past its end. UPCASE
            // reads its escape partner there, and DELTA writes its output there.
            vm.SetMemory(uint32_t(block.size()), memoryAfter.data(), uint32_t(memoryAfter.size()));
        }
        // Registers that are not given become zero. The same seven values go into initRegs and
        // into the first seven words of the fixed global area.
        regs.resize(7, 0);
        for (int i = 0; i < 7; i++) program.initRegs[i] = regs[size_t(i)];
        program.globalData.SetCount(kVmFixedGlobalSize);
        std::memset(program.globalData.Data(), 0, kVmFixedGlobalSize);
        for (int i = 0; i < 7; i++) Store32(program.globalData.Data() + 4 * i, regs[size_t(i)]);
        Store32(program.globalData.Data() + kGlobalBlockLength, uint32_t(block.size()));
        vm.Execute(program);
        Output out;
        // The output's offset in memory: 0 when a routine filters in place, the block length when
        // it writes after the block.
        out.pos = uint32_t(program.filteredData - vm.memory);
        out.bytes.assign(program.filteredData, program.filteredData + program.filteredDataSize);
        return out;
    }

    // The program a standard filter is prepared into: STANDARD type, RET.
    static void MakeNative(FilterProgram& program, uint32_t type) {
        FilterCommand command;
        command.opcode = kOpStandard;
        command.op1.value = type;
        program.commands.Add(command);
        command = FilterCommand();
        command.opcode = kOpRet;
        program.commands.Add(command);
        program.commandCount = 2;
        for (size_t i = 0; i < 2; i++) {
            // Each operand's where is aimed at its own value field, so reading through where
            // yields the filter type stored in op1.value.
            program.commands[i].op1.where = &program.commands[i].op1.value;
            program.commands[i].op2.where = &program.commands[i].op2.value;
        }
    }

    // Runs the routine of the given type through the same setup as the interpreted programs, so
    // the two results can be compared directly.
    Output Native(uint32_t type, const std::vector<uint8_t>& block, std::vector<uint32_t> regs,
                  const std::vector<uint8_t>& memoryAfter = {}) {
        FilterProgram program;
        MakeNative(program, type);
        return Run(program, block, std::move(regs), memoryAfter);
    }

    Output Interpreted(const std::vector<uint8_t>& code, const std::vector<uint8_t>& block,
                       std::vector<uint32_t> regs) {
        FilterProgram program;
        // Prepare compiles the bytecode. A result of one command or fewer means the program was
        // not taken, which the check flags.
        vm.Prepare(code.data(), uint32_t(code.size()), program);
        EXPECT_GT(program.commandCount, 1);
        Output out = Run(program, block, std::move(regs));
        // After Execute, a RET as the first command means the command budget ran out, so the
        // output would not be the program's.
        EXPECT_NE(program.commands[0].opcode, kOpRet) << "the budget ran out";
        return out;
    }

    FilterVm vm;
};

uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    return Load32(bytes.data() + at);
}

// A linear congruential generator that uses the top byte of each state. The same seed always gives
// the same block, whatever the library.
std::vector<uint8_t> RandomBlock(size_t size, uint32_t seed) {
    std::vector<uint8_t> block(size);
    for (uint8_t& b : block) {
        seed = seed * 1664525 + 1013904223;
        b = uint8_t(seed >> 24);
    }
    return block;
}

TEST_F(StandardFilterTest, X86AddressesAroundTheImageSize) {
    struct Case {
        uint32_t stored, restored;
    } cases[] = {
        {0x00FFFFFF, 0x00FFFFF5},  // below 16 MiB: minus pos (10)
        {0x01000000, 0x01000000},  // at 16 MiB: kept
        {0xFFFFFFFB, 0x00FFFFFB},  // -5: -5 + 10 >= 0, plus 16 MiB
        {0xFFFFFFEC, 0xFFFFFFEC},  // -20: -20 + 10 < 0, kept
        {0x0000000A, 0x00000000},
    };
    // The call marker at offset 9 puts the address at 10, which is the pos the case comments add
    // or subtract. r4 gives the block length, 20.
    for (const Case& c : cases) {
        std::vector<uint8_t> block(20, 0x90);
        block[9] = 0xE8;
        Store32(block.data() + 10, c.stored);
        Output out = Native(FILTER_X86_CALL, block, {0, 0, 0, 0, 20, 0, 0});
        ASSERT_EQ(out.bytes.size(), 20u);
        EXPECT_EQ(Le32(out.bytes, 10), c.restored) << std::hex << c.stored;
        EXPECT_EQ(out.pos, 0u);
    }
}

TEST_F(StandardFilterTest, X86MarkersOfEachVariantAndTheLastFourBytes) {
    std::vector<uint8_t> block(16, 0);
    block[0] = 0xE9;  // a jump: only the jump variant changes it
    Store32(block.data() + 1, 0x100);
    block[12] = 0xE8;  // one of the last four bytes: the loop stops before it
    // The block holds only a jump at offset 0 and a call in the last four bytes, so the call
    // variant must return it unchanged.
    Output calls = Native(FILTER_X86_CALL, block, {0, 0, 0, 0, 16, 0, 1000});
    EXPECT_EQ(calls.bytes, block);
    Output jumps = Native(FILTER_X86_CALL_JUMP, block, {0, 0, 0, 0, 16, 0, 1000});
    // The address after the E9 at offset 0 starts at offset 1, so it is restored by subtracting r6
    // + 1 = 1001.
    EXPECT_EQ(Le32(jumps.bytes, 1), 0x100u - 1001u);
    EXPECT_EQ(Le32(jumps.bytes, 12), 0xE8u);
}

TEST_F(StandardFilterTest, UpcaseEscapes) {
    struct Case {
        std::vector<uint8_t> in, out;
        uint8_t after;  // memory right after the block
    } cases[] = {
        {{0x02, 0x02}, {0x02}, 0},
        {{0x02, 0x61}, {0x41}, 0},
        {{'a', 0x02, 0x6F, 'k'}, {'a', 'O', 'k'}, 0},
        {{0x02}, {0x41}, 0x61},           // the partner is the byte after the block...
        {{'x', 0x02}, {'x', 'X'}, 0x61},  // ...which by then holds the first output byte
    };
    for (const Case& c : cases) {
        // Output starts right after the block, so c.after is both the partner of an escape at the
        // block end and the first byte written. After 'x' is written there, the trailing escape
        // reads 'x' and gives 'X'.
        Output out = Native(FILTER_UPCASE, c.in, {0, 0, 0, 0, uint32_t(c.in.size())}, {c.after});
        EXPECT_EQ(out.bytes, c.out);
        EXPECT_EQ(out.pos, c.in.size());
    }
}

TEST_F(StandardFilterTest, DeltaWithoutChannelsOutputsWhatFollowsTheBlock) {
    std::vector<uint8_t> block = {1, 2, 3, 4};
    // With r0 = 0 channels nothing is computed. The output at pos 4 shows the four bytes placed
    // after the block.
    Output out = Native(FILTER_DELTA, block, {0, 0, 0, 0, 4}, {9, 8, 7, 6});
    EXPECT_EQ(out.pos, 4u);
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{9, 8, 7, 6}));
    // With two channels: channel 0 gives 0 - 1 = 0xFF, then 0xFF - 2 = 0xFD. Channel 1 gives 0 - 3
    // = 0xFD, then 0xFD - 4 = 0xF9.
    out = Native(FILTER_DELTA, block, {2, 0, 0, 0, 4});
    // Channel 0 from bytes 1, 2; channel 1 from 3, 4; negated running sums, interleaved.
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0xFF, 0xFD, 0xFD, 0xF9}));
}

TEST_F(StandardFilterTest, OversizedBlocksSetOnlyTheOutputPosition) {
    for (uint32_t type : {FILTER_RGB, FILTER_AUDIO, FILTER_DELTA}) {
        std::vector<uint8_t> block(0x1E000, 0x33);
        // At 0x1E000 bytes these routines only set the output position. Byte 0 is the 0x44 placed
        // after the block, and byte 2 is zeroed memory beyond it.
        Output out = Native(type, block, {3, 0, 0, 0, 0x1E000}, {0x44, 0x55});
        EXPECT_EQ(out.pos, 0x1E000u) << type;
        EXPECT_EQ(out.bytes.size(), 0x1E000u) << type;
        EXPECT_EQ(out.bytes[0], 0x44) << type;
        EXPECT_EQ(out.bytes[2], 0x00) << type;
    }
}

// Registers a filter record may set to anything: each routine stays inside the machine
// (the sanitizer build checks every access) and ends in bounded time.
TEST_F(StandardFilterTest, HostileRegistersStayInsideTheMachine) {
    // Sizes cluster at zero, at small values, at each routine's limits (0x1DFFF/0x1E000 and
    // 0x3BFFF/0x3C000) and at the signed and unsigned wrap points.
    const uint32_t sizes[] = {0,       1,       3,       4,          21,         0x1DFFF,
                              0x1E000, 0x3BFFF, 0x3C000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    const uint32_t others[] = {0, 1, 3, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFD, 0xFFFFFFFF};
    std::vector<uint8_t> block = RandomBlock(64, 7);
    // Filling memory with 0xE8 makes the x86 routines find a call marker at every byte they scan.
    std::memset(vm.memory, 0xE8, kVmMemorySize);
    // Walks the filter types by number, from FILTER_X86_CALL to FILTER_UPCASE inclusive.
    for (uint32_t type = FILTER_X86_CALL; type <= FILTER_UPCASE; type++) {
        for (uint32_t size : sizes) {
            for (uint32_t r0 : others) {
                for (uint32_t r1 : {0u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
                    // r3 holds kVmGlobalAddress, r4 the hostile size, and r6 repeats r0. The only
                    // results checked are that each call returns and touches nothing outside
                    // memory.
                    const uint32_t regs[8] = {r0, r1, 0, kVmGlobalAddress, size, 0, r0, 0};
                    RunStandardFilter(type, vm.memory, regs);
                }
            }
        }
    }
    // Even with this width the output keeps the block's 64 bytes.
    Output out = Native(FILTER_RGB, block, {0x80000000u, 0, 0, 0, 64});  // a negative width
    EXPECT_EQ(out.bytes.size(), 64u);
}

// The transforms as bytecode, interpreted, against the native routines.
struct AgreementCase {
    const char* name;
    uint32_t type;
    std::vector<uint8_t> (*program)();
    // The given registers are padded to seven, and r4 is always overwritten with the block size
    // before each run.
    std::vector<uint32_t> regs;  // r4 is filled with the block size
};

std::vector<uint8_t> X86CallProgram() {
    return X86Program(false);
}
std::vector<uint8_t> X86JumpProgram() {
    return X86Program(true);
}

// RGB's first register is a row's byte count plus 3; for example, 40 pixels of 3 bytes give 123.
// r6 gives the x86 and IA64 routines their offset, including one near the top of the 32-bit range.
const AgreementCase kAgreementCases[] = {
    {"x86 call", FILTER_X86_CALL, X86CallProgram, {0, 0, 0, 0, 0, 0, 0x1234}},
    {"x86 call+jump", FILTER_X86_CALL_JUMP, X86JumpProgram, {0, 0, 0, 0, 0, 0, 0xFFFFFF00}},
    {"ia64", FILTER_IA64, Ia64Program, {0, 0, 0, 0, 0, 0, 0x12340}},
    {"delta 1", FILTER_DELTA, DeltaProgram, {1}},
    {"delta 3", FILTER_DELTA, DeltaProgram, {3}},
    {"rgb 3x40", FILTER_RGB, RgbProgram, {40 * 3 + 3, 0}},
    {"rgb 4 channels", FILTER_RGB, RgbProgram, {4 * 17 + 3, 1}},
    {"rgb narrow", FILTER_RGB, RgbProgram, {2, 2}},
    {"audio 1", FILTER_AUDIO, AudioProgram, {1}},
    {"audio 2", FILTER_AUDIO, AudioProgram, {2}},
    {"audio 5", FILTER_AUDIO, AudioProgram, {5}},
    {"upcase", FILTER_UPCASE, UpcaseProgram, {}},
};

// Compares the positions and sizes, then reports only the first index where the bytes differ,
// instead of printing both blocks.
void ExpectSame(const Output& native, const Output& interpreted, const std::string& what) {
    EXPECT_EQ(native.pos, interpreted.pos) << what;
    ASSERT_EQ(native.bytes.size(), interpreted.bytes.size()) << what;
    size_t first = 0;
    while (first < native.bytes.size() && native.bytes[first] == interpreted.bytes[first]) first++;
    EXPECT_EQ(first, native.bytes.size()) << what << ": first difference at " << first;
}

TEST_F(StandardFilterTest, InterpretedProgramsAgreeOnRandomBlocks) {
    const size_t sizes[] = {0, 1, 3, 4, 5, 20, 21, 22, 37, 100, 1000, 4097};
    for (const AgreementCase& c : kAgreementCases) {
        std::vector<uint8_t> code = c.program();
        // A zero type means the bytecode is not recognized as a standard filter, so Interpreted
        // really runs the commands and does not reach the native routine.
        ASSERT_EQ(FilterVm::StandardFilterType(code.data(), uint32_t(code.size())), 0u);
        for (size_t size : sizes) {
            std::vector<uint8_t> block = RandomBlock(size, uint32_t(size * 31 + c.type));
            // Random bytes rarely hold E8 followed by a small address: plant some.
            for (size_t i = 0; i + 8 < size; i += 13) {
                // Markers alternate between E8 and E9 every 13 bytes. Their addresses, i * 977 -
                // 3000, start below zero and wrap as unsigned values.
                block[i] = uint8_t(0xE8 + (i & 1));
                Store32(block.data() + i + 1, uint32_t(i * 977) - 3000);
            }
            std::vector<uint32_t> regs = c.regs;
            regs.resize(7, 0);
            regs[4] = uint32_t(size);
            std::string what = std::string(c.name) + " size " + std::to_string(size);
            ExpectSame(Native(c.type, block, regs), Interpreted(code, block, regs), what);
        }
    }
}

TEST_F(StandardFilterTest, InterpretedProgramsAgreeOnLimitSizesAndOddRegisters) {
    struct Case {
        uint32_t type;
        std::vector<uint8_t> (*program)();
        std::vector<uint32_t> regs;
        size_t size;
    } cases[] = {
        {FILTER_X86_CALL, X86CallProgram, {0, 0, 0, 0, 0, 0, 0x7FFFFFF0}, 0x3BFFF},
        {FILTER_X86_CALL, X86CallProgram, {}, 0x3C000},
        {FILTER_IA64, Ia64Program, {0, 0, 0, 0, 0, 0, 0xFFFFFFFF}, 0x3BFFF},
        {FILTER_DELTA, DeltaProgram, {7}, 0x1DFFF},
        {FILTER_DELTA, DeltaProgram, {0x7FFFFFFF}, 100},
        {FILTER_DELTA, DeltaProgram, {0xFFFFFFFF}, 100},
        {FILTER_DELTA, DeltaProgram, {200}, 100},
        {FILTER_UPCASE, UpcaseProgram, {}, 0x1DFFF},
        {FILTER_RGB, RgbProgram, {0, 0}, 300},            // width -3: the row below
        {FILTER_RGB, RgbProgram, {0x80000000u, 0}, 300},  // far outside
        {FILTER_RGB, RgbProgram, {3 * 100 + 3, 0x7FFFFFFF}, 300},
        {FILTER_RGB, RgbProgram, {3 * 100 + 3, 0xFFFFFFFF}, 300},
        {FILTER_AUDIO, AudioProgram, {0x7FFFFFFF}, 100},
        {FILTER_AUDIO, AudioProgram, {2}, 30000},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = RandomBlock(c.size, uint32_t(c.size));
        std::vector<uint32_t> regs = c.regs;
        regs.resize(7, 0);
        regs[4] = uint32_t(c.size);
        std::string what = "type " + std::to_string(c.type) + " size " + std::to_string(c.size);
        ExpectSame(Native(c.type, block, regs), Interpreted(c.program(), block, regs), what);
    }
}

// Real data for each transform: machine code (this test's own executable), a picture, a
// sampled sound and text.
TEST_F(StandardFilterTest, InterpretedProgramsAgreeOnRealBlocks) {
    std::vector<uint8_t> code;
    // Reads up to 0x30000 bytes of this test's executable from offset 0x1000. When the file cannot
    // be opened or yields under 0x1000 bytes, random bytes are used instead.
    if (std::FILE* self = std::fopen("/proc/self/exe", "rb")) {
        code.resize(0x30000);
        std::fseek(self, 0x1000, SEEK_SET);
        code.resize(std::fread(code.data(), 1, code.size(), self));
        std::fclose(self);
    }
    if (code.size() < 0x1000) code = RandomBlock(0x30000, 99);

    const uint32_t width = 160, height = 100;
    std::vector<uint8_t> picture;
    // Three bytes per pixel, each channel following its own gradient, so that neighbouring rows
    // and pixels predict each other.
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            picture.push_back(uint8_t(x + y));
            picture.push_back(uint8_t(2 * x - y));
            picture.push_back(uint8_t((x * y) >> 4));
        }
    }
    std::vector<uint8_t> sound;
    for (int i = 0; i < 40000; i++) {
        // Two interleaved byte channels, the second derived from the first, for the two-channel
        // audio and delta cases.
        int sample = int(100 * std::sin(i * 0.01) + 20 * std::sin(i * 0.37));
        sound.push_back(uint8_t(sample));
        sound.push_back(uint8_t(sample / 2 + 3));
    }
    std::string text = "The quick brown fox jumps over the lazy dog. ";
    std::vector<uint8_t> escaped;
    for (int round = 0; round < 200; round++) {
        for (char ch : text) {
            // Each lowercase letter is written as escape 2 followed by the letter. Each round ends
            // with 2, 2, which decodes to a single 2.
            if (ch >= 'a' && ch <= 'z') {
                escaped.push_back(2);
                escaped.push_back(uint8_t(ch));
            } else {
                escaped.push_back(uint8_t(ch));
            }
        }
        escaped.push_back(2);
        escaped.push_back(2);
    }

    struct Case {
        uint32_t type;
        std::vector<uint8_t> (*program)();
        const std::vector<uint8_t>* block;
        std::vector<uint32_t> regs;
    } cases[] = {
        {FILTER_X86_CALL, X86CallProgram, &code, {0, 0, 0, 0, 0, 0, 0x401000}},
        {FILTER_X86_CALL_JUMP, X86JumpProgram, &code, {0, 0, 0, 0, 0, 0, 0x401000}},
        {FILTER_IA64, Ia64Program, &code, {0, 0, 0, 0, 0, 0, 0x10000}},
        {FILTER_RGB, RgbProgram, &picture, {width * 3 + 3, 0}},
        {FILTER_DELTA, DeltaProgram, &picture, {3}},
        {FILTER_AUDIO, AudioProgram, &sound, {2}},
        {FILTER_DELTA, DeltaProgram, &sound, {2}},
        {FILTER_UPCASE, UpcaseProgram, &escaped, {}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block = *c.block;
        // The three types numbered up to FILTER_IA64 are capped at 0x3BFFF, the others at 0x1DFFF.
        // These are the largest sizes the limit tests run.
        uint32_t limit = c.type <= FILTER_IA64 ? 0x3BFFF : 0x1DFFF;
        if (block.size() > limit) block.resize(limit);
        std::vector<uint32_t> regs = c.regs;
        regs.resize(7, 0);
        regs[4] = uint32_t(block.size());
        Output native = Native(c.type, block, regs);
        // This holds only for the two x86 variants. IA64 output may equal its input, so it is not
        // checked here.
        if (c.type <= FILTER_IA64 && c.type != FILTER_IA64) {
            EXPECT_NE(native.bytes, block) << "real code holds calls to change";
        }
        ExpectSame(native, Interpreted(c.program(), block, regs), "type " + std::to_string(c.type));
    }
}

}  // namespace
}  // namespace zem::test
