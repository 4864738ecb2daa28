// Writes the seed corpus of the PPM fuzz target (corpus/ppm): entries made by the PPM
// encoder, in the target's layout (its flags stand for the block headers the target adds).
// Usage: make_ppm_seeds DIR
#include <cstdio>
#include <string>
#include <vector>

#include "pack/ppm_stream_encoder.h"

namespace {

using zem::pack::PpmOptions;
using zem::pack::PpmStreamEncoder;

// The bytes after a block header of headerBytes bytes.
std::vector<uint8_t> Body(const std::vector<uint8_t>& block, size_t headerBytes) {
    return std::vector<uint8_t>(block.begin() + std::ptrdiff_t(headerBytes), block.end());
}

std::string Text(size_t size, unsigned seed) {
    static const char* const kWords[] = {"ppm ",      "model ",  "escape\x02 ", "order ", "the ",
                                         "context\n", "run    ", "of ",         "symbol "};
    std::string s;
    for (unsigned x = seed; s.size() < size; x = x * 1103515245u + 12345u)
        s += kWords[(x >> 16) % 9];
    s.resize(size);
    return s;
}

bool WriteSeed(const std::string& dir, const char* name, uint8_t flags,
               const std::vector<uint8_t>& first, const std::vector<uint8_t>& second) {
    std::vector<uint8_t> seed = {flags, uint8_t(first.size()), uint8_t(first.size() >> 8)};
    seed.insert(seed.end(), first.begin(), first.end());
    seed.insert(seed.end(), second.begin(), second.end());
    std::FILE* f = std::fopen((dir + "/" + name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(seed.data(), 1, seed.size(), f) == seed.size();
    return std::fclose(f) == 0 && ok;
}

// Two entries of one solid run at this order, 1 MiB: one encoder codes both, the second
// as a block that continues the model.
bool Seed(const std::string& dir, const char* name, int32_t order, uint8_t orderCode,
          const std::string& a, const std::string& b, bool matches) {
    std::vector<uint8_t> packed;
    PpmStreamEncoder encoder(&packed);
    encoder.BeginEntry(false);
    bool ok = encoder.StartBlock(true, PpmOptions{order, 1, 2}, false);
    ok = ok && encoder.AddData(reinterpret_cast<const uint8_t*>(a.data()), a.size());
    if (matches) ok = ok && encoder.Flush() && encoder.Run(40) && encoder.Match(100, 50);
    ok = ok && encoder.EndEntry();
    std::vector<uint8_t> first = Body(packed, 2);
    packed.clear();
    encoder.BeginEntry(true);
    ok = ok && encoder.StartBlock(false, PpmOptions{}, false);
    ok = ok && encoder.AddData(reinterpret_cast<const uint8_t*>(b.data()), b.size());
    ok = ok && encoder.EndEntry();
    return ok && WriteSeed(dir, name, orderCode, first, Body(packed, 1));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ppm_seeds DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = Seed(dir, "order2-text", 2, 1, Text(3000, 1), Text(2000, 2), false);
    ok &= Seed(dir, "order6-escapes-runs-matches", 6, 5, Text(4000, 3), Text(3000, 3), true);
    ok &= Seed(dir, "order64-full-memory", 64, 31, Text(40000, 4), Text(20000, 5), false);
    ok &= Seed(dir, "order16-short", 16, 15, "a", "b", false);
    return ok ? 0 : 1;
}
