// The override store: finding the block in the module's file (in front of the archive's
// marker), decoding its escapes and line ends, and looking texts up by their CRC key.
// The store is read-only after loading; lookups never write outside their output.
#include "config/overrides.h"

#include <cstddef>
#include <cstring>

#include "format/block_format.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "report/messages.h"

namespace zem {

using namespace overrides;

namespace {

// Where the scan and the block come from: the module's file, or bytes in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to count bytes from position; fewer at the end, 0 past it.
    virtual uint32_t ReadAt(int64_t position, void* buffer, uint32_t count) = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, size_t size)
        : bytes(static_cast<const uint8_t*>(data)), length(size) {}
    uint32_t ReadAt(int64_t position, void* buffer, uint32_t count) override {
        if (position < 0 || static_cast<uint64_t>(position) >= length) return 0;
        size_t left = length - static_cast<size_t>(position);
        size_t size = count < left ? count : left;
        std::memcpy(buffer, bytes + position, size);
        return static_cast<uint32_t>(size);
    }

private:
    const uint8_t* bytes;
    size_t length;
};

class FileSource final : public ByteSource {
public:
    explicit FileSource(DiskFile& opened) : file(opened) {}
    uint32_t ReadAt(int64_t position, void* buffer, uint32_t count) override {
        if (!file.TrySeek(position, kFromStart)) return 0;
        return file.Read(buffer, count);
    }

private:
    DiskFile& file;
};

bool IsBlockTag(const uint8_t* p) {
    return p[0] == '*' && p[1] == '*' && std::memcmp(p + 2, kTagTail, kTagTailSize) == 0;
}

// Position of the block's tag, or -1 when the archive's marker or the end of the scanned
// range comes first.
int64_t FindBlock(ByteSource& source) {
    uint8_t buffer[kScanBlockSize];
    int64_t position = 0;
    for (uint32_t n = 0; n < kScanBlockCount; n++) {
        uint32_t count = source.ReadAt(position, buffer, kScanBlockSize);
        if (count < kScanOverlap) return -1;
        for (uint32_t i = 0; i + kScanOverlap <= count; i++) {
            if (IsBlockTag(buffer + i)) return position + i;
            if (format::IsMarkerHead(buffer + i)) return -1;
        }
        if (count < kScanBlockSize) return -1;  // the file ended inside this block
        // The next block overlaps this one, so a tag or marker across the edge is seen.
        position += count - kScanOverlap;
    }
    return -1;
}

// Decodes count bytes in place up to the first zero byte: escapes become their
// characters, line ends in the file become entry separators. Returns the decoded length.
uint32_t DecodeBlock(char* block, uint32_t count) {
    uint32_t out = 0;
    uint32_t i = 0;
    while (i < count && block[i] != 0) {
        char c = block[i];
        char escaped = c == '\\' && i + 1 < count ? EscapedChar(block[i + 1]) : 0;
        if (escaped != 0) {
            block[out++] = escaped;
            i += 2;
            continue;
        }
        block[out++] = c == '\r' || c == '\n' ? kEntrySeparator : c;
        i++;
    }
    block[out] = 0;
    return out;
}

// LoadText's hook: string-table texts with the overrides of the block.
void LocalizeStringText(char* text, size_t capacity) {
    Localize(text, text, capacity, nullptr, overrides::kKindString);
}

bool LoadFrom(ByteSource& source, bool moduleHasRtlDialog) {
    ReleaseOverrides();
    SetTextOverride(LocalizeStringText);
    Overrides& store = GetOverrides();
    int64_t start = FindBlock(source);
    if (start >= 0) {
        char* block = static_cast<char*>(Allocate(kBlockAllocation));
        uint32_t count = source.ReadAt(start, block, kBlockReadLimit);
        store.length = DecodeBlock(block, count);
        store.block = block;
    }
    char mirrored[sizeof kRtlValue + 1];
    store.rightToLeft = moduleHasRtlDialog || (Localize(kRtlText, mirrored, sizeof mirrored,
                                                        kRtlContext, overrides::kKindDialog) &&
                                               std::strcmp(mirrored, kRtlValue) == 0);
    return start >= 0;
}

// The key as it is written in the block: eight lower-case hexadecimal digits.
void FormatKey(uint32_t key, char digits[kKeyDigits]) {
    static const char kHex[] = "0123456789abcdef";
    for (size_t i = 0; i < kKeyDigits; i++) {
        digits[i] = kHex[(key >> (28 - 4 * i)) & 0xF];
    }
}

// The replacement text of the entry with key: *value and *length, false without one.
// Entries start at the block's start or after a run of separators; an entry without a
// closing quote does not have the entry's form and is passed over.
bool FindEntry(const Overrides& store, const char digits[kKeyDigits], const char** value,
               size_t* length) {
    const char* p = store.block;
    const char* end = store.block + store.length;
    while (p < end) {
        while (p < end && *p == kEntrySeparator) p++;
        const char* lineEnd = static_cast<const char*>(std::memchr(p, kEntrySeparator, end - p));
        if (lineEnd == nullptr) lineEnd = end;
        if (lineEnd - p >= static_cast<ptrdiff_t>(kKeyDigits + 2) &&
            std::memcmp(p, digits, kKeyDigits) == 0 && p[kKeyDigits] == '=' &&
            p[kKeyDigits + 1] == '"') {
            const char* start = p + kKeyDigits + 2;
            const char* closing = nullptr;
            for (const char* q = start; q < lineEnd; q++) {
                if (*q == '"') closing = q;
            }
            if (closing != nullptr) {
                *value = start;
                *length = static_cast<size_t>(closing - start);
                return true;
            }
        }
        p = lineEnd;
    }
    return false;
}

// Copies length bytes of source (which may overlap destination) into capacity bytes, cut
// before a character that would not fit whole.
void CopyWhole(char* destination, const char* source, size_t length, size_t capacity) {
    size_t fit = 0;
    for (const char* p = source; p < source + length;) {
        const char* next = NextChar(p);
        if (next > source + length) next = source + length;
        size_t size = static_cast<size_t>(next - source);
        if (size > capacity - 1) break;
        fit = size;
        p = next;
    }
    std::memmove(destination, source, fit);
    destination[fit] = 0;
}

}  // namespace

Overrides& GetOverrides() {
    static Overrides store;
    return store;
}

void ReleaseOverrides() {
    Overrides& store = GetOverrides();
    Release(store.block);
    store = Overrides();
}

bool LoadOverrides(const char* path, const char16_t* widePath, bool moduleHasRtlDialog) {
    DiskFile file;
    if (!file.OpenExisting(path, widePath, false, true)) {
        MemorySource nothing(nullptr, 0);
        return LoadFrom(nothing, moduleHasRtlDialog);
    }
    FileSource source(file);
    bool found = LoadFrom(source, moduleHasRtlDialog);
    file.Close();
    return found;
}

bool LoadOverridesFromBytes(const void* data, size_t size, bool moduleHasRtlDialog) {
    MemorySource source(data, size);
    return LoadFrom(source, moduleHasRtlDialog);
}

bool Localize(const char* text, char* output, size_t capacity, const char* context,
              LocalizeKind kind) {
    if (capacity == 0) return false;
    const Overrides& store = GetOverrides();
    const char* value = nullptr;
    size_t length = 0;
    bool found = false;
    if (store.block != nullptr && kind >= overrides::kKindString && kind <= overrides::kKindOther) {
        size_t contextLength = context != nullptr ? std::strlen(context) : 0;
        char digits[kKeyDigits];
        FormatKey(OverrideKey(kind, context, contextLength, text, std::strlen(text)), digits);
        found = FindEntry(store, digits, &value, &length);
    }
    if (!found) {
        value = text;
        length = std::strlen(text);
    }
    CopyWhole(output, value, length, capacity);
    return found;
}

DialogScale GetDialogScale(const char* templateName) {
    char setting[kDialogScaleCapacity];
    Localize("", setting, sizeof setting, templateName, overrides::kKindDialog);
    DialogScale scale;
    const char* star = FindChar(setting, '*');
    if (star == nullptr) return scale;
    uint32_t horizontal = ParseDecimal(setting);
    uint32_t vertical = ParseDecimal(star + 1);
    const uint32_t limit = static_cast<uint32_t>(kMaxDialogScale);
    scale.horizontal = static_cast<int32_t>(horizontal < limit ? horizontal : limit);
    scale.vertical = static_cast<int32_t>(vertical < limit ? vertical : limit);
    return scale;
}

bool LocalizeDialogText(const char* templateName, const char* text, char* output, size_t capacity) {
    return Localize(text, output, capacity, templateName, overrides::kKindDialog);
}

}  // namespace zem
