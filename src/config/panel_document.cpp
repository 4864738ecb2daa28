// The document is assembled in one buffer sized for the worst growth of plain text (every
// character sixfold) plus the head; the UTF-8 form goes to a second buffer, since a
// double-byte ANSI character may take three bytes in UTF-8.
#include "config/panel_document.h"

#include <cstring>

#include "config/panel_text.h"
#include "platform/text.h"

namespace zem {
namespace {

constexpr char kOpen[] = "<html>";
constexpr char kHeadStart[] =
    "<head><meta http-equiv=\"content-type\" content=\"text/html; charset=";
constexpr char kHeadEnd[] = "utf-8\"></head>";
constexpr char kClose[] = "</html>";
constexpr unsigned char kByteOrderMark[3] = {0xEF, 0xBB, 0xBF};

void Append(char* buffer, size_t capacity, size_t* length, const char* text) {
    size_t n = std::strlen(text);
    if (n > capacity - 1 - *length) n = capacity - 1 - *length;
    std::memcpy(buffer + *length, text, n);
    *length += n;
    buffer[*length] = 0;
}

// ANSI document into UTF-8 behind the mark; null when a conversion fails or no memory.
char* ToUtf8(const char* document, size_t* size) {
    size_t length = std::strlen(document);
    size_t wideCapacity = length + 1;
    auto* wide = static_cast<char16_t*>(Allocate(wideCapacity * sizeof(char16_t)));
    if (wide == nullptr) return nullptr;
    size_t utf8Capacity = length * 3 + 1;
    auto* utf8 = static_cast<char*>(Allocate(sizeof kByteOrderMark + utf8Capacity));
    bool converted = utf8 != nullptr && NarrowToWide(document, wide, wideCapacity) &&
                     WideToUtf8(wide, utf8 + sizeof kByteOrderMark, utf8Capacity);
    Release(wide);
    if (!converted) {
        Release(utf8);
        return nullptr;
    }
    std::memcpy(utf8, kByteOrderMark, sizeof kByteOrderMark);
    *size = sizeof kByteOrderMark + std::strlen(utf8 + sizeof kByteOrderMark);
    return utf8;
}

}  // namespace

char* BuildPanelDocument(const char* text, bool utf8, size_t* size) {
    size_t textLength = std::strlen(text);
    size_t capacity = PanelBufferSize(textLength);
    auto* buffer = static_cast<char*>(Allocate(capacity));
    if (buffer == nullptr) return nullptr;
    std::memset(buffer, 0, capacity);
    size_t length = 0;
    Append(buffer, capacity, &length, kOpen);
    if (utf8) {
        Append(buffer, capacity, &length, kHeadStart);
        Append(buffer, capacity, &length, kHeadEnd);
    }
    const char* rest = text;
    while (*rest == ' ') ++rest;
    if (CompareNoCaseN(rest, kOpen, sizeof kOpen - 1) == 0) {
        Append(buffer, capacity, &length, rest + sizeof kOpen - 1);
    } else {
        Append(buffer, capacity, &length, text);
        Append(buffer, capacity, &length, kClose);
    }
    if (!IsHtml(text)) PlainToHtml(buffer, capacity);
    if (!utf8) {
        *size = std::strlen(buffer);
        return buffer;
    }
    char* converted = ToUtf8(buffer, size);
    if (converted != nullptr) {
        Release(buffer);
        return converted;
    }
    // The style that PlainToHtml put in front moved the head's position.
    char* charset = std::strstr(buffer, kHeadEnd);
    if (charset != nullptr) *charset = '_';
    *size = std::strlen(buffer);
    return buffer;
}

}  // namespace zem
