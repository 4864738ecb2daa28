// The filter machine's command loop: operand access in byte and 32-bit mode, the flags of
// every instruction, the stack, jumps and the instruction budget that bounds a run.
#include "unpack/filter_memory.h"
#include "unpack/filter_vm.h"
#include "unpack/standard_filters.h"

namespace zem {

namespace {

// ZeroOrSign takes the sign straight from a result's bit 31 through kSign, so kSign must be the
// bit-31 mask.
constexpr uint32_t kCarry = FilterVm::kFlagCarry;
constexpr uint32_t kZero = FilterVm::kFlagZero;
constexpr uint32_t kSign = FilterVm::kFlagSign;

// Z for a zero result, otherwise S from bit 31: the flags of most results.
inline uint32_t ZeroOrSign(uint32_t result) {
    return result == 0 ? kZero : (result & kSign);
}

// After a subtraction a - b = result.
inline uint32_t SubtractFlags(uint32_t a, uint32_t result) {
    // Carry marks a borrow: when b > a the difference wraps to more than a. Example: a = 1, b = 2
    // gives 0xFFFFFFFF, so C and S are set; a = 5, b = 5 gives only Z.
    return result == 0 ? kZero : (result > a ? kCarry : 0) | (result & kSign);
}

// Whether a jump opcode transfers control under the given flags.
bool JumpTaken(int32_t opcode, uint32_t flags) {
    switch (opcode) {
        case kOpJz:
            return (flags & kZero) != 0;
        case kOpJnz:
            return (flags & kZero) == 0;
        case kOpJs:
            return (flags & kSign) != 0;
        case kOpJns:
            return (flags & kSign) == 0;
        case kOpJb:
            return (flags & kCarry) != 0;
        case kOpJae:
            return (flags & kCarry) == 0;
        case kOpJbe:
            return (flags & (kCarry | kZero)) != 0;
        case kOpJa:
            return (flags & (kCarry | kZero)) == 0;
        default:
            // Only jump opcodes reach here, so any opcode not listed is JMP.
            return true;  // JMP
    }
}

// One operand of the current command: where it lives and how wide it is.
struct Cell {
    // Points at a byte of machine memory, or at the storage of a register or immediate operand.
    uint8_t* at;
    bool byteMode;

    // In byte mode only the lowest byte is read or written; on the little-endian hosts required by
    // filter_memory.h that is a register's low 8 bits.
    uint32_t Get() const { return byteMode ? *at : Load32(at); }
    void Set(uint32_t value) const {
        if (byteMode)
            *at = uint8_t(value);
        else
            Store32(at, value);
    }
};

inline uint8_t* OperandAddress(const FilterOperand& op, uint8_t* memory) {
    // A memory operand's address is the register or immediate value plus base, wrapped by
    // kVmMemoryMask, so it never leaves the masked range.
    if (op.kind == kOperandMemory) return memory + ((*op.where + op.base) & kVmMemoryMask);
    return reinterpret_cast<uint8_t*>(op.where);
}

}  // namespace

// Control flow: a taken jump (and CALL, RET) to a target at or beyond the end ends the run
// with success; otherwise it costs one unit of budget and fails the run when the budget is
// used up. Every other command costs one unit without a test, so only loops (which need
// jumps) can exhaust it.
bool FilterVm::Run(FilterCommand* commands, int32_t commandCount) {
    if (commandCount <= 0) return true;  // a definition never prepared: RET alone
    const uint32_t count = uint32_t(commandCount);
    int32_t budget = int32_t(kVmInstructionBudget);
    uint32_t ip = 0;
    for (;;) {
        // ip stays below count: it starts at 0, taken jumps are checked against count, and the
        // increment at the loop's end is checked too.
        FilterCommand& command = commands[ip];
        const Cell a{OperandAddress(command.op1, memory), command.byteMode};
        const Cell b{OperandAddress(command.op2, memory), command.byteMode};
        uint32_t target = 0;
        switch (command.opcode) {
            case kOpMov:
                a.Set(b.Get());
                break;
            case kOpCmp: {
                uint32_t x = a.Get();
                // CMP sets the flags of a SUB but never writes a.
                flags = SubtractFlags(x, x - b.Get());
                break;
            }
            case kOpAdd: {
                uint32_t x = a.Get();
                uint32_t result = x + b.Get();
                // In byte mode x is at most 0xFF, so a wrap shows as a smaller masked sum.
                // Example: 0xF0 + 0x20 = 0x110, masked 0x10 < 0xF0, so C is set; the sign comes
                // from bit 7.
                if (command.byteMode) {
                    result &= 0xFF;
                    flags = (result < x ? kCarry : 0) |
                            (result == 0 ? kZero : ((result & 0x80) != 0 ? kSign : 0));
                } else {
                    flags = (result < x ? kCarry : 0) | ZeroOrSign(result);
                }
                a.Set(result);
                break;
            }
            case kOpSub: {
                uint32_t x = a.Get();
                uint32_t result = x - b.Get();
                flags = SubtractFlags(x, result);
                a.Set(result);
                break;
            }
            case kOpInc: {
                // INC and DEC replace every flag, so a carry set before them is cleared.
                uint32_t result = a.Get() + 1;
                if (command.byteMode) result &= 0xFF;
                a.Set(result);
                flags = ZeroOrSign(result);
                break;
            }
            case kOpDec: {
                uint32_t result = a.Get() - 1;
                a.Set(result);
                flags = ZeroOrSign(result);
                break;
            }
            case kOpXor:
            case kOpAnd:
            case kOpOr: {
                uint32_t x = a.Get(), y = b.Get();
                uint32_t result = command.opcode == kOpXor   ? x ^ y
                                  : command.opcode == kOpAnd ? x & y
                                                             : x | y;
                a.Set(result);
                flags = ZeroOrSign(result);
                break;
            }
            case kOpTest:
                flags = ZeroOrSign(a.Get() & b.Get());
                break;
            case kOpJmp:
            case kOpJz:
            case kOpJnz:
            case kOpJs:
            case kOpJns:
            case kOpJb:
            case kOpJbe:
            case kOpJa:
            case kOpJae:
                // A jump not taken falls through to the common budget step and ip++.
                if (!JumpTaken(command.opcode, flags)) break;
                // The target is always read as 32 bits, even in byte mode.
                target = Load32(a.at);
                if (target >= count) return true;
                if (--budget <= 0) return false;
                ip = target;
                // Jumps skip the budget step and ip++ at the loop's end; their own budget test has
                // already charged them.
                continue;
            case kOpPush:
                // r[7] is the stack pointer. The stack grows down in 4-byte cells, each address
                // wrapped by the memory mask.
                r[7] -= 4;
                Store32(memory + (r[7] & kVmMemoryMask), Load32(a.at));
                break;
            case kOpPop:
                Store32(a.at, Load32(memory + (r[7] & kVmMemoryMask)));
                r[7] += 4;
                break;
            case kOpCall:
                r[7] -= 4;
                // The return address is the index of the command after CALL.
                Store32(memory + (r[7] & kVmMemoryMask), ip + 1);
                target = Load32(a.at);
                if (target >= count) return true;
                if (--budget <= 0) return false;
                ip = target;
                continue;
            case kOpRet:
                // A stack pointer at or above the memory size has nothing left to pop, so RET ends
                // the run with success.
                if (r[7] >= kVmMemorySize) return true;
                target = Load32(memory + (r[7] & kVmMemoryMask));
                if (target >= count) return true;
                if (--budget <= 0) return false;
                // The stack pointer moves up only once the return is known to go ahead.
                r[7] += 4;
                ip = target;
                continue;
            case kOpNot:
                a.Set(~a.Get());
                break;
            case kOpShl:
            case kOpShr:
            case kOpSar: {
                uint32_t x = a.Get(), y = b.Get();
                // before is the position of the last bit shifted out. Example: SHL of 0x40000000
                // by 2 has before = 1, and x << 1 has bit 31 set, so C is set. SHR of 6 by 2 tests
                // bit 1 of 6, which is set.
                uint32_t shift = y & 31, before = (y - 1) & 31;
                uint32_t result, carry;
                if (command.opcode == kOpShl) {
                    result = x << shift;
                    carry = ((x << before) & 0x80000000u) != 0 ? kCarry : 0;
                } else {
                    result = command.opcode == kOpShr ? x >> shift : uint32_t(int32_t(x) >> shift);
                    carry = (x >> before) & 1;
                }
                flags = carry | ZeroOrSign(result);
                a.Set(result);
                break;
            }
            case kOpNeg: {
                uint32_t result = 0 - a.Get();
                // NEG sets C for every nonzero operand.
                flags = result == 0 ? kZero : kCarry | (result & kSign);
                a.Set(result);
                break;
            }
            case kOpPusha:
                for (uint32_t i = 0; i < 8; i++) {
                    // r[0] goes to the highest address and the incoming r[7] to the lowest, which
                    // becomes the new top of the stack.
                    Store32(memory + ((r[7] - 4 - 4 * i) & kVmMemoryMask), r[i]);
                }
                r[7] -= 32;
                break;
            case kOpPopa: {
                // The stack pointer is saved first because the first value loaded goes into r[7].
                // That value is the one PUSHA saved, so r[7] returns to its value before PUSHA,
                // and the eight cells are popped.
                uint32_t stack = r[7];
                for (uint32_t i = 0; i < 8; i++) {
                    r[7 - i] = Load32(memory + ((stack + 4 * i) & kVmMemoryMask));
                }
                break;
            }
            case kOpPushf:
                r[7] -= 4;
                Store32(memory + (r[7] & kVmMemoryMask), flags);
                break;
            case kOpPopf:
                flags = Load32(memory + (r[7] & kVmMemoryMask));
                r[7] += 4;
                break;
            case kOpMovzx:
                // The source is always one byte, and the destination is always written as 32 bits.
                Store32(a.at, *b.at);
                break;
            case kOpMovsx:
                // Sign-extends the source byte: 0x80 becomes 0xFFFFFF80.
                Store32(a.at, uint32_t(int32_t(int8_t(*b.at))));
                break;
            case kOpXchg: {
                uint32_t x = a.Get();
                a.Set(b.Get());
                b.Set(x);
                break;
            }
            case kOpMul:
                // MUL and DIV leave the flags unchanged.
                a.Set(a.Get() * b.Get());
                break;
            case kOpDiv: {
                uint32_t divisor = b.Get();
                // Dividing by zero leaves the destination as it was.
                if (divisor != 0) a.Set(a.Get() / divisor);
                break;
            }
            case kOpAdc:
            case kOpSbb: {
                uint32_t x = a.Get(), y = b.Get(), carry = flags & kCarry;
                uint32_t result = command.opcode == kOpAdc ? x + y + carry : x - y - carry;
                if (command.byteMode) result &= 0xFF;
                bool carried = command.opcode == kOpAdc ? result < x : result > x;
                // When the incoming carry plus y makes exactly 2^32 (or, for SBB, exactly 0 or
                // 2^32), the result equals x and the comparisons above miss it, so this case sets
                // the carry itself.
                flags = (carried || (result == x && carry != 0) ? kCarry : 0) | ZeroOrSign(result);
                a.Set(result);
                break;
            }
            case kOpNop:
                break;
            case kOpStandard:
                // op1.value selects the built-in filter, which works directly on the machine's
                // memory and registers.
                RunStandardFilter(command.op1.value, memory, r);
                break;
            default:
                // An unknown opcode ends the run with success.
                return true;
        }
        budget--;
        // Prepared lists end with RET, which never falls through; this only guards lists
        // whose last command was changed.
        if (++ip >= count) return true;
    }
}

}  // namespace zem
