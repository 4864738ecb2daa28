// Entry names: code page 437, UTF-8 and the packed Unicode form. The packed encoder picks,
// by dynamic programming over the name, the cheapest sequence of the decoder's four codes.

#include "pack/entry_name.h"

#include <algorithm>
#include <array>

#include "format/block_format.h"

namespace zem::pack {
namespace {

// Unicode of the bytes 0x80..0xFF of code page 437.
constexpr uint16_t kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool IsHighSurrogate(uint32_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Runs cover 2 to 129 characters (L is 7 bits).
constexpr size_t kMinRun = 2;
constexpr size_t kMaxRun = 129;

// These values are shifted as they are into two bits of a flags byte, so they fix what is written.
enum PackedCode : uint8_t { kCodeByte = 0, kCodeHighByte = 1, kCodeFull = 2, kCodeRun = 3 };

// A single code with its zero to two operand bytes. units is how many name characters it covers,
// and the emitting walk steps forward by that amount.
struct PackedOp {
    uint8_t code = kCodeByte;
    uint8_t operands[2] = {};
    uint8_t operandCount = 0;
    size_t units = 1;  // characters produced
};

// Costs in bits: two for the code, eight per operand byte.
constexpr uint32_t kCostOneByte = 10;
constexpr uint32_t kCostTwoBytes = 18;

// The cost of the whole suffix from one position, together with the operation that starts it.
struct Candidate {
    uint32_t cost = 0;
    PackedOp op;
};

// Length of the run from position i that copies base unchanged.
size_t PlainRunLength(const uint8_t* base, size_t baseSize, const std::u16string& name, size_t i) {
    // Base bytes are compared as values 0..255 against UTF-16 units, so only units below 0x100 can
    // match. The run also stops at the end of the name, the end of base, or kMaxRun.
    size_t k = 0;
    while (i + k < name.size() && i + k < baseSize && k < kMaxRun && name[i + k] == base[i + k]) {
        ++k;
    }
    return k;
}

// Length of the run from position i under the high byte with the offset *c taken from i.
size_t ShiftedRunLength(const uint8_t* base, size_t baseSize, const std::u16string& name, size_t i,
                        uint8_t high, uint8_t* c) {
    // The offset comes from the first character and wraps modulo 256. For name unit 0x0431 over
    // base '?' (0x3F) with high 0x04, c = 0x31 - 0x3F = 0xF2, and 0x3F + 0xF2 gives back 0x31.
    if (i >= baseSize || (name[i] >> 8) != high) return 0;
    *c = static_cast<uint8_t>((name[i] & 0xFF) - base[i]);
    size_t k = 0;
    while (i + k < name.size() && i + k < baseSize && k < kMaxRun && (name[i + k] >> 8) == high &&
           static_cast<uint8_t>(base[i + k] + *c) == (name[i + k] & 0xFF)) {
        ++k;
    }
    return k;
}

// The cheapest way to encode name[i..] given the costs of every later suffix.
Candidate BestAt(const uint8_t* base, size_t baseSize, const std::u16string& name, size_t i,
                 uint8_t high, const std::vector<uint32_t>& cost) {
    char16_t unit = name[i];
    Candidate best;
    // The full two-byte form fits any unit, so every position has a candidate. cost[i + 1] is
    // already final because positions are filled from the end.
    best.cost = kCostTwoBytes + cost[i + 1];
    best.op = {kCodeFull, {uint8_t(unit & 0xFF), uint8_t(unit >> 8)}, 2, 1};
    auto consider = [&best](uint32_t c, const PackedOp& op) {
        // Only a strictly lower cost replaces the current best. With high 0, a unit below 0x100
        // therefore takes the byte code, since it is considered first.
        if (c < best.cost) best = {c, op};
    };
    if (unit < 0x100) consider(kCostOneByte + cost[i + 1], {kCodeByte, {uint8_t(unit)}, 1, 1});
    if ((unit >> 8) == high) {
        consider(kCostOneByte + cost[i + 1], {kCodeHighByte, {uint8_t(unit & 0xFF)}, 1, 1});
    }
    size_t plain = PlainRunLength(base, baseSize, name, i);
    for (size_t len = kMinRun; len <= plain; ++len) {
        // The operand stores len - 2 with the top bit clear. For example, a run of 5 copies 0x03.
        consider(kCostOneByte + cost[i + len], {kCodeRun, {uint8_t(len - kMinRun)}, 1, len});
    }
    uint8_t c = 0;
    size_t shifted = ShiftedRunLength(base, baseSize, name, i, high, &c);
    for (size_t len = kMinRun; len <= shifted; ++len) {
        // The top bit marks a shifted run, and the offset follows as a second operand. For
        // example, a run of 5 gives 0x83 and then c.
        PackedOp op{kCodeRun, {uint8_t(0x80 | (len - kMinRun)), c}, 2, len};
        consider(kCostTwoBytes + cost[i + len], op);
    }
    return best;
}

std::vector<uint8_t> EncodeWithHighByte(const uint8_t* base, size_t baseSize,
                                        const std::u16string& name, uint8_t high) {
    size_t n = name.size();
    // cost[i] is the fewest bits for name[i..], and cost[n] is 0 for the empty suffix.
    std::vector<uint32_t> cost(n + 1, 0);
    std::vector<PackedOp> choice(n);
    // The loop runs backward because BestAt reads the cost at i + len for every length it tries.
    for (size_t i = n; i-- > 0;) {
        Candidate best = BestAt(base, baseSize, name, i, high, cost);
        cost[i] = best.cost;
        choice[i] = best.op;
    }
    // Each flags byte carries four codes and comes right before the operands of the first.
    std::vector<uint8_t> out{high};
    size_t flagsPos = 0;
    // Starting at 4 forces a flags byte before the first operation.
    int usedCodes = 4;
    // Only the chosen path is emitted, starting at 0 and jumping over the characters that each run
    // covers.
    for (size_t i = 0; i < n; i += choice[i].units) {
        const PackedOp& op = choice[i];
        if (usedCodes == 4) {
            flagsPos = out.size();
            out.push_back(0);
            usedCodes = 0;
        }
        // The first code of a group goes in the top bits. Codes 3, 0, 2, 1 give 0xC0 | 0x00 | 0x08
        // | 0x01 = 0xC9.
        out[flagsPos] |= static_cast<uint8_t>(op.code << (6 - 2 * usedCodes));
        ++usedCodes;
        out.insert(out.end(), op.operands, op.operands + op.operandCount);
    }
    return out;
}

}  // namespace

uint8_t OemFromCodePoint(uint32_t codePoint) {
    // Below 0x80 the byte is the same value. Otherwise the table is searched linearly for the
    // first match.
    if (codePoint < 0x80) return static_cast<uint8_t>(codePoint);
    for (size_t i = 0; i < 128; ++i) {
        if (kCp437High[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    }
    return '?';
}

std::string OemFromWide(const std::u16string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // A pair becomes a single '?', and its low half is skipped. A lone surrogate falls through
        // and also gets '?', since the table holds none.
        if (IsHighSurrogate(name[i]) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.push_back(static_cast<char>(OemFromCodePoint(name[i])));
    }
    return out;
}

std::string Utf8FromWide(const std::u16string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        uint32_t cp = name[i];
        if (IsHighSurrogate(cp) && i + 1 < name.size() && IsLowSurrogate(name[i + 1])) {
            // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (name[i + 1] - 0xDC00);
            ++i;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

bool WideFromUtf8(const char* text, size_t size, std::u16string* out) {
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    bool wellFormed = true;
    out->clear();
    for (size_t i = 0; i < size;) {
        uint8_t b0 = s[i];
        // Leads F0..F4 take three continuation bytes, E0..EF take two, and C2..DF take one.
        // Continuation bytes, C0, C1 and F5..FF take none and so fail below unless they are ASCII.
        size_t extra = b0 >= 0xF5 ? 0 : b0 >= 0xF0 ? 3 : b0 >= 0xE0 ? 2 : b0 >= 0xC2 ? 1 : 0;
        uint32_t cp = extra == 3 ? b0 & 0x07u : extra == 2 ? b0 & 0x0Fu : b0 & 0x1Fu;
        // The check extra < size - i makes sure all continuation bytes lie inside the input.
        bool ok = b0 < 0x80 || (extra != 0 && extra < size - i);
        for (size_t k = 1; ok && k <= extra; ++k) {
            if ((s[i + k] & 0xC0) != 0x80)
                ok = false;
            else
                cp = (cp << 6) | (s[i + k] & 0x3Fu);
        }
        // Overlong three- and four-byte forms and code points past U+10FFFF are malformed;
        // surrogate values are kept, as names of the file system may hold them.
        if (ok && extra == 2 && cp < 0x800) ok = false;
        if (ok && extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        // The masking above would keep only five bits of an ASCII byte, so the byte is restored
        // here.
        if (b0 < 0x80) cp = b0;
        if (!ok) {
            wellFormed = false;
            // Only the bad lead byte is consumed, so what follows is decoded afresh. For example,
            // "\xE4A" at the end of the input gives U+00E4 and then 'A'.
            out->push_back(b0);
            ++i;
            continue;
        }
        if (cp >= 0x10000) {
            // For example, U+1F600 becomes D83D DE00.
            out->push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out->push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out->push_back(static_cast<char16_t>(cp));
        }
        i += b0 < 0x80 ? 1 : extra + 1;
    }
    return wellFormed;
}

std::vector<uint8_t> EncodePackedName(const uint8_t* base, size_t baseSize,
                                      const std::u16string& name) {
    // The high byte is worth choosing well: try the most frequent ones and keep the shortest.
    std::array<uint32_t, 256> counts{};
    // Only nonzero high bytes are counted, because high 0 is always tried first.
    for (char16_t unit : name) counts[unit >> 8] += (unit >> 8) != 0 ? 1 : 0;
    std::vector<uint8_t> highs{0};
    // Up to three of the most frequent high bytes are taken. A tie picks the lowest value, and a
    // picked count is zeroed so that the next pick finds another.
    for (int pick = 0; pick < 3; ++pick) {
        auto top = std::max_element(counts.begin(), counts.end());
        if (*top == 0) break;
        highs.push_back(static_cast<uint8_t>(top - counts.begin()));
        *top = 0;
    }
    std::vector<uint8_t> best;
    for (uint8_t high : highs) {
        std::vector<uint8_t> packed = EncodeWithHighByte(base, baseSize, name, high);
        // On equal size the earlier encoding stays, so high 0 and then the more frequent high
        // bytes win.
        if (best.empty() || packed.size() < best.size()) best = std::move(packed);
    }
    return best;
}

bool BuildNameField(const std::u16string& name, bool utf8, NameField* field) {
    field->bytes.clear();
    field->hasUnicode = false;
    // The size counts UTF-16 units, so a surrogate pair counts as two characters.
    if (name.empty() || name.size() > format::kMaxNameChars) return false;
    // The ASCII test excludes zero, so a name holding a zero unit goes on to be refused below.
    bool ascii = std::all_of(name.begin(), name.end(),
                             [](char16_t unit) { return unit != 0 && unit < 0x80; });
    if (ascii) {
        field->bytes.assign(name.begin(), name.end());
        return true;
    }
    // A zero unit is refused for both forms. In the OEM form it would look like the zero byte that
    // ends the OEM part.
    if (std::find(name.begin(), name.end(), u'\0') != name.end()) return false;
    field->hasUnicode = true;
    if (utf8) {
        std::string text = Utf8FromWide(name);
        field->bytes.assign(text.begin(), text.end());
    } else {
        std::string oem = OemFromWide(name);
        field->bytes.assign(oem.begin(), oem.end());
        field->bytes.push_back(0);
        std::vector<uint8_t> packed =
            EncodePackedName(reinterpret_cast<const uint8_t*>(oem.data()), oem.size(), name);
        field->bytes.insert(field->bytes.end(), packed.begin(), packed.end());
    }
    // When the field is too long, false is returned, but the bytes stay filled.
    return field->bytes.size() <= format::kMaxNameFieldRead;
}

}  // namespace zem::pack
