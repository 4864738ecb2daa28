// Conversions of the panel text. Every special character here (<, >, &, ;, blank, CR, LF)
// is below 0x40 and so never the trail byte of a double-byte character: byte-wise scanning
// is safe in every ANSI code page the module runs under.
#include "config/panel_text.h"

#include <cstring>

#include "platform/text.h"

namespace zem {

namespace {

constexpr char kPlainStyle[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";
constexpr size_t kClosingTagReach = 18;
constexpr size_t kEntityReach = 20;

bool StartsWithNoCase(const char* text, const char* prefix) {
    return CompareNoCaseN(text, prefix, std::strlen(prefix)) == 0;
}

bool IsLineBreakPair(const char* p) {
    return p[0] == '\r' && p[1] == '\n';
}

// Appends while room remains (one byte stays for the terminator).
struct Output {
    char* data;
    size_t capacity;
    size_t length = 0;
    void Put(const char* s, size_t n) {
        if (n > capacity - 1 - length) n = capacity - 1 - length;
        std::memcpy(data + length, s, n);
        length += n;
    }
    void Put(const char* s) { Put(s, std::strlen(s)); }
    bool EndsWithBlankOrEmpty() const { return length == 0 || data[length - 1] == ' '; }
};

}  // namespace

bool IsHtml(const char* text) {
    for (const char* p = text; *p != 0; ++p) {
        if (p[0] != '<' || p[1] != '/') continue;
        const char* q = p + 2;
        for (size_t i = 0; i < kClosingTagReach && q[i] != 0; ++i) {
            if (q[i] == '>') return true;
        }
    }
    return false;
}

void PlainToHtml(char* buffer, size_t capacity) {
    if (capacity == 0) return;
    size_t length = std::strlen(buffer);
    char* source = static_cast<char*>(Allocate(length + 1));
    std::memcpy(source, buffer, length + 1);
    Output out{buffer, capacity};
    out.Put(kPlainStyle);
    for (const char* p = source; *p != 0;) {
        if (IsLineBreakPair(p) && IsLineBreakPair(p + 2)) {
            // k pairs in a row give k - 1 line breaks; the last pair gives the paragraph's
            // own break, which the browser shows as a blank.
            p += 2;
            while (IsLineBreakPair(p)) {
                out.Put("<br>");
                p += 2;
            }
            continue;
        }
        if (p[0] == ' ' && p > source && p[-1] == ' ') {
            out.Put("&nbsp;");
        } else {
            out.Put(p, 1);
        }
        ++p;
    }
    out.data[out.length] = 0;
    Release(source);
}

char* HtmlToPlain(const char* text) {
    size_t length = std::strlen(text);
    char* plain = static_cast<char*>(Allocate(length + 1));
    if (plain == nullptr) return nullptr;
    bool html = IsHtml(text);
    Output out{plain, length + 1};
    for (const char* p = text; *p != 0;) {
        if (*p == '<') {
            if (StartsWithNoCase(p, "</p>")) out.Put("\r\n\r\n");
            if (StartsWithNoCase(p, "<br>")) out.Put("\r\n");
            const char* end;
            if (StartsWithNoCase(p, "<style>")) {
                end = p;
                while (*end != 0 && !StartsWithNoCase(end, "</style>")) ++end;
                p = *end != 0 ? end + 8 : end;
            } else {
                end = std::strchr(p, '>');
                p = end != nullptr ? end + 1 : p + std::strlen(p);
            }
            continue;
        }
        if (html && (*p == '\r' || *p == '\n')) {
            if (!out.EndsWithBlankOrEmpty()) out.Put(" ");
            ++p;
            continue;
        }
        if (html && *p == '&') {
            const char* semicolon = nullptr;
            for (size_t i = 1; i <= kEntityReach && p[i] != 0; ++i) {
                if (p[i] == ';') {
                    semicolon = p + i;
                    break;
                }
            }
            if (semicolon != nullptr) {
                p = semicolon + 1;
                continue;
            }
        }
        if (*p == ' ' && out.EndsWithBlankOrEmpty()) {
            ++p;
            continue;
        }
        out.Put(p, 1);
        ++p;
    }
    plain[out.length] = 0;
    return plain;
}

}  // namespace zem
