/*
 * Looks up a terminal text by id with a binary search over the id-sorted table, giving null when
 * the id is absent.
 */
#include "cli_texts.h"

#include <algorithm>

namespace zem::cli {

const char* EnglishText(uint32_t id) {
    const CliText* end = kCliTexts + kCliTextCount;
    const CliText* found =
        std::lower_bound(kCliTexts, end, id, [](const CliText& t, uint32_t v) { return t.id < v; });
    return found != end && found->id == id ? found->text : nullptr;
}

}  // namespace zem::cli
