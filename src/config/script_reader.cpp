// Reading the installer script: lines with their name and environment-expanded value,
// the six fields of a value, text blocks and the backslash escapes of questions. Every
// copy is bounded by its buffer; a hostile script can only be cut, never overrun one.
#include <cstring>

#include "config/install_script.h"
#include "platform/environment.h"
#include "platform/text.h"

namespace zem {

namespace {

bool IsFieldBlank(char c) {
    return c == ' ' || c == '\t';
}

}  // namespace

const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity,
                           ScriptLineInfo* info) {
    ScriptLineInfo ignored;
    if (info == nullptr) info = &ignored;
    *info = ScriptLineInfo();
    if (capacity < 2) return nullptr;
    name[0] = 0;
    if (value != nullptr) value[0] = 0;
    if (position == nullptr || *position == 0) return nullptr;

    const size_t limit = capacity - 1;
    size_t copied = 0;
    size_t equalsAt = 0;  // valid when info->hadEquals
    const char* p = position;
    while (*p != 0) {
        if (*p == '\n') {
            p++;
            break;
        }
        if (*p == '\r') {
            // The carriage return takes the one character after it along, whatever it is,
            // but never the script's terminator.
            p++;
            if (*p != 0) p++;
            break;
        }
        if (*p == '=' && value != nullptr && !info->hadEquals) {
            info->hadEquals = true;
            equalsAt = copied;
            p++;
            continue;
        }
        // Whole characters only: a double-byte character that does not fit starts the
        // continuation line instead of being split.
        size_t size = static_cast<size_t>(NextChar(p) - p);
        if (copied + size > limit) {
            info->wasCut = true;
            break;
        }
        std::memcpy(name + copied, p, size);
        copied += size;
        p += size;
    }
    name[copied] = 0;
    if (info->hadEquals) {
        ExpandEnvironment(name + equalsAt, value, capacity);
        name[equalsAt] = 0;
    }
    return p;
}

const char* NextField(const char* position, char* field, size_t capacity) {
    if (capacity == 0) return nullptr;
    field[0] = 0;
    if (position == nullptr || *position == 0) return nullptr;

    // An opening quote counts only when another quote follows somewhere in the value.
    const char* lastQuote = std::strrchr(position, '"');
    size_t length = 0;
    bool inQuotes = false;
    auto put = [&](char c) {
        if (length < capacity - 1) field[length++] = c;
    };
    // Quotes, commas and blanks are below 0x40, so none of them is ever the second byte
    // of a double-byte character: walking bytes is safe here.
    const char* p = position;
    while (*p != 0) {
        if (p[0] == '"' && p[1] == '"') {
            bool emptyQuotedField = p == position && (p[2] == ',' || p[2] == 0);
            if (!emptyQuotedField) put('"');
            p += 2;
        } else if (p[0] == '"' && (inQuotes || p < lastQuote)) {
            inQuotes = !inQuotes;
            p++;
        } else if (p[0] == ',' && !inQuotes) {
            p++;
            while (IsFieldBlank(*p)) p++;
            break;
        } else {
            put(*p++);
        }
    }
    field[length] = 0;
    return p;
}

char* ReadTextBlock(const char* position) {
    char* text = static_cast<char*>(Allocate(kTextBlockCapacity));
    char* line = static_cast<char*>(Allocate(kScriptLineCapacity));
    size_t length = 0;
    ScriptLineInfo info;
    const char* p = position;
    while ((p = ReadScriptLine(p, line, nullptr, kScriptLineCapacity, &info)) != nullptr) {
        if (length == 0 && line[0] == '{') continue;
        if (line[0] == '}') break;
        size_t size = std::strlen(line);
        if (length + size > kTextBlockLimit) break;
        std::memcpy(text + length, line, size);
        length += size;
        // Blanks are below 0x40 and never the second byte of a double-byte character.
        while (length > 0 && text[length - 1] == ' ') length--;
        if (!info.wasCut) {
            // At most kTextBlockLimit + 2 bytes and the terminator: inside the allocation.
            text[length++] = '\r';
            text[length++] = '\n';
        }
    }
    text[length] = 0;
    Release(line);
    return text;
}

void UnescapeText(char* text) {
    char* out = text;
    const char* p = text;
    while (*p != 0) {
        if (p[0] == '\\' && (p[1] == '\\' || p[1] == 'n')) {
            *out++ = p[1] == 'n' ? '\n' : '\\';
            p += 2;
            continue;
        }
        // A double-byte character is copied whole, so its second byte is never taken for
        // a backslash.
        for (const char* next = NextChar(p); p < next;) *out++ = *p++;
    }
    *out = 0;
}

}  // namespace zem
