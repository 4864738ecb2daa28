// Manual throughput measurement of the LZ decoder on synthetic streams (disabled; run with
// --gtest_also_run_disabled_tests --gtest_filter=*LzDecoderBenchmark*). Prints the best of
// five runs per stream in processor time; checks only that the output is right, never a time.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <random>
#include <string>

#include "tests/unit/lz_stream_writer.h"
#include "unpack/unpacker.h"

namespace zem {
namespace {

using test::LzStreamWriter;
using test::LzTables;

// Code lengths of text-like data: lower-case letters and space short, other bytes long,
// match symbols in between.
LzTables TextTables() {
    LzTables tables;
    tables.main.assign(test::kMainCount, 11);
    for (uint32_t c = 'a'; c <= 'z'; c++) tables.main[c] = 6;
    tables.main[' '] = 5;
    for (uint32_t s = 256; s < 271; s++) tables.main[s] = 9;
    for (uint32_t s = 271; s < test::kMainCount; s++) tables.main[s] = 7;
    return tables;
}

uint8_t TextByte(std::mt19937& random) {
    uint32_t r = random() % 32;
    return r < 26 ? uint8_t('a' + r) : r < 31 ? uint8_t(' ') : uint8_t(random());
}

double BestMegabytesPerSecond(const LzStreamWriter& w) {
    test::MemoryIo io;
    Unpacker unpacker;
    unpacker.Create(&io);
    unpacker.Init();
    double best = 0;
    for (int run = 0; run < 5; run++) {
        io.input = w.Bytes();
        io.readPos = 0;
        io.output.clear();
        io.output.reserve(w.expected.size());
        unpacker.SetOutputSize(int64_t(w.expected.size()));
        // Processor time, so that other work on a shared machine counts less.
        std::clock_t start = std::clock();
        unpacker.Unpack(29, false);
        double took = double(std::clock() - start) / CLOCKS_PER_SEC;
        EXPECT_TRUE(io.output == w.expected);
        double rate = double(w.expected.size()) / 1e6 / took;
        if (rate > best) best = rate;
    }
    unpacker.Destroy();
    return best;
}

void Report(const char* name, const LzStreamWriter& w) {
    double rate = BestMegabytesPerSecond(w);
    std::printf("%-34s %6.1f MB packed -> %6.1f MB, %7.1f MB/s of output\n", name,
                double(w.Bytes().size()) / 1e6, double(w.expected.size()) / 1e6, rate);
}

TEST(LzDecoderBenchmark, DISABLED_Throughput) {
    constexpr size_t kOutput = 24 << 20;
    std::mt19937 random(1);
    {
        LzStreamWriter w;
        w.Header(TextTables(), false);
        while (w.expected.size() < kOutput) w.Literal(TextByte(random));
        w.EndEntry(false);
        Report("literals only", w);
    }
    {
        // About a third of the output from literals, matches of 3 to 40 bytes within 64 KiB,
        // some repeated distances: like compressed text.
        LzStreamWriter w;
        w.Header(TextTables(), false);
        for (int i = 0; i < 1000; i++) w.Literal(TextByte(random));
        for (uint32_t distance : {10u, 100u, 300u, 900u}) w.Match(8, distance);
        while (w.expected.size() < kOutput) {
            uint32_t r = random() % 16;
            if (r < 9) {
                w.Literal(TextByte(random));
            } else if (r < 14) {
                uint32_t limit = w.expected.size() < 65536 ? uint32_t(w.expected.size()) : 65536;
                w.Match(5 + random() % 36, 1 + random() % limit);
            } else {
                w.RepMatch(random() % 4, 2 + random() % 20);
            }
        }
        w.EndEntry(false);
        Report("text-like mix", w);
    }
    {
        LzStreamWriter w;
        w.Header(TextTables(), false);
        for (int i = 0; i < 4096; i++) w.Literal(TextByte(random));
        while (w.expected.size() < kOutput) w.Match(100 + random() % 150, 1 + random() % 4000);
        w.EndEntry(false);
        Report("long matches", w);
    }
}

}  // namespace
}  // namespace zem
