// The packed Unicode name encoder of the archiver against the reader's decoder: every name
// must come back unit for unit, and common names must stay short.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "archive/packed_name.h"
#include "pack/entry_name.h"

namespace {

using zem::pack::EncodePackedName;
using zem::pack::OemFromWide;

constexpr size_t kReaderCapacity = 1024;

std::u16string Decode(const std::string& base, const std::vector<uint8_t>& packed) {
    std::vector<char16_t> out(kReaderCapacity, u'#');
    zem::DecodePackedName(reinterpret_cast<const uint8_t*>(base.data()), base.size(), packed.data(),
                          packed.size(), out.data(), out.size());
    return std::u16string(out.data());
}

// Encodes name against base and checks that the reader's decoder rebuilds it exactly.
void ExpectRoundTrip(const std::u16string& name, const std::string& base) {
    std::vector<uint8_t> packed =
        EncodePackedName(reinterpret_cast<const uint8_t*>(base.data()), base.size(), name);
    ASSERT_FALSE(packed.empty());
    EXPECT_EQ(Decode(base, packed), name) << "name of " << name.size() << " units";
}

void ExpectRoundTrip(const std::u16string& name) {
    ExpectRoundTrip(name, OemFromWide(name));
}

TEST(PackedNameEncoder, EdgeNamesRoundTrip) {
    const std::u16string names[] = {
        u"安装说明.txt",
        u"目录\\文件1.bin",
        u"emoji\U0001F600"
        u"1.txt",                           // surrogate pair: OEM form one byte shorter
        u"\U0001F600\U0001F601\U0001F602",  // nothing but surrogates
        u"Привет.txt",
        u"Ünïcödé déjà vu.txt",       // Latin-1 letters that code page 437 has
        u"\u00A9\u00AE\u00B6",        // below 0x100 but not in code page 437
        u"\u0100\u0101\u01FF\u0200",  // high bytes 1 and 2
        u"\uFFFF\uFFFE\u0001",        // extreme units
        u"a",
        u"é",
        u"日",
        std::u16string(300, u'x') + u"é",   // runs longer than one run can copy
        u"é" + std::u16string(1022, u'y'),  // the longest name a reader keeps
        std::u16string(1023, u'\u4E2D'),
    };
    for (const std::u16string& name : names) ExpectRoundTrip(name);
}

// Bases that do not line up with the name (a shorter base, foreign bytes) must never be
// copied where they differ, and runs must not reach past the base.
TEST(PackedNameEncoder, MisalignedBasesRoundTrip) {
    ExpectRoundTrip(u"abcdef", "abc");
    ExpectRoundTrip(u"abcdef", "");
    ExpectRoundTrip(u"abcdef", "abXdef");
    ExpectRoundTrip(u"\u0441\u0442\u0443", "\x10\x11\x12");  // offset run under high byte 4
    ExpectRoundTrip(u"\u0441\u0442\u0443xyz", "\x10\x11\x12xy");
}

TEST(PackedNameEncoder, RandomNamesRoundTrip) {
    std::mt19937 rng(20240611);
    const std::vector<std::u16string> alphabets = {
        u"abcXYZ019._- ",
        u"\u00E9\u00E8\u00FC\u00C4\u00DF",
        u"\u0410\u0411\u0430\u0431\u044F",
        u"\u4E2D\u6587\u5B57\u7B26\u76EE\u5F55",
        u"\U0001F600\U0001F389",
    };
    for (int round = 0; round < 400; ++round) {
        size_t length = 1 + rng() % (round < 350 ? 40 : 1023);
        std::u16string name;
        while (name.size() < length) {
            const std::u16string& alphabet = alphabets[rng() % alphabets.size()];
            size_t take = 1 + rng() % 8;
            for (size_t i = 0; i < take && name.size() < length; ++i) {
                char16_t unit = alphabet[rng() % alphabet.size()];
                if (round % 3 == 0) unit = static_cast<char16_t>(1 + rng() % 0xFFFF);
                name.push_back(unit);
            }
        }
        std::string base = OemFromWide(name);
        if (round % 5 == 0 && !base.empty()) base.resize(rng() % base.size());
        if (round % 7 == 0) {
            for (char& c : base) c = static_cast<char>(1 + rng() % 255);
        }
        ExpectRoundTrip(name, base);
    }
}

// A common high byte and runs against the OEM bytes keep usual names to about one byte per
// character outside the runs.
TEST(PackedNameEncoder, CommonNamesStayCompact) {
    struct Case {
        std::u16string name;
        size_t maxBytes;
    };
    const Case cases[] = {
        {u"Привет_report_2024.txt", 12},  // 6 under high byte 4, one ASCII run
        {u"Ünïcödé déjà vu.txt", 16},     // 10 single bytes, 2 runs, 3 flag bytes
        {u"安装说明.txt", 11},            // four Chinese characters, one run
        {u"document-final-version-é.txt", 8},
    };
    for (const Case& c : cases) {
        std::string base = OemFromWide(c.name);
        std::vector<uint8_t> packed =
            EncodePackedName(reinterpret_cast<const uint8_t*>(base.data()), base.size(), c.name);
        EXPECT_LE(packed.size(), c.maxBytes) << "name of " << c.name.size() << " units";
        EXPECT_EQ(Decode(base, packed), c.name);
    }
}

TEST(OemNames, CodePage437AndFallback) {
    EXPECT_EQ(OemFromWide(u"é"), "\x82");
    EXPECT_EQ(OemFromWide(u"Ü"), "\x9A");
    EXPECT_EQ(OemFromWide(u"ß"), "\xE1");
    EXPECT_EQ(OemFromWide(u"\u00A0"), "\xFF");
    EXPECT_EQ(OemFromWide(u"中\U0001F600x"), "??x");
}

TEST(EntryNameField, FormsByContent) {
    zem::pack::NameField field;
    ASSERT_TRUE(zem::pack::BuildNameField(u"dir\\plain.txt", false, &field));
    EXPECT_FALSE(field.hasUnicode);
    EXPECT_EQ(std::string(field.bytes.begin(), field.bytes.end()), "dir\\plain.txt");

    ASSERT_TRUE(zem::pack::BuildNameField(u"名前.txt", true, &field));
    EXPECT_TRUE(field.hasUnicode);
    EXPECT_EQ(std::string(field.bytes.begin(), field.bytes.end()), "名前.txt");

    ASSERT_TRUE(zem::pack::BuildNameField(u"名前.txt", false, &field));
    EXPECT_TRUE(field.hasUnicode);
    ASSERT_GE(field.bytes.size(), 7u);
    EXPECT_EQ(std::string(field.bytes.begin(), field.bytes.begin() + 7),
              std::string("??.txt\0", 7));

    EXPECT_FALSE(zem::pack::BuildNameField(u"", false, &field));
    EXPECT_FALSE(zem::pack::BuildNameField(std::u16string(1024, u'a'), false, &field));
    EXPECT_TRUE(zem::pack::BuildNameField(std::u16string(1023, u'\u4E2D'), false, &field));
}

}  // namespace
