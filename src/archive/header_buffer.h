// HeaderBuffer: one header block as read from the archive, parsed with bounded getters.
// A short or damaged block yields zeros instead of reads past what arrived from the file,
// so the parser never has to check lengths itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/text.h"

namespace zem {

class DiskFile;
struct CipherContext;

class HeaderBuffer {
public:
    explicit HeaderBuffer(DiskFile& source) : file(source) {}
    HeaderBuffer(const HeaderBuffer&) = delete;
    HeaderBuffer& operator=(const HeaderBuffer&) = delete;

    // Encrypted blocks: every later Fill reads and decrypts whole cipher blocks.
    void SetCipher(CipherContext* blockCipher) { cipher = blockCipher; }

    // Reads up to n more bytes of the block from the file (decrypted with a cipher; then
    // n counts as arrived when any of its cipher blocks did).
    void Fill(uint32_t n);

    // Each getter returns zeros and does not advance when fewer bytes remain than asked.
    uint8_t GetByte();
    uint16_t GetWord();
    uint32_t GetDword();
    void GetBytes(uint8_t* destination, uint32_t n);
    // Steps over up to n bytes (as many as remain).
    void Skip(uint32_t n);

    // Header checksum over bytes 2 .. readPos-1 (partial) or 2 .. filled-1.
    [[nodiscard]] uint16_t Checksum(bool partial) const;

    uint32_t Filled() const { return filled; }
    // Decrypted bytes beyond the block: the padding up to a whole cipher block.
    uint32_t Padding() const { return uint32_t(bytes.Count()) - filled; }
    uint32_t ReadPos() const { return readPos; }
    uint32_t Remaining() const { return filled - readPos; }
    // The unread bytes (Remaining() of them); null when the block is empty.
    const uint8_t* Current() const { return bytes.Data() + readPos; }

private:
    DiskFile& file;
    CipherContext* cipher = nullptr;
    GrowArray<uint8_t> bytes;
    uint32_t filled = 0;   // bytes of the block held in the array
    uint32_t readPos = 0;  // next byte to parse; never beyond filled
};

}  // namespace zem
