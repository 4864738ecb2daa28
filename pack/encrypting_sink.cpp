// Entry data and header blocks encrypted for the archive, in whole cipher blocks.
#include "pack/encrypting_sink.h"

#include <vector>

#include "crypt/secure_wipe.h"
#include "format/block_format.h"

namespace zem::pack {

// The waiting tail in pending has not been encrypted yet, so it is wiped when the sink goes away,
// whether or not Finish ran.
EncryptingSink::~EncryptingSink() {
    SecureWipe(pending, sizeof pending);
}

bool EncryptingSink::Write(const void* data, size_t size) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    uint8_t chunk[4096];
    while (size > 0) {
        // The waiting tail first, then as many whole blocks as the chunk holds.
        size_t used = pendingCount;
        for (size_t i = 0; i < used; ++i) chunk[i] = pending[i];
        // The chunk takes the waiting tail plus as many new bytes as fit. For example, with 5
        // bytes waiting and 10000 to write, take is 4091 and total is exactly 4096.
        size_t take = sizeof chunk - used < size ? sizeof chunk - used : size;
        for (size_t i = 0; i < take; ++i) chunk[used + i] = bytes[i];
        bytes += take;
        size -= take;
        size_t total = used + take;
        // This rounds down to a multiple of 16. A total of 37 gives 32 bytes to encrypt, and 5
        // bytes wait for the next call.
        size_t whole = total & ~size_t(15);
        pendingCount = total - whole;
        // The tail is copied out before the whole blocks are encrypted, so it stays in plain form
        // until a later Write or Finish completes its block.
        for (size_t i = 0; i < pendingCount; ++i) pending[i] = chunk[whole + i];
        encryptor.EncryptBlocks(chunk, whole);
        // When fewer than 16 bytes are at hand, whole is 0, nothing is written, and the bytes
        // simply wait.
        bool written = whole == 0 || out.Write(chunk, whole);
        if (!written) {
            SecureWipe(chunk, sizeof chunk);
            return false;
        }
    }
    SecureWipe(chunk, sizeof chunk);
    return true;
}

int64_t EncryptingSink::Tell() {
    int64_t position = out.Tell();
    // A failed target position stays -1. Otherwise the waiting bytes count, so a target at 4096
    // with 5 bytes waiting reports 4101.
    return position < 0 ? -1 : position + int64_t(pendingCount);
}

bool EncryptingSink::Finish() {
    if (pendingCount == 0) return true;
    // Zero padding fills the last block. For example, 5 waiting bytes get 11 zeros, and 16 bytes
    // are written.
    for (size_t i = pendingCount; i < sizeof pending; ++i) pending[i] = 0;
    encryptor.EncryptBlocks(pending, sizeof pending);
    // The count is cleared before the write, so a second Finish returns true without writing, even
    // if the first write failed.
    pendingCount = 0;
    return out.Write(pending, sizeof pending);
}

std::vector<uint8_t> EncryptHeaderBlock(const std::vector<uint8_t>& block, const char* password,
                                        const uint8_t salt[8]) {
    CbcEncryptor encryptor;
    // Each header block gets its own encryptor, keyed from this password and salt.
    if (!encryptor.InitFromPassword(password, salt, format::kVersionCurrentAlt)) return {};
    std::vector<uint8_t> image(salt, salt + format::kSaltSize);
    // The block is rounded up to whole cipher blocks. For example, 37 bytes become 48, and an
    // empty block leaves only the salt.
    size_t padded = (block.size() + 15) & ~size_t(15);
    image.insert(image.end(), block.begin(), block.end());
    image.resize(format::kSaltSize + padded, 0);
    encryptor.EncryptBlocks(image.data() + format::kSaltSize, padded);
    return image;
}

}  // namespace zem::pack
