// A small parser of descriptor text: sections by their letter, entries in parentheses,
// identifiers and rights by table. The binary result puts owner, group, system list and
// discretionary list after the 20-byte header, in that order.
#include "pack/descriptor_text.h"

#include <cstdlib>
#include <cstring>

namespace zem::pack {
namespace {

constexpr uint16_t kSelfRelative = 0x8000;
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kSaclPresent = 0x0010;
constexpr uint8_t kAclRevision = 2;
constexpr size_t kMaxSubAuthorities = 15;

struct Named {
    const char* code;
    uint32_t value;
};

struct Alias {
    const char* code;
    const char* sid;
};

// Two-letter names replaced by the SID text beside them before parsing; a name not in this table
// is parsed as SID text itself.
constexpr Alias kAliases[] = {
    {"WD", "S-1-1-0"},      {"CO", "S-1-3-0"},      {"CG", "S-1-3-1"},      {"NU", "S-1-5-2"},
    {"IU", "S-1-5-4"},      {"SU", "S-1-5-6"},      {"AN", "S-1-5-7"},      {"PS", "S-1-5-10"},
    {"AU", "S-1-5-11"},     {"RC", "S-1-5-12"},     {"SY", "S-1-5-18"},     {"LS", "S-1-5-19"},
    {"NS", "S-1-5-20"},     {"BA", "S-1-5-32-544"}, {"BU", "S-1-5-32-545"}, {"BG", "S-1-5-32-546"},
    {"PU", "S-1-5-32-547"}, {"AO", "S-1-5-32-548"}, {"SO", "S-1-5-32-549"}, {"BO", "S-1-5-32-551"},
    {"RD", "S-1-5-32-555"}, {"AC", "S-1-15-2-1"},   {"LW", "S-1-16-4096"},  {"ME", "S-1-16-8192"},
    {"HI", "S-1-16-12288"}, {"SI", "S-1-16-16384"},
};

// Rights codes; ParseCodes ORs the values of every code in a run, so overlapping masks simply
// merge.
constexpr Named kRights[] = {
    {"GA", 0x10000000}, {"GR", 0x80000000}, {"GW", 0x40000000}, {"GX", 0x20000000},
    {"RC", 0x00020000}, {"SD", 0x00010000}, {"WD", 0x00040000}, {"WO", 0x00080000},
    {"FA", 0x001F01FF}, {"FR", 0x00120089}, {"FW", 0x00120116}, {"FX", 0x001200A0},
    {"KA", 0x000F003F}, {"KR", 0x00020019}, {"KW", 0x00020006}, {"KX", 0x00020019},
    {"CC", 0x00000001}, {"DC", 0x00000002}, {"LC", 0x00000004}, {"SW", 0x00000008},
    {"RP", 0x00000010}, {"WP", 0x00000020}, {"DT", 0x00000040}, {"LO", 0x00000080},
    {"CR", 0x00000100},
};

constexpr Named kAceFlags[] = {
    {"OI", 0x01}, {"CI", 0x02}, {"NP", 0x04}, {"IO", 0x08},
    {"ID", 0x10}, {"SA", 0x40}, {"FA", 0x80},
};

constexpr Named kAceTypes[] = {{"A", 0x00}, {"D", 0x01}, {"AU", 0x02}, {"ML", 0x11}};

// Little-endian 16-bit append; Put32 is two of these, low half first.
void Put16(std::vector<uint8_t>* out, uint32_t v) {
    out->push_back(static_cast<uint8_t>(v));
    out->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

// Patches a 16-bit little-endian value into bytes already appended, for sizes known only after the
// content is written.
void Set16(std::vector<uint8_t>* out, size_t at, uint32_t v) {
    (*out)[at] = static_cast<uint8_t>(v);
    (*out)[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A decimal or 0x-hexadecimal number that fills the whole text and fits limit.
bool ParseNumber(const std::string& text, uint64_t limit, uint64_t* value) {
    // Empty text fails, as does a bare "0x": with size 2 it is read as decimal and the x is
    // rejected.
    if (text.empty()) return false;
    size_t start = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        start = 2;
        base = 16;
    }
    uint64_t result = 0;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint64_t>(c - '0');
        } else if (base == 16 && c >= 'a' && c <= 'f') {
            digit = static_cast<uint64_t>(c - 'a' + 10);
        } else if (base == 16 && c >= 'A' && c <= 'F') {
            digit = static_cast<uint64_t>(c - 'A' + 10);
        } else {
            return false;
        }
        result = result * static_cast<uint64_t>(base) + digit;
        // Checked after each digit, so result is at most limit before the next multiply and the
        // 64-bit value cannot overflow for these limits.
        if (result > limit) return false;
    }
    *value = result;
    return true;
}

// "S-1-<authority>-<sub>..." into its binary form.
bool AppendSidNumbers(const std::string& text, std::vector<uint8_t>* out) {
    // Example: "S-1-5-32-544" splits into 5, 32 and 544; the first is the 48-bit authority, the
    // rest are sub-authorities.
    if (text.size() < 4 || text.compare(0, 4, "S-1-") != 0) return false;
    std::vector<std::string> parts;
    size_t start = 4;
    for (;;) {
        size_t dash = text.find('-', start);
        parts.push_back(text.substr(start, dash == std::string::npos ? dash : dash - start));
        if (dash == std::string::npos) break;
        start = dash + 1;
    }
    // At least the authority and one sub-authority are needed.
    if (parts.size() < 2 || parts.size() - 1 > kMaxSubAuthorities) return false;
    uint64_t authority = 0;
    if (!ParseNumber(parts[0], 0xFFFFFFFFFFFFull, &authority)) return false;
    // Binary form: revision 1, sub-authority count, 6-byte big-endian authority, then each
    // sub-authority as 32 bits little-endian; for the example that is 8 + 2 * 4 = 16 bytes.
    out->push_back(1);
    out->push_back(static_cast<uint8_t>(parts.size() - 1));
    for (int shift = 40; shift >= 0; shift -= 8)
        out->push_back(static_cast<uint8_t>(authority >> shift));
    // An empty part, as from a doubled or trailing dash, fails in ParseNumber.
    for (size_t i = 1; i < parts.size(); ++i) {
        uint64_t sub = 0;
        if (!ParseNumber(parts[i], 0xFFFFFFFFu, &sub)) return false;
        Put32(out, static_cast<uint32_t>(sub));
    }
    return true;
}

bool AppendSid(const std::string& text, std::vector<uint8_t>* out) {
    for (const Alias& alias : kAliases) {
        if (text == alias.code) return AppendSidNumbers(alias.sid, out);
    }
    return AppendSidNumbers(text, out);
}

bool LookUp(const Named* table, size_t count, const std::string& code, uint32_t* value) {
    for (size_t i = 0; i < count; ++i) {
        if (code == table[i].code) {
            *value = table[i].value;
            return true;
        }
    }
    return false;
}

// A run of two-letter codes from the table, or (when numbers are allowed) one number.
bool ParseCodes(const std::string& text, const Named* table, size_t count, bool numbers,
                uint32_t* value) {
    *value = 0;
    uint64_t number = 0;
    // A leading digit selects one decimal or 0x number in place of codes; empty text yields 0 and
    // succeeds.
    if (numbers && !text.empty() && text[0] >= '0' && text[0] <= '9') {
        if (!ParseNumber(text, 0xFFFFFFFFu, &number)) return false;
        *value = static_cast<uint32_t>(number);
        return true;
    }
    if (text.size() % 2 != 0) return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        uint32_t bits = 0;
        if (!LookUp(table, count, text.substr(i, 2), &bits)) return false;
        *value |= bits;
    }
    return true;
}

// Splits on every ';', keeping empty fields; "a;;b" gives three fields and text with no ';' gives
// one.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t semi = text.find(';', start);
        fields.push_back(text.substr(start, semi == std::string::npos ? semi : semi - start));
        if (semi == std::string::npos) return fields;
        start = semi + 1;
    }
}

// One "(type;flags;rights;object;inherited object;sid)" body, without its parentheses.
bool AppendAce(const std::string& body, std::vector<uint8_t>* acl) {
    std::vector<std::string> fields = SplitFields(body);
    // Both object fields must be empty, so only the plain entry form is accepted.
    if (fields.size() != 6 || !fields[3].empty() || !fields[4].empty()) return false;
    uint32_t type = 0, flags = 0, rights = 0;
    if (!LookUp(kAceTypes, sizeof kAceTypes / sizeof kAceTypes[0], fields[0], &type)) return false;
    if (!ParseCodes(fields[1], kAceFlags, sizeof kAceFlags / sizeof kAceFlags[0], false, &flags))
        return false;
    if (!ParseCodes(fields[2], kRights, sizeof kRights / sizeof kRights[0], true, &rights))
        return false;
    // Entry header: type, flags, a 16-bit size patched once the SID is appended, then the 32-bit
    // rights. With a one-sub-authority SID such as S-1-5-18 the entry is 8 + 12 = 20 bytes.
    size_t start = acl->size();
    acl->push_back(static_cast<uint8_t>(type));
    acl->push_back(static_cast<uint8_t>(flags));
    Put16(acl, 0);
    Put32(acl, rights);
    if (!AppendSid(fields[5], acl)) return false;
    size_t size = acl->size() - start;
    if (size > 0xFFFF) return false;
    Set16(acl, start + 2, static_cast<uint32_t>(size));
    return true;
}

// "flags(ace)(ace)..." into a list; *control gets the list's flags P, AI, AR as given by
// the three control bits of its kind.
bool BuildAcl(const std::string& text, const uint16_t* flagBits, std::vector<uint8_t>* acl,
              uint16_t* control) {
    // Everything before the first '(' is list flags; with no '(' the whole text is flags and the
    // list has no entries.
    size_t open = text.find('(');
    std::string flags = text.substr(0, open);
    // Flags may repeat and come in any order; each sets the matching bit of flagBits, indexed P,
    // AI, AR.
    for (size_t i = 0; i < flags.size();) {
        if (flags.compare(i, 1, "P") == 0) {
            *control |= flagBits[0];
            i += 1;
        } else if (flags.compare(i, 2, "AI") == 0) {
            *control |= flagBits[1];
            i += 2;
        } else if (flags.compare(i, 2, "AR") == 0) {
            *control |= flagBits[2];
            i += 2;
        } else {
            return false;
        }
    }
    // 8-byte list header: revision, a pad byte, size and count patched at 2 and 4 below, two more
    // pad bytes.
    acl->assign({kAclRevision, 0, 0, 0, 0, 0, 0, 0});
    uint32_t count = 0;
    while (open != std::string::npos) {
        size_t close = text.find(')', open);
        if (close == std::string::npos) return false;
        if (!AppendAce(text.substr(open + 1, close - open - 1), acl)) return false;
        ++count;
        // Entries must follow each other directly: after a ')' comes the end of the text or the
        // next '('.
        if (close + 1 == text.size()) break;
        if (text[close + 1] != '(') return false;
        open = close + 1;
    }
    // Size and count are 16-bit fields in the header.
    if (acl->size() > 0xFFFF || count > 0xFFFF) return false;
    Set16(acl, 2, static_cast<uint32_t>(acl->size()));
    Set16(acl, 4, count);
    return true;
}

// The sections "X:..." in order of appearance; a section ends where the next letter of
// O, G, D or S followed by ':' stands outside parentheses.
bool SplitSections(const std::string& text, std::string sections[4], bool seen[4]) {
    // Letter order gives the index: owner 0, group 1, system list 2, discretionary list 3,
    // matching the sections array.
    static const char kLetters[] = "OGSD";
    size_t i = 0;
    int depth = 0;
    int current = -1;
    while (i < text.size()) {
        char c = text[i];
        // A letter starts a section only at depth 0 and before ':'; inside parentheses the same
        // letters are plain text.
        const char* letter = depth == 0 && i + 1 < text.size() && text[i + 1] == ':'
                                 ? std::strchr(kLetters, c)
                                 : nullptr;
        // c != 0 keeps strchr from matching the string's terminator for a NUL byte in the text,
        // which would index past the four sections.
        if (letter != nullptr && c != 0) {
            current = static_cast<int>(letter - kLetters);
            if (seen[current]) return false;
            seen[current] = true;
            i += 2;
            continue;
        }
        // Text before the first section label fails.
        if (current < 0) return false;
        if (c == '(') ++depth;
        if (c == ')') --depth;
        // Parentheses never nest, and an unmatched ')' fails at once.
        if (depth < 0 || depth > 1) return false;
        sections[current].push_back(c);
        ++i;
    }
    // Empty text, or text with an unclosed '(', fails.
    return depth == 0 && current >= 0;
}

}  // namespace

bool DescriptorFromText(const std::string& text, std::vector<uint8_t>* out) {
    std::string sections[4];  // owner, group, system list, discretionary list
    bool present[4] = {};
    out->clear();
    if (!SplitSections(text, sections, present)) return false;

    // The control word starts with kSelfRelative; the present bits and the list flags are ORed in
    // as the parts are built.
    uint16_t control = kSelfRelative;
    std::vector<uint8_t> body;
    uint32_t offsets[4] = {};
    // Bits for P, AI, AR, in that order, of the system and discretionary lists.
    static const uint16_t kSaclBits[3] = {0x2000, 0x0800, 0x0200};
    static const uint16_t kDaclBits[3] = {0x1000, 0x0400, 0x0100};
    // A present but empty owner or group fails in AppendSid, while an empty list section builds a
    // list with no entries.
    for (int part = 0; part < 4; ++part) {
        if (!present[part]) continue;
        std::vector<uint8_t> bytes;
        if (part < 2) {
            if (!AppendSid(sections[part], &bytes)) return false;
        } else {
            bool system = part == 2;
            if (!BuildAcl(sections[part], system ? kSaclBits : kDaclBits, &bytes, &control))
                return false;
            control |= system ? kSaclPresent : kDaclPresent;
        }
        // Offsets count from the descriptor's start, past the 20-byte header; an absent part keeps
        // offset 0. Example: an owner of 16 bytes sits at 20, a group after it at 36.
        offsets[part] = static_cast<uint32_t>(20 + body.size());
        body.insert(body.end(), bytes.begin(), bytes.end());
    }
    // Header: revision 1, a zero byte, the control word, then the four offsets in part order.
    out->assign({1, 0});
    Put16(out, control);
    for (uint32_t offset : offsets) Put32(out, offset);
    out->insert(out->end(), body.begin(), body.end());
    return true;
}

}  // namespace zem::pack
