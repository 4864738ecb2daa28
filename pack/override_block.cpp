// Builds the override block from a messages file: parses the UTF-8 text, converts every
// text to the installer's code page, keys it as the module does and writes the entries with
// the escapes the module's reader decodes. Refuses what the module could never use rather
// than writing a block that silently does nothing.
#include "pack/override_block.h"

#include <cstdio>
#include <map>
#include <vector>

#include "format/override_block_format.h"
#include "platform/code_page.h"

namespace zem::pack {

namespace {

using overrides::LocalizeKind;

// What the module holds of each kind of text (terminator not counted).
constexpr size_t kStringTextLimit = 255;
// AddEntry applies this limit to every kind other than kKindString, so scale and rtl settings are
// held to it as well. Both limits count bytes after conversion to the code page, not UTF-8 bytes.
constexpr size_t kDialogTextLimit = 1023;
// Upper bound for each scale percentage. Because ReadPercent stops after nine digits, a parsed
// number stays below 2^32 before it reaches this range check.
constexpr uint32_t kMaxScale = 1000;

// One output record: key is the value OverrideKey derived from kind, context and text; value is
// escaped only when Finish writes it.
struct Entry {
    uint32_t key;
    std::string value;  // in the code page, unescaped
};

// Lines are fed in file order through ParseLine, which keeps the section state (inDialog,
// dialogName) from one call to the next. After a false return, Error holds the message. Finish
// writes the entries in the order they were added.
class BlockBuilder {
public:
    explicit BlockBuilder(uint32_t page) : codePage(page) {}

    bool ParseLine(const std::string& raw, size_t number);
    bool Finish(std::string* block);
    const std::string& Error() const { return error; }

private:
    bool Fail(const std::string& reason);
    bool ParseSection(const std::string& line);
    bool ParseEntry(const std::string& line);
    bool ReadText(const std::string& line, size_t* pos, bool stopAtEquals, std::string* text,
                  bool* quoted);
    bool Convert(const std::string& utf8, std::string* converted);
    bool AddText(const std::string& original, const std::string& replacement);
    bool AddScale(const std::string& value);
    bool AddRtl(const std::string& value);
    bool AddEntry(LocalizeKind kind, const std::string& context, const std::string& text,
                  const std::string& value);

    uint32_t codePage;
    bool inDialog = false;
    std::string dialogName;  // UTF-8, as written
    // Set by each ParseLine call; Fail prefixes it to messages, and lineOfKey stores it so a
    // duplicate can name the earlier line.
    size_t lineNumber = 0;
    std::string error;
    std::vector<Entry> entries;
    // Maps each key to the line that first produced it; duplicates are refused, so each key
    // appears in entries at most once.
    std::map<uint32_t, size_t> lineOfKey;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// Only spaces and tabs are stripped; the caller has already removed a trailing '\r'. Example: "\t
// a = b \t" becomes "a = b".
std::string Trim(const std::string& s) {
    size_t begin = 0;
    size_t end = s.size();
    while (begin < end && IsBlank(s[begin])) begin++;
    while (end > begin && IsBlank(s[end - 1])) end--;
    return s.substr(begin, end - begin);
}

// The block's form of a text. Every backslash byte is escaped, also the second byte of a
// double-byte character: the module decodes the block byte by byte.
std::string Escaped(const std::string& text) {
    // Finish puts the result between double quotes, so escaping '"' keeps a value's own quote from
    // ending its entry early.
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out;
}

constexpr char kScaleForm[] = "scale takes WIDTH*HEIGHT or one number, in percent";

// Decimal digits at *pos (at most 9 of them, so no overflow); false when there are none.
bool ReadPercent(const std::string& text, size_t* pos, uint32_t* number) {
    // Example: "150*120" with *pos 0 gives 150 and leaves *pos at 3, on the '*'. A tenth digit
    // makes the call fail even when the value is small, as in "0000000001".
    size_t start = *pos;
    *number = 0;
    while (*pos < text.size() && text[*pos] >= '0' && text[*pos] <= '9') {
        if (*pos - start == 9) return false;
        *number = *number * 10 + static_cast<uint32_t>(text[*pos] - '0');
        (*pos)++;
    }
    return *pos > start;
}

bool BlockBuilder::Fail(const std::string& reason) {
    // Always returns false, so callers can write return Fail(...).
    error = "line " + std::to_string(lineNumber) + ": " + reason;
    return false;
}

bool BlockBuilder::ParseLine(const std::string& raw, size_t number) {
    lineNumber = number;
    std::string line = Trim(raw);
    // A ';' is a comment only at the start of a trimmed line; later in a bare entry it belongs to
    // the text.
    if (line.empty() || line[0] == ';') return true;
    if (line[0] == '[') return ParseSection(line);
    return ParseEntry(line);
}

bool BlockBuilder::ParseSection(const std::string& line) {
    // A lone "[" fails here because its last byte is '['; "[]" reaches the unknown-section message
    // with an empty name.
    if (line.back() != ']') return Fail("a section header ends with ']'");
    std::string inner = Trim(line.substr(1, line.size() - 2));
    if (inner == "strings") {
        inDialog = false;
        return true;
    }
    // "dialog" must be followed by a blank, so "[dialog]" and "[dialogX]" are unknown sections.
    // The name stays UTF-8 until AddEntry converts it as the context.
    if (inner.compare(0, 6, "dialog") == 0 && inner.size() > 6 && IsBlank(inner[6])) {
        dialogName = Trim(inner.substr(6));
        inDialog = true;
        return true;
    }
    return Fail("unknown section [" + inner + "] (use [strings] or [dialog NAME])");
}

// A bare text (up to '=' when stopAtEquals, else to the end, trimmed) or a quoted one, with
// the escapes applied. *pos moves past it.
bool BlockBuilder::ReadText(const std::string& line, size_t* pos, bool stopAtEquals,
                            std::string* text, bool* quoted) {
    text->clear();
    size_t p = *pos;
    while (p < line.size() && IsBlank(line[p])) p++;
    *quoted = p < line.size() && line[p] == '"';
    if (*quoted) p++;
    bool closed = false;
    while (p < line.size()) {
        char c = line[p];
        // Escapes are decoded before the quote test, so in "a\"b" the escaped quote goes into the
        // text rather than closing it. A backslash before a byte that EscapedChar maps to 0 is
        // kept as a plain byte.
        if (c == '\\' && p + 1 < line.size() && overrides::EscapedChar(line[p + 1]) != 0) {
            *text += overrides::EscapedChar(line[p + 1]);
            p += 2;
            continue;
        }
        if (*quoted && c == '"') {
            closed = true;
            p++;
            break;
        }
        // Only a bare original stops at '='; a bare replacement runs to the end of the line and
        // may contain '='.
        if (!*quoted && stopAtEquals && c == '=') break;
        *text += c;
        p++;
    }
    if (*quoted && !closed) return Fail("a quoted text has no closing quote");
    if (!*quoted) *text = Trim(*text);
    *pos = p;
    return true;
}

bool BlockBuilder::ParseEntry(const std::string& line) {
    size_t pos = 0;
    std::string original;
    std::string replacement;
    bool originalQuoted = false;
    bool replacementQuoted = false;
    // Example: "  a " = x ; y gives the original "  a " and the replacement "x ; y".
    if (!ReadText(line, &pos, true, &original, &originalQuoted)) return false;
    while (pos < line.size() && IsBlank(line[pos])) pos++;
    // This also catches a quoted original followed by anything other than '='.
    if (pos >= line.size() || line[pos] != '=') {
        return Fail("expected 'original = replacement'");
    }
    pos++;
    if (!ReadText(line, &pos, false, &replacement, &replacementQuoted)) return false;
    if (replacementQuoted) {
        std::string rest = Trim(line.substr(pos));
        // After a quoted replacement only blanks or a ';' comment may follow: "x" ; note passes,
        // "x" y fails.
        if (!rest.empty() && rest[0] != ';') return Fail("text after the closing quote");
    }
    // Only the bare words are settings; a quoted "rtl" or "scale" is replaced like any other text.
    if (!originalQuoted && original == "rtl") return AddRtl(replacement);
    if (!originalQuoted && original == "scale") return AddScale(replacement);
    return AddText(original, replacement);
}

bool BlockBuilder::Convert(const std::string& utf8, std::string* converted) {
    // Four output bytes per UTF-8 byte plus four, so even an empty input gets a non-empty buffer.
    std::vector<char> buffer(utf8.size() * 4 + 4);
    size_t written = 0;
    if (!ConvertUtf8ToCodePage(utf8.data(), utf8.size(), codePage, buffer.data(), buffer.size(),
                               &written)) {
        return Fail("\"" + utf8 + "\" is not valid UTF-8 or has characters that code page " +
                    std::to_string(codePage) + " cannot hold");
    }
    converted->assign(buffer.data(), written);
    return true;
}

bool BlockBuilder::AddText(const std::string& original, const std::string& replacement) {
    if (original.empty()) {
        return Fail("an empty original text (it would replace every missing message)");
    }
    // Dialog texts take the section's name as context; string-table texts take an empty context,
    // which AddEntry passes on as null.
    return inDialog ? AddEntry(overrides::kKindDialog, dialogName, original, replacement)
                    : AddEntry(overrides::kKindString, std::string(), original, replacement);
}

// "H*V" or one number for both, each 1 to kMaxScale percent.
bool BlockBuilder::AddScale(const std::string& value) {
    if (!inDialog) return Fail("scale belongs in a [dialog NAME] section");
    uint32_t horizontal = 0;
    uint32_t vertical = 0;
    size_t pos = 0;
    if (!ReadPercent(value, &pos, &horizontal)) return Fail(kScaleForm);
    // One number serves for both directions: "150" becomes 150*150. "150*" and "150x" fail on the
    // form, and "0" fails on the range.
    vertical = horizontal;
    if (pos < value.size() && value[pos] == '*') {
        pos++;
        if (!ReadPercent(value, &pos, &vertical)) return Fail(kScaleForm);
    }
    if (pos != value.size()) return Fail(kScaleForm);
    if (horizontal < 1 || horizontal > kMaxScale || vertical < 1 || vertical > kMaxScale) {
        return Fail("scale percentages go from 1 to " + std::to_string(kMaxScale));
    }
    std::string setting = std::to_string(horizontal) + "*" + std::to_string(vertical);
    // The normalised "H*V" text is stored under the dialog's context with an empty text.
    return AddEntry(overrides::kKindDialog, dialogName, std::string(), setting);
}

bool BlockBuilder::AddRtl(const std::string& value) {
    // "no" adds nothing and is accepted in any section.
    if (value == "no") return true;
    if (value != "yes") return Fail("rtl takes yes or no");
    return AddEntry(overrides::kKindDialog, overrides::kRtlContext, overrides::kRtlText,
                    overrides::kRtlValue);
}

bool BlockBuilder::AddEntry(LocalizeKind kind, const std::string& context, const std::string& text,
                            const std::string& value) {
    std::string contextCp;
    std::string textCp;
    std::string valueCp;
    // All three are converted before the checks, so the limits count code-page bytes: a character
    // that takes three UTF-8 bytes and two in a double-byte page counts as two.
    if (!Convert(context, &contextCp) || !Convert(text, &textCp) || !Convert(value, &valueCp)) {
        return false;
    }
    // The limit covers the text and the value, not the context.
    size_t limit = kind == overrides::kKindString ? kStringTextLimit : kDialogTextLimit;
    if (textCp.size() > limit || valueCp.size() > limit) {
        return Fail("a text longer than the " + std::to_string(limit) +
                    " bytes the installer holds in code page " + std::to_string(codePage));
    }
    // A form feed separates entries in the decoded block; a text cannot hold one.
    if (valueCp.find('\f') != std::string::npos) return Fail("a text with a form feed");
    uint32_t key = overrides::OverrideKey(kind, context.empty() ? nullptr : contextCp.data(),
                                          contextCp.size(), textCp.data(), textCp.size());
    auto known = lineOfKey.find(key);
    if (known != lineOfKey.end()) {
        return Fail("this text is already replaced on line " + std::to_string(known->second));
    }
    // The key is recorded only after every check has passed, so a refused line leaves no trace.
    lineOfKey[key] = lineNumber;
    entries.push_back(Entry{key, valueCp});
    return true;
}

bool BlockBuilder::Finish(std::string* block) {
    // Header: kTagSize '*' bytes with kTagTail copied in from offset 2, then CRLF.
    std::string out(overrides::kTagSize, '*');
    out.replace(2, overrides::kTagTailSize, overrides::kTagTail, overrides::kTagTailSize);
    out += "\r\n";
    for (const Entry& entry : entries) {
        char key[overrides::kKeyDigits + 1];
        // Each key is written as eight lowercase hex digits, zero padded: 0x1a2b becomes
        // "00001a2b".
        std::snprintf(key, sizeof key, "%08x", static_cast<unsigned>(entry.key));
        out += key;
        out += "=\"" + Escaped(entry.value) + "\"\r\n";
    }
    // The module stops decoding at the first zero byte, before the archive's marker.
    out += '\0';
    // The trailing zero counts toward the limit. The message is set directly, without Fail's line
    // prefix, because it belongs to no line. On failure *block is left untouched.
    if (out.size() > overrides::kBlockReadLimit) {
        lineNumber = 0;
        error = "the messages make a block of " + std::to_string(out.size()) +
                " bytes; the installer reads at most " + std::to_string(overrides::kBlockReadLimit);
        return false;
    }
    *block = std::move(out);
    return true;
}

}  // namespace

bool BuildOverrideBlock(const std::string& messagesUtf8, uint32_t codePage, std::string* block,
                        std::string* error) {
    char probe[8];
    size_t probeSize = 0;
    // Converting "a" before any line is read makes an unusable code page fail once with its own
    // message, rather than at the first text.
    if (!ConvertUtf8ToCodePage("a", 1, codePage, probe, sizeof probe, &probeSize)) {
        *error = "code page " + std::to_string(codePage) + " is not known here";
        return false;
    }
    BlockBuilder builder(codePage);
    size_t start = 0;
    // The byte order mark is skipped without taking up a line, so numbering still starts at 1.
    if (messagesUtf8.compare(0, 3, "\xEF\xBB\xBF") == 0) start = 3;
    size_t number = 1;
    // Using "<=" also reads the text after the last newline. "a=b\n" yields "a=b" and then an
    // empty line, which is accepted. Empty input yields a block with only the header.
    while (start <= messagesUtf8.size()) {
        size_t end = messagesUtf8.find('\n', start);
        if (end == std::string::npos) end = messagesUtf8.size();
        std::string line = messagesUtf8.substr(start, end - start);
        // Handles CRLF files; ParseLine never sees the '\r'.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!builder.ParseLine(line, number)) {
            *error = builder.Error();
            return false;
        }
        start = end + 1;
        number++;
    }
    if (!builder.Finish(block)) {
        *error = builder.Error();
        return false;
    }
    return true;
}

}  // namespace zem::pack
