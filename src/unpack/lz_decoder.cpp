// The LZ decoder of unpack versions 29 and 36: block headers with delta-coded Huffman
// tables, literals, matches against the window, repeated and short distances, block ends.
// PPM blocks and filter records are entered through the hooks declared in unpacker.h.
#include <cassert>
#include <cstring>

#include "format/lz_format.h"
#include "unpack/unpacker.h"

namespace zem {

namespace {

// ReadBlockHeader refills when fewer unread bytes remain (the 20 code-length-code lengths
// take at most 20 bytes), and the code-length loop before each of its symbols.
constexpr int32_t kHeaderInputMargin = 25;
constexpr int32_t kLengthInputMargin = 5;

// The most bits a main step reads before its first refill: a repeat's main and length codes
// and the length's extra bits (15 + 15 + 5); a match with its length bits takes 20.
constexpr uint32_t kStepBits = 35;
// A literal run continues while kStepBits are loaded, from at most 63 loaded bits with at
// least one bit per literal: this many literals at most.
constexpr uint32_t kMaxRun = 64 - kStepBits + 1;

const lz::DistanceSlotTable& kSlots = lz::kDistanceSlotTable;

template <uint32_t N>
inline void CopyChunk(uint8_t* out, const uint8_t* in) {
    uint8_t chunk[N];
    std::memcpy(chunk, in, N);
    std::memcpy(out, chunk, N);
}

// Byte i goes from (dest - distance + i) to (dest + i), both masked, so a run that overlaps
// its own source repeats the pattern. Returns the position after the run. Leaves every byte
// outside the run as it was: the bytes just ahead of it are the oldest in the window, which
// the longest distances still read.
inline uint32_t CopyInWindow(uint8_t* window, uint32_t dest, uint32_t length, uint32_t distance) {
    uint32_t source = (dest - distance) & kWindowMask;
    uint32_t gap = dest - source;  // wraps to a large value when the source lies ahead
    if (gap >= 16 && gap < kWindowSize && source + length + 16 <= kWindowSize &&
        dest + length + 16 <= kWindowSize) {
        // Whole 16-byte chunks, the last one running up to 15 bytes past the run; those
        // bytes are put back afterwards. Each chunk's source bytes lie at least 16 bytes
        // behind its first byte, so they are final (before dest, or stored by an earlier
        // chunk) when it is loaded, and none lies in the part put back.
        uint8_t* out = window + dest;
        const uint8_t* in = window + source;
        uint8_t* const end = out + length;
        uint8_t ahead[16];
        std::memcpy(ahead, end, 16);
        do {
            CopyChunk<16>(out, in);
            out += 16;
            in += 16;
        } while (out < end);
        std::memcpy(end, ahead, 16);
        return dest + length;
    }
    if (source + length > kWindowSize || dest + length > kWindowSize) {
        for (uint32_t i = 0; i < length; i++) {
            window[(dest + i) & kWindowMask] = window[(source + i) & kWindowMask];
        }
        return (dest + length) & kWindowMask;
    }
    uint8_t* out = window + dest;
    const uint8_t* in = window + source;
    // Sources at least 16 bytes behind took the chunked path above unless the run ends near
    // the window's end; 8-byte chunks serve them here.
    if (gap >= 8) {
        for (; length >= 8; length -= 8, in += 8, out += 8) CopyChunk<8>(out, in);
        for (; length > 0; length--) *out++ = *in++;
    } else if (gap == 1) {
        std::memset(out, *in, length);
        out += length;
    } else if (gap != 0) {
        for (; length > 0; length--) *out++ = *in++;
    } else {
        out += length;  // a copy onto itself changes nothing
    }
    return uint32_t(out - window) & kWindowMask;
}

// The meanings kept in the lookup entries of the main, distance and repeat-length tables:
// match and repeat lengths are slot base plus extra bits (counted from 3 and 2), short
// distances likewise (from 1). A distance entry holds, above the code length, the extra bits
// the input gives (the upper slots' low four bits come from lowDistTable: those set
// kDistanceLowFollows), and the slot's first distance from bit kDistanceBaseShift on.
uint32_t MainMeaning(uint32_t symbol) {
    if (symbol >= lz::kFirstMatch) {
        uint32_t slot = symbol - lz::kFirstMatch;
        return MakeMeaning(symbol, lz::kLengthBits[slot], lz::kLengthBase[slot] + 3u);
    }
    if (symbol >= lz::kFirstShort) {
        uint32_t k = symbol - lz::kFirstShort;
        return MakeMeaning(symbol, lz::kShortDistanceBits[k], lz::kShortDistanceBase[k] + 1u);
    }
    return symbol << kEntrySymbolShift;
}

constexpr uint32_t kDistanceExtraShift = 4;
constexpr uint32_t kDistanceLowFollows = 1u << 9;
constexpr uint32_t kDistanceBaseShift = 10;
static_assert(lz::kDistanceSlotTable.end <= 1u << (32 - kDistanceBaseShift),
              "every slot's first distance fits its field");

uint32_t DistanceMeaning(uint32_t slot) {
    uint32_t bits = kSlots.bits[slot];
    uint32_t fields = (kSlots.base[slot] + 1) << kDistanceBaseShift;
    if (slot <= lz::kLastDirectSlot) return fields | (bits << kDistanceExtraShift);
    return fields | kDistanceLowFollows | ((bits - 4) << kDistanceExtraShift);
}

uint32_t RepeatLengthMeaning(uint32_t slot) {
    return MakeMeaning(slot, lz::kLengthBits[slot], lz::kLengthBase[slot] + 2u);
}

// The entry's base plus its extra bits, read after its code. Reading no bits reads 0, so
// entries without extra bits need no branch of their own.
inline uint32_t ReadExtra(BitWindow& in, uint32_t entry) {
    return EntryBase(entry) + in.ReadBits(EntryExtraBits(entry));
}

inline uint32_t ReadEntryValue(BitWindow& in, uint32_t entry) {
    in.Skip(entry & kEntryLengthMask);
    return ReadExtra(in, entry);
}

// Defined once and called once, from the hot loop, so that it is inlined there.
// Slots above kLastDirectSlot send their low four bits through lowDistTable, or repeat the
// last such low part for the next kLowDistanceRepeatCount distances.
uint32_t DecodeDistance(BitWindow& in, Unpacker& u) {
    uint32_t entry = PeekEntry(in, u.distTable, DistanceMeaning);
    in.Skip(entry & kEntryLengthMask);
    uint32_t extra = in.ReadBits((entry >> kDistanceExtraShift) & 0x1F);
    uint32_t distance = entry >> kDistanceBaseShift;
    if ((entry & kDistanceLowFollows) == 0) return distance + extra;
    distance += extra << 4;
    if (u.lowDistRepeat > 0) {
        u.lowDistRepeat--;
        return distance + uint32_t(u.prevLowDist);
    }
    uint32_t low = DecodeSymbol(in, u.lowDistTable);
    if (low == lz::kLowDistanceRepeat) {
        u.lowDistRepeat = lz::kLowDistanceRepeatCount;
        return distance + uint32_t(u.prevLowDist);
    }
    u.prevLowDist = int32_t(low);
    return distance + low;
}

// Each copy waits until the next one is decoded, its source fetched into the cache meanwhile,
// so that the decoder does not stall on far sources. The literals decoded in between go
// ahead of it: a copy never reads past its own run (except the chunk tail CopyInWindow puts
// back), and every later copy runs after it. Only the window's oldest bytes, just ahead of
// the write position, are both read by a copy and overwritten by the literals after it:
// copies that reach that far run at once.
constexpr uint32_t kLongestDeferred = kWindowSize / 2;
// One DecodeLzRun reads at most one input buffer, a bit per literal at least.
static_assert(uint32_t(kInputBufferSize) * 8 + kFlushMargin < kWindowSize - kLongestDeferred,
              "the literals behind a deferred copy stay clear of its source");

struct DeferredCopy {
    uint32_t dest = 0;
    uint32_t length = 0;
    uint32_t distance = 0;

    // Returns the position after the new run.
    inline uint32_t Add(uint8_t* window, uint32_t at, uint32_t runLength, uint32_t runDistance) {
        __builtin_prefetch(window + ((at - runDistance) & kWindowMask));
        if (length != 0) CopyInWindow(window, dest, length, distance);
        if (runDistance > kLongestDeferred) {
            length = 0;
            return CopyInWindow(window, at, runLength, runDistance);
        }
        dest = at;
        length = runLength;
        distance = runDistance;
        return (at + runLength) & kWindowMask;
    }
    inline void Finish(uint8_t* window) {
        if (length != 0) CopyInWindow(window, dest, length, distance);
        length = 0;
    }
};

}  // namespace

void Unpacker::CopyMatch(uint32_t length, uint32_t distance) {
    unpPos = CopyInWindow(window, unpPos & kWindowMask, length, distance);
}

void Unpacker::DecodeCurrent(bool solid) {
    ResetState(solid);
    if (!FillInput()) return;
    if ((!solid || !tablesRead) && !ReadBlockHeader()) return;
    for (;;) {
        unpPos &= kWindowMask;
        if (reader.pos > readBorder && !FillInput()) break;
        // Whatever the input, a pass starts this far from the end of the reader's buffer
        // (a refill either compacts, or leaves pos at most half-way).
        assert(reader.pos <= kInputBufferSize - 30);
        if (FlushIsDue(flushedPos, unpPos)) {
            FlushWindow();
            if (writtenSize > destSize) return;
        }
        bool more = blockType == kBlockPpm ? DecodePpmStep() : DecodeLzRun();
        if (!more) break;
    }
    FlushWindow();
}

// Decodes LZ symbols; false stops the entry. Each pass of the loop below is one pass of the
// loop in DecodeCurrent whose checks would find nothing to do. The reader's cursor and
// unpPos live in locals meanwhile (window stores could alias the fields) and are stored
// back before anything else reads them.
// Margin invariant of every pass after the first: the bit window's load position, and so
// the read position, at most readBorder (30 bytes before the last valid byte, while a symbol
// with its extra bits takes at most 8 bytes and a refill loads 8 bytes from at most 8 bytes
// ahead of the read position) and at least kFlushMargin free window bytes lie ahead of unpPos (or
// nothing waits to be flushed). The first pass is the careful tail: DecodeCurrent has refilled and
// flushed as far as it could, and a pass that runs past readTop reads stale bytes of the buffer.
bool Unpacker::DecodeLzRun() {
    BitWindow in(reader);
    uint8_t* const win = window;
    uint32_t pos = unpPos;
    const int32_t border = readBorder;
    const uint32_t flushed = flushedPos;
    DeferredCopy copies;
    do {
        // A main symbol with its length bits takes at most 20 bits, a distance at most 44.
        in.Refill();
        uint32_t entry = PeekEntry(in, mainTable, MainMeaning);
        uint32_t symbol = EntrySymbol(entry);
        if (symbol < 256) {
            // Literals go on from the bits already loaded, with neither refill nor checks,
            // while those bits hold any following step up to its refill. Each literal is a
            // step of its own, so the run stops where a flush could come due.
            const bool roomy = ((flushed - pos - 1) & kWindowMask) >= kFlushMargin + kMaxRun;
            for (;;) {
                in.Skip(entry & kEntryLengthMask);
                win[pos] = uint8_t(symbol);
                pos = (pos + 1) & kWindowMask;
                if (!roomy || in.count < kStepBits) break;
                entry = PeekEntry(in, mainTable, MainMeaning);
                symbol = EntrySymbol(entry);
                if (symbol >= 256) break;
            }
            if (symbol < 256) continue;
        }
        in.Skip(entry & kEntryLengthMask);
        if (symbol >= 271) {
            uint32_t length = ReadExtra(in, entry);
            in.Refill();
            uint32_t distance = DecodeDistance(in, *this);
            if (distance >= lz::kFirstBonusDistance) {
                length++;
                if (distance >= lz::kSecondBonusDistance) length++;
            }
            PushDistance(distance);
            lastDist = distance;
            lastLength = length;
            pos = copies.Add(win, pos, length, distance);
        } else if (symbol >= 263) {
            uint32_t distance = ReadExtra(in, entry);
            PushDistance(distance);
            lastDist = distance;
            lastLength = 2;
            pos = copies.Add(win, pos, 2, distance);
        } else if (symbol >= 259) {
            uint32_t k = symbol - 259;
            uint32_t distance = oldDist[k];
            std::memmove(oldDist + 1, oldDist, k * sizeof(oldDist[0]));
            oldDist[0] = distance;
            uint32_t length = ReadEntryValue(in, PeekEntry(in, repLenTable, RepeatLengthMeaning));
            lastDist = distance;
            lastLength = length;
            pos = copies.Add(win, pos, length, distance);
        } else if (symbol == 258) {
            if (lastLength != 0) pos = copies.Add(win, pos, lastLength, lastDist);
        } else {
            copies.Finish(win);
            in.StoreTo(reader);
            unpPos = pos;
            return symbol == 256 ? ReadBlockEnd() : ReadFilterRecord();
        }
    } while (in.next - in.buffer <= border && !FlushIsDue(flushed, pos));
    copies.Finish(win);
    in.StoreTo(reader);
    unpPos = pos;
    return true;
}

void Unpacker::PushDistance(uint32_t distance) {
    oldDist[3] = oldDist[2];
    oldDist[2] = oldDist[1];
    oldDist[1] = oldDist[0];
    oldDist[0] = distance;
}

// Symbol 256. Bit 15 set: new tables follow at once and the entry goes on. Otherwise the
// entry ends here, and bit 14 says whether the next entry starts with new tables.
bool Unpacker::ReadBlockEnd() {
    uint32_t peek = reader.Peek16();
    bool entryGoesOn = (peek & 0x8000) != 0;
    bool newTables = entryGoesOn || (peek & 0x4000) != 0;
    reader.Skip(entryGoesOn ? 1 : 2);
    tablesRead = !newTables;
    return entryGoesOn && ReadBlockHeader();
}

bool Unpacker::ReadBlockHeader() {
    if (reader.pos > readTop - kHeaderInputMargin && !FillInput()) return false;
    reader.AlignToByte();
    uint32_t peek = reader.Peek16();
    if ((peek & 0x8000) != 0) {
        // The PPM parameters start with the byte whose top bit was just tested.
        blockType = kBlockPpm;
        return StartPpmBlock();
    }
    blockType = kBlockLz;
    prevLowDist = 0;
    lowDistRepeat = 0;
    if ((peek & 0x4000) == 0) std::memset(prevLengths, 0, sizeof(prevLengths));
    reader.Skip(2);

    uint8_t bitLengths[kBitLenSymbols];
    ReadBitLengths(bitLengths);
    BuildHuffTable(bitLenTable, bitLengths, kBitLenSymbols);
    uint8_t lengths[kTableLengths];
    if (!ReadCodeLengths(lengths)) return false;
    tablesRead = true;
    if (reader.pos > readTop) return false;

    const uint8_t* distLengths = lengths + kMainSymbols;
    const uint8_t* lowDistLengths = distLengths + kDistSymbols;
    BuildHuffTable(mainTable, lengths, kMainSymbols, MainMeaning);
    BuildHuffTable(distTable, distLengths, kDistSymbols, DistanceMeaning);
    BuildHuffTable(lowDistTable, lowDistLengths, kLowDistSymbols);
    BuildHuffTable(repLenTable, lowDistLengths + kLowDistSymbols, kRepLenSymbols,
                   RepeatLengthMeaning);
    std::memcpy(prevLengths, lengths, sizeof(prevLengths));
    return true;
}

// Twenty 4-bit lengths; 15 is an escape: a following 0 means length 15, any other z means
// z + 2 zero lengths.
void Unpacker::ReadBitLengths(uint8_t* bitLengths) {
    for (uint32_t i = 0; i < kBitLenSymbols;) {
        uint32_t length = reader.ReadBits(4);
        if (length != 15) {
            bitLengths[i++] = uint8_t(length);
            continue;
        }
        uint32_t zeros = reader.ReadBits(4);
        if (zeros == 0) {
            bitLengths[i++] = 15;
            continue;
        }
        for (zeros += 2; zeros > 0 && i < kBitLenSymbols; zeros--) bitLengths[i++] = 0;
    }
}

// The 404 code lengths: 0..15 are deltas to prevLengths, 16/17 repeat the previous length
// (a zero length before the first one), 18/19 store zeros.
bool Unpacker::ReadCodeLengths(uint8_t* lengths) {
    for (uint32_t i = 0; i < kTableLengths;) {
        if (reader.pos > readTop - kLengthInputMargin && !FillInput()) return false;
        uint32_t code = DecodeSymbol(reader, bitLenTable);
        if (code < 16) {
            lengths[i] = uint8_t((code + prevLengths[i]) & 0xF);
            i++;
            continue;
        }
        uint32_t count = (code & 1) == 0 ? reader.ReadBits(3) + 3 : reader.ReadBits(7) + 11;
        uint8_t value = code >= 18 || i == 0 ? 0 : lengths[i - 1];
        for (; count > 0 && i < kTableLengths; count--) lengths[i++] = value;
    }
    return true;
}

}  // namespace zem
