// A DiskFile as the archive writer's sink, for zem a, the volumes of a set and zem sfx.
// DiskFile retries or ends the process on a failed write, so Write never reports failure.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/byte_stream.h"
#include "platform/disk_file.h"

namespace zem::cli {

// Writes size bytes in pieces DiskFile takes (its counts are 32-bit).
inline void WriteWhole(DiskFile& file, const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        uint32_t chunk = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
        file.Write(bytes, chunk);
        bytes += chunk;
        size -= chunk;
    }
}

class DiskFileSink : public pack::ByteSink {
public:
    explicit DiskFileSink(DiskFile& fileIn) : file(fileIn) {}
    bool Write(const void* data, size_t size) override {
        WriteWhole(file, data, size);
        return true;
    }
    int64_t Tell() override { return file.Tell(); }
    bool Seek(int64_t position) override { return file.TrySeek(position, kFromStart); }
    bool TruncateHere() override { return file.TruncateHere(); }

private:
    DiskFile& file;
};

}  // namespace zem::cli
