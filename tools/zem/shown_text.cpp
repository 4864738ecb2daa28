// The one escaping of text zem shows to people (see shown_text.h).
#include "shown_text.h"

#include <cstdio>

#include "json_text.h"

namespace zem::cli {
namespace {

void AppendEscape(std::string* out, char16_t unit) {
    char escape[8];
    if (unit < 0x100)
        std::snprintf(escape, sizeof escape, "\\x%02X", unsigned(unit));
    else
        std::snprintf(escape, sizeof escape, "\\u%04X", unsigned(unit));
    out->append(escape);
}

}  // namespace

bool IsTerminalHazard(char16_t unit) {
    return unit < 0x20 || (unit >= 0x7F && unit <= 0x9F) || (unit >= 0x202A && unit <= 0x202E) ||
           (unit >= 0x2066 && unit <= 0x2069) || unit == 0x200E || unit == 0x200F ||
           unit == 0x061C || unit == 0x2028 || unit == 0x2029;
}

// Units that need no escape gather in run and go to UTF-8 only when an escape interrupts them or
// the text ends, so a surrogate pair inside a run reaches Utf8Of whole.
std::string VisibleText(const std::u16string& text, bool keepLines) {
    std::string out;
    std::u16string run;  // characters that need no escape, converted together
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t unit = text[i];
        bool kept = keepLines && (unit == u'\n' || unit == u'\t');
        // With keepLines, "\r\n" becomes "\n": the carriage return is skipped and the next line
        // feed is kept, while a lone "\r" still becomes "\x0D".
        if (keepLines && unit == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
        if (kept || !IsTerminalHazard(unit)) {
            run.push_back(unit);
            continue;
        }
        out += Utf8Of(run);
        run.clear();
        AppendEscape(&out, unit);
    }
    return out + Utf8Of(run);
}

}  // namespace zem::cli
