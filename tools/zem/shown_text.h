// Text that comes from an archive (names, comments, messages that quote them) as zem shows
// it to people, on a terminal or through a pipe into a log: nothing in it may move the
// cursor, recolour or retitle the terminal, hide a line or reorder what is read.
#pragma once

#include <string>

namespace zem::cli {

// UTF-8 of text with every control character (C0, DEL, C1), the characters that reorder
// text (the bidirectional embeddings, overrides and isolates) and the line and paragraph
// separators replaced by visible escapes: "\xHH" below U+0100, "\uHHHH" above; a lone
// surrogate becomes U+FFFD. With keepLines, line feeds and tabs stay and a carriage return
// before a line feed goes, so that a multi-line comment still reads as lines.
[[nodiscard]] std::string VisibleText(const std::u16string& text, bool keepLines);
// True for the characters VisibleText escapes.
[[nodiscard]] bool IsTerminalHazard(char16_t unit);

}  // namespace zem::cli
