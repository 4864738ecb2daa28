// The golden archives' manifest for the tests that read it: where the fixtures are
// (ZEM_CONFORMANCE_DIR, by default ../shared/conformance beside the repository), just enough
// JSON to read manifest.json, and its loading, which fails the test when it is missing:
// fixtures that are not there must not pass for fixtures that were checked.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zem::test {

// Just enough JSON for the manifest: objects, arrays, strings, numbers, literals.
struct Json {
    // Booleans reuse number, with 1 for true and 0 for false. A default-made value is null.
    enum Kind { kNull, kBool, kNumber, kString, kArray, kObject } kind = kNull;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::map<std::string, Json> fields;

    // A missing key gives a shared static null value, so chained lookups such as
    // fixture["group"].text read as an empty string instead of failing.
    const Json& operator[](const std::string& key) const {
        static const Json none;
        auto it = fields.find(key);
        return it != fields.end() ? it->second : none;
    }
};

class JsonParser {
public:
    explicit JsonParser(const std::string& source) : s(source) {}
    // Parsing succeeds only when one value is read and, after trailing whitespace, nothing else is
    // left.
    bool Parse(Json& out) { return Value(out) && (Skip(), pos == s.size()); }

private:
    void Skip() {
        while (pos < s.size() &&
               (s[pos] == ' ' || s[pos] == '\n' || s[pos] == '\r' || s[pos] == '\t'))
            ++pos;
    }
    // Compares the word at pos and advances past it only on a full match, so a failed test leaves
    // the position for the next alternative.
    bool Literal(const char* word) {
        size_t n = std::string(word).size();
        if (s.compare(pos, n, word) != 0) return false;
        pos += n;
        return true;
    }
    // Encodes the code point as one to four bytes. For example, 0xE9 becomes 0xC3 0xA9.
    static void PutUtf8(std::string& out, uint32_t c) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    // Fails only when fewer than four characters remain. The four characters are read as base 16.
    bool Hex4(uint32_t& value) {
        if (pos + 4 > s.size()) return false;
        value = uint32_t(std::strtoul(s.substr(pos, 4).c_str(), nullptr, 16));
        pos += 4;
        return true;
    }
    bool String(std::string& out) {
        // Callers have already checked that pos is in range before this read.
        if (s[pos++] != '"') return false;
        while (pos < s.size() && s[pos] != '"') {
            char c = s[pos++];
            if (c != '\\') {
                out += c;
                continue;
            }
            if (pos >= s.size()) return false;
            char e = s[pos++];
            uint32_t code = 0;
            switch (e) {
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'u':
                    if (!Hex4(code)) return false;
                    if (code >= 0xD800 && code < 0xDC00 && Literal("\\u")) {
                        uint32_t low = 0;
                        if (!Hex4(low)) return false;
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    PutUtf8(out, code);
                    break;
                // Any other escaped character is kept as it is, which covers quote, backslash and
                // slash.
                default:
                    out += e;
                    break;
            }
        }
        // Returns true only if the loop stopped on the closing quote, which it then steps past.
        return pos++ < s.size();
    }
    bool Value(Json& out) {
        Skip();
        if (pos >= s.size()) return false;
        char c = s[pos];
        if (c == '{') return Object(out);
        if (c == '[') return Array(out);
        // The comma operator sets the kind before String fills the text.
        if (c == '"') return out.kind = Json::kString, String(out.text);
        if (Literal("null")) return out.kind = Json::kNull, true;
        if (Literal("true")) return out.kind = Json::kBool, out.number = 1, true;
        if (Literal("false")) return out.kind = Json::kBool, true;
        char* end = nullptr;
        // Anything that is not a literal is tried as a number. If strtod consumes no characters,
        // the input is rejected.
        out.number = std::strtod(s.c_str() + pos, &end);
        if (end == s.c_str() + pos) return false;
        pos = size_t(end - s.c_str());
        out.kind = Json::kNumber;
        return true;
    }
    bool Array(Json& out) {
        out.kind = Json::kArray;
        ++pos;
        Skip();
        if (pos < s.size() && s[pos] == ']') return ++pos, true;
        for (;;) {
            out.items.emplace_back();
            if (!Value(out.items.back())) return false;
            Skip();
            if (pos >= s.size()) return false;
            // After each item, ']' ends the array and any other character, normally a comma,
            // starts the next item.
            if (s[pos++] == ']') return true;
        }
    }
    bool Object(Json& out) {
        out.kind = Json::kObject;
        ++pos;
        Skip();
        if (pos < s.size() && s[pos] == '}') return ++pos, true;
        for (;;) {
            Skip();
            std::string key;
            if (pos >= s.size() || !String(key)) return false;
            Skip();
            if (pos >= s.size() || s[pos++] != ':') return false;
            // A repeated key parses into the same map entry again.
            if (!Value(out.fields[key])) return false;
            Skip();
            if (pos >= s.size()) return false;
            if (s[pos++] == '}') return true;
        }
    }

    const std::string& s;
    size_t pos = 0;
};

inline std::string ConformanceDir() {
    const char* fromEnvironment = std::getenv("ZEM_CONFORMANCE_DIR");
    if (fromEnvironment != nullptr && *fromEnvironment != 0) return fromEnvironment;
    std::string here = __FILE__;  // <repo>/tests/unit/this file
    // Stripping three components from this file's path (the file name, unit and tests) leaves the
    // repository root. For example, /src/zem/tests/unit/x.h leads to
    // /src/zem/../shared/conformance.
    for (int up = 0; up < 3; ++up) here = here.substr(0, here.find_last_of("/\\"));
    return here + "/../shared/conformance";
}

// Reads the file in 4096-byte chunks, appending them to out. It is false only when the file cannot
// be opened, so an empty file reads as empty text.
inline bool ReadWholeFile(const std::string& path, std::string& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) out.append(chunk, n);
    std::fclose(f);
    return true;
}

// ASSERT_TRUE(LoadManifest(manifest)) stops the test with the place it looked in.
inline ::testing::AssertionResult LoadManifest(Json& manifest) {
    std::string path = ConformanceDir() + "/manifest.json";
    std::string text;
    if (!ReadWholeFile(path, text)) {
        return ::testing::AssertionFailure()
               << "no conformance fixtures: cannot read " << path << " (set ZEM_CONFORMANCE_DIR)";
    }
    // A manifest whose top level is not an array fails too, because the fixture lookups walk its
    // items.
    if (!JsonParser(text).Parse(manifest) || manifest.kind != Json::kArray) {
        return ::testing::AssertionFailure() << path << " is no JSON array";
    }
    return ::testing::AssertionSuccess();
}

// The manifest's records of one group, in its order.
inline std::vector<const Json*> FixturesOfGroup(const Json& manifest, const std::string& group) {
    // The pointers refer into manifest.items, so they stay valid only while the manifest lives
    // unchanged. A record without a "group" field compares as an empty string.
    std::vector<const Json*> found;
    for (const Json& fixture : manifest.items) {
        if (fixture["group"].text == group) found.push_back(&fixture);
    }
    return found;
}

}  // namespace zem::test
