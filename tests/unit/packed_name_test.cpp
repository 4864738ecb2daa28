// Packed Unicode names: the operation codes, copy runs, the capacity limit and damaged
// input that would lead outside the packed bytes or the single-byte name.
#include "archive/packed_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zem {
namespace {

// One decode vector: the single-byte base name that copy runs read from, the packed bytes, the
// output capacity in char16_t units, and the name expected back.
struct Case {
    const char* what;
    std::string base;
    std::vector<uint8_t> enc;
    // Counts the terminating zero, so at most capacity - 1 units are decoded; for example,
    // capacity 4 on a run of "abcdefgh" yields "abc".
    size_t capacity;
    std::u16string expected;
};

TEST(PackedNameTest, DecodesVectors) {
    const Case cases[] = {
        {"code 1: under the high byte", "A", {0x04, 0x40, 0x10}, 1024, u"\u0410"},
        {"code 3: plain run of five", "hello", {0x00, 0xC0, 0x03}, 1024, u"hello"},
        {"code 3: corrected run",
         "abc",
         {0x04, 0xC0, 0x81, 0x30},
         1024,
         {char16_t(0x0400 + 'a' + 0x30), char16_t(0x0400 + 'b' + 0x30),
          char16_t(0x0400 + 'c' + 0x30)}},
        {"code 2: full unit", "?", {0x00, 0x80, 0x3A, 0x26}, 1024, u"\u263A"},
        {"code 0 and several flag bytes",
         "abcde",
         {0x00, 0x00, 'v', 'w', 'x', 'y', 0x00, 'z'},
         1024,
         u"vwxyz"},
        {"run then literals",
         "ab.txt",
         {0x04, 0xD8, 0x00, 0x36, 0x3A, 0x26},
         1024,
         u"ab\u0436\u263A"},
        {"only the high byte", "name", {0x04}, 1024, u""},
        {"nothing at all", "name", {}, 1024, u""},
        {"run cut at the capacity", "abcdefgh", {0x00, 0xC0, 0x06}, 4, u"abc"},
        {"literals cut at the capacity", "xy", {0x00, 0x00, 'p', 'q', 'r'}, 3, u"pq"},
        // Damaged names stop where the input ends, keeping what was decoded.
        {"operand missing after code 0", "a", {0x00, 0x00}, 1024, u""},
        {"second byte of code 2 missing", "a", {0x00, 0x20, 'k', 0x3A}, 1024, u"k"},
        {"correction byte missing", "abc", {0x04, 0xC0, 0x81}, 1024, u""},
        {"run longer than the base", "ab", {0x00, 0xC0, 0x05}, 1024, u"ab"},
        {"run starting beyond the base", "a", {0x00, 0x0C, 'x', 'y', 0x00}, 1024, u"xy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Eight spare units filled with 0xAAAA act as a sentinel, so the loop below can detect any
        // write at or past the capacity.
        std::vector<char16_t> out(c.capacity + 8, char16_t(0xAAAA));
        // Exact-size copies so that the sanitizers see any read past either input.
        std::vector<uint8_t> base(c.base.begin(), c.base.end());
        std::vector<uint8_t> enc = c.enc;
        DecodePackedName(base.data(), base.size(), enc.data(), enc.size(), out.data(), c.capacity);
        // Reads up to the first zero unit the decoder wrote, so a name cut short by damaged input
        // compares as the part decoded before the stop.
        std::u16string got(out.data());
        EXPECT_EQ(got, c.expected);
        // Strictly less because one unit of the capacity is always left for the terminator.
        EXPECT_LT(got.size(), c.capacity);
        for (size_t i = c.capacity; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAAAA) << i;
    }
}

// Each base byte plus the correction wraps within a byte before the high byte is applied: 0xF0 +
// 0x20 = 0x110 keeps 0x10, and high byte 0x04 gives 0x0410.
TEST(PackedNameTest, CorrectedRunWrapsModulo256) {
    const uint8_t base[] = {0xF0, 0xF1};
    const uint8_t enc[] = {0x04, 0xC0, 0x80, 0x20};
    char16_t out[8];
    DecodePackedName(base, 2, enc, sizeof enc, out, 8);
    EXPECT_EQ(std::u16string(out), (std::u16string{0x0410, 0x0411}));
}

// With zero capacity there is no room even for a terminator, so out[0] must keep its value; a null
// base of size 0 is passed as well.
TEST(PackedNameTest, ZeroCapacityWritesNothing) {
    const uint8_t enc[] = {0x00, 0x00, 'a'};
    char16_t out[1] = {0x1234};
    DecodePackedName(nullptr, 0, enc, sizeof enc, out, 0);
    EXPECT_EQ(out[0], 0x1234);
}

}  // namespace
}  // namespace zem
