// The filter machine: the memory, registers and flags that filter programs run on, the
// parser that turns a program's bytes into commands, the interpreter with its instruction
// budget, and the hand-over to native routines for the seven standard programs.
#pragma once

#include <cstdint>

#include "format/filter_format.h"
#include "platform/text.h"
#include "unpack/bit_reader.h"

namespace zem {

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
