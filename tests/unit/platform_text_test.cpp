// Tests of the text helpers: UTF-8 decoding with its stops, UTF-16 to UTF-8, the bounded
// copies, comparisons, the double-byte walk, the OEM code page, growable arrays and the
// string list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/text.h"

namespace zem {
namespace {

struct Utf8Case {
    const char* name;
    const char* source;
    size_t capacity;
    std::u16string expected;
};

TEST(Utf8ToWide, DecodesUntilTheFirstStopAndAlwaysTerminates) {
    const Utf8Case cases[] = {
        {"ascii", "abc", 8, u"abc"},
        {"two and three bytes", "\xC3\xBC\xE4\xB8\xAD", 8, u"\u00FC\u4E2D"},
        {"pair fits exactly", "\xF0\x9F\x98\x80", 3, u"\xD83D\xDE00"},
        {"pair needs two units", "\xF0\x9F\x98\x80", 2, u""},
        {"pair is whole or absent", "a\xF0\x9F\x98\x80", 3, u"a"},
        {"room counts the terminator", "abcdef", 4, u"abc"},
        {"capacity one", "abc", 1, u""},
        {"stop at 0xFF",
         "ab\xFF"
         "cd",
         8, u"ab"},
        {"stop at stray continuation", "a\x80z", 8, u"a"},
        {"lead then non-continuation", "x\xC3(y", 8, u"x"},
        {"three-byte cut by the end", "q\xE4\xB8", 8, u"q"},
        {"above U+10FFFF", "k\xF4\x90\x80\x80m", 8, u"k"},
        {"0xF8 and above", "k\xF8\x88\x80\x80\x80", 8, u"k"},
        {"surrogate values pass", "\xED\xA0\x80", 8, u"\xD800"},
    };
    for (const Utf8Case& c : cases) {
        char16_t buffer[16];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        Utf8ToWide(c.source, buffer, c.capacity);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.name;
    }
    // Overlong forms are decoded, not rejected: C0 80 is the unit 0, which ends the text.
    char16_t buffer[4] = {u'#', u'#', u'#', u'#'};
    Utf8ToWide("\xC0\x80z", buffer, 4);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], u'z');
    EXPECT_EQ(buffer[2], 0);
}

TEST(Utf8ToWide, CheckedFormFailsOnTruncationAndMalformedInput) {
    char16_t buffer[8];
    EXPECT_TRUE(Utf8ToWideChecked("\xE4\xB8\xAD!", buffer, 3));
    EXPECT_EQ(std::u16string(buffer), u"\u4E2D!");
    EXPECT_FALSE(Utf8ToWideChecked("abcd", buffer, 4));
    EXPECT_FALSE(Utf8ToWideChecked("a\xFF", buffer, 8));
    EXPECT_FALSE(Utf8ToWideChecked("a", buffer, 0));
}

TEST(WideToUtf8, EncodesEveryRangeAndRefusesWhatDoesNotFit) {
    const std::u16string text = u"a\u00FC\u4E2D\xD83D\xDE00";
    char buffer[32];
    ASSERT_TRUE(WideToUtf8(text.c_str(), buffer, sizeof buffer));
    EXPECT_STREQ(buffer, "a\xC3\xBC\xE4\xB8\xAD\xF0\x9F\x98\x80");
    EXPECT_TRUE(WideToUtf8(text.c_str(), buffer, 11));   // 10 bytes and the terminator
    EXPECT_FALSE(WideToUtf8(text.c_str(), buffer, 10));  // the 4-byte form never half
    EXPECT_STREQ(buffer, "a\xC3\xBC\xE4\xB8\xAD");
    // A lone surrogate survives the round trip through UTF-8.
    const char16_t lone[] = {u'x', 0xDC01, u'y', 0};
    ASSERT_TRUE(WideToUtf8(lone, buffer, sizeof buffer));
    char16_t back[8];
    Utf8ToWide(buffer, back, 8);
    EXPECT_EQ(std::u16string(back), std::u16string(lone));
}

TEST(BoundedCopies, CopyBoundedAndCopyAtMost) {
    char out[8];
    std::memset(out, '#', sizeof out);
    CopyBounded(out, "abcdef", 4);
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(out[4], '#');
    CopyBounded(out, "xyz", 0);  // copies nothing, not even a terminator
    EXPECT_STREQ(out, "abc");
    CopyBounded(out, "xy", 8);
    EXPECT_STREQ(out, "xy");

    char16_t wide[4] = {u'#', u'#', u'#', u'#'};
    CopyBoundedW(wide, u"hello", 3);
    EXPECT_EQ(std::u16string(wide), u"he");

    std::memset(out, '#', sizeof out);
    CopyAtMost(out, "abcdef", 3);  // no terminator when n units ran out first
    EXPECT_EQ(std::string(out, 4), "abc#");
    CopyAtMost(out, "z", 8);  // stops after the terminator
    EXPECT_EQ(std::string(out, 4), std::string("z\0c#", 4));
}

TEST(Comparisons, ByteExactAndCaseBlind) {
    EXPECT_EQ(CompareNoCase("README", "readme"), 0);
    EXPECT_EQ(EqualStrings("README", "readme"), -1);
    EXPECT_EQ(EqualStrings("same", "same"), 0);
    EXPECT_LT(CompareNoCase("abc", "ABD"), 0);
    EXPECT_GT(CompareNoCase("abd", "ABC"), 0);
    EXPECT_LT(CompareNoCase("ab", "abc"), 0);
    EXPECT_EQ(CompareNoCaseN("Setup.exe", "SETUP.inf", 6), 0);
    EXPECT_NE(CompareNoCaseN("Setup.exe", "SETUP.inf", 7), 0);
    EXPECT_EQ(CompareNoCaseN("ab", "AB", 10), 0);  // never past a terminator
    EXPECT_EQ(EqualStringsN("abcX", "abcY", 3), 0);
    EXPECT_EQ(EqualStringsN("ab\0X", "ab\0Y", 4), 0);  // stops after a common terminator
    EXPECT_EQ(EqualStringsN("abcX", "abcY", 4), -1);
    EXPECT_EQ(EqualBytes("ab\0X", "ab\0Y", 3), 0);
    EXPECT_EQ(EqualBytes("ab\0X", "ab\0Y", 4), -1);
}

TEST(FormatText, ConversionsWidthsAndCutting) {
    char buffer[32];
    EXPECT_EQ(FormatText(buffer, sizeof buffer, "%s\\%s.%s", "C:", "dir", "tmp"), 10u);
    EXPECT_STREQ(buffer, "C:\\dir.tmp");
    FormatText(buffer, sizeof buffer, "%d|%d|%d", 0, -7, -2147483647 - 1);
    EXPECT_STREQ(buffer, "0|-7|-2147483648");
    FormatText(buffer, sizeof buffer, "%u|%u", 4294967295u, 10u);
    EXPECT_STREQ(buffer, "4294967295|10");
    FormatText(buffer, sizeof buffer, "%02x%02x%x|%4u", 0x0fu, 0xa0u, 0xdeadbeefu, 42u);
    EXPECT_STREQ(buffer, "0fa0deadbeef|  42");
    FormatText(buffer, sizeof buffer, "100%% %q %");
    EXPECT_STREQ(buffer, "100% %q %");

    // Cut to the capacity: the length is what was written, the end is always terminated.
    char small[6];
    std::memset(small, 'X', sizeof small);
    EXPECT_EQ(FormatText(small, sizeof small, "%s-%u", "abcd", 123u), 5u);
    EXPECT_STREQ(small, "abcd-");
    EXPECT_EQ(FormatText(small, 1, "%s", "abc"), 0u);
    EXPECT_EQ(small[0], 0);
    small[0] = 'Y';
    EXPECT_EQ(FormatText(small, 0, "%s", "abc"), 0u);
    EXPECT_EQ(small[0], 'Y');
}

TEST(SmallHelpers, ParseDecimalAsciiTestsAndLittleEndianUnits) {
    EXPECT_EQ(ParseDecimal("1234abc"), 1234u);
    EXPECT_EQ(ParseDecimal("-5"), 0u);
    EXPECT_EQ(ParseDecimal(""), 0u);
    EXPECT_EQ(ParseDecimal("4294967296"), 0u);  // wraps, no overflow check
    EXPECT_TRUE(IsPlainAscii("Setup 1.0 ~"));
    EXPECT_FALSE(IsPlainAscii("tab\there"));
    EXPECT_FALSE(IsPlainAscii("\xC3\xBC"));
    EXPECT_TRUE(IsPlainAsciiW(u"abc\x7F"));
    EXPECT_FALSE(IsPlainAsciiW(u"\u00FC"));

    uint8_t bytes[8];
    std::memset(bytes, 0xEE, sizeof bytes);
    WideToBytesLE(u"\u4E2DA", bytes, 4);
    const uint8_t expected[] = {0x2D, 0x4E, 0x41, 0x00, 0x00, 0x00, 0xEE, 0xEE};
    EXPECT_EQ(std::memcmp(bytes, expected, sizeof expected), 0);  // stops after the terminator
    char16_t units[4] = {u'#', u'#', u'#', u'#'};
    BytesLEToWide(bytes, units, 4);
    EXPECT_EQ(std::u16string(units), u"\u4E2DA");
    EXPECT_EQ(units[3], u'#');
}

// The code page a run is meant to have, from ZEM_EXPECT_CODE_PAGE (set by the test run under
// the Chinese locale); 0 when any will do. Where it is set, the checks of that code page
// must run: a skip there would hide that the locale never took effect.
uint32_t ExpectedCodePage() {
    const char* value = std::getenv("ZEM_EXPECT_CODE_PAGE");
    return value != nullptr ? uint32_t(std::strtoul(value, nullptr, 10)) : 0;
}

// The table is process-wide; these tests put a double-byte table in place and back.
class LeadByteTable : public ::testing::Test {
protected:
    void SetUp() override { saved = leadBytes; }
    void TearDown() override { leadBytes = saved; }
    LeadBytes saved;
};

TEST_F(LeadByteTable, SingleByteCodePagesHaveNoLeadBytes) {
    BuildLeadBytes();
    if (leadBytes.multiByte != 0) GTEST_SKIP() << "the ANSI code page here is double-byte";
    for (int b = 0; b < 256; b++) EXPECT_EQ(leadBytes.isLead[b], 0) << b;
}

TEST_F(LeadByteTable, FindCharNeverStopsAtATrailByte) {
    std::memset(leadBytes.isLead, 0, sizeof leadBytes.isLead);
    for (int b = 0x81; b <= 0xFE; b++) leadBytes.isLead[b] = 1;
    leadBytes.multiByte = 1;
    // 0x95 0x5C is one character whose trail byte equals the backslash.
    const char name[] = "a\x95\\b\\c\x95\\";
    EXPECT_EQ(FindChar(name, '\\'), name + 4);
    EXPECT_EQ(FindLastChar(name, '\\'), name + 4);
    EXPECT_EQ(FindChar(name, 'x'), nullptr);
    EXPECT_EQ(NextChar(name + 1), name + 3);
    const char cut[] = "\x95";  // a lead byte before the terminator steps one byte
    EXPECT_EQ(NextChar(cut), cut + 1);
}

TEST_F(LeadByteTable, DoubleByteTableAgreesWithTheSystemConversions) {
    BuildLeadBytes();
    const bool required = ExpectedCodePage() == 936;
    if (leadBytes.multiByte == 0) {
        ASSERT_FALSE(required) << "the run asks for code page 936, but the ANSI code page here "
                                  "is single-byte";
        GTEST_SKIP() << "the ANSI code page here is single-byte";
    }
    int leads = 0;
    for (int b = 0x80; b < 256; b++) {
        if (!leadBytes.isLead[b]) continue;
        leads++;
        const char pair[] = {static_cast<char>(b), 0x41, 0};
        char16_t wide[4];
        ASSERT_TRUE(NarrowToWide(pair, wide, 4)) << b;
        EXPECT_EQ(WideLength(wide), 1u) << "lead byte " << b << " takes the next byte along";
    }
    EXPECT_GT(leads, 0);
    // U+661E is 0x95 0x5C in code page 936, U+8868 the same bytes in code page 932: a
    // trail byte that equals the backslash.
    int checked = 0;
    for (const char16_t* text : {u"\u661E\\x", u"\u8868\\x"}) {
        char name[16];
        if (!WideToNarrow(text, name, sizeof name) || std::strlen(name) != 4 || name[1] != '\\') {
            continue;
        }
        checked++;
        EXPECT_EQ(FindChar(name, '\\'), name + 2);
        EXPECT_EQ(FindLastChar(name, '\\'), name + 2);
    }
    if (required) {
        // U+661E is the one of the two that code page 936 has.
        EXPECT_EQ(checked, 1) << "U+661E is not 0x95 0x5C here";
    } else if (checked == 0) {
        GTEST_SKIP() << "no character with a backslash trail byte here";
    }
}

TEST(CodePages, OemNamesConvertWholeAndUpperCase) {
    EXPECT_EQ(OemUpperChar('i'), 'I');
    EXPECT_EQ(OemUpperChar('a'), 'A');
    EXPECT_EQ(OemUpperChar('1'), '1');
    if (OemCodePage() != 437) GTEST_SKIP() << "OEM code page " << OemCodePage();
    char text[32] = "M\x81nchen \x9B";  // u-umlaut and the cent sign of code page 437
    OemToAnsi(text, text, sizeof text);
    char16_t wide[32];
    ASSERT_TRUE(NarrowToWide(text, wide, 32));
    EXPECT_EQ(std::u16string(wide), u"M\u00FCnchen \u00A2");
    AnsiToOem(text, text, sizeof text);
    EXPECT_STREQ(text, "M\x81nchen \x9B");
    EXPECT_EQ(OemUpperChar('\x81'), '\x9A');
    char16_t chinese[] = u"\u4E2D";
    char ansi[8];
    if (WideToNarrow(chinese, ansi, sizeof ansi) && std::strcmp(ansi, "?") != 0) {
        AnsiToOem(ansi, text, sizeof text);
        EXPECT_STREQ(text, "?");  // no such character in code page 437
    }
    char small[4];
    OemToAnsi("\x81\x81\x81", small, sizeof small);  // cut whole characters only
    ASSERT_TRUE(NarrowToWide(small, wide, 32));
    EXPECT_EQ(wide[0], u'\u00FC');
}

TEST(CodePages, NarrowWideRoundTripAndOverflow) {
    char16_t wide[8];
    ASSERT_TRUE(NarrowToWide("abc", wide, 4));
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_FALSE(NarrowToWide("abcd", wide, 4));
    char narrow[4];
    EXPECT_FALSE(WideToNarrow(u"abcd", narrow, 4));
    EXPECT_TRUE(WideToNarrow(u"abc", narrow, 4));
    EXPECT_STREQ(narrow, "abc");
}

TEST(GrowArray, GrowsByAQuarterPlus32) {
    GrowArray<uint32_t> array;
    EXPECT_EQ(array.Capacity(), 0u);
    array.Grow(1);
    EXPECT_EQ(array.Capacity(), 32u);
    EXPECT_EQ(array.Count(), 1u);
    array.Grow(99);  // 32 + 8 + 32 is too little: exactly the count
    EXPECT_EQ(array.Capacity(), 100u);
    array.Grow(1);
    EXPECT_EQ(array.Capacity(), 157u);
    for (uint32_t i = 0; i < array.Count(); i++) array[i] = i * 3;
    array.SetCount(10);  // never shrinks the block
    EXPECT_EQ(array.Capacity(), 157u);
    array.Add(7);
    EXPECT_EQ(array[9], 27u);
    EXPECT_EQ(array[10], 7u);
    array.Clear();
    EXPECT_EQ(array.Capacity(), 0u);
    EXPECT_EQ(array.Data(), nullptr);
}

TEST(StringList, TwinsFollowTheirStringsInOrder) {
    StringList list;
    EXPECT_EQ(list.AddString("x"), 0u);
    EXPECT_EQ(list.AddString("y", u"wide y"), 2u);
    EXPECT_EQ(list.AddString("z", u""), 4u);  // an empty twin counts as none
    EXPECT_EQ(list.StringCount(), 3u);
    for (int pass = 0; pass < 2; pass++) {
        const char* s;
        const char16_t* w;
        ASSERT_TRUE(list.GetString(&s, &w));
        EXPECT_STREQ(s, "x");
        EXPECT_EQ(w, nullptr);
        ASSERT_TRUE(list.GetString(&s, &w));
        EXPECT_STREQ(s, "y");
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(std::u16string(w), u"wide y");
        ASSERT_TRUE(list.GetString(&s, &w));
        EXPECT_STREQ(s, "z");
        EXPECT_EQ(w, nullptr);
        EXPECT_FALSE(list.GetString(&s, &w));
        list.Rewind();
    }
    // Strings added while reading are read when the reader gets there.
    char buffer[8];
    char16_t wide[8];
    ASSERT_TRUE(list.GetString(buffer, wide, 8));
    list.AddString("late", u"L");
    while (list.GetString(buffer, wide, 8)) {
    }
    EXPECT_STREQ(buffer, "late");
    EXPECT_EQ(std::u16string(wide), u"L");
}

}  // namespace
}  // namespace zem
