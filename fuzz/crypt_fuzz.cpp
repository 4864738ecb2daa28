// Fuzz target for encrypted archives: the input is a plain archive image (as `zem a` writes
// one without a password) that this target encrypts under a fixed password, headers and/or
// entry data, before the reader tests every entry. Fuzzing the plain image reaches deep into
// the decrypted headers and data, which random ciphertext never would; ciphertext damage and
// unchecked header sums are flags of their own.
// Input layout: flags byte, then the plain archive (marker, main header, blocks).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "extract/extract_run.h"
#include "format/block_format.h"
#include "pack/cbc_encryptor.h"
#include "silent_front_end.h"

namespace {

using namespace zem::format;

// Flags byte.
constexpr uint8_t kEncryptHeaders = 0x01;
constexpr uint8_t kEncryptData = 0x02;
constexpr uint8_t kVersion29 = 0x04;       // headers under the version-29 derivation
constexpr uint8_t kAskPassword = 0x08;     // none in the options: the front end is asked
constexpr uint8_t kKeepChecksums = 0x10;   // header sums as the input has them
constexpr uint8_t kFlipCipherByte = 0x20;  // one byte of the result flipped

constexpr char kPassword[] = "fuzz password";
constexpr uint8_t kHeaderSalt[kSaltSize] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr size_t kLargestInput = 1 << 20;

uint16_t Get16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void Put16(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v);
    Put16(p + 2, v >> 16);
}

void SetChecksum(std::vector<uint8_t>& block) {
    Put16(block.data(), zem::HeaderChecksum(block.data(), block.size()));
}

// Key and IV of the fixed password with the header salt or none, derived once per process
// (the reader derives its own in every run, and wipes them after it).
const zem::CipherContext& Keys(bool headerSalt, bool handsOff) {
    static zem::CipherContext contexts[2][2];
    static bool derived[2][2] = {};
    zem::CipherContext& context = contexts[headerSalt][handsOff];
    if (!derived[headerSalt][handsOff]) {
        (void)zem::SetKeyFromPassword(context, kPassword, headerSalt ? kHeaderSalt : nullptr,
                                      handsOff, false);
        derived[headerSalt][handsOff] = true;
    }
    return context;
}

// Encrypts whole cipher blocks in place as a writer of the given format version would;
// bytes beyond the last whole block stay as they are. Versions before the AES encryption
// stay plain.
void Encrypt(uint8_t* data, size_t size, bool headerSalt, uint32_t version) {
    if (!zem::IsSupportedCryptVersion(version)) return;
    const zem::CipherContext& keys = Keys(headerSalt, version >= zem::kFirstHandsOffCryptVersion);
    zem::pack::CbcEncryptor encryptor;
    encryptor.Init(keys.derivedKey, keys.derivedIv);
    encryptor.EncryptBlocks(data, size);
}

class ArchiveImage {
public:
    ArchiveImage(uint8_t inputFlags, const uint8_t* data, size_t size)
        : flags(inputFlags), in(data), left(size) {}

    std::vector<uint8_t> Build() {
        Take(out, kMarkSize);
        if (left < kBaseBlockSize) return Rest();
        std::vector<uint8_t> main = Take(Get16(in + 5));
        if (main.size() < kMainHeaderSize) return Rest(main);
        // The encryption version byte follows the fixed main header.
        main.resize(kMainHeaderSizeWithCrypt);
        main[kMainHeaderSize] = headerVersion();
        uint16_t mainFlags = Get16(&main[3]) | kMainCryptVersion;
        if ((flags & kEncryptHeaders) != 0) mainFlags |= kMainEncryptedHeaders;
        Put16(&main[3], mainFlags);
        Put16(&main[5], kMainHeaderSizeWithCrypt);
        if ((flags & kKeepChecksums) == 0) SetChecksum(main);
        out.insert(out.end(), main.begin(), main.end());
        while (left >= kBaseBlockSize) AddBlock();
        return Rest();
    }

private:
    uint8_t headerVersion() const { return (flags & kVersion29) != 0 ? 29 : 36; }

    std::vector<uint8_t> Take(size_t count) {
        std::vector<uint8_t> bytes;
        Take(bytes, count);
        return bytes;
    }
    void Take(std::vector<uint8_t>& to, size_t count) {
        if (count > left) count = left;
        to.insert(to.end(), in, in + count);
        in += count;
        left -= count;
    }
    std::vector<uint8_t> Rest(const std::vector<uint8_t>& pending = {}) {
        out.insert(out.end(), pending.begin(), pending.end());
        Take(out, left);
        return std::move(out);
    }

    void AddBlock() {
        uint32_t size = Get16(in + 5);
        if (size < kBaseBlockSize) size = kBaseBlockSize;
        std::vector<uint8_t> block = Take(size);
        uint8_t type = block[2];
        bool entry =
            (type == kFileHeader || type == kServiceHeader) && block.size() >= kFileHeaderFixedSize;
        std::vector<uint8_t> data;
        if (entry) {
            data = Take(Get32(&block[7]));
            if ((flags & kEncryptData) != 0) EncryptEntry(block, data);
        } else if ((Get16(&block[3]) & 0x8000) != 0 && block.size() >= 11) {
            data = Take(Get32(&block[7]));
        }
        if ((flags & kKeepChecksums) == 0) SetChecksum(block);
        if ((flags & kEncryptHeaders) != 0) {
            // Salt in plain, then the block padded to whole cipher blocks.
            out.insert(out.end(), kHeaderSalt, kHeaderSalt + kSaltSize);
            size_t at = out.size();
            block.resize((block.size() + 15) & ~size_t(15), 0);
            out.insert(out.end(), block.begin(), block.end());
            Encrypt(&out[at], block.size(), true, headerVersion());
        } else {
            out.insert(out.end(), block.begin(), block.end());
        }
        out.insert(out.end(), data.begin(), data.end());
    }

    // Data without a salt of its own (one cached key per version instead of a derivation
    // per input), padded to whole cipher blocks as a writer stores it.
    static void EncryptEntry(std::vector<uint8_t>& block, std::vector<uint8_t>& data) {
        uint16_t blockFlags = uint16_t((Get16(&block[3]) | kFileEncrypted) & ~kFileSalt);
        Put16(&block[3], blockFlags);
        data.resize((data.size() + 15) & ~size_t(15), 0);
        Put32(&block[7], uint32_t(data.size()));
        if ((blockFlags & kFileLarge) != 0 && block.size() >= kFileHeaderLargeFixedSize)
            Put32(&block[32], 0);
        Encrypt(data.data(), data.size(), false, block[24]);
    }

    uint8_t flags;
    const uint8_t* in;
    size_t left;
    std::vector<uint8_t> out;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kLargestInput) return 0;
    uint8_t flags = data[0];
    std::vector<uint8_t> archive = ArchiveImage(flags, data + 1, size - 1).Build();
    if ((flags & kFlipCipherByte) != 0 && archive.size() > kMarkSize + kMainHeaderSize) {
        size_t span = archive.size() - kMarkSize - kMainHeaderSizeWithCrypt;
        if (span > 0) archive[archive.size() - 1 - size % span] ^= 0x40;
    }
    static fuzz::ScratchFile file(".zem");
    if (!fuzz::WriteWholeFile(file.path, archive.data(), archive.size())) return 0;

    fuzz::StartRun(kPassword);
    // Static holders: a fatal exit leaves this frame without running destructors.
    static std::unique_ptr<zem::ExtractOptions> options;
    static std::unique_ptr<zem::ExtractRun> run;
    options = std::make_unique<zem::ExtractOptions>();
    options->command[0] = zem::kCommandTest;
    options->command[1] = 0;
    options->fileMasks.AddString("*");
    options->archiveNames.AddString(file.path.c_str(), nullptr);
    if ((flags & kAskPassword) == 0)
        std::snprintf(options->password, sizeof options->password, "%s", kPassword);
    run = std::make_unique<zem::ExtractRun>();
    if (!FUZZ_LANDING()) run->RunExtraction(*options);
    run.reset();
    options.reset();
    return 0;
}
