// A list of zero-terminated strings kept one after another in one growable block, used by
// the extraction settings for masks and archive names.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace zem {

template <typename C>
class BasicStringList {
public:
    void Add(const C* text) {
        size_t length = 0;
        while (text[length] != 0) ++length;
        size_t start = chars.Count();
        chars.Grow(length + 1);
        for (size_t i = 0; i <= length; ++i) chars[start + i] = text[i];
        starts.Add(start);
    }
    size_t Count() const { return starts.Count(); }
    // The i-th string (0-based); an empty string when i is out of range.
    const C* Get(size_t i) const {
        static const C kEmpty[1] = {0};
        return i < starts.Count() ? chars.Data() + starts[i] : kEmpty;
    }
    void Clear() {
        chars.Clear();
        starts.Clear();
    }

private:
    GrowArray<C> chars;
    GrowArray<size_t> starts;
};

using StringList = BasicStringList<char>;
using WideStringList = BasicStringList<char16_t>;

}  // namespace zem
