// Tests of the panel text conversions (HTML test, plain text to HTML and back) and of the
// progress bar arithmetic: what the installer shows when no HTML view is available.
#include "config/panel_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text.h"

namespace zem {
namespace {

constexpr char kStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(PanelText, IsHtmlNeedsAClosingTagOfAtMost17Characters) {
    struct Case {
        const char* text;
        bool html;
    } cases[] = {
        {"a</b>", true},
        {"a<b>", false},
        {"", false},
        {"</", false},
        {"</>", true},
        {"x</abcdefghijklmnopq>", true},    // '>' is the 18th character after "</"
        {"x</abcdefghijklmnopqr>", false},  // the 19th is too far
        {"</abc", false},
        {"1 < 2 and 3 / 4 > 0", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsHtml(c.text), c.html) << c.text;
}

std::string ToHtml(const std::string& plain) {
    std::vector<char> buffer(PanelBufferSize(plain.size()));
    CopyBounded(buffer.data(), plain.c_str(), buffer.size());
    PlainToHtml(buffer.data(), buffer.size());
    return buffer.data();
}

TEST(PanelText, PlainToHtmlKeepsParagraphsAndRunsOfBlanks) {
    struct Case {
        const char* plain;
        const char* body;  // after the style
    } cases[] = {
        {"one\r\ntwo", "one\r\ntwo"},                      // a single break flows on
        {"one\r\n\r\ntwo", "one<br>two"},                  // k = 2 breaks: one <br>
        {"one\r\n\r\n\r\n\r\ntwo", "one<br><br><br>two"},  // k = 4: three
        {"a  b", "a &nbsp;b"},
        {"a   b", "a &nbsp;&nbsp;b"},
        {" a", " a"},
        {"end\r\n\r\n", "end<br>"},
        {"\r\n", "\r\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToHtml(c.plain), std::string(kStyle) + c.body) << c.plain;
}

TEST(PanelText, PlainToHtmlFitsTheWorstCaseBuffer) {
    std::string blanks(1000, ' ');
    std::string html = ToHtml(blanks);
    EXPECT_EQ(html.size(), sizeof kStyle - 1 + 1 + 999 * 6);
}

TEST(PanelText, PlainToHtmlCutsToASmallBuffer) {
    char buffer[16] = "text";
    PlainToHtml(buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer), std::string(kStyle).substr(0, 15));
}

std::string ToPlain(const char* text) {
    char* plain = HtmlToPlain(text);
    EXPECT_NE(plain, nullptr);
    std::string result = plain != nullptr ? plain : "";
    Release(plain);
    return result;
}

TEST(PanelText, HtmlToPlainDropsTagsStylesAndEntities) {
    struct Case {
        const char* text;
        const char* plain;
    } cases[] = {
        {"<b>bold</b> text", "bold text"},
        {"one</p>two", "one\r\n\r\ntwo"},
        {"one<BR>two</P>", "one\r\ntwo\r\n\r\n"},
        {"<style>p{x:1}</style>after</b>", "after"},
        {"<STYLE>x</Style>after</b>", "after"},
        {"<style>never closed", ""},
        {"a&nbsp;b&amp;c</b>", "abc"},
        {"a & b</b>", "a & b"},             // no ';' within 20 characters
        {"line\r\nnext</b>", "line next"},  // HTML: a line break is a blank
        {"line\r\n  next</b>", "line next"},
        {"  lead   and  runs", "lead and runs"},  // plain: blanks shrink too
        {"plain\r\nbreak", "plain\r\nbreak"},     // plain: line breaks stay
        {"unclosed <tag", "unclosed "},
    };
    for (const Case& c : cases) EXPECT_EQ(ToPlain(c.text), c.plain) << c.text;
}

TEST(PanelText, PlainTextSurvivesTheRoundTrip) {
    // What the fallback shows for a plain text: paragraphs separated by line breaks,
    // double blanks gone, the style gone.
    EXPECT_EQ(ToPlain(ToHtml("First line\r\n\r\nSecond  para").c_str()),
              "First line\r\nSecond para");
}

TEST(PanelText, DefaultTextShowsItsListAsLines) {
    const char* text =
        " <style>body{font-family:\"Arial\";font-size:12;}</style><ul><li>Click <b>Install</b>."
        "</li><br><br> <li>Browse.</lI> <br><br> <lI>Created.</lI></ul>";
    // A blank after a line break stays: only blanks after blanks (or at the start) go.
    EXPECT_EQ(ToPlain(text), "Click Install.\r\n\r\n Browse. \r\n\r\n Created.");
}

TEST(PanelText, ProgressPercent) {
    struct Case {
        long long total, position;
        unsigned percent;
    } cases[] = {
        {1000, 500, 50},
        {0, 0, 0},
        {0, 10, 0},
        {2000000, 3000000, 100},
        {1000, 1001, 100},
        {3000000, 1500000, 50},
        {0x100000000LL + 1000, 500, 50},  // only the low 32 bits count
        {4000000000LL, 4000000000LL, 100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProgressPercent(c.total, c.position), c.percent) << c.total << " " << c.position;
}

}  // namespace
}  // namespace zem
