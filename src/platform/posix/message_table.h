// The string table as compiled into host programs (generated from resources/strings.tsv).
// Windows programs load the same texts from their resources instead.
#pragma once

struct MessageTableEntry {
    unsigned id;
    const char* text;  // UTF-8
};
extern const MessageTableEntry kMessageTable[];
extern const unsigned kMessageTableSize;
