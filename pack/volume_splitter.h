// Splits a finished single archive (plain headers, as ArchiveWriter writes it without header
// encryption) into a volume set: every volume gets the marker and a main header with the
// volume flags; an entry whose data does not fit is cut into parts, each behind a copy of
// its header with the split flags, the part's size and (except the last) the part's packed
// CRC; volumes end with an end-of-archive block that announces the next one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/byte_stream.h"

namespace zem::pack {

// The single archive, read at any position.
class ArchiveImage {
public:
    virtual ~ArchiveImage() = default;
    [[nodiscard]] virtual int64_t Size() = 0;
    // Exactly size bytes from position on; false otherwise.
    [[nodiscard]] virtual bool ReadAt(int64_t position, void* buffer, size_t size) = 0;
};

// Where the volumes go. The sink of a volume may already hold bytes (the installer module in
// front of the first one); the volume's size counts from the start of that sink.
class VolumeOutput {
public:
    virtual ~VolumeOutput() = default;
    // The sink of volume index (0 for the first); null when it cannot be created.
    [[nodiscard]] virtual ByteSink* StartVolume(uint32_t index) = 0;
    [[nodiscard]] virtual bool EndVolume(uint32_t index) = 0;
};

struct VolumeOptions {
    uint64_t volumeSize = 0;         // the most bytes of any file of the set
    bool oldNumbering = false;       // names base.zem, base.z00, ... (else base.part1.zem, ...)
    const char* password = nullptr;  // with encryptHeaders: the headers' password
    bool encryptHeaders = false;
};

enum class SplitStatus {
    kOk,
    kVolumeTooSmall,  // a header (or the comment, which stays in the first volume) never fits
    kBadImage,        // the single archive is not one this writer made
    kSinkFailed,
    kNoRandom,  // no random bytes for a header salt
};

// Writes the set; *volumeCount receives the number of volumes written (also on failure).
[[nodiscard]] SplitStatus SplitIntoVolumes(ArchiveImage& image, const VolumeOptions& options,
                                           VolumeOutput& output, uint32_t* volumeCount);

// A sink that keeps only its position and length: a dry run of the split counts the volumes
// (their names depend on how many there are) without writing anything.
class CountingSink : public ByteSink {
public:
    bool Write(const void*, size_t size) override {
        position += int64_t(size);
        if (position > length) length = position;
        return true;
    }
    int64_t Tell() override { return position; }
    bool Seek(int64_t newPosition) override {
        position = newPosition;
        return newPosition >= 0;
    }
    bool TruncateHere() override {
        length = position;
        return true;
    }

private:
    int64_t position = 0;
    int64_t length = 0;
};

}  // namespace zem::pack
