// Tests of the message overrides: finding the block in a module image (and not behind the
// archive's marker or past the scanned range), decoding escapes and line ends, looking
// texts up by their CRC key, and what LoadText and the dialog hook get from it. The blocks
// here are written by hand, independently of the block writer.
#include "config/overrides.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "crypt/crc32.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "report/messages.h"

namespace zem {
namespace {

const std::string kTag = "***messages**";
// The archive's marker block, as it starts an archive behind the module.
const std::string kMarker("Zem!\x1a\x07\x00", 7);

// The key as the block writes it: CRC-32 of tag byte, context and text.
std::string Key(char tag, const std::string& context, const std::string& text) {
    // The key hashes the tag byte, then the context, then the text, with no separators: tag 's',
    // no context and text "a" hash the two bytes "sa".
    std::string keyed = std::string(1, tag) + context + text;
    // Nine bytes hold eight lower-case hex digits and the terminator, so keys keep their leading
    // zeros and never contain upper-case letters.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x",
                  static_cast<unsigned>(Crc32(keyed.data(), keyed.size())));
    return digits;
}

std::string Entry(const std::string& key, const std::string& escapedValue) {
    // An entry is the key, an equals sign and the quoted, already escaped value, ended by CR LF;
    // the block itself is left unterminated unless a caller appends a zero.
    return key + "=\"" + escapedValue + "\"\r\n";
}

// A module image: code bytes, the block at offset, then the archive.
std::string Image(const std::string& block, size_t offset = 1000) {
    // Layout: offset bytes of 'M' stand for code, then the block, the archive's marker and 64
    // bytes of archive data.
    std::string image(offset, 'M');
    image += block;
    image += kMarker;
    image += std::string(64, 'A');
    return image;
}

std::string Localized(const std::string& text, const char* context, LocalizeKind kind,
                      size_t capacity = 1024) {
    // Filling with 0x7f means the returned string ends only where Localize wrote a zero, or at
    // capacity if it wrote none.
    std::string output(capacity, '\x7f');
    Localize(text.c_str(), &output[0], capacity, context, kind);
    return output.c_str();
}

std::string TableText(uint32_t id) {
    char buffer[kTextSlotSize];
    // A failed lookup yields "", which the tests that need a real text reject with
    // ASSERT_FALSE(empty()).
    if (!LoadPlatformString(id, buffer, sizeof buffer)) return "";
    return buffer;
}

class OverridesTest : public ::testing::Test {
protected:
    // Runs after every test: drops any loaded block, and rebuilds the lead-byte table because the
    // cutting test overwrites leadBytes.
    void TearDown() override {
        ReleaseOverrides();
        BuildLeadBytes();
    }
};

TEST_F(OverridesTest, WithoutABlockEveryTextIsTheResourceText) {
    std::string image = Image("");
    // An image with no tag finds nothing, so the resource text is used everywhere, no dialog is
    // scaled and mirroring stays off.
    EXPECT_FALSE(LoadOverridesFromBytes(image.data(), image.size(), false));
    EXPECT_EQ(GetOverrides().block, nullptr);
    EXPECT_FALSE(DialogsRightToLeft());
    EXPECT_EQ(Localized("Install", "STARTDLG", overrides::kKindDialog), "Install");
    EXPECT_EQ(std::string(LoadText(kMsgClose)), TableText(kMsgClose));
    DialogScale scale = GetDialogScale("STARTDLG");
    EXPECT_FALSE(scale.IsScaled());
    // An empty image, and a missing file, leave no overrides either.
    EXPECT_FALSE(LoadOverridesFromBytes(nullptr, 0, false));
    EXPECT_FALSE(LoadOverrides("/nonexistent/zemsfx.exe", nullptr, false));
    EXPECT_EQ(GetOverrides().block, nullptr);
}

TEST_F(OverridesTest, AStringTableEntryReplacesItsTextInLoadText) {
    std::string close = TableText(kMsgClose);
    ASSERT_FALSE(close.empty());
    // Key 's' with an empty context is what LoadText looks up; the trailing zero ends the block.
    std::string block = kTag + "\r\n" + Entry(Key('s', "", close), "Done") + std::string(1, '\0');
    std::string image = Image(block);
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
    EXPECT_STREQ(LoadText(kMsgClose), "Done");
    // Other texts keep theirs (one of another length: in a code page without Chinese
    // characters texts of the same length read alike), and a dialog key of the same text
    // does not apply.
    EXPECT_EQ(std::string(LoadText(kMsgSelectFolder)), TableText(kMsgSelectFolder));
    // The same text under the dialog kind and context STARTDLG hashes to another key, so the 's'
    // entry does not match and the text is returned unchanged.
    EXPECT_EQ(Localized(close, "STARTDLG", overrides::kKindDialog), close);
    EXPECT_EQ(Localized(close, nullptr, overrides::kKindString), "Done");
}

TEST_F(OverridesTest, TheScanFindsTheTagAcrossReadEdgesButNotPastTheMarkerOrTheRange) {
    // This block has no terminating zero and uses a bare LF after the tag, so each case depends on
    // the scan alone.
    const std::string block = kTag + "\n" + Entry(Key('s', "", "a"), "b");
    struct Case {
        std::string image;
        bool found;
        const char* what;
    } cases[] = {
        {Image(block, 0), true, "at the start"},
        {Image(block, 8190), true, "across the first read edge"},
        {Image(block, 8176 * 5 + 8180), true, "across a later edge"},
        {Image(block, 63 * 8176 + 8176), true, "at the last offset scanned"},
        {Image(block, 63 * 8176 + 8177), false, "past the 64 reads"},
        {std::string(500, 'M') + kMarker + block, false, "behind the marker"},
        {std::string(500, 'M') + kMarker.substr(0, 6) + "X" + block, false,
         "behind six marker bytes"},
        {std::string(500, 'M') + kTag.substr(0, 12) + "x" + block, true, "after a near miss"},
        {std::string(500, 'M') + block.substr(1), false, "with one asterisk missing"},
    };
    // Each case starts from no overrides, so one case's block cannot satisfy the next.
    for (const Case& c : cases) {
        ReleaseOverrides();
        std::string image = c.image;
        EXPECT_EQ(LoadOverridesFromBytes(image.data(), image.size(), false), c.found) << c.what;
        // Where the tag was found, "a" becomes "b"; otherwise the text passes through.
        EXPECT_EQ(Localized("a", nullptr, overrides::kKindString), c.found ? "b" : "a") << c.what;
    }
}

TEST_F(OverridesTest, EscapesAndLineEndsAreDecoded) {
    // The C++ literal "C:\\\\x\\y\\z" puts C:\\x\y\z into the block; only the doubled backslash
    // collapses, giving C:\x\y\z.
    std::string block = kTag + "\r\n" +                                   //
                        Entry(Key('s', "", "nl"), "one\\ntwo") +          //
                        Entry(Key('s', "", "cr"), "a\\rb\\tc") +          //
                        Entry(Key('s', "", "quote"), "say \\\"hi\\\"") +  //
                        Entry(Key('s', "", "slash"), "C:\\\\x\\y\\z") +   //
                        Key('s', "", "lone") + "=\"cr only\"\r" +         //
                        Key('s', "", "lf") + "=\"lf only\"\n" + std::string(1, '\0') +
                        Entry(Key('s', "", "late"), "after the zero");
    // The "lone" entry ends with CR alone and "lf" with LF alone; the zero after "lf" ends the
    // block before "late".
    std::string image = Image(block);
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
    EXPECT_EQ(Localized("nl", nullptr, overrides::kKindString), "one\ntwo");
    EXPECT_EQ(Localized("cr", nullptr, overrides::kKindString), "a\rb\tc");
    EXPECT_EQ(Localized("quote", nullptr, overrides::kKindString), "say \"hi\"");
    // A backslash before any other character stands for itself.
    EXPECT_EQ(Localized("slash", nullptr, overrides::kKindString), "C:\\x\\y\\z");
    EXPECT_EQ(Localized("lone", nullptr, overrides::kKindString), "cr only");
    EXPECT_EQ(Localized("lf", nullptr, overrides::kKindString), "lf only");
    // Decoding stops at the first zero byte.
    EXPECT_EQ(Localized("late", nullptr, overrides::kKindString), "late");
    // The stored length counts bytes only up to that zero.
    EXPECT_EQ(std::strlen(GetOverrides().block), GetOverrides().length);
}

TEST_F(OverridesTest, EntriesNeedTheirExactFormAndTheFirstOneCounts) {
    std::string key = Key('s', "", "t");
    std::string upper = key;
    // Upper-casing changes only the hex letters; a key made of digits alone stays the same, and
    // then the case uses the entry "none", which matches nothing.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct Case {
        std::string entries;
        std::string result;
        const char* what;
    } cases[] = {
        {key + "=\"x\"", "x", "plain"},
        {key + "=\"a\"b\" ; note\n", "a\"b", "cut at the last quote"},
        {key + "=\"open\n" + key + "=\"closed\"", "closed", "no closing quote"},
        {key + "=\"first\"\n" + key + "=\"second\"", "first", "first of two"},
        {" " + key + "=\"x\"", "t", "leading blank"},
        {key + " =\"x\"", "t", "blank before ="},
        {key + "=x", "t", "no quote"},
        {upper == key ? std::string("none") : upper + "=\"x\"", "t", "upper-case digits"},
        {key + "=\"\"", "", "empty replacement"},
        {key.substr(0, 7) + "=\"x\"", "t", "short key"},
        {key, "t", "key alone at the end"},
    };
    // Every block has the tag, so loading succeeds; only the lookup result differs between cases.
    for (const Case& c : cases) {
        ReleaseOverrides();
        std::string image = Image(kTag + "\n" + c.entries);
        ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false)) << c.what;
        EXPECT_EQ(Localized("t", nullptr, overrides::kKindString), c.result) << c.what;
    }
}

TEST_F(OverridesTest, LocalizedTextsAreCutToWholeCharactersOfTheirBuffer) {
    // Every byte from 0x81 to 0xFE counts as a lead byte, so the value "ab" plus two two-byte
    // characters is six bytes long.
    for (int b = 0; b < 256; b++) leadBytes.isLead[b] = b >= 0x81 && b <= 0xFE;
    leadBytes.multiByte = 1;
    std::string image = Image(kTag + "\n" + Entry(Key('s', "", "t"), "ab\xb9\xd8\xb1\xd5"));
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
    // Capacity 4 leaves room for three bytes plus the zero; the third would be a lone lead byte,
    // so the text is cut to "ab". Capacity 6 likewise gives five bytes, and so keeps only the
    // first character.
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString, 4), "ab");
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString, 5), "ab\xb9\xd8");
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString, 6), "ab\xb9\xd8");
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString, 7), "ab\xb9\xd8\xb1\xd5");
    // Without a match the text itself is cut the same way, also in place.
    char text[] = "xy\xb9\xd8";
    // With no matching entry, Localize returns false but still cuts the text in place, here to
    // "xy".
    EXPECT_FALSE(Localize(text, text, 4, nullptr, overrides::kKindString));
    EXPECT_STREQ(text, "xy");
    // A long override is cut to the 256-byte slot of LoadText.
    std::string close = TableText(kMsgClose);
    ReleaseOverrides();
    image = Image(kTag + "\n" + Entry(Key('s', "", close), std::string(600, 'L')));
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
    // 600 bytes are cut to 255 bytes plus the terminator of the 256-byte slot.
    EXPECT_EQ(std::string(LoadText(kMsgClose)), std::string(255, 'L'));
}

TEST_F(OverridesTest, DialogTextsScaleAndMirroringComeFromDollarKeys) {
    // A '$' key with an empty text carries the dialog's scale as horizontal*vertical; an '@' key
    // serves the kKindOther lookup; the '$' key of LTR/LTR carries the mirroring value.
    std::string block = kTag + "\n" +                                           //
                        Entry(Key('$', "STARTDLG", "Install"), "Setup") +       //
                        Entry(Key('$', "STARTDLG", ""), "150*120") +            //
                        Entry(Key('$', "LICENSEDLG", ""), "150") +              //
                        Entry(Key('$', "RENAMEDLG", ""), "5000*99999999999") +  //
                        Entry(Key('@', "STARTDLG", "Install"), "Other") +       //
                        Entry(Key('$', "LTR", "LTR"), "RTL");
    std::string image = Image(block);
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
    char caption[kDialogTextCapacity];
    EXPECT_TRUE(LocalizeDialogText("STARTDLG", "Install", caption, sizeof caption));
    EXPECT_STREQ(caption, "Setup");
    // No entry exists for LICENSEDLG, so the call returns false and the caption keeps the text
    // passed in.
    EXPECT_FALSE(LocalizeDialogText("LICENSEDLG", "Install", caption, sizeof caption));
    EXPECT_STREQ(caption, "Install");
    EXPECT_EQ(Localized("Install", "STARTDLG", overrides::kKindOther), "Other");

    DialogScale start = GetDialogScale("STARTDLG");
    EXPECT_EQ(start.horizontal, 150);
    EXPECT_EQ(start.vertical, 120);
    EXPECT_TRUE(start.IsScaled());
    // Without '*' nothing is scaled.
    EXPECT_FALSE(GetDialogScale("LICENSEDLG").IsScaled());
    // Both parts exceed kMaxDialogScale, and each is clamped to it; the second would not even fit
    // in 32 bits.
    DialogScale huge = GetDialogScale("RENAMEDLG");
    EXPECT_EQ(huge.horizontal, kMaxDialogScale);
    EXPECT_EQ(huge.vertical, kMaxDialogScale);
    EXPECT_FALSE(GetDialogScale("ASKNEXTVOL").IsScaled());
    EXPECT_TRUE(DialogsRightToLeft());
}

TEST_F(OverridesTest, MirroringNeedsExactlyRtlOrTheDialogResource) {
    struct Case {
        std::string value;
        bool rtlDialog;
        bool mirrored;
    } cases[] = {
        {"RTL", false, true},  {"RTL ", false, false}, {"rtl", false, false},
        {"LTR", false, false}, {"LTR", true, true},    {"", true, true},
    };
    for (const Case& c : cases) {
        ReleaseOverrides();
        std::string image = Image(kTag + "\n" + Entry(Key('$', "LTR", "LTR"), c.value));
        // The tag is always present, so only the mirroring is checked, not the load result.
        LoadOverridesFromBytes(image.data(), image.size(), c.rtlDialog);
        EXPECT_EQ(DialogsRightToLeft(), c.mirrored) << "'" << c.value << "' " << c.rtlDialog;
    }
    // The dialog resource mirrors even without a block.
    ReleaseOverrides();
    // A two-byte image holds no block, so the load fails, yet the rtlDialog flag alone turns
    // mirroring on.
    EXPECT_FALSE(LoadOverridesFromBytes("MZ", 2, true));
    EXPECT_TRUE(DialogsRightToLeft());
}

TEST_F(OverridesTest, TheModuleFileIsReadFromDisk) {
    std::string path = ::testing::TempDir() + "overrides_test_module.bin";
    // Offset 9000 places the block beyond 8190, the offset the edge case uses, so the file read
    // must find it past the first read edge as well.
    std::string image = Image(kTag + "\n" + Entry(Key('s', "", "t"), "from the file"), 9000);
    {
        std::ofstream file(path, std::ios::binary);
        file.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    EXPECT_TRUE(LoadOverrides(path.c_str(), nullptr, false));
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString), "from the file");
    std::remove(path.c_str());
}

}  // namespace
}  // namespace zem
