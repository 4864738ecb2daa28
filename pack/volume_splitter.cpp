// The volume split. Part headers are the entry's own header bytes with the split flags, the
// part's packed size and CRC patched in and the checksum made again, so every field the
// writer chose (names, times, salt, method) is the same in all parts.
#include "pack/volume_splitter.h"

#include <vector>

#include "crypt/crc32.h"
#include "format/block_format.h"
#include "pack/encrypting_sink.h"
#include "pack/encryption_salt.h"
#include "pack/header_writer.h"

namespace zem::pack {
namespace {

namespace fmt = zem::format;

// Data is copied through a 1 MiB buffer.
constexpr size_t kCopyChunk = 1 << 20;
// Encrypted headers are padded to whole 16-byte cipher blocks.
constexpr uint32_t kCipherBlock = 16;

// Little-endian reads; the caller keeps at+1 (or at+3 for Get32) inside b.
uint32_t Get16(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8;
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    return Get16(b, at) | Get16(b, at + 2) << 16;
}
// Little-endian stores into bytes that already exist; the vector is not grown.
void Put16At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    (*b)[at] = uint8_t(v);
    (*b)[at + 1] = uint8_t(v >> 8);
}
void Put32At(std::vector<uint8_t>* b, size_t at, uint32_t v) {
    Put16At(b, at, v & 0xFFFF);
    Put16At(b, at + 2, v >> 16);
}

// One block of the single archive: its header bytes and where its data lies.
struct Block {
    // The full header as read, with the length given by its own size field.
    std::vector<uint8_t> header;
    // dataPos is the image position just after the header; dataSize stays 0 for blocks without
    // data.
    int64_t dataPos = 0;
    uint64_t dataSize = 0;
    uint8_t Type() const { return header[fmt::kOffBlockType]; }
    uint16_t Flags() const { return uint16_t(Get16(header, fmt::kOffBlockFlags)); }
};

// Walks the single archive's blocks in order and writes them into the volumes. used and
// freshVolume describe the current volume and decide when the next one starts.
class Splitter {
public:
    Splitter(ArchiveImage& imageIn, const VolumeOptions& optionsIn, VolumeOutput& outputIn)
        : image(imageIn), options(optionsIn), output(outputIn) {}

    // The main header must be read before the first volume starts, because StartVolume writes the
    // volumeHead built from it. The end-of-archive block closes the last volume without announcing
    // another. After any failure, *volumeCount still gets the number of volumes opened so far.
    SplitStatus Run(uint32_t* volumeCount) {
        SplitStatus status = ReadMainHeader();
        if (status == SplitStatus::kOk) status = StartVolume();
        int64_t position = nextPos;
        while (status == SplitStatus::kOk) {
            Block block;
            if (!ReadBlock(position, &block)) {
                status = SplitStatus::kBadImage;
                break;
            }
            if (block.Type() == fmt::kEndOfArchive) {
                status = EndVolume(false);
                break;
            }
            // The next block follows this block's data, so its position is known before this block
            // is placed.
            position = block.dataPos + int64_t(block.dataSize);
            status = PlaceBlock(block);
        }
        *volumeCount = volumes;
        return status;
    }

private:
    // Header encryption needs both the option and a non-empty password.
    bool Encrypting() const {
        return options.encryptHeaders && options.password != nullptr && options.password[0] != 0;
    }
    // Bytes a header of size bytes takes in the volume.
    uint64_t Stored(size_t size) const {
        // An encrypted header takes a salt plus its size rounded up to 16: a 30-byte header is
        // stored as kSaltSize + 32.
        if (!Encrypting()) return size;
        return fmt::kSaltSize + (size + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
    }
    // Room reserves this much for the block that closes the current volume.
    uint64_t EndBlockSize() const { return Stored(BuildEndOfArchive(fmt::kEndNextVolume).size()); }

    SplitStatus ReadMainHeader() {
        // Reads the marker and the fixed main header. A longer main header is accepted, and
        // nextPos skips its extra bytes.
        std::vector<uint8_t> head(fmt::kMarkSize + fmt::kMainHeaderSize);
        if (!image.ReadAt(0, head.data(), head.size()) || !fmt::IsMarker(head.data()) ||
            head[fmt::kMarkSize + fmt::kOffBlockType] != fmt::kMainHeader) {
            return SplitStatus::kBadImage;
        }
        std::vector<uint8_t> main(head.begin() + fmt::kMarkSize, head.end());
        uint32_t size = Get16(main, fmt::kOffBlockSize);
        if (size < fmt::kMainHeaderSize) return SplitStatus::kBadImage;
        uint16_t flags = uint16_t(Get16(main, fmt::kOffBlockFlags));
        uint8_t cryptVersion = 0;
        // The crypt version byte lies just past the fixed header. It is kept only when its flag is
        // set; otherwise 0 is passed on.
        if (size >= fmt::kMainHeaderSizeWithCrypt) {
            uint8_t byte = 0;
            if (!image.ReadAt(fmt::kMarkSize + fmt::kMainHeaderSize, &byte, 1))
                return SplitStatus::kBadImage;
            if ((flags & fmt::kMainCryptVersion) != 0) cryptVersion = byte;
        }
        // The crypt-version and encrypted-headers bits are cleared; encrypted-headers is set again
        // only when this split encrypts.
        flags = uint16_t(flags & ~(fmt::kMainCryptVersion | fmt::kMainEncryptedHeaders));
        flags |= fmt::kMainVolume;
        if (!options.oldNumbering) flags |= fmt::kMainNewNumbering;
        if (Encrypting()) flags |= fmt::kMainEncryptedHeaders;
        // volumeHead is built once and written at the start of every volume.
        AppendMarker(&volumeHead);
        std::vector<uint8_t> built = BuildMainHeader(flags, cryptVersion);
        volumeHead.insert(volumeHead.end(), built.begin(), built.end());
        nextPos = fmt::kMarkSize + size;
        return SplitStatus::kOk;
    }

    bool ReadBlock(int64_t position, Block* block) {
        // Reads the base header first to learn the full size, then rereads the whole header from
        // the same position.
        block->header.resize(fmt::kBaseBlockSize);
        if (!image.ReadAt(position, block->header.data(), fmt::kBaseBlockSize)) return false;
        uint32_t size = Get16(block->header, fmt::kOffBlockSize);
        if (size < fmt::kBaseBlockSize) return false;
        block->header.resize(size);
        if (!image.ReadAt(position, block->header.data(), size)) return false;
        block->dataPos = position + size;
        block->dataSize = 0;
        uint8_t type = block->Type();
        // Only file and service headers carry data. Their packed size is 32-bit, widened by the
        // high word when the large flag is set. Any type other than these and the end block is
        // rejected.
        if (type == fmt::kFileHeader || type == fmt::kServiceHeader) {
            if (size < fmt::kFileHeaderFixedSize) return false;
            uint64_t packed = Get32(block->header, fmt::kOffPackedLow);
            if ((block->Flags() & fmt::kFileLarge) != 0) {
                if (size < fmt::kFileHeaderLargeFixedSize) return false;
                packed |= uint64_t(Get32(block->header, fmt::kOffPackedHigh)) << 32;
            }
            block->dataSize = packed;
        } else if (type != fmt::kEndOfArchive) {
            return false;
        }
        // The data must end inside the image; an end block has no data.
        return block->dataPos + int64_t(block->dataSize) <= image.Size();
    }

    SplitStatus StartVolume() {
        // The index passed is the number of volumes before this one, so the first volume is 0.
        sink = output.StartVolume(volumes);
        if (sink == nullptr) return SplitStatus::kSinkFailed;
        ++volumes;
        freshVolume = true;
        if (!sink->Write(volumeHead.data(), volumeHead.size())) return SplitStatus::kSinkFailed;
        // used starts at the sink's position, so bytes already in the sink count against
        // volumeSize.
        used = sink->Tell();
        return used < 0 ? SplitStatus::kSinkFailed : SplitStatus::kOk;
    }

    SplitStatus EndVolume(bool more) {
        // The end block goes through PutHeader, so it is encrypted whenever headers are.
        SplitStatus status = PutHeader(BuildEndOfArchive(more ? fmt::kEndNextVolume : 0));
        if (status != SplitStatus::kOk) return status;
        // volumes - 1 is this volume's index, since StartVolume has already counted it.
        if (!sink->TruncateHere() || !output.EndVolume(volumes - 1))
            return SplitStatus::kSinkFailed;
        return SplitStatus::kOk;
    }

    SplitStatus NextVolume() {
        SplitStatus status = EndVolume(true);
        return status == SplitStatus::kOk ? StartVolume() : status;
    }

    SplitStatus PutHeader(const std::vector<uint8_t>& block) {
        if (!Encrypting()) return Write(block);
        // Each encrypted header gets a fresh salt of its own.
        uint8_t salt[fmt::kSaltSize];
        if (!NewEncryptionSalt(salt)) return SplitStatus::kNoRandom;
        std::vector<uint8_t> sealed = EncryptHeaderBlock(block, options.password, salt);
        // An empty sealed block is reported as a sink failure.
        if (sealed.empty()) return SplitStatus::kSinkFailed;
        return Write(sealed);
    }

    SplitStatus Write(const std::vector<uint8_t>& bytes) {
        if (!sink->Write(bytes.data(), bytes.size())) return SplitStatus::kSinkFailed;
        used += int64_t(bytes.size());
        return SplitStatus::kOk;
    }

    // Bytes left in this volume for data behind a header of headerSize bytes.
    int64_t Room(size_t headerSize) const {
        // Example: volumeSize 1000, used 300, a header stored as 60 bytes and an end block of 20
        // leave 620 bytes for data. The result can be negative.
        return int64_t(options.volumeSize) - used - int64_t(Stored(headerSize)) -
               int64_t(EndBlockSize());
    }

    // Blocks without data (folders, empty files) and the comment go in whole.
    SplitStatus PlaceWhole(const Block& block) {
        // The comment is a service header met in the first volume before any file entry with data.
        // It must stay in that volume, so it may not move on.
        bool isComment = block.Type() == fmt::kServiceHeader && volumes == 1 && !placedEntry;
        while (Room(block.header.size()) < int64_t(block.dataSize)) {
            // A fresh volume holds only its volume head, so a block that does not fit there does
            // not fit in any later volume either.
            if (freshVolume || isComment) return SplitStatus::kVolumeTooSmall;
            SplitStatus status = NextVolume();
            if (status != SplitStatus::kOk) return status;
        }
        SplitStatus status = PutHeader(block.header);
        if (status == SplitStatus::kOk) status = CopyPart(block.dataPos, block.dataSize, nullptr);
        return status;
    }

    SplitStatus PlaceBlock(const Block& block) {
        // Only file entries with data are cut into parts; service blocks with data go whole.
        bool splittable = block.Type() == fmt::kFileHeader && block.dataSize > 0;
        if (!splittable) {
            SplitStatus status = PlaceWhole(block);
            // After a whole block, the volume holds more than its head.
            freshVolume = false;
            return status;
        }
        // From here on, a later service header no longer counts as the comment.
        placedEntry = true;
        uint64_t done = 0;
        while (done < block.dataSize) {
            int64_t room = Room(block.header.size());
            // Below 1, not a single data byte fits behind a header in this volume; on a fresh
            // volume, moving on would not help.
            if (room < 1) {
                if (freshVolume) return SplitStatus::kVolumeTooSmall;
                SplitStatus status = NextVolume();
                if (status != SplitStatus::kOk) return status;
                continue;
            }
            uint64_t left = block.dataSize - done;
            // Each part takes either all the room left or the rest of the data. With dataSize 1000
            // and room 620, the first part is 620 with more set, and 380 go in the next volume.
            uint64_t part = left < uint64_t(room) ? left : uint64_t(room);
            SplitStatus status = PlacePart(block, done, part, done + part < block.dataSize);
            if (status != SplitStatus::kOk) return status;
            done += part;
            freshVolume = false;
        }
        return SplitStatus::kOk;
    }

    // The part [offset, offset + size) of the entry's data behind its own header. A part
    // that goes on in the next volume carries the CRC of its packed bytes, known only after
    // they are copied: its header is written again then (the same length, encrypted or not).
    SplitStatus PlacePart(const Block& block, uint64_t offset, uint64_t size, bool more) {
        // A copy, so the entry's own header stays unchanged for its other parts.
        std::vector<uint8_t> header = block.header;
        uint16_t flags = block.Flags();
        // SplitBefore marks every part after the first; SplitAfter marks every part but the last.
        if (offset > 0) flags |= fmt::kFileSplitBefore;
        if (more) flags |= fmt::kFileSplitAfter;
        Put16At(&header, fmt::kOffBlockFlags, flags);
        // The high word is written only when the large flag is set.
        Put32At(&header, fmt::kOffPackedLow, uint32_t(size));
        if ((flags & fmt::kFileLarge) != 0)
            Put32At(&header, fmt::kOffPackedHigh, uint32_t(size >> 32));
        // The checksum is computed again over the whole patched header.
        Put16At(&header, fmt::kOffBlockCheck, HeaderChecksum(header.data(), header.size()));
        // Both the counted position and the sink's own position of the header are kept for the
        // rewrite after the copy.
        int64_t headerPos = used;
        int64_t sinkHeaderPos = sink->Tell();
        SplitStatus status = PutHeader(header);
        if (status != SplitStatus::kOk) return status;
        uint32_t crc = 0;
        status = CopyPart(block.dataPos + int64_t(offset), size, &crc);
        // The last part keeps the data CRC that the entry's header already carries.
        if (status != SplitStatus::kOk || !more) return status;
        Put32At(&header, fmt::kOffDataCrc, crc);
        Put16At(&header, fmt::kOffBlockCheck, HeaderChecksum(header.data(), header.size()));
        int64_t endPos = sink->Tell();
        int64_t endUsed = used;
        // A negative Tell from either position counts as a sink failure.
        if (sinkHeaderPos < 0 || endPos < 0 || !sink->Seek(sinkHeaderPos))
            return SplitStatus::kSinkFailed;
        // PutHeader adds to used, so used is set back to the header's position for the rewrite and
        // then restored to the end.
        used = headerPos;
        status = PutHeader(header);
        if (status != SplitStatus::kOk) return status;
        used = endUsed;
        // Returns to the end of the data so the next write follows it.
        return sink->Seek(endPos) ? SplitStatus::kOk : SplitStatus::kSinkFailed;
    }

    SplitStatus CopyPart(int64_t from, uint64_t size, uint32_t* crc) {
        buffer.resize(kCopyChunk);
        // The standard CRC-32 register starts at all ones and is inverted at the end, taken over
        // the bytes as they are copied.
        uint32_t reg = 0xFFFFFFFFu;
        while (size > 0) {
            // 2.5 MiB, for example, is copied as 1, 1 and 0.5 MiB.
            size_t chunk = size < kCopyChunk ? size_t(size) : kCopyChunk;
            if (!image.ReadAt(from, buffer.data(), chunk)) return SplitStatus::kBadImage;
            if (!sink->Write(buffer.data(), chunk)) return SplitStatus::kSinkFailed;
            reg = Crc32Update(reg, buffer.data(), chunk);
            from += int64_t(chunk);
            used += int64_t(chunk);
            size -= chunk;
        }
        if (crc != nullptr) *crc = ~reg;
        return SplitStatus::kOk;
    }

    ArchiveImage& image;
    const VolumeOptions& options;
    VolumeOutput& output;
    std::vector<uint8_t> volumeHead;  // marker and main header of every volume
    // The copy buffer is reused for every part.
    std::vector<uint8_t> buffer;
    int64_t nextPos = 0;  // first block after the main header in the image
    ByteSink* sink = nullptr;
    uint32_t volumes = 0;
    int64_t used = 0;  // bytes in the current volume's file
    // True while the current volume holds only its volume head.
    bool freshVolume = true;
    // Set once a file entry with data is placed; from then on the first-volume comment rule no
    // longer applies.
    bool placedEntry = false;
};

}  // namespace

SplitStatus SplitIntoVolumes(ArchiveImage& image, const VolumeOptions& options,
                             VolumeOutput& output, uint32_t* volumeCount) {
    Splitter splitter(image, options, output);
    return splitter.Run(volumeCount);
}

}  // namespace zem::pack
