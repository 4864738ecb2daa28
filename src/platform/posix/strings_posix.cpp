// The host's string table: the texts generated from resources/strings.tsv into
// kMessageTable (UTF-8, sorted by id), looked up by number.
#include <cstring>

#include "platform/posix/message_table.h"
#include "platform/string_table.h"
#include "platform/text.h"

namespace zem {

namespace {

const MessageTableEntry* FindEntry(uint32_t id) {
    size_t low = 0;
    size_t high = kMessageTableSize;
    while (low < high) {
        size_t middle = low + (high - low) / 2;
        if (kMessageTable[middle].id == id) return &kMessageTable[middle];
        if (kMessageTable[middle].id < id) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    return nullptr;
}

}  // namespace

bool LoadPlatformString(uint32_t id, char* buffer, size_t capacity) {
    if (capacity == 0) return false;
    const MessageTableEntry* entry = FindEntry(id);
    if (entry == nullptr) {
        buffer[0] = 0;
        return false;
    }
    size_t length = std::strlen(entry->text);
    if (length >= capacity) {
        // Cut before a character that does not fit whole, never inside one.
        length = capacity - 1;
        while (length > 0 && (static_cast<uint8_t>(entry->text[length]) & 0xC0) == 0x80) {
            length--;
        }
    }
    std::memcpy(buffer, entry->text, length);
    buffer[length] = 0;
    return true;
}

}  // namespace zem
