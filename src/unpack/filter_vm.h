// The filter machine: the memory, registers and flags that filter programs run on, the
// parser that turns a program's bytes into commands, the interpreter with its instruction
// budget, and the hand-over to native routines for the seven standard programs.
#pragma once

#include <cstdint>

#include "platform/text.h"
#include "unpack/bit_reader.h"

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

enum FilterOpcode : int32_t {
    kOpMov,
    kOpCmp,
    kOpAdd,
    kOpSub,
    kOpJz,
    kOpJnz,
    kOpInc,
    kOpDec,
    kOpJmp,
    kOpXor,
    kOpAnd,
    kOpOr,
    kOpTest,
    kOpJs,
    kOpJns,
    kOpJb,
    kOpJbe,
    kOpJa,
    kOpJae,
    kOpPush,
    kOpPop,
    kOpCall,
    kOpRet,
    kOpNot,
    kOpShl,
    kOpShr,
    kOpSar,
    kOpNeg,
    kOpPusha,
    kOpPopa,
    kOpPushf,
    kOpPopf,
    kOpMovzx,
    kOpMovsx,
    kOpXchg,
    kOpMul,
    kOpDiv,
    kOpAdc,
    kOpSbb,
    kOpNop,
    kOpStandard,  // never read from a program: Prepare's stand-in for a standard program
};
constexpr int32_t kOpcodeCount = 40;  // opcodes a program can name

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

enum OperandKind : int32_t { kOperandRegister, kOperandImmediate, kOperandMemory, kOperandNone };

// where: the 32-bit cell the operand designates once the program is prepared: a register,
// or the operand's own value field (immediates, and memory operands without a register,
// whose value stays 0). Writing an immediate operand changes the prepared program, as the
// format has it. Memory operands address memory + ((*where + base) & kVmMemoryMask).
struct FilterOperand {
    int32_t kind = kOperandNone;
    uint32_t value = 0;
    uint32_t base = 0;
    uint32_t* where = nullptr;
};

struct FilterCommand {
    int32_t opcode = kOpNop;
    bool byteMode = false;
    FilterOperand op1;
    FilterOperand op2;
};

// A prepared program (in a definition) or the view of one a run executes.
//   commands        the parsed commands (definitions only); never grows after Prepare, so
//                   the where pointers into it stay valid.
//   altCommands     a run's view of its definition's commands, or null.
//   commandCount    commands including the final RET; 0 for a definition whose program was
//                   never prepared, which runs as RET alone.
//   globalData      64 fixed bytes plus the persistent data, or empty.
//   staticData      constant data the program declares.
//   initRegs        r0..r6 at the start of a run.
//   filteredData, filteredDataSize  output of the last run, inside the machine's memory.
struct FilterProgram {
    GrowArray<FilterCommand> commands;
    FilterCommand* altCommands = nullptr;
    int32_t commandCount = 0;
    GrowArray<uint8_t> globalData;
    GrowArray<uint8_t> staticData;
    uint32_t initRegs[7] = {};
    uint8_t* filteredData = nullptr;
    uint32_t filteredDataSize = 0;
};

// The machine. One per unpacker; its memory is allocated on first use and is never cleared
// between runs.
//   codeReader  the program being prepared (buffer allocated with the memory).
//   memory      kVmMemorySize + kVmSpareBytes bytes, or null before EnsureMemory.
//   r           r0..r7; r7 is the stack pointer.
//   flags       kFlagCarry | kFlagZero | kFlagSign.
class FilterVm {
public:
    static constexpr uint32_t kFlagCarry = 1;
    static constexpr uint32_t kFlagZero = 2;
    static constexpr uint32_t kFlagSign = 0x80000000u;

    FilterVm() = default;
    ~FilterVm() { Release(memory); }
    FilterVm(const FilterVm&) = delete;
    FilterVm& operator=(const FilterVm&) = delete;

    void EnsureMemory();
    [[nodiscard]] static uint32_t ReadVmNumber(BitCursor& in);
    // The machine's memory must exist (EnsureMemory).
    void Prepare(const uint8_t* code, uint32_t size, FilterProgram& program);
    void Execute(FilterProgram& program);
    void SetMemory(uint32_t pos, const uint8_t* data, uint32_t size);
    [[nodiscard]] static uint32_t StandardFilterType(const uint8_t* code, uint32_t size);

    BitReader codeReader;
    uint8_t* memory = nullptr;
    uint32_t r[8] = {};
    uint32_t flags = 0;

private:
    void ReadCommand(FilterProgram& program);
    void ReadOperand(FilterOperand& op, bool byteMode);
    // False when the instruction budget ran out.
    [[nodiscard]] bool Run(FilterCommand* commands, int32_t commandCount);
};

}  // namespace zem
