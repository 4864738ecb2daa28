// Test-only writer of LZ bit streams, built from the format's rules (canonical codes,
// block headers, symbol meanings) and not from the decoder, plus a byte-wise model of the
// output each written construct stands for and memory-backed packed I/O.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "unpack/packed_io.h"

namespace zem::test {

// Bits most significant first, bytes in order.
class BitWriter {
public:
    void Put(uint32_t value, uint32_t count) {
        for (uint32_t i = count; i-- > 0;) PutBit((value >> i) & 1);
    }
    void PutBit(uint32_t bit) {
        if (bitCount % 8 == 0) bytes.push_back(0);
        if (bit != 0) bytes.back() |= uint8_t(0x80 >> (bitCount % 8));
        bitCount++;
    }
    void AlignToByte() {
        while (bitCount % 8 != 0) PutBit(0);
    }
    size_t BitCount() const { return bitCount; }
    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    size_t bitCount = 0;
};

struct Code {
    uint32_t bits = 0;
    uint32_t length = 0;
};

// Canonical codes: shorter codes first, codes of one length in increasing symbol order.
inline std::vector<Code> CanonicalCodes(const std::vector<uint8_t>& lengths) {
    uint32_t lengthCount[16] = {};
    for (uint8_t length : lengths) lengthCount[length]++;
    lengthCount[0] = 0;
    uint32_t nextCode[16] = {};
    uint32_t code = 0;
    for (uint32_t length = 1; length < 16; length++) {
        code = (code + lengthCount[length - 1]) << 1;
        nextCode[length] = code;
    }
    std::vector<Code> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); i++) {
        if (lengths[i] != 0) codes[i] = {nextCode[lengths[i]]++, lengths[i]};
    }
    return codes;
}

constexpr uint32_t kMainCount = 299, kDistCount = 60, kLowCount = 17, kRepCount = 28;
constexpr uint32_t kAllLengths = kMainCount + kDistCount + kLowCount + kRepCount;

// Code lengths of the four LZ alphabets.
struct LzTables {
    std::vector<uint8_t> main = std::vector<uint8_t>(kMainCount, 9);
    std::vector<uint8_t> dist = std::vector<uint8_t>(kDistCount, 6);
    std::vector<uint8_t> low = std::vector<uint8_t>(kLowCount, 5);
    std::vector<uint8_t> rep = std::vector<uint8_t>(kRepCount, 5);

    std::vector<uint8_t> All() const {
        std::vector<uint8_t> all(main);
        all.insert(all.end(), dist.begin(), dist.end());
        all.insert(all.end(), low.begin(), low.end());
        all.insert(all.end(), rep.begin(), rep.end());
        return all;
    }
};

// Distance slots: 4, 2, 2, ... slots per extra-bit count 0..18, each following the last.
struct SlotTable {
    uint32_t base[60];
    uint32_t bits[60];
    SlotTable() {
        static const uint32_t perCount[19] = {4, 2, 2, 2, 2, 2, 2,  2, 2, 2,
                                              2, 2, 2, 2, 2, 2, 14, 0, 12};
        uint32_t slot = 0, sum = 0;
        for (uint32_t b = 0; b < 19; b++) {
            for (uint32_t i = 0; i < perCount[b]; i++, slot++) {
                base[slot] = sum;
                bits[slot] = b;
                sum += 1u << b;
            }
        }
    }
    uint32_t SlotOf(uint32_t distance) const {  // distance >= 1
        uint32_t slot = 59;
        while (base[slot] + 1 > distance) slot--;
        return slot;
    }
};

constexpr uint8_t kLengthBaseT[28] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10,  12,  14,  16,  20,
                                      24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224};
constexpr uint8_t kLengthBitsT[28] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2,
                                      2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5};

inline uint32_t LengthSlotOf(uint32_t value) {  // value = length minus the slot's offset
    uint32_t slot = 27;
    while (kLengthBaseT[slot] > value) slot--;
    return slot;
}

// Writes an LZ stream and keeps the output it encodes in `expected`.
class LzStreamWriter {
public:
    BitWriter bits;
    std::string expected;
    // Positions (bit count, expected size) after every complete construct.
    std::vector<std::pair<size_t, size_t>> marks;

    // A block header: byte-aligned, PPM bit clear, bit 14 = keep the previous lengths as the
    // base of deltas. Code-length codes: 20 symbols of 5 bits; every length sent as a delta.
    void Header(const LzTables& tables, bool keepPrevious) {
        bits.AlignToByte();
        bits.Put(keepPrevious ? 1 : 0, 2);
        std::vector<uint8_t> bitLengths(20, 5);
        PutBitLengths(bitLengths);
        std::vector<uint8_t> all = tables.All();
        for (uint32_t i = 0; i < kAllLengths; i++) {
            uint32_t base = keepPrevious ? previous[i] : 0;
            bits.Put((all[i] - base) & 0xF, 5);  // symbol c, code = c (all codes 5 bits)
        }
        Use(tables);
        Mark();
    }
    // The 20 lengths of the code-length code in the escape form (15 0 = 15, 15 z = z+2 zeros).
    void PutBitLengths(const std::vector<uint8_t>& bitLengths) {
        for (size_t i = 0; i < bitLengths.size(); i++) {
            bits.Put(bitLengths[i], 4);
            if (bitLengths[i] == 15) bits.Put(0, 4);
        }
    }
    void Use(const LzTables& tables) {
        previous = tables.All();
        mainCodes = CanonicalCodes(tables.main);
        distCodes = CanonicalCodes(tables.dist);
        lowCodes = CanonicalCodes(tables.low);
        repCodes = CanonicalCodes(tables.rep);
    }

    void Main(uint32_t symbol) { PutCode(mainCodes, symbol); }
    void Dist(uint32_t slot) { PutCode(distCodes, slot); }
    void Low(uint32_t symbol) { PutCode(lowCodes, symbol); }
    void Rep(uint32_t slot) { PutCode(repCodes, slot); }

    void Literal(uint8_t c) {
        Main(c);
        expected.push_back(char(c));
        Mark();
    }
    void Literals(const std::string& text) {
        for (char c : text) Literal(uint8_t(c));
    }
    // Main symbol for a coded length (3..258) and its extra bits.
    void PutMatchLength(uint32_t codedLength) {
        uint32_t slot = LengthSlotOf(codedLength - 3);
        Main(271 + slot);
        if (kLengthBitsT[slot] != 0)
            bits.Put(codedLength - 3 - kLengthBaseT[slot], kLengthBitsT[slot]);
    }
    // A distance with the low four bits of the upper slots sent explicitly (lowSymbol < 16),
    // or left out when lowRepeat is set (the decoder repeats the last low part).
    void PutDistance(uint32_t distance, bool lowRepeat = false, bool lowRepeatStart = false) {
        uint32_t slot = slots.SlotOf(distance);
        uint32_t extra = distance - 1 - slots.base[slot];
        uint32_t b = slots.bits[slot];
        Dist(slot);
        if (b == 0) return;
        if (slot <= 9) {
            bits.Put(extra, b);
            return;
        }
        if (b > 4) bits.Put(extra >> 4, b - 4);
        if (lowRepeatStart)
            Low(16);
        else if (!lowRepeat)
            Low(extra & 15);
    }
    // A match that outputs `length` bytes; the coded length leaves out the distance bonus.
    void Match(uint32_t length, uint32_t distance) {
        if (length < 3 + Bonus(distance)) std::abort();  // no such coded length
        PutMatchLength(length - Bonus(distance));
        PutDistance(distance);
        Push(distance, length);
        Copy(length, distance);
    }
    static uint32_t Bonus(uint32_t distance) {
        return (distance >= 0x2000 ? 1 : 0) + (distance >= 0x40000 ? 1 : 0);
    }
    // Repeated distance number k (0..3). A caller that names the distance it means is held
    // to it: a different one is a mistake in the test.
    void RepMatch(uint32_t k, uint32_t length, uint32_t distance = 0) {
        if (distance == 0) distance = recent[k];
        if (distance != recent[k]) std::abort();
        for (uint32_t i = k; i > 0; i--) recent[i] = recent[i - 1];
        recent[0] = distance;
        lastLength = length;
        lastDistance = distance;
        Main(259 + k);
        uint32_t slot = LengthSlotOf(length - 2);
        Rep(slot);
        if (kLengthBitsT[slot] != 0) bits.Put(length - 2 - kLengthBaseT[slot], kLengthBitsT[slot]);
        Copy(length, distance);
    }
    void ShortMatch(uint32_t distance) {  // 1..256
        static const uint32_t base[8] = {0, 4, 8, 16, 32, 64, 128, 192};
        static const uint32_t extra[8] = {2, 2, 3, 4, 5, 6, 6, 6};
        uint32_t k = 7;
        while (base[k] + 1 > distance) k--;
        Main(263 + k);
        bits.Put(distance - 1 - base[k], extra[k]);
        Push(distance, 2);
        Copy(2, distance);
    }
    // Main symbol 258: the last match again (nothing before the first one).
    void RepeatLast() {
        Main(258);
        if (lastLength != 0)
            Copy(lastLength, lastDistance);
        else
            Mark();
    }
    void Push(uint32_t distance, uint32_t length) {
        for (uint32_t i = 3; i > 0; i--) recent[i] = recent[i - 1];
        recent[0] = distance;
        lastLength = length;
        lastDistance = distance;
    }
    // End of block: the entry ends (next entry reads tables first when newTables is set).
    void EndEntry(bool nextEntryNewTables) {
        Main(256);
        bits.Put(nextEntryNewTables ? 1 : 0, 2);
        Mark();
    }
    // End of block followed at once by a new header in the same entry.
    void NewTables(const LzTables& tables, bool keepPrevious) {
        Main(256);
        bits.Put(1, 1);
        Header(tables, keepPrevious);
    }

    void Copy(uint32_t length, uint32_t distance) {
        for (uint32_t i = 0; i < length; i++) {
            expected.push_back(expected[expected.size() - distance]);
        }
        Mark();
    }
    void Mark() { marks.emplace_back(bits.BitCount(), expected.size()); }
    std::vector<uint8_t> Bytes() const { return bits.Bytes(); }
    // Ends the packed data of one entry: returns its bytes and starts the next entry's
    // stream at a byte boundary; the output model and the tables in force carry on.
    std::vector<uint8_t> TakeEntry() {
        std::vector<uint8_t> bytes = bits.Bytes();
        bits = BitWriter();
        marks.clear();
        return bytes;
    }

    SlotTable slots;
    // The encoder's view of the decoder state that later symbols refer to.
    uint32_t recent[4] = {};
    uint32_t lastLength = 0;
    uint32_t lastDistance = 0;

private:
    void PutCode(const std::vector<Code>& codes, uint32_t symbol) {
        const Code& code = codes.at(symbol);
        if (code.length == 0) std::abort();  // the test asked for a symbol without a code
        bits.Put(code.bits, code.length);
    }
    std::vector<uint8_t> previous = std::vector<uint8_t>(kAllLengths, 0);
    std::vector<Code> mainCodes, distCodes, lowCodes, repCodes;
};

// Packed bytes from memory in pieces of at most `piece` bytes; output into a string.
class MemoryIo : public PackedIo {
public:
    std::vector<uint8_t> input;
    size_t readPos = 0;
    int32_t piece = 1 << 30;
    bool failReads = false;
    int32_t failFromCall = -1;  // calls from this one on (counting from 1) return -1
    int32_t readCalls = 0;
    int32_t lastRequest = -1;
    bool badRequest = false;  // a request that was not a multiple of 16
    std::string output;
    size_t writeCalls = 0;

    int32_t ReadPacked(uint8_t* buffer, int32_t count) override {
        readCalls++;
        lastRequest = count;
        if (count % 16 != 0 || count < 0) badRequest = true;
        if (failReads || (failFromCall > 0 && readCalls >= failFromCall)) return -1;
        size_t left = input.size() - readPos;
        size_t n = size_t(count < piece ? count : piece);
        if (n > left) n = left;
        for (size_t i = 0; i < n; i++) buffer[i] = input[readPos + i];
        readPos += n;
        return int32_t(n);
    }
    void WriteUnpacked(const uint8_t* data, size_t count) override {
        writeCalls++;
        output.append(reinterpret_cast<const char*>(data), count);
    }
};

}  // namespace zem::test
