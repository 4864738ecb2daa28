// The portable half of the operations below a destination: the folder chain, whose folders
// inside the destination part are made by name and the ones below it without passing
// through a link. The single operations live in the backends.
#include "platform/below_destination.h"

#include <cstddef>
#include <cstring>

#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {
namespace {

constexpr size_t kChainUnits = 1024;  // a chain walks at most this many units of its name

void ChainWide(const char16_t* wide, size_t wideSkip) {
    char16_t prefix[kChainUnits];
    for (size_t i = 0; i < kChainUnits && wide[i] != 0; ++i) {
        if (!IsPathSeparatorW(wide[i]) || i == 0) continue;
        std::memcpy(prefix, wide, i * sizeof(char16_t));
        prefix[i] = 0;
        if (i <= wideSkip)
            (void)MakeDirectory(nullptr, prefix, 0);
        else
            (void)MakeDirectoryBelow(BelowName{nullptr, prefix, 0, wideSkip}, 0);
    }
}

void ChainNarrow(const char* narrow, size_t skip) {
    char prefix[kChainUnits];
    for (const char* p = narrow; *p != 0 && p - narrow < static_cast<ptrdiff_t>(kChainUnits);
         p = NextChar(p)) {
        if (!IsPathSeparator(*p) || p == narrow) continue;
        size_t n = static_cast<size_t>(p - narrow);
        std::memcpy(prefix, narrow, n);
        prefix[n] = 0;
        if (n <= skip)
            (void)MakeDirectory(prefix, nullptr, 0);
        else
            (void)MakeDirectoryBelow(BelowName{prefix, nullptr, skip, 0}, 0);
    }
}

}  // namespace

void CreateFolderChainBelow(const BelowName& target) {
    if (NtMajorVersion() != 0 && target.wideName != nullptr && target.wideName[0] != 0)
        ChainWide(target.wideName, target.wideSkip);
    else if (target.name != nullptr)
        ChainNarrow(target.name, target.skip);
}

}  // namespace zem
