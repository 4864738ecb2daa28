// Generated files of the formats the compressor's filters know (a PE image with calls into
// its code, PCM audio, 24-bit pictures) and noise, for the round trips of both methods.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace zem::test {

using FileBytes = std::vector<uint8_t>;
constexpr double kPi = 3.14159265358979323846;

// Writes v low byte first into the four bytes at offset at; the vector must already hold at + 4
// bytes, because indexing does not grow it.
inline void Put32(FileBytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) b[at + i] = uint8_t(v >> (8 * i));
}
// The two-byte form of Put32; bits of v above the low 16 are dropped.
inline void Put16(FileBytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}

// Code with calls and jumps to a fixed set of functions, as a compiler leaves it.
inline FileBytes MachineCode(size_t size, uint32_t seed, size_t codeStart) {
    // A fixed seed gives the same bytes on every run, so a failing round trip can be repeated.
    std::mt19937 rng(seed);
    std::vector<uint32_t> functions(300);
    // All calls share these 300 absolute targets inside [codeStart, codeStart + size), so the same
    // addresses recur across the block.
    for (uint32_t& f : functions) f = uint32_t(codeStart + rng() % size);
    FileBytes b(size);
    for (size_t i = 0; i < size;) {
        uint32_t pick = rng() % 6;
        // Picks 0 and 1, two in six, emit a five-byte call or jump. Near the end, where five bytes
        // no longer fit, they fall through to a single byte.
        if (pick < 2 && i + 5 <= size) {
            b[i] = pick == 0 ? 0xE8 : 0xE9;
            uint32_t target = functions[rng() % functions.size()];
            // The stored displacement counts from the address just after the five bytes. For
            // example, codeStart 0x400, i 0 and target 0x500 give 0x500 - 0x405 = 0xFB. Backward
            // targets wrap as unsigned values.
            Put32(b, i + 1, uint32_t(target - (codeStart + i + 5)));
            i += 5;
        } else {
            static const uint8_t kOps[] = {0x48, 0x89, 0x8B, 0x83, 0xC3, 0x0F, 0x85, 0x74};
            // Pick 2 gives a random byte. The other picks give a byte from the fixed table.
            b[i++] = pick == 2 ? uint8_t(rng()) : kOps[rng() % 8];
        }
    }
    return b;
}

// A PE image: headers, one code section of codeSize bytes at 0x400, then data, whose first
// 1200 bytes are declared as the table of function ranges.
inline FileBytes Executable(size_t codeSize, size_t dataSize, uint32_t seed) {
    // The 0x400 zeroed header bytes end exactly where the code section's offset, written at table
    // + 20, places the code.
    FileBytes pe(0x400, 0);
    pe[0] = 'M';
    pe[1] = 'Z';
    Put32(pe, 0x3C, 0x80);
    Put32(pe, 0x80, 0x00004550);
    Put16(pe, 0x84, 0x8664);
    Put16(pe, 0x86, 3);
    Put16(pe, 0x94, 0xF0);
    // Section entries begin 24 bytes past the header at 0x80, plus the 0xF0 written at 0x94. Each
    // entry takes 40 bytes, with its size at +16 and its file offset at +20. The count of 3 at
    // 0x86 matches the three entries.
    size_t table = 0x80 + 24 + 0xF0;
    std::memcpy(&pe[table], ".text", 5);
    Put32(pe, table + 16, uint32_t(codeSize));
    Put32(pe, table + 20, 0x400);
    Put32(pe, table + 36, 0x60000020);
    std::memcpy(&pe[table + 40], ".data", 5);
    Put32(pe, table + 40 + 16, uint32_t(dataSize));
    Put32(pe, table + 40 + 20, uint32_t(0x400 + codeSize));
    Put32(pe, table + 40 + 36, 0xC0000040);
    std::memcpy(&pe[table + 80], ".pdata", 6);
    // The third entry overlaps the start of the data section and covers at most its first 1200
    // bytes, which the loop below fills as a table.
    Put32(pe, table + 80 + 16, uint32_t(std::min<size_t>(dataSize, 1200)));
    Put32(pe, table + 80 + 20, uint32_t(0x400 + codeSize));
    Put32(pe, table + 80 + 36, 0x40000040);
    FileBytes code = MachineCode(codeSize, seed, 0x400);
    pe.insert(pe.end(), code.begin(), code.end());
    // Reseeding with the same seed starts the draws that shape the data.
    std::mt19937 rng(seed);
    uint32_t rva = 0x1000;
    for (size_t i = 0; i < dataSize; i += 4) {
        // rva climbs from 0x1000 by 0 to 299 per four-byte slot. This makes an ascending table
        // whose fourth byte is always zero.
        rva += rng() % 300;
        if (i + 4 <= 1200) {
            pe.insert(pe.end(), {uint8_t(rva), uint8_t(rva >> 8), uint8_t(rva >> 16), 0});
        } else {
            // Past the table each 64-byte span is zero at offsets 0 to 39 and holds values below
            // 16 after that. The bound on k stops at dataSize when it is not a multiple of 4.
            for (size_t k = i; k < i + 4 && k < dataSize; k++)
                pe.push_back(uint8_t(k % 64 < 40 ? 0 : rng() % 16));
        }
    }
    return pe;
}

// 16-bit PCM at 44100 Hz behind a 44-byte header. The data size channels * 2 * frames is computed
// in 32 bits.
inline FileBytes Wave(uint32_t channels, uint32_t frames) {
    uint32_t dataSize = channels * 2 * frames;
    FileBytes w(44, 0);
    std::memcpy(&w[0], "RIFF", 4);
    Put32(w, 4, 36 + dataSize);
    std::memcpy(&w[8], "WAVEfmt ", 8);
    Put32(w, 16, 16);
    Put16(w, 20, 1);
    Put16(w, 22, channels);
    Put32(w, 24, 44100);
    Put32(w, 28, 44100 * channels * 2);
    Put16(w, 32, channels * 2);
    Put16(w, 34, 16);
    std::memcpy(&w[36], "data", 4);
    Put32(w, 40, dataSize);
    // Seeding with the channel count makes the noise depend only on the arguments.
    std::mt19937 rng(channels);
    for (uint32_t f = 0; f < frames; f++) {
        for (uint32_t c = 0; c < channels; c++) {
            double t = double(f) / 44100.0;
            // Each channel has its own tone, 220 Hz plus 110 per channel index, over a shared 1375
            // Hz tone and noise in [-32, 31]. The peak of about 9000 + 3000 + 32 = 12032 fits in
            // 16 bits.
            int32_t s = int32_t(9000 * std::sin(2 * kPi * (220 + 110 * c) * t) +
                                3000 * std::sin(2 * kPi * 1375 * t) + int32_t(rng() % 64) - 32);
            // The sample is stored low byte first; the casts keep its two's-complement bits.
            w.push_back(uint8_t(s));
            w.push_back(uint8_t(uint32_t(s) >> 8));
        }
    }
    return w;
}

inline FileBytes Bitmap(uint32_t width, uint32_t height) {
    // Rows are padded to a multiple of four bytes: width 5 needs 15 bytes, rounded up to 16.
    uint32_t stride = (width * 3 + 3) & ~3u;
    FileBytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, 54 + stride * height);
    Put32(b, 10, 54);
    Put32(b, 14, 40);
    Put32(b, 18, width);
    Put32(b, 22, height);
    Put16(b, 26, 1);
    Put16(b, 28, 24);
    std::mt19937 rng(width);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < stride; x++) {
            uint32_t c = x % 3;
            double v = 120 + 60 * std::sin(x / 37.0 + c) * std::cos(y / 23.0) + (rng() % 9);
            // Padding bytes stay zero. Pixel values range from 60 to 188, so they always fit in a
            // byte.
            b.push_back(x < width * 3 ? uint8_t(v) : 0);
        }
    }
    return b;
}

// Uniform noise; each byte keeps the low 8 bits of one draw.
inline FileBytes Random(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    FileBytes b(size);
    for (uint8_t& x : b) x = uint8_t(rng());
    return b;
}

}  // namespace zem::test
