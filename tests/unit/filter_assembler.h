// Test-only assembler for filter programs, written from the program format (checksum byte,
// static data, command and operand codes, variable-length numbers, jump codes) and not from
// the parser, so that the machine's tests feed it programs it did not write itself.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "lz_stream_writer.h"
#include "unpack/filter_vm.h"

namespace zem::test {

// One operand as written: a register, an immediate, or a memory operand [reg], [reg+base]
// or [base].
struct Arg {
    enum Kind { kReg, kImm, kMemReg, kMemRegBase, kMemBase, kNone } kind = kNone;
    uint32_t reg = 0;
    uint32_t value = 0;  // immediate or base
};
inline Arg R(uint32_t reg) {
    return {Arg::kReg, reg, 0};
}
inline Arg Imm(uint32_t value) {
    return {Arg::kImm, 0, value};
}
inline Arg Mem(uint32_t reg) {
    return {Arg::kMemReg, reg, 0};
}
inline Arg Mem(uint32_t reg, uint32_t base) {
    return {Arg::kMemRegBase, reg, base};
}
inline Arg Abs(uint32_t base) {
    return {Arg::kMemBase, 0, base};
}

// The shortest form of a variable-length number.
inline void PutVmNumber(BitWriter& bits, uint32_t value) {
    if (value < 16) {
        bits.Put(0, 2);
        bits.Put(value, 4);
    } else if (value < 256) {
        bits.Put(1, 2);
        bits.Put(value, 8);
    } else if (value >= 0xFFFFFF00u) {
        bits.Put(1, 2);
        bits.Put(0, 4);
        bits.Put(value & 0xFF, 8);
    } else if (value < 0x10000) {
        bits.Put(2, 2);
        bits.Put(value, 16);
    } else {
        bits.Put(3, 2);
        bits.Put(value, 32);
    }
}

class FilterAssembler {
public:
    int NewLabel() {
        labels.push_back(-1);
        return int(labels.size() - 1);
    }
    void Bind(int label) { labels[size_t(label)] = int32_t(commands.size()); }
    int Here() {
        int label = NewLabel();
        Bind(label);
        return label;
    }
    int32_t CommandCount() const { return int32_t(commands.size()); }

    void Op(int32_t opcode, Arg a = {}, Arg b = {}, bool byteMode = false) {
        commands.push_back({opcode, byteMode, a, b, -1});
    }
    void OpB(int32_t opcode, Arg a, Arg b = {}) { Op(opcode, a, b, true); }
    // A jump or CALL to a label.
    void Jump(int32_t opcode, int label) { commands.push_back({opcode, false, Imm(0), {}, label}); }
    // A jump whose operand is written as this raw code (to test the code forms).
    void JumpCode(int32_t opcode, uint32_t code) { Op(opcode, Imm(code)); }

    void SetStaticData(std::vector<uint8_t> data) { staticData = std::move(data); }

    // The program bytes: checksum byte, then the bit stream padded to a byte.
    std::vector<uint8_t> Bytes() const {
        BitWriter bits;
        bits.Put(0, 8);
        bits.Put(staticData.empty() ? 0 : 1, 1);
        if (!staticData.empty()) {
            PutVmNumber(bits, uint32_t(staticData.size() - 1));
            for (uint8_t b : staticData) bits.Put(b, 8);
        }
        for (size_t i = 0; i < commands.size(); i++) PutCommand(bits, commands[i], uint32_t(i));
        bits.AlignToByte();
        std::vector<uint8_t> bytes = bits.Bytes();
        uint8_t check = 0;
        for (size_t i = 1; i < bytes.size(); i++) check ^= bytes[i];
        bytes[0] = check;
        return bytes;
    }

private:
    struct Command {
        int32_t opcode;
        bool byteMode;
        Arg a, b;
        int label;
    };

    static uint32_t OperandCount(int32_t opcode) {
        static const uint8_t kCounts[kOpcodeCount] = {2, 2, 2, 2, 1, 1, 1, 1, 1, 2, 2, 2, 2, 1,
                                                      1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 2, 2, 2, 1,
                                                      0, 0, 0, 0, 2, 2, 2, 2, 2, 2, 2, 0};
        return kCounts[opcode];
    }
    static bool HasByteMode(int32_t opcode) {
        switch (opcode) {
            case kOpMov:
            case kOpCmp:
            case kOpAdd:
            case kOpSub:
            case kOpInc:
            case kOpDec:
            case kOpXor:
            case kOpAnd:
            case kOpOr:
            case kOpTest:
            case kOpNot:
            case kOpShl:
            case kOpShr:
            case kOpSar:
            case kOpNeg:
            case kOpXchg:
            case kOpMul:
            case kOpDiv:
            case kOpAdc:
            case kOpSbb:
                return true;
            default:
                return false;
        }
    }

    // Compact relative codes reach -128..127 commands; anything else names the target.
    static uint32_t JumpCodeFor(int32_t target, int32_t index) {
        int32_t d = target - index;
        if (d >= 0 && d <= 7) return uint32_t(d);
        if (d >= -8 && d <= -1) return uint32_t(d + 16);
        if (d >= 8 && d <= 127) return uint32_t(d + 8);
        if (d >= -128 && d <= -9) return uint32_t(d + 264);
        return uint32_t(target + 256);
    }

    void PutCommand(BitWriter& bits, const Command& c, uint32_t index) const {
        if (c.opcode < 8) {
            bits.Put(uint32_t(c.opcode), 4);
        } else {
            bits.Put(uint32_t(c.opcode + 24), 6);
        }
        if (HasByteMode(c.opcode)) bits.Put(c.byteMode ? 1 : 0, 1);
        Arg a = c.a;
        if (c.label >= 0) {
            int32_t target = labels[size_t(c.label)];
            if (target < 0) std::abort();  // a jump to a label never bound
            a = Imm(JumpCodeFor(target, int32_t(index)));
        }
        uint32_t count = OperandCount(c.opcode);
        if (count >= 1) PutArg(bits, a, c.byteMode);
        if (count == 2) PutArg(bits, c.b, c.byteMode);
    }

    static void PutArg(BitWriter& bits, const Arg& a, bool byteMode) {
        switch (a.kind) {
            case Arg::kReg:
                bits.Put(8 | a.reg, 4);
                break;
            case Arg::kImm:
                bits.Put(0, 2);
                if (byteMode)
                    bits.Put(a.value & 0xFF, 8);
                else
                    PutVmNumber(bits, a.value);
                break;
            case Arg::kMemReg:
                bits.Put(2, 3);
                bits.Put(a.reg, 3);
                break;
            case Arg::kMemRegBase:
                bits.Put(6, 4);
                bits.Put(a.reg, 3);
                PutVmNumber(bits, a.value);
                break;
            case Arg::kMemBase:
                bits.Put(7, 4);
                PutVmNumber(bits, a.value);
                break;
            case Arg::kNone:
                std::abort();  // the command needs this operand
        }
    }

    std::vector<Command> commands;
    std::vector<int32_t> labels;
    std::vector<uint8_t> staticData;
};

}  // namespace zem::test
