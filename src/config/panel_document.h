// The HTML document the browser view of a text panel loads, built in memory from the panel
// text: wrapped in <html> unless it brings its own, plain text turned into HTML, and in
// UTF-8 behind its byte-order mark where the system can convert it. Portable.
#pragma once

#include <cstddef>

namespace zem {

// The document bytes in a new buffer (released with Release) and their count in *size, or
// null without memory. With utf8 the head declares "utf-8" and the ANSI text is converted,
// the buffer starting with EF BB BF; when a conversion fails the declaration is spoilt to
// "_tf-8", so that the browser does not read ANSI bytes as UTF-8. Without utf8 (Windows 95)
// the text stays ANSI and has no head.
[[nodiscard]] char* BuildPanelDocument(const char* text, bool utf8, size_t* size);

}  // namespace zem
