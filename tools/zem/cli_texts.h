// The English texts zem shows on the terminal, by string id. The archive core logs its
// messages from the module's string table; the terminal shows these in their place.
#pragma once

#include <cstdint>

namespace zem::cli {

struct CliText {
    uint32_t id;
    const char* text;  // UTF-8, with the same %s as the table's text
};

// Generated, sorted by id.
extern const CliText kCliTexts[];
extern const unsigned kCliTextCount;

// The English text of id, or null when there is none.
const char* EnglishText(uint32_t id);

}  // namespace zem::cli
