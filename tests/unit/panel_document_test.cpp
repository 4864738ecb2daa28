// The document the browser view loads: wrapping, the head with its charset, plain text made
// HTML in front of it, and the UTF-8 form behind its byte-order mark.
#include "config/panel_document.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/text.h"

namespace zem {
namespace {

std::string Document(const char* text, bool utf8) {
    size_t size = 0;
    char* bytes = BuildPanelDocument(text, utf8, &size);
    EXPECT_NE(bytes, nullptr);
    if (bytes == nullptr) return "";
    std::string document(bytes, size);
    Release(bytes);
    return document;
}

const std::string kBom = "\xEF\xBB\xBF";
const std::string kHead =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=utf-8\"></head>";
const std::string kStyle = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

TEST(PanelDocument, WrapsTextAsTheBrowserReadsIt) {
    struct Case {
        const char* what;
        const char* text;
        bool utf8;
        std::string document;
    };
    const Case cases[] = {
        {"HTML without its own <html>", "<b>bold</b>", true,
         kBom + "<html>" + kHead + "<b>bold</b></html>"},
        {"own <html> after blanks: not wrapped twice, no closing tag added",
         "  <HTML><body>x</body></HTML>", true, kBom + "<html>" + kHead + "<body>x</body></HTML>"},
        {"plain text: style in front, paragraph breaks and blank runs", "a\r\n\r\nb  c", true,
         kBom + kStyle + "<html>" + kHead + "a<br>b &nbsp;c</html>"},
        {"single line break flows on", "a\r\nb", true,
         kBom + kStyle + "<html>" + kHead + "a\r\nb</html>"},
        {"Windows 95: ANSI without head or mark", "<i>x</i>", false, "<html><i>x</i></html>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Document(c.text, c.utf8), c.document);
    }
}

// Text beyond ASCII arrives in UTF-8 (the host's narrow text is UTF-8 already; on Windows
// it is converted from the ANSI code page).
TEST(PanelDocument, TextBeyondAsciiIsUtf8BehindTheMark) {
    std::string text = "<p>caf\xC3\xA9</p>";
#ifdef _WIN32
    char ansi[64];
    ASSERT_TRUE(WideToNarrow(u"<p>caf\u00e9</p>", ansi, sizeof ansi));
    text = ansi;
#endif
    EXPECT_EQ(Document(text.c_str(), true), kBom + "<html>" + kHead + "<p>caf\xC3\xA9</p></html>");
}

// Every character of plain text may grow sixfold; a text of only blanks shows the most.
TEST(PanelDocument, WorstCaseGrowthFits) {
    std::string blanks(2000, ' ');
    std::string document = Document(blanks.c_str(), true);
    ASSERT_GT(document.size(), 6u * 1990);
    EXPECT_EQ(document.substr(document.size() - 7), "</html>");
}

}  // namespace
}  // namespace zem
