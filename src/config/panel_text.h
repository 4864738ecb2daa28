// The text of the installer's text panels (script Text and License, or the default text):
// telling HTML from plain text and converting between them, for the plain rich-edit area
// that shows the text when no HTML view is available. Portable; no window is touched.
#pragma once

#include <cstddef>

namespace zem {

// True when text holds a closing tag: "</" with a '>' among the next 18 characters.
[[nodiscard]] bool IsHtml(const char* text);

// Room a buffer needs so that PlainToHtml can turn text of length characters into HTML:
// every character may grow sixfold (a blank into "&nbsp;"), plus the style in front.
constexpr size_t PanelBufferSize(size_t length) {
    return length * 6 + 256;
}

// Turns the plain text in buffer (capacity bytes, at least PanelBufferSize of its length)
// into HTML in place: a style in front, runs of k >= 2 line breaks (CR LF) as k - 1 "<br>",
// a blank after a blank as "&nbsp;". The result is cut to fit capacity.
void PlainToHtml(char* buffer, size_t capacity);

// Plain text of an HTML or plain text, in a new buffer of the text's length + 1 (released
// with Release), or null without memory: tags go, "</p>" gives a blank line, "<br>" a line
// break, style blocks disappear; in HTML, line breaks become blanks and entities go; runs
// of blanks shrink to one and leading blanks go.
[[nodiscard]] char* HtmlToPlain(const char* text);

// Progress bar position (0 to 100) for position bytes out of total, from the low 32 bits of
// both: large positions are scaled down by 256 first so that position * 100 stays in range.
[[nodiscard]] inline unsigned ProgressPercent(long long total, long long position) {
    unsigned t = static_cast<unsigned>(total);
    unsigned p = static_cast<unsigned>(position);
    if (p > 1000000u) {
        p >>= 8;
        t >>= 8;
    }
    if (t == 0) return 0;
    if (p > t) return 100;
    return p * 100u / t;
}

}  // namespace zem
