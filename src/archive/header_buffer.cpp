// Bounded reading of one header block: every getter checks against the bytes that actually
// arrived from the file.
#include "archive/header_buffer.h"

#include "crypt/cipher_context.h"
#include "crypt/crc32.h"
#include "platform/disk_file.h"

namespace zem {

void HeaderBuffer::Fill(uint32_t n) {
    if (n == 0) return;
    if (cipher != nullptr) {
        uint32_t waiting = uint32_t(bytes.Count()) - filled;
        if (waiting < n) {
            uint32_t missing = (n - waiting + 15) & ~uint32_t(15);
            size_t held = bytes.Count();
            bytes.SetCount(held + missing);
            uint32_t got = file.Read(bytes.Data() + held, missing);
            got &= ~uint32_t(15);  // a partial cipher block cannot be decrypted
            bytes.SetCount(held + got);
            if (got == 0) return;
            DecryptBlocks(*cipher, bytes.Data() + held, int32_t(got));
        }
        // A block cut short by the end of the file: only what was decrypted counts.
        filled = filled + n <= bytes.Count() ? filled + n : uint32_t(bytes.Count());
        return;
    }
    bytes.SetCount(filled + size_t(n));
    uint32_t got = file.Read(bytes.Data() + filled, n);
    filled += got;
    bytes.SetCount(filled);
}

uint8_t HeaderBuffer::GetByte() {
    if (Remaining() < 1) return 0;
    return bytes[readPos++];
}

uint16_t HeaderBuffer::GetWord() {
    if (Remaining() < 2) return 0;
    uint16_t value = uint16_t(bytes[readPos] | (bytes[readPos + 1] << 8));
    readPos += 2;
    return value;
}

uint32_t HeaderBuffer::GetDword() {
    if (Remaining() < 4) return 0;
    const uint8_t* p = bytes.Data() + readPos;
    uint32_t value =
        uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    readPos += 4;
    return value;
}

void HeaderBuffer::GetBytes(uint8_t* destination, uint32_t n) {
    if (Remaining() < n) {
        for (uint32_t i = 0; i < n; ++i) destination[i] = 0;
        return;
    }
    for (uint32_t i = 0; i < n; ++i) destination[i] = bytes[readPos + i];
    readPos += n;
}

void HeaderBuffer::Skip(uint32_t n) {
    readPos += n < Remaining() ? n : Remaining();
}

uint16_t HeaderBuffer::Checksum(bool partial) const {
    return HeaderChecksum(bytes.Data(), partial ? readPos : filled);
}

}  // namespace zem
