// EncryptingSink: the packed data of one encrypted entry on its way to the archive. Bytes
// are encrypted in whole cipher blocks as they come; Finish pads the last block with zeros,
// so the entry's packed size is a multiple of 16, as the reader decrypts it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pack/byte_stream.h"
#include "pack/cbc_encryptor.h"

namespace zem::pack {

class EncryptingSink : public ByteSink {
public:
    EncryptingSink(ByteSink& target, CbcEncryptor& cipher) : out(target), encryptor(cipher) {}
    ~EncryptingSink() override;
    EncryptingSink(const EncryptingSink&) = delete;
    EncryptingSink& operator=(const EncryptingSink&) = delete;

    bool Write(const void* data, size_t size) override;
    // Position in the target, the bytes still waiting for a whole block included.
    int64_t Tell() override;
    // The packed stream goes one way only.
    bool Seek(int64_t) override { return false; }
    bool TruncateHere() override { return false; }
    // Pads and writes the waiting bytes; false when the target failed.
    [[nodiscard]] bool Finish();

private:
    ByteSink& out;
    CbcEncryptor& encryptor;
    uint8_t pending[16] = {};
    size_t pendingCount = 0;
};

// The image of a header block as stored under encrypted headers: the salt in plain, then
// the block encrypted under the key of password and salt, padded to whole cipher blocks.
// Empty when the key cannot be derived.
[[nodiscard]] std::vector<uint8_t> EncryptHeaderBlock(const std::vector<uint8_t>& block,
                                                      const char* password, const uint8_t salt[8]);

}  // namespace zem::pack
