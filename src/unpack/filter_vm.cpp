// The filter machine's set-up and hand-over: memory, the variable-length numbers, parsing a
// program into commands (or recognising a standard one), loading blocks, and one execution
// with its output and persistent global data. The command loop is in filter_interpreter.cpp.
#include "unpack/filter_vm.h"

#include <cstring>

#include "crypt/crc32.h"
#include "report/error_handler.h"
#include "unpack/filter_memory.h"

namespace zem {

namespace {

// Per opcode: operand count (low 2 bits), kPropByteMode, kPropJump / kPropCall. Bits 0x20
// and 0x40 (reads / sets the flags) belong to the format but nothing consults them.
constexpr uint8_t kPropOperands = 0x03;
constexpr uint8_t kPropByteMode = 0x04;
constexpr uint8_t kPropJump = 0x08;
constexpr uint8_t kPropCall = 0x10;
constexpr uint8_t kCommandProperties[kOpcodeCount] = {
    0x06, 0x46, 0x46, 0x46, 0x29, 0x29, 0x45, 0x45, 0x09, 0x46, 0x46, 0x46, 0x46, 0x29,
    0x29, 0x29, 0x29, 0x29, 0x29, 0x01, 0x01, 0x11, 0x10, 0x05, 0x46, 0x46, 0x46, 0x45,
    0x00, 0x00, 0x20, 0x40, 0x02, 0x02, 0x06, 0x06, 0x06, 0x66, 0x66, 0x00};

// The longest command (6-bit opcode, byte-mode bit, two [register + base] operands with
// 32-bit bases) reads fewer bytes than this past the position where it starts.
constexpr uint32_t kLongestCommandBytes = 16;

// The target of a jump operand of command `index`: codes from 256 up name a command
// directly; smaller ones are a compact offset from the jumping command (-128..127).
uint32_t JumpTarget(uint32_t code, uint32_t index) {
    if (code >= 256) return code - 256;
    if (code >= 136) return code - 264 + index;
    if (code >= 16) return code - 8 + index;
    if (code >= 8) return code - 16 + index;
    return code + index;
}

FilterCommand& AppendCommand(FilterProgram& program, int32_t opcode) {
    FilterCommand command;
    command.opcode = opcode;
    program.commands.Add(command);
    program.commandCount++;
    return program.commands[program.commands.Count() - 1];
}

}  // namespace

void FilterVm::EnsureMemory() {
    if (memory != nullptr) return;
    // Programs may read memory no run has written yet; they find zeros, never old heap data.
    memory = static_cast<uint8_t*>(AllocateZeroed(kVmMemorySize + kVmSpareBytes));
    if (memory == nullptr) Errors().ReportMemoryError();
    codeReader.Create();
}

uint32_t FilterVm::ReadVmNumber(BitCursor& in) {
    uint32_t v = in.Peek16();
    switch (v & 0xC000) {
        case 0:
            in.Skip(6);
            return (v >> 10) & 0xF;
        case 0x4000:
            if ((v & 0x3C00) == 0) {
                in.Skip(14);
                return 0xFFFFFF00u | ((v >> 2) & 0xFF);
            }
            in.Skip(10);
            return (v >> 6) & 0xFF;
        case 0x8000: {
            in.Skip(2);
            uint32_t value = in.Peek16();
            in.Skip(16);
            return value;
        }
        default: {
            in.Skip(2);
            uint32_t value = in.Peek16() << 16;
            in.Skip(16);
            value |= in.Peek16();
            in.Skip(16);
            return value;
        }
    }
}

void FilterVm::ReadOperand(FilterOperand& op, bool byteMode) {
    uint32_t v = codeReader.Peek16();
    if ((v & 0x8000) != 0) {
        op.kind = kOperandRegister;
        op.value = (v >> 12) & 7;
        op.where = &r[op.value];
        codeReader.Skip(4);
    } else if ((v & 0xC000) == 0) {
        op.kind = kOperandImmediate;
        if (byteMode) {
            op.value = (v >> 6) & 0xFF;
            codeReader.Skip(10);
        } else {
            codeReader.Skip(2);
            op.value = ReadVmNumber(codeReader);
        }
    } else {
        op.kind = kOperandMemory;
        if ((v & 0x2000) == 0) {
            op.value = (v >> 10) & 7;
            op.where = &r[op.value];
            op.base = 0;
            codeReader.Skip(6);
        } else if ((v & 0x1000) == 0) {
            op.value = (v >> 9) & 7;
            op.where = &r[op.value];
            codeReader.Skip(7);
            op.base = ReadVmNumber(codeReader);
        } else {
            op.value = 0;
            codeReader.Skip(4);
            op.base = ReadVmNumber(codeReader);
        }
    }
}

// The first byte of a program is the XOR of all the others; a program that fails this
// check is RET alone and passes its block on unchanged.
void FilterVm::Prepare(const uint8_t* code, uint32_t size, FilterProgram& program) {
    program.commands.Clear();
    program.staticData.Clear();
    program.commandCount = 0;
    // Parsing never looks beyond what the reader holds; the zeros after it make a command
    // cut off at the end read the same bits whatever program was prepared before.
    uint32_t limit = size < uint32_t(kInputBufferSize) ? size : uint32_t(kInputBufferSize);
    codeReader.Reset();
    if (limit > 0) std::memcpy(codeReader.buffer, code, limit);
    std::memset(codeReader.buffer + limit, 0, kLongestCommandBytes);

    uint8_t checksum = 0;
    for (uint32_t i = 1; i < size; i++) checksum ^= code[i];
    codeReader.Skip(8);
    if (size > 0 && checksum == code[0]) {
        uint32_t type = StandardFilterType(code, size);
        if (type != FILTER_NONE) {
            AppendCommand(program, kOpStandard).op1.value = type;
            limit = 0;
        }
        uint32_t f = codeReader.Peek16();
        codeReader.Skip(1);
        if ((f & 0x8000) != 0) {
            uint32_t n = ReadVmNumber(codeReader) + 1;
            for (uint32_t i = 0; i < n && uint32_t(codeReader.pos) < limit; i++) {
                program.staticData.Add(uint8_t(codeReader.Peek16() >> 8));
                codeReader.Skip(8);
            }
        }
        while (uint32_t(codeReader.pos) < limit) ReadCommand(program);
    }
    AppendCommand(program, kOpRet);
    // The array is complete: pointers into it stay valid from here on.
    for (size_t i = 0; i < program.commands.Count(); i++) {
        FilterCommand& command = program.commands[i];
        if (command.op1.where == nullptr) command.op1.where = &command.op1.value;
        if (command.op2.where == nullptr) command.op2.where = &command.op2.value;
    }
}

void FilterVm::ReadCommand(FilterProgram& program) {
    uint32_t v = codeReader.Peek16();
    int32_t opcode;
    if ((v & 0x8000) == 0) {
        opcode = int32_t(v >> 12);
        codeReader.Skip(4);
    } else {
        opcode = int32_t(v >> 10) - 24;
        codeReader.Skip(6);
    }
    int32_t index = program.commandCount;
    FilterCommand& command = AppendCommand(program, opcode);
    uint8_t properties = kCommandProperties[opcode];
    if ((properties & kPropByteMode) != 0) {
        command.byteMode = (codeReader.Peek16() >> 15) != 0;
        codeReader.Skip(1);
    }
    uint32_t operands = properties & kPropOperands;
    if (operands >= 1) ReadOperand(command.op1, command.byteMode);
    if (operands == 2) ReadOperand(command.op2, command.byteMode);
    if (operands == 1 && command.op1.kind == kOperandImmediate &&
        (properties & (kPropJump | kPropCall)) != 0) {
        command.op1.value = JumpTarget(command.op1.value, uint32_t(index));
    }
}

void FilterVm::SetMemory(uint32_t pos, const uint8_t* data, uint32_t size) {
    if (pos >= kVmMemorySize || size == 0 || data == memory + pos) return;
    uint32_t room = kVmMemorySize - pos;
    std::memmove(memory + pos, data, size < room ? size : room);
}

uint32_t FilterVm::StandardFilterType(const uint8_t* code, uint32_t size) {
    uint32_t crc = Crc32(code, size);
    for (const StandardProgram& known : kStandardPrograms) {
        if (known.crc == crc && known.size == size) return known.type;
    }
    return FILTER_NONE;
}

void FilterVm::Execute(FilterProgram& program) {
    std::memcpy(r, program.initRegs, sizeof(program.initRegs));
    uint8_t* global = memory + kVmGlobalAddress;
    size_t globalSize = program.globalData.Count();
    if (globalSize > kVmGlobalAreaSize) globalSize = kVmGlobalAreaSize;
    if (globalSize > 0) std::memcpy(global, program.globalData.Data(), globalSize);
    size_t staticSize = program.staticData.Count();
    if (staticSize > kVmGlobalAreaSize - globalSize) staticSize = kVmGlobalAreaSize - globalSize;
    if (staticSize > 0) std::memcpy(global + globalSize, program.staticData.Data(), staticSize);
    r[7] = kVmMemorySize;
    flags = 0;

    FilterCommand* list =
        program.altCommands != nullptr ? program.altCommands : program.commands.Data();
    // An exhausted budget makes every later run of the same definition end at once.
    if (!Run(list, program.commandCount)) list[0].opcode = kOpRet;

    uint32_t pos = Load32(global + kGlobalOutputPos) & kVmMemoryMask;
    uint32_t length = Load32(global + kGlobalBlockLength) & kVmMemoryMask;
    if (pos + length >= kVmMemorySize) pos = length = 0;
    program.filteredData = memory + pos;
    program.filteredDataSize = length;

    program.globalData.SetCount(0);
    uint32_t keep = Load32(global + kGlobalKeepSize);
    if (keep > kVmMaxKeptGlobal) keep = kVmMaxKeptGlobal;
    if (keep != 0) {
        program.globalData.SetCount(kVmFixedGlobalSize + keep);
        std::memcpy(program.globalData.Data(), global, kVmFixedGlobalSize + keep);
    }
}

}  // namespace zem
