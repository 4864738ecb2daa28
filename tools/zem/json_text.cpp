// JSON strings and times for zem's listings.
#include "json_text.h"

#include <cstdio>

#include "shown_text.h"

namespace zem::cli {
namespace {

// Surrogate pairs are recognized by range only: a leading unit from IsHigh is decoded together
// with the next unit only when IsLow holds for that next unit.
bool IsHigh(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool IsLow(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

// Picks 1 to 4 bytes by the code point's range; for example, U+00E9 is below 0x800, so it becomes
// 0xC3 (0xC0 | 0xE9 >> 6) and 0xA9 (0x80 | 0x29). Neither caller passes a lone surrogate here.
void AppendUtf8(std::string* out, uint32_t cp) {
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

void AppendEscape(std::string* out, uint32_t unit) {
    char escape[8];
    std::snprintf(escape, sizeof escape, "\\u%04x", unit);
    out->append(escape);
}

}  // namespace

std::string JsonString(const std::u16string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        // A pair makes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
        // and ++i then skips the low unit that was already used.
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUtf8(&out, 0x10000 + ((unit - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHigh(unit) || IsLow(unit) || IsTerminalHazard(unit)) {
            // Lone surrogates stay what they are, as escapes; controls must be escaped, and
            // whatever else would act on a terminal that shows the JSON is escaped as well.
            if (unit == u'\n')
                out += "\\n";
            else if (unit == u'\r')
                out += "\\r";
            else if (unit == u'\t')
                out += "\\t";
            else
                AppendEscape(&out, unit);
        } else if (unit == u'"' || unit == u'\\') {
            // A quote or backslash is ASCII, so the cast keeps it whole; the backslash before it
            // keeps the JSON string from ending early.
            out.push_back('\\');
            out.push_back(static_cast<char>(unit));
        } else {
            AppendUtf8(&out, unit);
        }
    }
    out.push_back('"');
    return out;
}

std::string Utf8Of(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        if (IsHigh(unit) && i + 1 < text.size() && IsLow(text[i + 1])) {
            AppendUtf8(&out, 0x10000 + ((unit - 0xD800u) << 10) + (text[i + 1] - 0xDC00u));
            ++i;
        } else if (IsHigh(unit) || IsLow(unit)) {
            // Unlike JsonString, which keeps a lone surrogate as an escape, plain UTF-8 has no way
            // to hold one, so it becomes U+FFFD.
            AppendUtf8(&out, 0xFFFD);
        } else {
            AppendUtf8(&out, unit);
        }
    }
    return out;
}

std::string JsonTime(const TimeStamp& stamp) {
    // An absent stamp gives the bare literal null, without quotes.
    if (!stamp.IsPresent()) return "null";
    char text[64];
    std::snprintf(text, sizeof text, "\"%04u-%02u-%02uT%02u:%02u:%02u.%07u\"", stamp.year,
                  stamp.month, stamp.day, stamp.hour, stamp.minute, stamp.second, stamp.ticks);
    return text;
}

}  // namespace zem::cli
