// The override block as it lies in the module's file: its start tag, its entry lines and
// the keys of the texts it replaces. Shared by the module's reader (config/overrides) and the
// tool that writes blocks (pack/override_block); neither includes the other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/crc32.h"

namespace zem::overrides {

// The block starts with two asterisks followed by the first kTagTailSize characters of
// kTagTail: "***messages**". The module keeps only kTagTail, which is not preceded by two
// asterisks, so the scan of its own file cannot take this constant for a block.
constexpr char kTagTail[] = "*messages***";
constexpr size_t kTagTailSize = 11;
constexpr size_t kTagSize = 2 + kTagTailSize;

// The scan: at most kScanBlockCount reads of kScanBlockSize bytes, each overlapping the
// previous one by kScanOverlap bytes; no block is looked for past the archive's marker.
constexpr uint32_t kScanBlockSize = 8192;
constexpr uint32_t kScanBlockCount = 64;
constexpr uint32_t kScanOverlap = 16;

// At most this many bytes of the block are read; a writer must fit in them.
constexpr uint32_t kBlockReadLimit = 65536;
constexpr uint32_t kBlockAllocation = kBlockReadLimit + 1024;

// Entries: 8 lower-case hexadecimal key digits, '=', '"', the text, '"'. In the file the
// entries are separated by line ends, which the reader turns into kEntrySeparator.
constexpr size_t kKeyDigits = 8;
constexpr char kEntrySeparator = '\f';

// Kinds of text and the tag byte that starts their key.
enum LocalizeKind : int32_t {
    kKindString = 0,  // string-table text, no context
    kKindDialog = 1,  // dialog caption, control text or setting; context: the template name
    kKindOther = 2,   // a third kind the module does not use
};
constexpr char kKindTags[3] = {'s', '$', '@'};

// Standard CRC-32 of the tag byte, the context (may be null) and the text, all in the
// code page the module runs in.
inline uint32_t OverrideKey(LocalizeKind kind, const char* context, size_t contextLength,
                            const char* text, size_t textLength) {
    char tag = kKindTags[kind];
    uint32_t crc = Crc32Update(0xFFFFFFFFu, &tag, 1);
    if (context != nullptr) crc = Crc32Update(crc, context, contextLength);
    return ~Crc32Update(crc, text, textLength);
}

// Context and text of the setting that mirrors every dialog, and the value that does.
constexpr char kRtlContext[] = "LTR";
constexpr char kRtlText[] = "LTR";
constexpr char kRtlValue[] = "RTL";

// The character an escape of a block text (\n \r \t \" \\) stands for, or 0 when the backslash
// stands for itself. The messages file of the author uses the same escapes.
inline char EscapedChar(char c) {
    switch (c) {
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        case '"':
            return '"';
        case '\\':
            return '\\';
        default:
            return 0;
    }
}

}  // namespace zem::overrides
