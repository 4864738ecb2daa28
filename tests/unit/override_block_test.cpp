// Tests of the override block writer: messages files become blocks that the module's
// reader finds and decodes to the replacement texts in the chosen code page (936 and the
// code page the platform's LoadText uses), with keys, escapes, settings and the refusals
// of what the module could never use.
#include "pack/override_block.h"

#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "config/overrides.h"
#include "platform/code_page.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "report/messages.h"

namespace zem {
namespace {

using pack::BuildOverrideBlock;

// The text in code page 936 through the platform's conversion, which the block writer uses
// too: only for keys of the whole string table, where spelling out every text's bytes would
// be a copy of the table. The tests that name GBK texts give their bytes literally, so a
// conversion that goes wrong cannot agree with itself there.
std::string Gbk(const std::string& utf8) {
    std::vector<char> buffer(utf8.size() * 2 + 4);
    size_t written = 0;
    EXPECT_TRUE(ConvertUtf8ToCodePage(utf8.data(), utf8.size(), 936, buffer.data(), buffer.size(),
                                      &written))
        << utf8;
    return std::string(buffer.data(), written);
}

// The code page of the platform's texts: the ANSI code page, which on the host is UTF-8.
uint32_t PlatformCodePage() {
#ifdef _WIN32
    return GetACP();
#else
    return 65001;
#endif
}

std::string Build(const std::string& messages, uint32_t codePage = 936) {
    std::string block;
    std::string error;
    EXPECT_TRUE(BuildOverrideBlock(messages, codePage, &block, &error)) << error;
    return block;
}

std::string BuildError(const std::string& messages, uint32_t codePage = 936) {
    std::string block = "untouched";
    std::string error;
    EXPECT_FALSE(BuildOverrideBlock(messages, codePage, &block, &error)) << messages;
    EXPECT_EQ(block, "untouched");
    return error;
}

// Places the block where the module keeps it: after its code, before the archive.
void LoadBlock(const std::string& block) {
    std::string image =
        std::string(3000, 'M') + block + std::string("Zem!\x1a\x07\x00", 7) + "rest";
    ASSERT_TRUE(LoadOverridesFromBytes(image.data(), image.size(), false));
}

std::string Localized(const std::string& text, const char* context, LocalizeKind kind) {
    char output[kDialogTextCapacity];
    Localize(text.c_str(), output, sizeof output, context, kind);
    return output;
}

class OverrideBlockTest : public ::testing::Test {
protected:
    void TearDown() override { ReleaseOverrides(); }
};

TEST_F(OverrideBlockTest, TheBlockHasTheTagOneEntryALineAndEndsWithAZero) {
    std::string block = Build("关闭 = 好的\n");
    EXPECT_EQ(block.compare(0, 15, "***messages**\r\n"), 0);
    ASSERT_FALSE(block.empty());
    EXPECT_EQ(block.back(), '\0');
    std::string entry = block.substr(15, block.size() - 16);
    ASSERT_EQ(entry.size(), 8u + 2u + 4u + 3u);
    for (size_t i = 0; i < 8; i++) EXPECT_TRUE(std::isxdigit(entry[i]) && !std::isupper(entry[i]));
    EXPECT_EQ(entry.substr(8), "=\"" + std::string("\xBA\xC3\xB5\xC4") + "\"\r\n");
}

TEST_F(OverrideBlockTest, StringTextsRoundTripInCodePage936) {
    std::string block = Build(
        "; replacements for the string table\n"
        "[strings]\n"
        "关闭 = 好的\n"
        "正在解压 %s = 解压: %s\n"
        "\"  spaced = text \" = \"  kept  \"   ; comment after a quote\n"
        "multi = one\\ntwo\\tthree \\\"q\\\" back\\\\slash \\x\n");
    LoadBlock(block);
    EXPECT_EQ(Localized(std::string("\xB9\xD8\xB1\xD5"), nullptr, overrides::kKindString),
              std::string("\xBA\xC3\xB5\xC4"));
    EXPECT_EQ(Localized(std::string("\xD5\xFD\xD4\xDA\xBD\xE2\xD1\xB9 %s"), nullptr,
                        overrides::kKindString),
              std::string("\xBD\xE2\xD1\xB9: %s"));
    EXPECT_EQ(Localized("  spaced = text ", nullptr, overrides::kKindString), "  kept  ");
    EXPECT_EQ(Localized("multi", nullptr, overrides::kKindString),
              "one\ntwo\tthree \"q\" back\\slash \\x");
    // The UTF-8 form of a text is a different text.
    EXPECT_EQ(Localized("关闭", nullptr, overrides::kKindString), "关闭");
}

TEST_F(OverrideBlockTest, SecondBytesThatLookLikeBackslashesSurvive) {
    // In GBK the second byte of 乗, 昞 and 礬 is 0x5C; before n, r, t or a quote the
    // module would take it for an escape if the writer did not escape it.
    std::string block = Build("乗n昞\"礬t = 礬r乗\\\\昞\"\n");
    EXPECT_NE(block.find("\xb5\\\\r"), std::string::npos);
    LoadBlock(block);
    EXPECT_EQ(Localized("\x81\\n\x95\\\"\xB5\\t", nullptr, overrides::kKindString),
              "\xB5\\r\x81\\\\\x95\\\"");
}

TEST_F(OverrideBlockTest, LoadTextGivesTheReplacementInThePlatformCodePage) {
    char original[kTextSlotSize];
    ASSERT_TRUE(LoadPlatformString(kMsgClose, original, sizeof original));
    // The messages file names the text in UTF-8; the platform holds it in its code page.
    char16_t wide[kTextSlotSize];
    ASSERT_TRUE(NarrowToWide(original, wide, kTextSlotSize));
    char utf8[kTextSlotSize * 3];
    ASSERT_TRUE(WideToUtf8(wide, utf8, sizeof utf8));
    LoadBlock(Build(std::string("[strings]\n") + utf8 + " = Close now\n", PlatformCodePage()));
    EXPECT_STREQ(LoadText(kMsgClose), "Close now");
    EXPECT_STRNE(LoadText(kMsgSelectFolder), "Close now");
}

TEST_F(OverrideBlockTest, DialogSectionsGiveCaptionsControlTextsScaleAndMirroring) {
    std::string block = Build(
        "\xEF\xBB\xBF"  // a byte order mark is skipped
        "rtl = yes\r\n"
        "[dialog STARTDLG]\r\n"
        "安装 = 开始\r\n"
        "scale = 150*120\r\n"
        "[dialog LICENSEDLG]\r\n"
        "scale = 130\r\n"
        "[strings]\r\n"
        "安装 = 字符串\r\n");
    LoadBlock(block);
    char text[kDialogTextCapacity];
    EXPECT_TRUE(
        LocalizeDialogText("STARTDLG", std::string("\xB0\xB2\xD7\xB0").c_str(), text, sizeof text));
    EXPECT_EQ(std::string(text), std::string("\xBF\xAA\xCA\xBC"));
    EXPECT_FALSE(LocalizeDialogText("LICENSEDLG", std::string("\xB0\xB2\xD7\xB0").c_str(), text,
                                    sizeof text));
    EXPECT_EQ(Localized(std::string("\xB0\xB2\xD7\xB0"), nullptr, overrides::kKindString),
              std::string("\xD7\xD6\xB7\xFB\xB4\xAE"));
    DialogScale start = GetDialogScale("STARTDLG");
    EXPECT_EQ(start.horizontal, 150);
    EXPECT_EQ(start.vertical, 120);
    DialogScale license = GetDialogScale("LICENSEDLG");
    EXPECT_EQ(license.horizontal, 130);
    EXPECT_EQ(license.vertical, 130);
    EXPECT_TRUE(DialogsRightToLeft());
    // A quoted "scale" is a control text, here in code page 1252.
    ReleaseOverrides();
    LoadBlock(Build("[dialog STARTDLG]\n\"scale\" = Größe?\nrtl = no\n", 1252));
    EXPECT_EQ(Localized("scale", "STARTDLG", overrides::kKindDialog),
              "Gr\xF6\xDF"
              "e?");
    EXPECT_FALSE(GetDialogScale("STARTDLG").IsScaled());
    EXPECT_FALSE(DialogsRightToLeft());
}

TEST_F(OverrideBlockTest, TextsTheInstallerCouldNeverUseAreRefused) {
    struct Case {
        std::string messages;
        uint32_t codePage;
        const char* error;  // part of the message
    } cases[] = {
        {"[string]\n", 936, "line 1: unknown section"},
        {"[dialog STARTDLG\n", 936, "ends with ']'"},
        {"a\nb = c\n", 936, "line 1: expected"},
        {"\"open = x\n", 936, "no closing quote"},
        {"a = \"x\" y\n", 936, "after the closing quote"},
        {"😀 = x\n", 936, "cannot hold"},
        {"a = \xff\xfe\n", 936, "not valid UTF-8"},
        {" = x\n", 936, "empty original"},
        {"a = x\n\na = y\n", 936, "line 3: this text is already replaced on line 1"},
        {"a = " + std::string(256, 'x') + "\n", 936, "255 bytes"},
        {"[dialog D]\na = " + std::string(1024, 'x') + "\n", 936, "1023 bytes"},
        {"a = x\fy\n", 936, "form feed"},
        {"scale = 150*120\n", 936, "belongs in a [dialog NAME]"},
        {"[dialog D]\nscale = 0*100\n", 936, "from 1 to 1000"},
        {"[dialog D]\nscale = 1001\n", 936, "from 1 to 1000"},
        {"[dialog D]\nscale = 150x120\n", 936, "WIDTH*HEIGHT"},
        {"[dialog D]\nscale = 150*120*3\n", 936, "WIDTH*HEIGHT"},
        {"[dialog D]\nscale = 150*\n", 936, "WIDTH*HEIGHT"},
        {"rtl = maybe\n", 936, "yes or no"},
        {"a = b\n", 99999, "code page 99999 is not known"},
    };
    for (const Case& c : cases) {
        std::string error = BuildError(c.messages, c.codePage);
        EXPECT_NE(error.find(c.error), std::string::npos) << c.messages << " gave: " << error;
    }
}

TEST_F(OverrideBlockTest, ABlockLargerThanTheModuleReadsIsRefused) {
    std::string messages;
    // Entries of 263 bytes: 250 fit into 64 KiB, 260 do not.
    for (int i = 0; i < 260; i++)
        messages += "t" + std::to_string(i) + " = " + std::string(250, 'v') + "\n";
    std::string error = BuildError(messages);
    EXPECT_NE(error.find("at most 65536"), std::string::npos) << error;

    messages.clear();
    for (int i = 0; i < 200; i++)
        messages += "t" + std::to_string(i) + " = " + std::string(250, 'v') + "\n";
    std::string block = Build(messages);
    EXPECT_LE(block.size(), 65536u);
    LoadBlock(block);
    EXPECT_EQ(Localized("t199", nullptr, overrides::kKindString), std::string(250, 'v'));
}

TEST_F(OverrideBlockTest, CommentsBlankLinesAndEmptyFilesGiveAnEmptyBlock) {
    std::string block = Build("; nothing here\n\n   \n\t; still nothing\n");
    EXPECT_EQ(block, std::string("***messages**\r\n", 15) + std::string(1, '\0'));
    EXPECT_EQ(Build(""), block);
    LoadBlock(block);
    EXPECT_EQ(Localized("t", nullptr, overrides::kKindString), "t");
}

// A file of the source tree (this file is <repo>/tests/unit/...).
std::string ReadSourceFile(const std::string& relative) {
    std::string root = __FILE__;
    for (int up = 0; up < 3; ++up) root = root.substr(0, root.find_last_of("/\\"));
    std::ifstream file(root + "/" + relative, std::ios::binary);
    EXPECT_TRUE(file.good()) << relative;
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

TEST_F(OverrideBlockTest, TheEnglishSampleReplacesEveryWordOfTheStringTable) {
    LoadBlock(Build(ReadSourceFile("samples/messages-en.txt")));
    std::istringstream table(ReadSourceFile("src/resources/strings.tsv"));
    std::string line;
    int replaced = 0;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        int id = std::stoi(line.substr(0, tab));
        std::string text = line.substr(tab + 1);
        for (size_t at = text.find("\\n"); at != std::string::npos; at = text.find("\\n", at)) {
            text.replace(at, 2, "\n");
        }
        // 152, 153 and 155 are markup alone.
        bool markupOnly = id == 152 || id == 153 || id == 155;
        std::string result = Localized(Gbk(text), nullptr, overrides::kKindString);
        EXPECT_EQ(result == Gbk(text), markupOnly) << id;
        replaced += result != Gbk(text);
    }
    EXPECT_EQ(replaced, 37);  // all 40 texts but the three of markup alone
    char caption[kDialogTextCapacity];
    EXPECT_TRUE(LocalizeDialogText("STARTDLG", "Kestrin's Extractor", caption, sizeof caption));
    EXPECT_STREQ(caption, "Setup");
    EXPECT_TRUE(LocalizeDialogText("REPLACEFILEDLG", "\xC8\xAB\xB2\xBF\xD1\xA1\xB7\xF1(&L)",
                                   caption, sizeof caption));
    EXPECT_STREQ(caption, "No to A&ll");
}

}  // namespace
}  // namespace zem
