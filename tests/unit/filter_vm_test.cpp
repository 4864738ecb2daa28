// The filter machine on hand-assembled programs: number encodings, jump codes, the flags of
// the arithmetic in byte and 32-bit mode, the stack, the budget, where the output comes from
// and what global data a run keeps.
#include "unpack/filter_vm.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "filter_assembler.h"
#include "unpack/filter_memory.h"

namespace zem::test {
namespace {

// Short names for the flag bits, used in the tables of cases.
constexpr uint32_t C = FilterVm::kFlagCarry;
constexpr uint32_t Z = FilterVm::kFlagZero;
constexpr uint32_t S = FilterVm::kFlagSign;

class FilterVmTest : public ::testing::Test {
protected:
    // Every test reads or writes vm.memory, so the machine's memory is made ready first.
    void SetUp() override { vm.EnsureMemory(); }

    // Prepares the assembled program and runs it with r0..r6 = regs and the fixed global
    // area as a filter record would set it for a block of blockLength bytes.
    void Run(const FilterAssembler& a, std::vector<uint32_t> regs = {}, uint32_t blockLength = 0) {
        std::vector<uint8_t> code = a.Bytes();
        vm.Prepare(code.data(), uint32_t(code.size()), program);
        Execute(regs, blockLength);
    }
    void Execute(std::vector<uint32_t> regs, uint32_t blockLength) {
        // Missing registers default to 0; r7 is not set here.
        regs.resize(7, 0);
        for (int i = 0; i < 7; i++) program.initRegs[i] = regs[size_t(i)];
        // Each Execute resets the global data to a zeroed fixed area, so global data kept by an
        // earlier run is dropped unless a test sets it by hand.
        program.globalData.SetCount(kVmFixedGlobalSize);
        std::memset(program.globalData.Data(), 0, kVmFixedGlobalSize);
        Store32(program.globalData.Data() + kGlobalBlockLength, blockLength);
        vm.Execute(program);
    }
    // A little-endian 32-bit read of machine memory.
    uint32_t Mem32(uint32_t address) { return Load32(vm.memory + address); }

    FilterVm vm;
    FilterProgram program;
};

// The top two bits choose the form: 00 gives 4 bits, 01 gives 8 bits (or 0xFFFFFF00 | byte when
// the nibble after 01 is 0), 10 gives 16 and 11 gives 32.
TEST_F(FilterVmTest, NumbersReadInAllFourForms) {
    struct Case {
        std::vector<uint8_t> bytes;
        uint32_t value;
        int32_t bitsUsed;
    } cases[] = {
        {{0x2C}, 0xB, 6},                                  // 00 1011
        {{0x7F, 0xC0}, 0xFF, 10},                          // 01 1111 1111
        {{0x44, 0x00}, 0x10, 10},                          // 01 0001 0000: the smallest 8-bit form
        {{0x43, 0xFC, 0x00}, 0xFFFFFFFF, 14},              // 01 0000 1111 1111: negative form
        {{0x40, 0x00, 0x00}, 0xFFFFFF00, 14},              // 01 0000 0000 0000
        {{0x80, 0x00, 0x40}, 0x0001, 18},                  // 10 + 16 bits
        {{0xBF, 0xFF, 0xC0}, 0xFFFF, 18},                  // 10 + 16 bits
        {{0xC4, 0x8D, 0x15, 0x9E, 0x00}, 0x12345678, 34},  // 11 + 32 bits
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(c.bytes);
        // Eight zero bytes of padding let the reader fetch past the encoded bits.
        buffer.resize(buffer.size() + 8, 0);
        BitCursor in;
        in.buffer = buffer.data();
        EXPECT_EQ(FilterVm::ReadVmNumber(in), c.value);
        // Bits consumed = byte position * 8 + bit position; e.g. 0x2C = 0010 1100 uses 2 + 4 bits.
        EXPECT_EQ(in.pos * 8 + in.bitPos, c.bitsUsed) << c.value;
    }
    // The writer of the test programs picks the shortest form; the reader reads each back.
    for (uint32_t value :
         {0u, 15u, 16u, 255u, 256u, 0xFFFFu, 0x10000u, 0xFFFFFEFFu, 0xFFFFFF00u, 0xFFFFFFFFu}) {
        BitWriter bits;
        PutVmNumber(bits, value);
        std::vector<uint8_t> buffer = bits.Bytes();
        buffer.resize(buffer.size() + 8, 0);
        BitCursor in;
        in.buffer = buffer.data();
        EXPECT_EQ(FilterVm::ReadVmNumber(in), value);
        // The reader consumes exactly the bits the writer emitted, so the chosen form is read back
        // as the same form.
        EXPECT_EQ(size_t(in.pos * 8 + in.bitPos), bits.BitCount());
    }
}

TEST_F(FilterVmTest, JumpCodesBecomeCommandIndexes) {
    struct Case {
        uint32_t index;  // of the jump
        uint32_t code;
        uint32_t target;
    } cases[] = {
        {3, 7, 10},                     // 0..7: forward
        {3, 0, 3},                      //
        {20, 8, 12},                    // 8..15: back 8..1
        {20, 15, 19},                   //
        {3, 16, 11},                    // 16..135: forward 8..127
        {3, 135, 130},                  //
        {200, 136, 72},                 // 136..255: back 128..9
        {200, 255, 191},                //
        {10, 136, uint32_t(10 - 128)},  // before the first command: beyond any count
        {5, 300, 44},                   // 256 and up: the command itself
        {0, 256, 0},                    //
    };
    for (const Case& c : cases) {
        FilterAssembler a;
        // index NOPs place the jump at command index.
        for (uint32_t i = 0; i < c.index; i++) a.Op(kOpNop);
        a.JumpCode(kOpJmp, c.code);
        a.Op(kOpCall, Imm(c.code));  // a call gets the same fix-up, from its own index
        a.Op(kOpPush, Imm(c.code));  // no fix-up for other one-operand commands
        std::vector<uint8_t> code = a.Bytes();
        vm.Prepare(code.data(), uint32_t(code.size()), program);
        // The bits that pad the last byte may parse as one more command.
        ASSERT_GE(program.commandCount, int32_t(c.index + 4));
        EXPECT_EQ(program.commands[c.index].op1.value, c.target) << c.code;
        // Relative codes count from the call's own index, one more than the jump's; e.g. {3, 7}
        // sends the jump to 10 and the call to 11, while codes of 256 and up name the same command
        // for both.
        uint32_t callTarget = c.code >= 256 ? c.target : c.target + 1;
        EXPECT_EQ(program.commands[c.index + 1].op1.value, callTarget) << c.code;
        EXPECT_EQ(program.commands[c.index + 2].op1.value, c.code);
    }
}

TEST_F(FilterVmTest, AJumpBeforeTheFirstOrPastTheLastCommandEndsTheRun) {
    // Code 136 at command 10 means 10 - 128, before command 0; 1256 names command 1000, past the
    // last.
    for (uint32_t code : {136u /* from command 10: -118 */, 256u + 1000u}) {
        FilterAssembler a;
        for (int i = 0; i < 10; i++) a.Op(kOpNop);
        a.JumpCode(kOpJmp, code);
        a.Op(kOpMov, R(0), Imm(77));  // never reached
        Run(a);
        // r0 stays 0 and command 0 is still NOP: the run stopped without the program being
        // replaced by RET as a failed run would be.
        EXPECT_EQ(vm.r[0], 0u) << code;
        EXPECT_EQ(program.commands[0].opcode, kOpNop) << "ended with success, not failure";
    }
}

// One instruction on r0 (= a) and r1 (= b) after the flags were set to flagsBefore.
struct AluCase {
    const char* what;
    int32_t opcode;
    bool byteMode;
    uint32_t a, b, flagsBefore;
    uint32_t r0, r1, flags;
};

TEST_F(FilterVmTest, ArithmeticResultsAndFlags) {
    const AluCase cases[] = {
        {"byte ADD 0x80+0x80", kOpAdd, true, 0x80, 0x80, 0, 0x00, 0x80, C | Z},
        {"byte ADD keeps the upper bytes", kOpAdd, true, 0x11223344, 0x10, 0, 0x11223354, 0x10, 0},
        {"byte ADD sign from bit 7", kOpAdd, true, 0x70, 0x10, 0, 0x80, 0x10, S},
        {"ADD carry out", kOpAdd, false, 0xFFFFFFFF, 2, 0, 1, 2, C},
        {"ADD sign", kOpAdd, false, 0x7FFFFFFF, 1, 0, 0x80000000, 1, S},
        {"SUB borrow", kOpSub, false, 1, 2, 0, 0xFFFFFFFF, 2, C | S},
        {"byte SUB borrow, 32-bit flags", kOpSub, true, 1, 2, 0, 0xFF, 2, C | S},
        {"CMP equal", kOpCmp, false, 5, 5, C, 5, 5, Z},
        {"CMP below", kOpCmp, false, 1, 2, 0, 1, 2, C | S},
        {"INC byte wraps to zero", kOpInc, true, 0xFF, 0, C, 0x00, 0, Z},
        {"DEC byte of 0 stores 0xFF, sign set", kOpDec, true, 0, 0, 0, 0xFF, 0, S},
        {"DEC to zero", kOpDec, false, 1, 0, C, 0, 0, Z},
        {"XOR to zero", kOpXor, false, 0x1234, 0x1234, C, 0, 0x1234, Z},
        {"OR sign", kOpOr, false, 0x80000000, 1, 0, 0x80000001, 1, S},
        {"AND", kOpAnd, false, 0xF0F0, 0x0FF0, 0, 0x00F0, 0x0FF0, 0},
        {"TEST writes nothing", kOpTest, false, 0xF0, 0x0F, 0, 0xF0, 0x0F, Z},
        {"SHL by 32 shifts by 0, carry bit 0", kOpShl, false, 3, 32, 0, 3, 32, C},
        {"SHL carry out", kOpShl, false, 0x80000001, 1, 0, 2, 1, C},
        {"SHL to zero", kOpShl, false, 0x80000000, 1, 0, 0, 1, C | Z},
        {"SHR carry", kOpShr, false, 3, 1, 0, 1, 1, C},
        {"SAR sign fill", kOpSar, false, 0x80000000, 4, 0, 0xF8000000, 4, S},
        {"byte SAR zero-extends", kOpSar, true, 0x80, 1, 0, 0x40, 1, 0},
        {"NEG 0", kOpNeg, false, 0, 0, C, 0, 0, Z},
        {"NEG 1", kOpNeg, false, 1, 0, 0, 0xFFFFFFFF, 0, C | S},
        {"NOT keeps flags", kOpNot, false, 0x0F0F0F0F, 0, C | S, 0xF0F0F0F0, 0, C | S},
        {"byte NOT keeps the upper bytes", kOpNot, true, 0x12345678, 0, 0, 0x12345687, 0, 0},
        {"MUL low half, flags kept", kOpMul, false, 0x10000, 0x10001, Z, 0x10000, 0x10001, Z},
        {"DIV", kOpDiv, false, 7, 2, 0, 3, 2, 0},
        {"DIV by zero leaves the operand", kOpDiv, false, 7, 0, 0, 7, 0, 0},
        {"XCHG", kOpXchg, false, 1, 2, 0, 2, 1, 0},
        {"byte MOV into a register", kOpMov, true, 0x11223344, 0xAB, 0, 0x112233AB, 0xAB, 0},
        {"ADC with carry", kOpAdc, false, 0xFFFFFFFF, 0, C, 0, 0, C | Z},
        {"ADC equal result with carry", kOpAdc, false, 5, 0xFFFFFFFF, C, 5, 0xFFFFFFFF, C},
        {"byte ADC never sets S", kOpAdc, true, 0x7F, 0, C, 0x80, 0, 0},
        {"SBB with carry", kOpSbb, false, 0, 0, C, 0xFFFFFFFF, 0, C | S},
        {"byte SBB reduced", kOpSbb, true, 0, 0, C, 0xFF, 0, C},
        {"MOVZX", kOpMovzx, false, 0x12345678, 0xFFFFFF80, 0, 0x80, 0xFFFFFF80, 0},
        {"MOVSX", kOpMovsx, false, 0x12345678, 0x80, 0, 0xFFFFFF80, 0x80, 0},
    };
    for (const AluCase& c : cases) {
        FilterAssembler a;
        // PUSH then POPF sets flagsBefore, so each case shows whether the instruction sets, clears
        // or keeps the flags.
        a.Op(kOpPush, Imm(c.flagsBefore));
        a.Op(kOpPopf);
        a.Op(c.opcode, R(0), R(1), c.byteMode);
        Run(a, {c.a, c.b});
        EXPECT_EQ(vm.r[0], c.r0) << c.what;
        EXPECT_EQ(vm.r[1], c.r1) << c.what;
        EXPECT_EQ(vm.flags, c.flags) << c.what;
    }
}

TEST_F(FilterVmTest, ConditionalJumpsFollowTheFlags) {
    struct Case {
        int32_t opcode;
        uint32_t flags;
        bool taken;
    } cases[] = {
        {kOpJz, Z, true},  {kOpJz, 0, false}, {kOpJnz, 0, true},     {kOpJnz, Z, false},
        {kOpJs, S, true},  {kOpJs, C, false}, {kOpJns, C | Z, true}, {kOpJns, S, false},
        {kOpJb, C, true},  {kOpJb, Z, false}, {kOpJae, Z | S, true}, {kOpJae, C, false},
        {kOpJbe, Z, true}, {kOpJbe, C, true}, {kOpJbe, S, false},    {kOpJa, S, true},
        {kOpJa, C, false}, {kOpJa, Z, false},
    };
    for (const Case& c : cases) {
        FilterAssembler a;
        int skip = a.NewLabel();
        a.Op(kOpPush, Imm(c.flags));
        a.Op(kOpPopf);
        // A taken jump skips the MOV, so r0 stays 0; a jump not taken gives r0 = 1.
        a.Jump(c.opcode, skip);
        a.Op(kOpMov, R(0), Imm(1));
        a.Bind(skip);
        Run(a);
        EXPECT_EQ(vm.r[0], c.taken ? 0u : 1u) << c.opcode << " flags " << c.flags;
    }
}

TEST_F(FilterVmTest, MemoryOperandsAreMaskedAndLittleEndian) {
    FilterAssembler a;
    // Addresses are masked to the memory size: r0 = 0x40010 lands at 0x10, and 0xFFFFFFF0 + 0x10
    // wraps to 0.
    a.Op(kOpMov, Mem(0), Imm(0x11223344));        // r0 = 0x40010: address 0x10
    a.Op(kOpMov, Mem(1, 0x10), Imm(0xAABBCCDD));  // r1 = 0xFFFFFFF0: address 0
    // A 32-bit write at 0x3FFFF puts its low byte in the last memory byte and the rest in the
    // spare bytes after it.
    a.Op(kOpMov, Abs(0x7FFFF), R(2));             // 0x3FFFF, the last byte and spares
    // The byte-mode immediate 0x1FF keeps 8 bits, so 0xFF is written and byte 0x21 stays 0.
    a.OpB(kOpMov, Abs(0x20), Imm(0x1FF));         // byte immediate: 8 bits
    a.OpB(kOpMov, R(3), Mem(0));                  // byte read of memory
    Run(a, {0x40010, 0xFFFFFFF0, 0x55667788});
    EXPECT_EQ(Mem32(0x10), 0x11223344u);
    EXPECT_EQ(vm.memory[0x10], 0x44);
    EXPECT_EQ(Mem32(0), 0xAABBCCDDu);
    EXPECT_EQ(vm.memory[0x3FFFF], 0x88);
    EXPECT_EQ(vm.memory[0x20], 0xFF);
    EXPECT_EQ(vm.memory[0x21], 0x00);
    EXPECT_EQ(vm.r[3], 0x44u);
}

TEST_F(FilterVmTest, StackMovesThirtyTwoBitsWhateverTheOperand) {
    FilterAssembler a;
    a.Op(kOpMov, Abs(0x100), Imm(0x11223344));
    a.Op(kOpPush, Abs(0x100));  // 32 bits from memory
    a.Op(kOpPop, R(0));
    a.Op(kOpPush, R(1));
    a.Op(kOpPop, Abs(0x200));  // 32 bits to memory
    // After the balanced push and pop r7 is back at its start value, kVmMemorySize.
    a.Op(kOpMov, R(2), R(7));
    Run(a, {0, 0xCAFEBABE});
    EXPECT_EQ(vm.r[0], 0x11223344u);
    EXPECT_EQ(Mem32(0x200), 0xCAFEBABEu);
    EXPECT_EQ(vm.r[2], kVmMemorySize);
    // POP leaves the popped word in memory, so the last push is still readable just below the top.
    EXPECT_EQ(Mem32(kVmMemorySize - 4), 0xCAFEBABEu) << "pushed at r7 - 4";
}

TEST_F(FilterVmTest, PushaPopaAndFlagsRoundTrip) {
    FilterAssembler a;
    a.Op(kOpPusha);
    // PUSHA pushes r0 first, at top - 4, and r7 last, at top - 32; both slots are copied out
    // before the stack is reused.
    a.Op(kOpMov, Abs(0x400), Abs(kVmMemorySize - 4));
    a.Op(kOpMov, Abs(0x404), Abs(kVmMemorySize - 32));
    // r7 is saved in r6 because the loop zeroes r0..r5, and it must be back before POPA.
    a.Op(kOpMov, R(6), R(7));
    for (uint32_t i = 0; i < 6; i++) a.Op(kOpMov, R(i), Imm(0));
    a.Op(kOpMov, R(7), R(6));
    a.Op(kOpPopa);
    // CMP sets Z and PUSHF saves it; the ADD to memory changes the flags, and POPF must bring back
    // Z.
    a.Op(kOpCmp, R(0), R(0));  // Z
    a.Op(kOpPushf);
    a.Op(kOpAdd, Abs(0x300), Imm(1));
    a.Op(kOpPopf);
    Run(a, {10, 11, 12, 13, 14, 15, 16});
    for (uint32_t i = 0; i < 7; i++) EXPECT_EQ(vm.r[i], 10 + i);
    EXPECT_EQ(vm.r[7], kVmMemorySize);
    EXPECT_EQ(Mem32(0x400), 10u) << "r0 nearest the old top";
    EXPECT_EQ(Mem32(0x404), kVmMemorySize) << "r7 at the new top";
    EXPECT_EQ(vm.flags, Z);
}

TEST_F(FilterVmTest, CallAndRetUseTheStack) {
    FilterAssembler a;
    int sub = a.NewLabel();
    // CALL pushes the index of the next command, 1, and the subroutine's RET resumes there.
    a.Jump(kOpCall, sub);
    a.Op(kOpAdd, R(0), Imm(1));
    // The run ends at this RET because r7 is back at kVmMemorySize.
    a.Op(kOpRet);  // the outermost RET: r7 = 0x40000 ends the run
    a.Bind(sub);
    a.Op(kOpMov, R(0), Imm(40));
    a.Op(kOpMov, R(1), R(7));
    a.Op(kOpRet);
    Run(a);
    EXPECT_EQ(vm.r[0], 41u);
    EXPECT_EQ(vm.r[1], kVmMemorySize - 4);
    EXPECT_EQ(Mem32(kVmMemorySize - 4), 1u) << "return address = next command";
}

TEST_F(FilterVmTest, ExhaustedBudgetTakesTheOutputAndDisablesTheProgram) {
    FilterAssembler a;
    int loop = a.NewLabel();
    // Output fields are set before the endless loop so that the failed run is seen to still take
    // them.
    a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalBlockLength), Imm(5));
    a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalOutputPos), Imm(0x100));
    a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalKeepSize), Imm(4));
    a.Bind(loop);
    a.Op(kOpInc, R(0));
    a.Jump(kOpJmp, loop);
    Run(a, {}, 1000);
    // The failed run replaces the prepared program with RET.
    EXPECT_EQ(program.commands[0].opcode, kOpRet);
    // 25,000,000 units: 3 commands, then INC and a taken JMP per round; the JMP that
    // brings the budget to 0 fails the run.
    EXPECT_EQ(vm.r[0], (kVmInstructionBudget - 2) / 2);
    // Output position, size and keep come from the global fields even though the run failed; keep
    // 4 saves 4 bytes past the fixed area.
    EXPECT_EQ(program.filteredData, vm.memory + 0x100);
    EXPECT_EQ(program.filteredDataSize, 5u);
    EXPECT_EQ(program.globalData.Count(), kVmFixedGlobalSize + 4);

    // Every later run of the same program ends at once: the block passes unchanged.
    Execute({}, 1000);
    EXPECT_EQ(vm.r[0], 0u);
    EXPECT_EQ(program.filteredData, vm.memory);
    EXPECT_EQ(program.filteredDataSize, 1000u);
}

TEST_F(FilterVmTest, OutputComesFromTheGlobalArea) {
    // The result must end strictly before kVmMemorySize after masking; 0x3FFF0 + 0x10 and 0x20000
    // + 0x20000 both reach 0x40000 and give an empty result at position 0.
    struct Case {
        uint32_t pos, size;
        uint32_t wantPos, wantSize;
    } cases[] = {
        {0x10, 0x20, 0x10, 0x20},     {0x40010, 0x40020, 0x10, 0x20},  // both masked
        {0x3FFF0, 0x10, 0, 0},                                         // reaches the end: empty
        {0x3FFF0, 0xF, 0x3FFF0, 0xF}, {0x20000, 0x20000, 0, 0},
    };
    for (const Case& c : cases) {
        FilterAssembler a;
        a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalOutputPos), Imm(c.pos));
        a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalBlockLength), Imm(c.size));
        Run(a);
        EXPECT_EQ(program.filteredData, vm.memory + c.wantPos) << c.pos;
        EXPECT_EQ(program.filteredDataSize, c.wantSize) << c.pos;
    }
}

TEST_F(FilterVmTest, KeptGlobalDataFollowsTheKeepField) {
    struct Case {
        uint32_t keep;
        size_t kept;
    } cases[] = {{0, 0}, {1, 65}, {8128, 8192}, {8129, 8192}, {0xFFFFFFFF, 8192}};
    for (const Case& c : cases) {
        FilterAssembler a;
        a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalKeepSize), Imm(c.keep));
        a.Op(kOpMov, Abs(kVmGlobalAddress + 64), Imm(0xA5A5A5A5));
        Run(a);
        ASSERT_EQ(program.globalData.Count(), c.kept) << c.keep;
        // Byte 64 is checked only when data past the fixed area was kept; the program wrote 0xA5
        // there.
        if (c.kept > 64) {
            EXPECT_EQ(program.globalData[64], 0xA5);
        }
    }
}

TEST_F(FilterVmTest, GlobalAndStaticDataAreLoadedBeforeTheRun) {
    FilterAssembler a;
    a.SetStaticData({0xDE, 0xAD, 0xBE, 0xEF});
    // With 66 bytes of global data, static data follows at global offset 66, so r0 reads all four
    // static bytes in little-endian order.
    a.Op(kOpMov, R(0), Abs(kVmGlobalAddress + 64 + 2));  // static data after 64 + 2 bytes
    a.Op(kOpMov, R(1), Abs(kVmGlobalAddress + 64));
    std::vector<uint8_t> code = a.Bytes();
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    ASSERT_EQ(program.staticData.Count(), 4u);
    // Global data is set by hand here, not through Execute, which would reset it to the zeroed
    // fixed area.
    program.globalData.SetCount(66);
    std::memset(program.globalData.Data(), 0, 66);
    program.globalData[64] = 0x12;
    program.globalData[65] = 0x34;
    program.initRegs[2] = 9;
    vm.Execute(program);
    EXPECT_EQ(vm.r[0], 0xEFBEADDEu);
    EXPECT_EQ(vm.r[1] & 0xFFFF, 0x3412u);
    EXPECT_EQ(vm.r[2], 9u);
    // r7 starts at the top of memory whatever initRegs holds.
    EXPECT_EQ(vm.r[7], kVmMemorySize);
}

TEST_F(FilterVmTest, ABadChecksumLeavesOnlyRet) {
    FilterAssembler a;
    a.Op(kOpMov, R(0), Imm(5));
    std::vector<uint8_t> code = a.Bytes();
    // Flipping one bit of the first byte breaks the check byte, which the arbitrary-program test
    // builds as the XOR of all later bytes.
    code[0] ^= 1;
    vm.Prepare(code.data(), uint32_t(code.size()), program);
    ASSERT_EQ(program.commandCount, 1);
    EXPECT_EQ(program.commands[0].opcode, kOpRet);
    // The lone RET leaves the 300-byte block unchanged at address 0.
    Execute({}, 300);
    EXPECT_EQ(vm.r[0], 0u);
    EXPECT_EQ(program.filteredData, vm.memory);
    EXPECT_EQ(program.filteredDataSize, 300u);
}

// A write to an immediate operand lands in the prepared command, as the format has it, and
// a later run of the same program sees it.
TEST_F(FilterVmTest, WritesToImmediatesChangeTheProgram) {
    FilterAssembler a;
    a.Op(kOpMov, R(0), Imm(7));
    // XCHG swaps r1 with the immediate: r1 gets 3 and the command's immediate becomes 99.
    a.Op(kOpXchg, Imm(3), R(1));
    Run(a, {0, 99});
    EXPECT_EQ(vm.r[1], 3u);
    EXPECT_EQ(program.commands[1].op1.value, 99u);
    // The second run starts with r1 = 1 but gets 99 back from the altered immediate.
    Execute({0, 1}, 0);
    EXPECT_EQ(vm.r[1], 99u);
}

TEST_F(FilterVmTest, SetMemoryClipsToTheMachine) {
    std::vector<uint8_t> data(100, 0x5A);
    std::memset(vm.memory, 0, kVmMemorySize + kVmSpareBytes);
    // A copy starting 10 bytes before the end writes only those 10 bytes and none of the spare
    // area.
    vm.SetMemory(kVmMemorySize - 10, data.data(), 100);
    EXPECT_EQ(vm.memory[kVmMemorySize - 1], 0x5A);
    EXPECT_EQ(vm.memory[kVmMemorySize], 0) << "the spare bytes are not filled";
    vm.SetMemory(kVmMemorySize, data.data(), 100);  // nothing
    for (int i = 0; i < 8; i++) vm.memory[i] = uint8_t(i);
    // An overlapping copy behaves as memmove: bytes 2..7 get the old bytes 0..5, so byte 7 becomes
    // 5 and byte 2 becomes 0.
    vm.SetMemory(2, vm.memory, 6);  // overlapping
    EXPECT_EQ(vm.memory[7], 5);
    EXPECT_EQ(vm.memory[2], 0);
}

TEST_F(FilterVmTest, OnlyTheTableProgramsAreStandard) {
    FilterAssembler a;
    a.Op(kOpNop);
    std::vector<uint8_t> code = a.Bytes();
    // A return of 0 means the code is not one of the standard programs.
    EXPECT_EQ(FilterVm::StandardFilterType(code.data(), uint32_t(code.size())), 0u);
    std::vector<uint8_t> zeros(53, 0);
    EXPECT_EQ(FilterVm::StandardFilterType(zeros.data(), 53), 0u);
}

// Bytes of any kind parse into commands and run without leaving the machine's memory.
TEST_F(FilterVmTest, ArbitraryProgramsStayInsideTheMachine) {
    uint32_t seed = 12345;
    for (int round = 0; round < 60; round++) {
        // Lengths run from 1 to 60 bytes, filled from a linear congruential sequence.
        std::vector<uint8_t> code(1 + round % 97);
        for (uint8_t& b : code) {
            seed = seed * 1103515245 + 12345;
            b = uint8_t(seed >> 16);
        }
        // The first byte is the XOR of the rest, so the check passes and the random bytes are
        // actually parsed and run.
        uint8_t check = 0;
        for (size_t i = 1; i < code.size(); i++) check ^= code[i];
        code[0] = check;
        vm.Prepare(code.data(), uint32_t(code.size()), program);
        EXPECT_GE(program.commandCount, 1);
        EXPECT_EQ(program.commands[size_t(program.commandCount - 1)].opcode, kOpRet);
        Execute({seed, ~seed, seed >> 3, kVmGlobalAddress, 4000, 1, seed * 7}, 4000);
        // The result, start plus size, must end inside machine memory.
        EXPECT_LT(program.filteredData - vm.memory + program.filteredDataSize, kVmMemorySize);
    }
}

}  // namespace
}  // namespace zem::test
