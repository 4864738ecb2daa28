// A program that starts in the splash stub as the module does, with every general register
// and the arithmetic flags set to known values; where the module's C runtime would begin, it
// compares what arrives with what it set. Exit code 0: all arrived unchanged; otherwise bit N
// set for register N of kNames (the last bit for the flags). No C runtime: nothing but the
// stub runs between the two points.
#include <windows.h>

#include <cstdint>

#if defined(__i386__)
#define PROBE_SYMBOL(name) "_" #name
constexpr int kRegisters = 8;  // eax ebx ecx edx esi edi ebp esp
#else
#define PROBE_SYMBOL(name) #name
constexpr int kRegisters = 16;  // rax rbx rcx rdx rsi rdi rbp rsp r8-r15
#endif

// Set flags: carry, parity, adjust, zero, sign, overflow (direction and trap stay clear, as
// the system starts a process).
constexpr uintptr_t kFlags = 0x8D5;

extern "C" {
uintptr_t probeExpected[kRegisters + 1];
uintptr_t probeSeen[kRegisters + 1];
__attribute__((noreturn, used)) void ProbeCheck();
}

__asm__(
    ".text\n"
    ".globl " PROBE_SYMBOL(ProbeEntry) "\n" PROBE_SYMBOL(ProbeEntry) ":\n"
#if defined(__i386__)
    "  pushl $0x8D5\n"
    "  popfl\n"
    "  movl $0x11111111, %eax\n  movl %eax, _probeExpected\n"
    "  movl $0x22222222, %ebx\n  movl %ebx, _probeExpected+4\n"
    "  movl $0x33333333, %ecx\n  movl %ecx, _probeExpected+8\n"
    "  movl $0x44444444, %edx\n  movl %edx, _probeExpected+12\n"
    "  movl $0x55555555, %esi\n  movl %esi, _probeExpected+16\n"
    "  movl $0x66666666, %edi\n  movl %edi, _probeExpected+20\n"
    "  movl $0x77777777, %ebp\n  movl %ebp, _probeExpected+24\n"
    "  movl %esp, _probeExpected+28\n"
    "  movl $0x8D5, _probeExpected+32\n"
    "  jmp _ZemSplashEntry\n"
    // Where the module's runtime would start: everything as it arrived, then the check.
    ".globl _WinMainCRTStartup\n"
    "_WinMainCRTStartup:\n"
    "  movl %eax, _probeSeen\n  movl %ebx, _probeSeen+4\n  movl %ecx, _probeSeen+8\n"
    "  movl %edx, _probeSeen+12\n  movl %esi, _probeSeen+16\n  movl %edi, _probeSeen+20\n"
    "  movl %ebp, _probeSeen+24\n  movl %esp, _probeSeen+28\n"
    "  pushfl\n"
    "  popl _probeSeen+32\n"
    "  andl $-16, %esp\n"
    "  call _ProbeCheck\n"
#else
    "  pushq $0x8D5\n"
    "  popfq\n"
    "  movabsq $0x1111111111111111, %rax\n  movq %rax, probeExpected(%rip)\n"
    "  movabsq $0x2222222222222222, %rbx\n  movq %rbx, probeExpected+8(%rip)\n"
    "  movabsq $0x3333333333333333, %rcx\n  movq %rcx, probeExpected+16(%rip)\n"
    "  movabsq $0x4444444444444444, %rdx\n  movq %rdx, probeExpected+24(%rip)\n"
    "  movabsq $0x5555555555555555, %rsi\n  movq %rsi, probeExpected+32(%rip)\n"
    "  movabsq $0x6666666666666666, %rdi\n  movq %rdi, probeExpected+40(%rip)\n"
    "  movabsq $0x7777777777777777, %rbp\n  movq %rbp, probeExpected+48(%rip)\n"
    "  movq %rsp, probeExpected+56(%rip)\n"
    "  movabsq $0x8888888888888888, %r8\n  movq %r8, probeExpected+64(%rip)\n"
    "  movabsq $0x9999999999999999, %r9\n  movq %r9, probeExpected+72(%rip)\n"
    "  movabsq $0xAAAAAAAAAAAAAAAA, %r10\n  movq %r10, probeExpected+80(%rip)\n"
    "  movabsq $0xBBBBBBBBBBBBBBBB, %r11\n  movq %r11, probeExpected+88(%rip)\n"
    "  movabsq $0xCCCCCCCCCCCCCCCC, %r12\n  movq %r12, probeExpected+96(%rip)\n"
    "  movabsq $0xDDDDDDDDDDDDDDDD, %r13\n  movq %r13, probeExpected+104(%rip)\n"
    "  movabsq $0xEEEEEEEEEEEEEEEE, %r14\n  movq %r14, probeExpected+112(%rip)\n"
    "  movabsq $0x0123456789ABCDEF, %r15\n  movq %r15, probeExpected+120(%rip)\n"
    "  movq $0x8D5, probeExpected+128(%rip)\n"
    "  jmp ZemSplashEntry\n"
    ".globl WinMainCRTStartup\n"
    "WinMainCRTStartup:\n"
    "  movq %rax, probeSeen(%rip)\n  movq %rbx, probeSeen+8(%rip)\n"
    "  movq %rcx, probeSeen+16(%rip)\n  movq %rdx, probeSeen+24(%rip)\n"
    "  movq %rsi, probeSeen+32(%rip)\n  movq %rdi, probeSeen+40(%rip)\n"
    "  movq %rbp, probeSeen+48(%rip)\n  movq %rsp, probeSeen+56(%rip)\n"
    "  movq %r8, probeSeen+64(%rip)\n  movq %r9, probeSeen+72(%rip)\n"
    "  movq %r10, probeSeen+80(%rip)\n  movq %r11, probeSeen+88(%rip)\n"
    "  movq %r12, probeSeen+96(%rip)\n  movq %r13, probeSeen+104(%rip)\n"
    "  movq %r14, probeSeen+112(%rip)\n  movq %r15, probeSeen+120(%rip)\n"
    "  pushfq\n"
    "  popq probeSeen+128(%rip)\n"
    "  andq $-16, %rsp\n"
    "  subq $32, %rsp\n"
    "  call ProbeCheck\n"
#endif
);

// Only the flags a program can set and the system keeps; the trap and resume flags and the
// interrupt flag are the system's.
constexpr uintptr_t kFlagMask = 0xCD5;

extern "C" void ProbeCheck() {
    uint32_t differ = 0;
    for (int i = 0; i < kRegisters; ++i) {
        if (probeSeen[i] != probeExpected[i]) differ |= 1u << i;
    }
    if ((probeSeen[kRegisters] & kFlagMask) != (kFlags & kFlagMask)) differ |= 1u << kRegisters;
    ExitProcess(differ);
}
