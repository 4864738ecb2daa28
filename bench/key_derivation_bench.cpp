// Times the password-to-key derivation (262144 SHA-1 rounds) with the key cache wiped before
// every run, so each one is a full derivation, and prints milliseconds per derivation: CPU
// time of the process, which other work on a shared machine disturbs least, and wall time.
//
//   zem_key_bench [RUNS]      (default 8)
#ifdef _WIN32
#include <windows.h>
#else
#include <time.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "crypt/key_derivation.h"

namespace {

// Returns the process's CPU time so far in milliseconds. On Windows this is kernel plus user time,
// and a failed query returns 0.
double CpuMilliseconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    auto ticks = [](const FILETIME& t) {
        return double((uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    // FILETIME counts 100-nanosecond ticks, so 10000 ticks make one millisecond: 25000000 ticks
    // give 2500 ms.
    return (ticks(kernel) + ticks(user)) / 10000.0;
#else
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    // Seconds and nanoseconds are folded into milliseconds: 1 s and 500000000 ns give 1500.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
#endif
}

struct Timing {
    double cpu;
    double wall;
};

struct Case {
    const char* label;
    const char* password;
    bool salted;
    uint32_t version;
};

// Both totals are divided by runs, which main keeps at 1 or more, so each field is a
// per-derivation average.
Timing MillisecondsPerDerivation(const Case& c, int runs) {
    static const uint8_t salt[zem::kSaltBytes] = {1, 2, 3, 4, 5, 6, 7, 8};
    zem::CipherContext context;
    double cpuStart = CpuMilliseconds();
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) {
        // The wipe comes before every call inside the timed loop, so no iteration can reuse a key
        // cached by the previous one.
        zem::WipeKeyCache();
        (void)zem::SetKeyFromPassword(context, c.password, c.salted ? salt : nullptr,
                                      c.version >= zem::kFirstHandsOffCryptVersion, false);
    }
    std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
    // The CPU reading is taken after the wall reading, so both spans cover the same loop.
    double cpu = CpuMilliseconds() - cpuStart;
    // This wipe runs after both readings, so it costs nothing in the timing, and the next case
    // again starts with an empty cache.
    zem::WipeKeyCache();
    return {cpu / runs, spent.count() / runs};
}

}  // namespace

int main(int argc, char** argv) {
    // A non-numeric argument makes atoi return 0, which the next line raises to 1.
    int runs = argc > 1 ? std::atoi(argv[1]) : 8;
    if (runs < 1) runs = 1;
    const Case cases[] = {
        {"8 characters, salt, version 36", "password", true, 36},
        {"8 characters, salt, version 29", "password", true, 29},
        {"40 characters, salt, version 29", "LongPassword1-LongPassword1-LongPassword", true, 29},
        {"127 characters, salt, version 36",
         "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234"
         "567890123456789012345678901234567890123456",
         true, 36},
    };
    // The pointer width in bits, 32 or 64, shows which build produced the numbers.
    std::printf("key derivation, %d runs each (%d-bit build), ms per derivation\n", runs,
                int(sizeof(void*) * 8));
    std::printf("  %-34s %9s %9s\n", "password", "CPU", "wall");
    for (const Case& c : cases) {
        Timing t = MillisecondsPerDerivation(c, runs);
        std::printf("  %-34s %9.2f %9.2f\n", c.label, t.cpu, t.wall);
    }
    return 0;
}
