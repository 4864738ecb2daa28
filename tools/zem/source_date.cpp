// Reading SOURCE_DATE_EPOCH and holding stored times to it.
#include "source_date.h"

#include <cstdio>
#include <cstdlib>

namespace zem::cli {
namespace {

// Shifts Unix seconds to the 1601 origin before scaling to 100 ns ticks: 1 second after the Unix
// epoch is (1 + 11644473600) * 10000000.
constexpr uint64_t kUnixEpochSeconds = 11644473600;  // 1601-01-01 to 1970-01-01
constexpr uint64_t kTicksPerSecond = 10000000;
constexpr size_t kMostDigits = 12;  // beyond year 30000 file times end anyway

// Process-wide, so the warning is printed once however often the variable is read.
bool warned = false;

}  // namespace

std::string SourceDateEpochText() {
    const char* value = std::getenv("SOURCE_DATE_EPOCH");
    if (value == nullptr || *value == 0) return {};
    std::string text(value);
    // At most 12 characters, all decimal digits: "123" passes, while "-1", "1.5" or 13 digits are
    // warned about and treated as unset.
    bool plain = text.size() <= kMostDigits;
    for (char c : text) plain = plain && c >= '0' && c <= '9';
    if (plain) return text;
    if (!warned) {
        std::fputs("zem: warning: SOURCE_DATE_EPOCH is not a count of seconds; ignored\n", stderr);
        warned = true;
    }
    return {};
}

void ClampToSourceDate(pack::EntryTimes* times) {
    std::string text = SourceDateEpochText();
    if (text.empty()) return;
    FileTime limit =
        (std::strtoull(text.c_str(), nullptr, 10) + kUnixEpochSeconds) * kTicksPerSecond;
    for (TimeStamp* stamp : {&times->modified, &times->created, &times->accessed}) {
        // Only later times are lowered; absent stamps stay absent and earlier ones stay as they
        // are.
        if (stamp->IsPresent() && ToFileTime(*stamp) > limit) *stamp = TimeStampFromFileTime(limit);
    }
}

}  // namespace zem::cli
