// Memory-backed sink and source of the archive writer.

#include "pack/byte_stream.h"

#include <cstring>

namespace zem::pack {

// Writes at the current position, overwriting bytes already there (a header rewritten after Seek)
// and growing the vector only for the part past the end; e.g. 10 bytes, position 8, size 4 leaves
// 12 bytes.
bool MemorySink::Write(const void* data, size_t size) {
    if (size == 0) return true;
    if (position + size > bytes.size()) bytes.resize(position + size);
    std::memcpy(bytes.data() + position, data, size);
    position += size;
    return true;
}

// Any position up to the current end is allowed, the end itself included so a later Write appends;
// nothing beyond it.
bool MemorySink::Seek(int64_t newPosition) {
    if (newPosition < 0 || static_cast<uint64_t>(newPosition) > bytes.size()) return false;
    position = static_cast<size_t>(newPosition);
    return true;
}

bool MemorySink::TruncateHere() {
    bytes.resize(position);
    return true;
}

int64_t MemorySource::Read(void* buffer, size_t size) {
    size_t n = size < remaining ? size : remaining;
    if (n != 0) std::memcpy(buffer, bytes, n);
    bytes += n;
    remaining -= n;
    return static_cast<int64_t>(n);
}

bool MemorySource::Rewind() {
    bytes = start;
    remaining = total;
    return true;
}

}  // namespace zem::pack
