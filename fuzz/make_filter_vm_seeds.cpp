// Writes the seed corpus of the filter machine fuzz target (fuzz/corpus/filter_vm): the
// bytecode programs of the seven standard transforms over fitting blocks, a program that
// exhausts its budget, one with static and kept global data, and native routines with
// hostile registers. Built on demand only: cmake --build <dir> --target make_filter_vm_seeds.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/unit/filter_test_programs.h"

namespace {

using namespace zem::test;

// flags byte, r0..r6, 16-bit program length, program, block (see filter_vm_fuzz.cpp).
bool WriteSeed(const std::string& dir, const char* name, uint8_t flags, std::vector<uint32_t> regs,
               const std::vector<uint8_t>& program, const std::vector<uint8_t>& block) {
    // Callers may pass fewer than seven registers, as in {3, 0, 0, 0, 300} or {}, so the list is
    // padded with zeros. The seed then always holds exactly 28 register bytes after the flags
    // byte.
    regs.resize(7, 0);
    std::vector<uint8_t> seed{flags};
    for (uint32_t r : regs) {
        // Each register goes out low byte first: 0x1000 becomes 00 10 00 00.
        for (int i = 0; i < 4; i++) seed.push_back(uint8_t(r >> (8 * i)));
    }
    // The program length goes out in two bytes, low byte first; a 300-byte program gives 2C 01.
    seed.push_back(uint8_t(program.size()));
    seed.push_back(uint8_t(program.size() >> 8));
    seed.insert(seed.end(), program.begin(), program.end());
    seed.insert(seed.end(), block.begin(), block.end());
    // Returns false if the file cannot be opened, is written short, or fails to close. After a
    // short write, fclose still runs before the result is returned.
    std::FILE* file = std::fopen((dir + "/" + name).c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(seed.data(), 1, seed.size(), file) == seed.size();
    return std::fclose(file) == 0 && ok;
}

// A linear congruential generator fills the block, with a different seed giving a different block.
// Each byte is the top byte of the new state, except that every index divisible by 7 (0, 7, 14,
// ...) gets 0xE8.
std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> block(size);
    for (size_t i = 0; i < size; i++) {
        seed = seed * 1664525 + 1013904223;
        block[i] = uint8_t(i % 7 == 0 ? 0xE8 : seed >> 24);
    }
    return block;
}

// Shifts the transform type into the flags byte from bit 1 upward, leaving bit 0 free; type 3
// gives 6. The random-program seed below sets that free bit with 0x01.
uint8_t Native(uint32_t type) {
    return uint8_t(type << 1);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_filter_vm_seeds <corpus dir>\n");
        return 1;
    }
    std::string dir = argv[1];
    bool ok = true;
    // One 600-byte block serves both x86 seeds. In every standard-transform seed, r4 equals the
    // block length: 600, 300, 400 and text.size().
    std::vector<uint8_t> code = Pattern(600, 1);
    ok &= WriteSeed(dir, "x86-call", Native(zem::FILTER_X86_CALL), {0, 0, 0, 0, 600, 0, 0x1000},
                    X86Program(false), code);
    // Both x86 seeds use the same block and differ in their program variant and their r6 value,
    // 0x1000 here against 0xFFFFFFF0.
    ok &= WriteSeed(dir, "x86-call-jump", Native(zem::FILTER_X86_CALL_JUMP),
                    {0, 0, 0, 0, 600, 0, 0xFFFFFFF0}, X86Program(true), code);
    ok &= WriteSeed(dir, "ia64", Native(zem::FILTER_IA64), {0, 0, 0, 0, 600, 0, 0x40},
                    Ia64Program(), Pattern(600, 2));
    ok &= WriteSeed(dir, "delta", Native(zem::FILTER_DELTA), {3, 0, 0, 0, 300}, DeltaProgram(),
                    Pattern(300, 3));
    // r0 is 3 * 10 + 3 = 33.
    ok &= WriteSeed(dir, "rgb", Native(zem::FILTER_RGB), {3 * 10 + 3, 1, 0, 0, 300}, RgbProgram(),
                    Pattern(300, 4));
    std::vector<uint8_t> sound;
    // Each sample is 90 * sin(i * 0.05) truncated to an int; negative values wrap in the byte
    // cast, so -90 becomes 166.
    for (int i = 0; i < 400; i++) sound.push_back(uint8_t(int(90 * std::sin(i * 0.05))));
    ok &= WriteSeed(dir, "audio", Native(zem::FILTER_AUDIO), {2, 0, 0, 0, 400}, AudioProgram(),
                    sound);
    std::string text = "\x02tHE \x02\x02 \x02qUICK FOX";
    // The block length comes from text.size(), so r4 follows the literal whatever its contents.
    ok &= WriteSeed(dir, "upcase", Native(zem::FILTER_UPCASE), {0, 0, 0, 0, uint32_t(text.size())},
                    UpcaseProgram(), std::vector<uint8_t>(text.begin(), text.end()));

    // The program increments r0 and jumps back to its start with no exit, so it stops only when
    // the machine's budget runs out. Flags and all registers are zero.
    FilterAssembler loop;
    int top = loop.Here();
    loop.Op(zem::kOpInc, R(0));
    loop.Jump(zem::kOpJmp, top);
    ok &= WriteSeed(dir, "budget-exhausted", 0, {}, loop.Bytes(), Pattern(64, 5));

    FilterAssembler keep;
    keep.SetStaticData({1, 2, 3, 4, 5, 6, 7, 8});
    // These steps read a global at offset 64 into r1 and add 3 to it. They then store 8 at the
    // kept-size offset and 0x3C000 at the output-position offset before calling 256 + 6, pushing
    // and popping all registers, and returning.
    keep.Op(zem::kOpMov, R(1), Abs(zem::kVmGlobalAddress + 64));
    keep.Op(zem::kOpAdd, Abs(zem::kVmGlobalAddress + 64), Imm(3));
    keep.Op(zem::kOpMov, Abs(zem::kVmGlobalAddress + zem::kGlobalKeepSize), Imm(8));
    keep.Op(zem::kOpMov, Abs(zem::kVmGlobalAddress + zem::kGlobalOutputPos), Imm(0x3C000));
    keep.Op(zem::kOpCall, Imm(256 + 6));
    keep.Op(zem::kOpPusha);
    keep.Op(zem::kOpPopa);
    keep.Op(zem::kOpRet);
    ok &= WriteSeed(dir, "static-and-kept-globals", 0x10, {}, keep.Bytes(), Pattern(32, 6));

    // Hostile registers for the native routines, with a program that fails its checksum.
    std::vector<uint8_t> bad = {0x55, 0x01, 0x02};
    // Each of these three seeds carries the same three-byte program. Their registers are far
    // outside the block: r4 of 0x1DFFF against a 256-byte block, and r0 of 0x80000000 or
    // 0x7FFFFFFF.
    ok &= WriteSeed(dir, "rgb-negative-width", Native(zem::FILTER_RGB),
                    {0x80000000, 0, 0, 0, 0x1DFFF}, bad, Pattern(256, 7));
    ok &= WriteSeed(dir, "audio-huge-channels", Native(zem::FILTER_AUDIO),
                    {0x7FFFFFFF, 0, 0, 0, 0x1DFFF}, bad, Pattern(256, 8));
    ok &= WriteSeed(dir, "delta-negative-size", Native(zem::FILTER_DELTA), {3, 0, 0, 0, 0xFFFFFFF0},
                    bad, Pattern(16, 9));
    // Here 90 generated bytes serve as the program, with flag bit 0 set beside the upcase type. r4
    // is 40, the block length.
    ok &= WriteSeed(dir, "random-program", 0x01 | Native(zem::FILTER_UPCASE),
                    {1, 2, 3, 0x3C000, 40, 5, 6}, Pattern(90, 10), Pattern(40, 11));

    // Because each write is combined with &=, all seeds are attempted even after one fails; any
    // failure gives exit status 1.
    if (!ok) std::fprintf(stderr, "cannot write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}
