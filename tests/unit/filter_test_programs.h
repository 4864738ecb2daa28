// Bytecode programs that perform the seven standard transforms, written for the filter
// machine from the transforms' definitions. Run through the interpreter they must give the
// native routines' bytes; they are not the standard programs (their size and CRC differ),
// so the machine interprets them.
#pragma once

#include <cstdint>
#include <vector>

#include "filter_assembler.h"

namespace zem::test {

// Scratch variables of the programs, in the free area below the stack.
constexpr uint32_t kVars = 0x3E000;
// Absolute address of the global area's output-position field; a program stores here the offset in
// machine memory where its result starts.
constexpr uint32_t kOutputPosField = kVmGlobalAddress + kGlobalOutputPos;
// The block-length field is read as the input size at entry and, after the run, as the size of the
// result, so a program that writes here sets its output length.
constexpr uint32_t kOutputSizeField = kVmGlobalAddress + kGlobalBlockLength;

// |r| in place.
inline void Absolute(FilterAssembler& a, uint32_t reg) {
    // TEST sets S from bit 31; JNS skips the NEG for values whose sign bit is clear, so only those
    // with bit 31 set are negated.
    int done = a.NewLabel();
    a.Op(kOpTest, R(reg), R(reg));
    a.Jump(kOpJns, done);
    a.Op(kOpNeg, R(reg));
    a.Bind(done);
}

// r4 = size, r6 = file offset; 32-bit call (and jump) targets after E8 (E9) made relative.
inline std::vector<uint8_t> X86Program(bool jumps) {
    FilterAssembler a;
    int end = a.NewLabel(), loop = a.NewLabel(), found = a.NewLabel();
    int positive = a.NewLabel(), skip = a.NewLabel();
    // Blocks of 0x3C000 bytes or more, or of fewer than 4 bytes, end at once and are left
    // unchanged.
    a.Op(kOpCmp, R(4), Imm(0x3C000));
    a.Jump(kOpJae, end);
    a.Op(kOpCmp, R(4), Imm(4));
    a.Jump(kOpJb, end);
    // The loop runs while the opcode index is below size - 4, so the 32-bit operand that follows,
    // at index + 1 to index + 4, always ends inside the block.
    a.Op(kOpSub, R(4), Imm(4));
    a.Op(kOpMov, R(1), Imm(0));
    a.Bind(loop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, end);
    // r1 indexes the candidate opcode byte; after the INC it indexes the operand that follows it.
    a.Op(kOpMovzx, R(0), Mem(1));
    a.Op(kOpInc, R(1));
    a.Op(kOpCmp, R(0), Imm(0xE8));
    a.Jump(kOpJz, found);
    if (jumps) {
        a.Op(kOpCmp, R(0), Imm(0xE9));
        a.Jump(kOpJz, found);
    }
    a.Jump(kOpJmp, loop);
    a.Bind(found);
    // r2 is the operand's position in the whole file: its index in the block plus the block's file
    // offset in r6.
    a.Op(kOpMov, R(2), R(1));
    a.Op(kOpAdd, R(2), R(6));  // pos = cur + offset
    // r0 is the stored 32-bit address, read little-endian at the operand.
    a.Op(kOpMov, R(0), Mem(1));
    a.Op(kOpTest, R(0), R(0));
    a.Jump(kOpJns, positive);
    // Negative address: if address + pos is still negative, it is kept; otherwise 0x1000000 is
    // added, e.g. 0xFFFFFFF0 at pos 0x100 gives 0xF0 (sign clear) and stores 0x00FFFFF0.
    a.Op(kOpMov, R(5), R(0));
    a.Op(kOpAdd, R(5), R(2));
    a.Jump(kOpJs, skip);
    a.Op(kOpAdd, R(0), Imm(0x1000000));
    a.Op(kOpMov, Mem(1), R(0));
    a.Jump(kOpJmp, skip);
    a.Bind(positive);
    // Non-negative address: values of 0x1000000 or more are kept; smaller ones become address -
    // pos, e.g. 0x500 at pos 0x100 is stored as 0x400.
    a.Op(kOpCmp, R(0), Imm(0x1000000));
    a.Jump(kOpJae, skip);
    a.Op(kOpSub, R(0), R(2));
    a.Op(kOpMov, Mem(1), R(0));
    a.Bind(skip);
    // Both the rewritten and the skipped paths step over all 4 operand bytes, so an E8 byte inside
    // an operand is never taken as an opcode.
    a.Op(kOpAdd, R(1), Imm(4));
    a.Jump(kOpJmp, loop);
    a.Bind(end);
    return a.Bytes();
}

// r4 = size, r6 = file offset; branch targets of IA-64 bundles made relative.
inline std::vector<uint8_t> Ia64Program() {
    // Slot masks of templates 16..31 in pairs (each pair shares its mask), 3 bits a pair.
    constexpr uint32_t kPackedMasks = 4 | 6 << 3 | 0 << 6 | 7 << 9 | 4 << 12 | 0 << 15 | 4 << 18;
    // Mask and slot live in scratch memory because r3 is reused at the rewrite step, so the slot
    // counter is reloaded from kSlot on each pass.
    constexpr uint32_t kMask = kVars, kSlot = kVars + 4;
    FilterAssembler a;
    int end = a.NewLabel(), loop = a.NewLabel(), next = a.NewLabel(), slotLoop = a.NewLabel();
    int slotNext = a.NewLabel();
    // Sizes of 0x3C000 or more, or below 21, end at once.
    a.Op(kOpCmp, R(4), Imm(0x3C000));
    a.Jump(kOpJae, end);
    a.Op(kOpCmp, R(4), Imm(21));
    a.Jump(kOpJb, end);
    // r6 becomes the file offset in 16-byte bundles; it rises by one per bundle at the loop's end
    // and is what the branch targets are made relative to.
    a.Op(kOpShr, R(6), Imm(4));
    // Bundles start only while r1 < size - 21: slot 2's opcode word is read at byte (2 * 41 + 42)
    // >> 3 = 15 of the bundle, and its 4-byte read ends at byte 18.
    a.Op(kOpSub, R(4), Imm(21));
    a.Op(kOpMov, R(1), Imm(0));
    a.Bind(loop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, end);
    // The template is the low 5 bits of the bundle's first byte; templates below 16 give a
    // negative result and the bundle is passed over.
    a.Op(kOpMovzx, R(0), Mem(1));
    a.Op(kOpAnd, R(0), Imm(31));
    a.Op(kOpSub, R(0), Imm(16));
    a.Jump(kOpJs, next);
    // Shift = ((template - 16) >> 1) * 3, built as x * 2 + x: template 16 gives shift 0 and mask 4
    // (slot 2 only), template 20 gives shift 6 and mask 0, so the bundle is skipped.
    a.Op(kOpShr, R(0), Imm(1));
    a.Op(kOpMov, R(2), R(0));
    a.Op(kOpShl, R(0), Imm(1));
    a.Op(kOpAdd, R(0), R(2));
    a.Op(kOpMov, R(2), Imm(kPackedMasks));
    a.Op(kOpShr, R(2), R(0));
    a.Op(kOpAnd, R(2), Imm(7));
    // AND sets Z, so a template whose mask is 0 skips the slot loop.
    a.Jump(kOpJz, next);
    a.Op(kOpMov, Abs(kMask), R(2));
    a.Op(kOpMov, Abs(kSlot), Imm(0));
    a.Bind(slotLoop);
    // Slot n is handled only if bit n of the mask is set.
    a.Op(kOpMov, R(3), Abs(kSlot));
    a.Op(kOpMov, R(0), Abs(kMask));
    a.Op(kOpShr, R(0), R(3));
    a.Op(kOpTest, R(0), Imm(1));
    a.Jump(kOpJz, slotNext);
    // The 4-bit opcode field at bit slot * 41 + 42.
    a.Op(kOpMov, R(5), R(3));
    // Bit position slot * 41 + 42 gives the byte address (bit >> 3) + r1 and the in-byte shift
    // (bit & 7); for slot 1 that is bit 83, byte 10, shift 3.
    a.Op(kOpMul, R(5), Imm(41));
    a.Op(kOpAdd, R(5), Imm(42));
    a.Op(kOpMov, R(0), R(5));
    a.Op(kOpShr, R(0), Imm(3));
    a.Op(kOpAdd, R(0), R(1));
    a.Op(kOpMov, R(0), Mem(0));
    a.Op(kOpAnd, R(5), Imm(7));
    a.Op(kOpShr, R(0), R(5));
    a.Op(kOpAnd, R(0), Imm(15));
    // Only slots whose 4-bit field equals 5 have their target rewritten.
    a.Op(kOpCmp, R(0), Imm(5));
    a.Jump(kOpJnz, slotNext);
    // The 20-bit target at bit slot * 41 + 18, rewritten in its 32-bit word.
    a.Op(kOpMov, R(5), R(3));
    a.Op(kOpMul, R(5), Imm(41));
    a.Op(kOpAdd, R(5), Imm(18));
    // Slot 0 puts the target at bit 18: byte 2 of the bundle, shift 2.
    a.Op(kOpMov, R(0), R(5));
    a.Op(kOpShr, R(0), Imm(3));
    a.Op(kOpAdd, R(0), R(1));    // r0 = address of the word
    a.Op(kOpAnd, R(5), Imm(7));  // r5 = shift
    a.Op(kOpMov, R(2), Mem(0));
    a.Op(kOpShr, R(2), R(5));
    // New field = (old field - bundle index) & 0xFFFFF; e.g. 0x00105 in bundle 0x100 becomes
    // 0x00005, and a result below zero wraps within the 20 bits.
    a.Op(kOpSub, R(2), R(6));
    a.Op(kOpAnd, R(2), Imm(0xFFFFF));
    a.Op(kOpShl, R(2), R(5));  // new field in place
    // r3 is the 32-bit word with the 20 field bits cleared; ORing in the shifted new field leaves
    // the neighbouring bits of the word as they were.
    a.Op(kOpMov, R(3), Imm(0xFFFFF));
    a.Op(kOpShl, R(3), R(5));
    a.Op(kOpNot, R(3));
    a.Op(kOpAnd, R(3), Mem(0));
    a.Op(kOpOr, R(3), R(2));
    a.Op(kOpMov, Mem(0), R(3));
    a.Bind(slotNext);
    // The slot counter is kept in memory, so INC and CMP work on it there; three slots per bundle.
    a.Op(kOpInc, Abs(kSlot));
    a.Op(kOpCmp, Abs(kSlot), Imm(3));
    a.Jump(kOpJb, slotLoop);
    // The next label comes before the INC, so skipped bundles still advance the bundle index in
    // r6.
    a.Bind(next);
    a.Op(kOpInc, R(6));
    a.Op(kOpAdd, R(1), Imm(16));
    a.Jump(kOpJmp, loop);
    a.Bind(end);
    return a.Bytes();
}

// r4 = size, r0 = channels; channel after channel of negated deltas, interleaved behind the
// input.
inline std::vector<uint8_t> DeltaProgram() {
    FilterAssembler a;
    int end = a.NewLabel(), channelLoop = a.NewLabel(), byteLoop = a.NewLabel();
    int nextChannel = a.NewLabel();
    // Set before the guards, so every exit reports output starting at offset size, directly after
    // the input.
    a.Op(kOpMov, Abs(kOutputPosField), R(4));
    // Sizes of 0x1E000 or more, or a channel count with bit 31 set, end at once.
    a.Op(kOpCmp, R(4), Imm(0x1E000));
    a.Jump(kOpJae, end);
    a.Op(kOpTest, R(0), R(0));
    a.Jump(kOpJs, end);
    a.Op(kOpMov, R(1), Imm(0));  // src
    a.Op(kOpMov, R(2), Imm(0));  // channel
    // r3 = 2 * size is the end of the output area [size, 2 * size).
    a.Op(kOpMov, R(3), R(4));
    a.Op(kOpShl, R(3), Imm(1));  // 2 * size
    a.Bind(channelLoop);
    // Channels stop at the channel count or at the block size, whichever comes first.
    a.Op(kOpCmp, R(2), R(0));
    a.Jump(kOpJae, end);
    a.Op(kOpCmp, R(2), R(4));
    a.Jump(kOpJae, end);
    // Each channel restarts its running value r5 at 0 and writes from output position size +
    // channel.
    a.Op(kOpMov, R(5), Imm(0));
    a.Op(kOpMov, R(6), R(4));
    a.Op(kOpAdd, R(6), R(2));
    a.Bind(byteLoop);
    a.Op(kOpCmp, R(6), R(3));
    a.Jump(kOpJae, nextChannel);
    // Input is read in one sequence across channels, while output steps by the channel count; a
    // channel with input 3, 5 writes 0 - 3 = 0xFD and then 0xFD - 5 = 0xF8.
    a.OpB(kOpSub, R(5), Mem(1));
    a.Op(kOpInc, R(1));
    // Byte mode stores only r5's low byte; r6 then moves on by the channel count to the channel's
    // next interleaved slot.
    a.OpB(kOpMov, Mem(6), R(5));
    a.Op(kOpAdd, R(6), R(0));
    a.Jump(kOpJmp, byteLoop);
    a.Bind(nextChannel);
    a.Op(kOpInc, R(2));
    a.Jump(kOpJmp, channelLoop);
    a.Bind(end);
    return a.Bytes();
}

// r4 = size; 2 x stands for x - 32, 2 2 for 2; output behind the input with its own size.
inline std::vector<uint8_t> UpcaseProgram() {
    FilterAssembler a;
    int end = a.NewLabel(), run = a.NewLabel(), loop = a.NewLabel(), store = a.NewLabel();
    int done = a.NewLabel();
    // Sizes below 0x1E000 run; larger sizes with bit 31 clear end at once; a size with bit 31 set
    // also goes to run, where the test at the top sends it straight to done with an output size of
    // 0.
    a.Op(kOpCmp, R(4), Imm(0x1E000));
    a.Jump(kOpJb, run);
    a.Op(kOpTest, R(4), R(4));
    a.Jump(kOpJns, end);
    a.Bind(run);
    // r1 reads input from 0 and r2 writes output from offset size.
    a.Op(kOpMov, R(1), Imm(0));
    a.Op(kOpMov, R(2), R(4));
    a.Op(kOpTest, R(4), R(4));
    a.Jump(kOpJs, done);
    a.Bind(loop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, done);
    a.Op(kOpMovzx, R(0), Mem(1));
    a.Op(kOpInc, R(1));
    // A byte other than 2 is copied as it is.
    a.Op(kOpCmp, R(0), Imm(2));
    a.Jump(kOpJnz, store);
    // After an escape byte 2 the next byte is read: another 2 gives a literal 2, anything else x
    // gives x - 32, e.g. 2 0x61 outputs 0x41.
    a.Op(kOpMovzx, R(0), Mem(1));
    a.Op(kOpInc, R(1));
    a.Op(kOpCmp, R(0), Imm(2));
    a.Jump(kOpJz, store);
    a.Op(kOpSub, R(0), Imm(32));
    a.Bind(store);
    // Only the low byte is written, so one output byte results per decoded symbol.
    a.OpB(kOpMov, Mem(2), R(0));
    a.Op(kOpInc, R(2));
    a.Jump(kOpJmp, loop);
    a.Bind(done);
    // Output size = end of written output - size, the count of decoded bytes; the result starts at
    // offset size.
    a.Op(kOpSub, R(2), R(4));
    a.Op(kOpMov, Abs(kOutputSizeField), R(2));
    a.Op(kOpMov, Abs(kOutputPosField), R(4));
    a.Bind(end);
    return a.Bytes();
}

// r4 = size, r0 = width + 3, r1 = first position of the green pass; three planes predicted
// from left, upper and upper-left neighbours, then green added to red and blue.
inline std::vector<uint8_t> RgbProgram() {
    constexpr uint32_t kWidth = kVars, kPosR = kVars + 4, kSrc = kVars + 8;
    constexpr uint32_t kPa = kVars + 12, kPb = kVars + 16, kPc = kVars + 20, kU = kVars + 24;
    constexpr uint32_t kUl = kVars + 28;
    FilterAssembler a;
    int end = a.NewLabel(), channelLoop = a.NewLabel(), byteLoop = a.NewLabel();
    int nextChannel = a.NewLabel(), noUp = a.NewLabel(), predicted = a.NewLabel();
    int notPrev = a.NewLabel(), takeUl = a.NewLabel(), greenPass = a.NewLabel();
    int greenLoop = a.NewLabel();
    // The output lies directly after the input, as for the other plane programs.
    a.Op(kOpMov, Abs(kOutputPosField), R(4));
    a.Op(kOpCmp, R(4), Imm(0x1E000));
    a.Jump(kOpJae, end);
    // A negative green-pass start ends the run before any decoding.
    a.Op(kOpTest, R(1), R(1));
    a.Jump(kOpJs, end);
    // posR and width are kept in scratch memory because every register is used inside the byte
    // loop.
    a.Op(kOpMov, Abs(kPosR), R(1));
    a.Op(kOpSub, R(0), Imm(3));
    a.Op(kOpMov, Abs(kWidth), R(0));
    a.Op(kOpMov, Abs(kSrc), Imm(0));
    a.Op(kOpMov, R(6), Imm(0));  // channel
    a.Bind(channelLoop);
    a.Op(kOpCmp, R(6), Imm(3));
    a.Jump(kOpJae, greenPass);
    a.Op(kOpMov, R(5), Imm(0));  // prev
    // Each channel visits positions channel, channel + 3, channel + 6, and so on, reading input
    // bytes in sequence via kSrc.
    a.Op(kOpMov, R(1), R(6));    // i
    a.Bind(byteLoop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, nextChannel);
    a.Op(kOpMov, R(2), R(5));  // pred = prev unless the upper row exists
    a.Op(kOpMov, R(3), R(1));
    // up = i - width; if it is negative, or below 3 so that the upper-left byte at up - 3 would
    // fall before the output, the prediction stays prev.
    a.Op(kOpSub, R(3), Abs(kWidth));  // up
    a.Op(kOpTest, R(3), R(3));
    a.Jump(kOpJs, noUp);
    a.Op(kOpCmp, R(3), Imm(3));
    a.Jump(kOpJb, noUp);
    // Upper and upper-left bytes are read from the output area, i.e. from values already decoded.
    a.Op(kOpAdd, R(3), R(4));
    a.Op(kOpMovzx, R(0), Mem(3));
    a.Op(kOpMov, Abs(kU), R(0));
    a.Op(kOpMovzx, R(0), Mem(3, 0xFFFFFFFDu));
    a.Op(kOpMov, Abs(kUl), R(0));
    // pa = |u - ul|, pb = |prev - ul|, pc = |prev + u - 2 ul|
    a.Op(kOpMov, R(0), Abs(kU));
    a.Op(kOpSub, R(0), Abs(kUl));
    Absolute(a, 0);
    a.Op(kOpMov, Abs(kPa), R(0));
    a.Op(kOpMov, R(0), R(5));
    a.Op(kOpSub, R(0), Abs(kUl));
    Absolute(a, 0);
    a.Op(kOpMov, Abs(kPb), R(0));
    a.Op(kOpMov, R(0), R(5));
    a.Op(kOpAdd, R(0), Abs(kU));
    a.Op(kOpSub, R(0), Abs(kUl));
    a.Op(kOpSub, R(0), Abs(kUl));
    Absolute(a, 0);
    a.Op(kOpMov, Abs(kPc), R(0));
    // pa <= pb and pa <= pc picks prev; otherwise pb <= pc picks u, else ul; e.g. prev 10, u 20,
    // ul 15 gives pa 5, pb 5, pc 0 and so ul = 15.
    a.Op(kOpMov, R(0), Abs(kPa));
    a.Op(kOpCmp, R(0), Abs(kPb));
    a.Jump(kOpJa, notPrev);
    a.Op(kOpCmp, R(0), Abs(kPc));
    a.Jump(kOpJbe, predicted);  // pred = prev
    a.Bind(notPrev);
    a.Op(kOpMov, R(0), Abs(kPb));
    a.Op(kOpCmp, R(0), Abs(kPc));
    a.Jump(kOpJa, takeUl);
    a.Op(kOpMov, R(2), Abs(kU));
    a.Jump(kOpJmp, predicted);
    a.Bind(takeUl);
    a.Op(kOpMov, R(2), Abs(kUl));
    a.Jump(kOpJmp, predicted);
    a.Bind(noUp);
    // Both labels share one point: without an upper row r2 still holds prev from the start of the
    // step.
    a.Bind(predicted);
    a.Op(kOpMov, R(3), Abs(kSrc));
    a.Op(kOpMovzx, R(0), Mem(3));
    a.Op(kOpInc, Abs(kSrc));
    // Output = (pred - source byte) & 255; it becomes prev for the channel's next position and is
    // stored at i + size.
    a.Op(kOpSub, R(2), R(0));
    a.Op(kOpAnd, R(2), Imm(255));
    a.Op(kOpMov, R(5), R(2));
    a.Op(kOpMov, R(3), R(1));
    a.Op(kOpAdd, R(3), R(4));
    a.OpB(kOpMov, Mem(3), R(5));
    // Positions of one channel are 3 apart, interleaving the three planes.
    a.Op(kOpAdd, R(1), Imm(3));
    a.Jump(kOpJmp, byteLoop);
    a.Bind(nextChannel);
    a.Op(kOpInc, R(6));
    a.Jump(kOpJmp, channelLoop);
    a.Bind(greenPass);
    // Blocks shorter than 3 stop here; size - 2 below would wrap around for sizes 0 and 1.
    a.Op(kOpCmp, R(4), Imm(3));
    a.Jump(kOpJb, end);
    a.Op(kOpMov, R(1), Abs(kPosR));
    a.Op(kOpMov, R(2), R(4));
    a.Op(kOpSub, R(2), Imm(2));
    a.Bind(greenLoop);
    a.Op(kOpCmp, R(1), R(2));
    a.Jump(kOpJae, end);
    a.Op(kOpMov, R(3), R(1));
    a.Op(kOpAdd, R(3), R(4));
    // For each triple from posR on, while i < size - 2, the green byte at i + 1 is added, with
    // byte wraparound, to the bytes at i and i + 2.
    a.Op(kOpMovzx, R(0), Mem(3, 1));
    a.OpB(kOpAdd, Mem(3), R(0));
    a.OpB(kOpAdd, Mem(3, 2), R(0));
    a.Op(kOpAdd, R(1), Imm(3));
    a.Jump(kOpJmp, greenLoop);
    a.Bind(end);
    return a.Bytes();
}

// r4 = size, r0 = channels; adaptive prediction of every channel's samples.
inline std::vector<uint8_t> AudioProgram() {
    // Per-channel state, zeroed at the start of each channel.
    constexpr uint32_t kPrevByte = kVars, kPrevDelta = kVars + 4, kD1 = kVars + 8;
    // kDif starts seven running sums at kVars + 32 .. kVars + 56, followed by the sample counter
    // at kVars + 60; zeroing 64 bytes clears all of these plus the weights and deltas.
    constexpr uint32_t kD2 = kVars + 12, kD3 = kVars + 16, kK1 = kVars + 20, kK2 = kVars + 24;
    constexpr uint32_t kK3 = kVars + 28, kDif = kVars + 32, kCount = kVars + 60;
    constexpr uint32_t kStateBytes = 64;
    // Channel count and input position lie past the zeroed block, so they survive each channel's
    // reset.
    constexpr uint32_t kChannels = kVars + 64, kSrc = kVars + 68;
    FilterAssembler a;
    int end = a.NewLabel(), channelLoop = a.NewLabel(), zeroLoop = a.NewLabel();
    int sampleLoop = a.NewLabel(), nextChannel = a.NewLabel(), noAdapt = a.NewLabel();
    int minLoop = a.NewLabel(), minNext = a.NewLabel(), clearLoop = a.NewLabel();
    int raise = a.NewLabel();
    // Output lies after the input, with the same size and sign guards as the delta program.
    a.Op(kOpMov, Abs(kOutputPosField), R(4));
    a.Op(kOpCmp, R(4), Imm(0x1E000));
    a.Jump(kOpJae, end);
    a.Op(kOpTest, R(0), R(0));
    a.Jump(kOpJs, end);
    // The channel count is kept in memory because r0 serves as scratch in the minimum search.
    a.Op(kOpMov, Abs(kChannels), R(0));
    a.Op(kOpMov, Abs(kSrc), Imm(0));
    a.Op(kOpMov, R(6), Imm(0));
    a.Bind(channelLoop);
    a.Op(kOpCmp, R(6), Abs(kChannels));
    a.Jump(kOpJae, end);
    a.Op(kOpCmp, R(6), R(4));
    a.Jump(kOpJae, end);
    a.Op(kOpMov, R(1), Imm(0));
    a.Bind(zeroLoop);
    // Sixteen 32-bit words are zeroed at kVars + r1 for r1 = 0, 4, ..., 60.
    a.Op(kOpMov, Mem(1, kVars), Imm(0));
    a.Op(kOpAdd, R(1), Imm(4));
    a.Op(kOpCmp, R(1), Imm(kStateBytes));
    a.Jump(kOpJb, zeroLoop);
    a.Op(kOpMov, R(1), R(6));
    a.Bind(sampleLoop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, nextChannel);
    // The delta history moves in this order so that each old value is read before it is
    // overwritten: d3 = d2, d2 = prevDelta - d1, d1 = prevDelta.
    a.Op(kOpMov, R(2), Abs(kD2));
    a.Op(kOpMov, Abs(kD3), R(2));
    a.Op(kOpMov, R(2), Abs(kPrevDelta));
    a.Op(kOpSub, R(2), Abs(kD1));
    a.Op(kOpMov, Abs(kD2), R(2));
    a.Op(kOpMov, R(2), Abs(kPrevDelta));
    a.Op(kOpMov, Abs(kD1), R(2));
    // Prediction = (8 * prevByte + k1 * d1 + k2 * d2 + k3 * d3) >> 3, kept to 8 bits.
    a.Op(kOpMov, R(2), Abs(kPrevByte));
    a.Op(kOpShl, R(2), Imm(3));
    const uint32_t weights[3][2] = {{kK1, kD1}, {kK2, kD2}, {kK3, kD3}};
    for (const auto& w : weights) {
        a.Op(kOpMov, R(3), Abs(w[0]));
        a.Op(kOpMul, R(3), Abs(w[1]));
        a.Op(kOpAdd, R(2), R(3));
    }
    a.Op(kOpShr, R(2), Imm(3));
    a.Op(kOpAnd, R(2), Imm(255));
    a.Op(kOpMov, R(3), Abs(kSrc));
    a.Op(kOpMovzx, R(5), Mem(3));
    a.Op(kOpInc, Abs(kSrc));
    // Output = prediction - source byte, written in byte mode at i + size.
    a.Op(kOpSub, R(2), R(5));
    a.Op(kOpMov, R(3), R(1));
    a.Op(kOpAdd, R(3), R(4));
    a.OpB(kOpMov, Mem(3), R(2));
    // prevDelta is the sign-extended low byte of (output - prevByte), taken before prevByte is
    // replaced by this output.
    a.Op(kOpMov, R(3), R(2));
    a.Op(kOpSub, R(3), Abs(kPrevByte));
    a.Op(kOpMovsx, R(3), R(3));
    a.Op(kOpMov, Abs(kPrevDelta), R(3));
    a.Op(kOpMov, Abs(kPrevByte), R(2));
    a.Op(kOpMovsx, R(5), R(5));
    a.Op(kOpShl, R(5), Imm(3));  // d
    // dif[0] gathers |d|.
    a.Op(kOpMov, R(3), R(5));
    Absolute(a, 3);
    a.Op(kOpAdd, Abs(kDif), R(3));
    const uint32_t deltas[3] = {kD1, kD2, kD3};
    // For each k, dif[1 + 2k] gathers |d - D_k| and dif[2 + 2k] gathers |d + D_k|.
    for (uint32_t k = 0; k < 3; k++) {
        a.Op(kOpMov, R(3), R(5));
        a.Op(kOpSub, R(3), Abs(deltas[k]));
        Absolute(a, 3);
        a.Op(kOpAdd, Abs(kDif + 4 + 8 * k), R(3));
        a.Op(kOpMov, R(3), R(5));
        a.Op(kOpAdd, R(3), Abs(deltas[k]));
        Absolute(a, 3);
        a.Op(kOpAdd, Abs(kDif + 8 + 8 * k), R(3));
    }
    // Adaptation runs when the counter is a multiple of 32, including the channel's first sample,
    // where the counter is still 0.
    a.Op(kOpTest, Abs(kCount), Imm(31));
    a.Jump(kOpJnz, noAdapt);
    // The minimum of the seven sums is found; JAE skips ties, so the lowest index wins among equal
    // sums.
    a.Op(kOpMov, R(2), Imm(0));  // best index
    a.Op(kOpMov, R(3), Abs(kDif));
    a.Op(kOpMov, R(5), Imm(1));
    a.Bind(minLoop);
    a.Op(kOpMov, R(0), R(5));
    a.Op(kOpShl, R(0), Imm(2));
    a.Op(kOpMov, R(0), Mem(0, kDif));
    a.Op(kOpCmp, R(0), R(3));
    a.Jump(kOpJae, minNext);
    a.Op(kOpMov, R(3), R(0));
    a.Op(kOpMov, R(2), R(5));
    a.Bind(minNext);
    a.Op(kOpInc, R(5));
    a.Op(kOpCmp, R(5), Imm(7));
    a.Jump(kOpJb, minLoop);
    // All seven sums (28 bytes) are cleared whether or not a weight changes.
    a.Op(kOpMov, R(5), Imm(0));
    a.Bind(clearLoop);
    a.Op(kOpMov, Mem(5, kDif), Imm(0));
    a.Op(kOpAdd, R(5), Imm(4));
    a.Op(kOpCmp, R(5), Imm(28));
    a.Jump(kOpJb, clearLoop);
    // A minimum at index 0 (|d|) leaves the weights unchanged.
    a.Op(kOpTest, R(2), R(2));
    a.Jump(kOpJz, noAdapt);
    // Weight offset = ((index - 1) >> 1) * 4; e.g. index 3 gives 1 and offset 4, which is k2.
    a.Op(kOpMov, R(0), R(2));
    a.Op(kOpDec, R(0));
    a.Op(kOpShr, R(0), Imm(1));
    a.Op(kOpShl, R(0), Imm(2));  // offset of k1, k2 or k3
    // Odd indexes (|d - D_k|) go to the decrement, which is skipped when k + 16 is negative; even
    // indexes raise k while k - 16 is negative.
    a.Op(kOpTest, R(2), Imm(1));
    a.Jump(kOpJz, raise);
    a.Op(kOpMov, R(5), Mem(0, kK1));
    a.Op(kOpAdd, R(5), Imm(16));
    a.Jump(kOpJs, noAdapt);
    a.Op(kOpDec, Mem(0, kK1));
    a.Jump(kOpJmp, noAdapt);
    a.Bind(raise);
    a.Op(kOpMov, R(5), Mem(0, kK1));
    a.Op(kOpCmp, R(5), Imm(16));
    a.Jump(kOpJns, noAdapt);
    a.Op(kOpInc, Mem(0, kK1));
    a.Bind(noAdapt);
    // The counter rises once per sample, and i moves to the channel's next interleaved sample.
    a.Op(kOpInc, Abs(kCount));
    a.Op(kOpAdd, R(1), Abs(kChannels));
    a.Jump(kOpJmp, sampleLoop);
    a.Bind(nextChannel);
    a.Op(kOpInc, R(6));
    a.Jump(kOpJmp, channelLoop);
    a.Bind(end);
    return a.Bytes();
}

// Small programs for records: each byte of the block plus `add`, in place.
inline std::vector<uint8_t> AddProgram(uint8_t add) {
    FilterAssembler a;
    int loop = a.NewLabel(), end = a.NewLabel();
    // Byte-mode ADD with an 8-bit immediate wraps each byte within itself; r4 holds the block
    // size.
    a.Op(kOpMov, R(1), Imm(0));
    a.Bind(loop);
    a.Op(kOpCmp, R(1), R(4));
    a.Jump(kOpJae, end);
    a.OpB(kOpAdd, Mem(1), Imm(add));
    a.Op(kOpInc, R(1));
    a.Jump(kOpJmp, loop);
    a.Bind(end);
    return a.Bytes();
}

// The first half of the block only.
inline std::vector<uint8_t> HalveProgram() {
    FilterAssembler a;
    // Only the size is halved; the output position is left as the caller set it.
    a.Op(kOpShr, R(4), Imm(1));
    a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalBlockLength), R(4));
    return a.Bytes();
}

// Writes the low byte of its persistent counter (global byte 64) into the block's first
// byte, counts up and keeps r0 bytes of global data.
inline std::vector<uint8_t> CounterProgram() {
    FilterAssembler a;
    // Global byte 64 is the first byte after the fixed area, so it lies within the kept data and
    // carries over between runs when r0 >= 4.
    a.Op(kOpMov, R(1), Abs(kVmGlobalAddress + 64));
    // A byte-mode store puts only the counter's low byte at address 0.
    a.OpB(kOpMov, Abs(0), R(1));
    a.Op(kOpInc, Abs(kVmGlobalAddress + 64));
    // The keep field takes r0, which decides how many bytes past the fixed area are saved for the
    // next run.
    a.Op(kOpMov, Abs(kVmGlobalAddress + kGlobalKeepSize), R(0));
    return a.Bytes();
}

}  // namespace zem::test
