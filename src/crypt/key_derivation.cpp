// Key derivation from a password: the UTF-16 password block, 262144 rounds of SHA-1 with the
// IV taken from finalised copies every 16384 rounds, and the four-slot cache that lets a
// run over many entries with one password and salt pay for it once.
#include "crypt/key_derivation.h"

#include <cstring>

#include "crypt/secure_wipe.h"
#include "crypt/sha1.h"
#include "platform/text.h"

namespace zem {
namespace {

constexpr int kCacheSlots = 4;
constexpr uint32_t kIvInterval = kKeyDerivationRounds / 16;

struct KeyCacheEntry {
    uint8_t key[16];
    uint8_t iv[16];
    char password[kCachedPasswordBytes];
    uint8_t saltPresent;
    uint8_t salt[kSaltBytes];
    uint8_t handsOffUsed;
};

struct KeyCache {
    KeyCacheEntry entries[kCacheSlots];
    uint32_t nextSlot;
};

KeyCache keyCache;
uint32_t derivations = 0;

bool Matches(const KeyCacheEntry& entry, const char* password, size_t passwordLength,
             const uint8_t* salt, bool handsOff) {
    if (std::memcmp(entry.password, password, passwordLength + 1) != 0) return false;
    if (entry.saltPresent != (salt != nullptr ? 1 : 0)) return false;
    if (salt != nullptr && std::memcmp(entry.salt, salt, kSaltBytes) != 0) return false;
    return entry.handsOffUsed == (handsOff ? 1 : 0);
}

// The password as UTF-16 code units, at most kMaxPasswordUnits of them; the rest of a
// longer password takes no part. Text the code page cannot convert is taken byte for byte,
// so every password derives some key. Returns the unit count.
size_t PasswordUnits(const char* password, size_t passwordLength,
                     char16_t units[kMaxPasswordUnits + 1]) {
    // No code page makes more UTF-16 units than it has bytes.
    size_t capacity = passwordLength + 1;
    auto* wide = static_cast<char16_t*>(Allocate(capacity * sizeof(char16_t)));
    size_t count = 0;
    if (wide != nullptr) {
        if (NarrowToWide(password, wide, capacity)) {
            count = WideLength(wide);
        } else {
            for (size_t i = 0; i < passwordLength; ++i) wide[i] = uint8_t(password[i]);
            count = passwordLength;
        }
        if (count > kMaxPasswordUnits) count = kMaxPasswordUnits;
        std::memcpy(units, wide, count * sizeof(char16_t));
        SecureWipe(wide, capacity * sizeof(char16_t));
        Release(wide);
    }
    units[count] = 0;
    return count;
}

}  // namespace

void DeriveKeyFromBlock(uint8_t* passwordBlock, uint32_t length, bool handsOff, uint8_t key[16],
                        uint8_t iv[16]) {
    Sha1Context context;
    Sha1Context copy;
    uint32_t digest[5];
    Sha1Init(context);
    for (uint32_t i = 0; i < kKeyDerivationRounds; ++i) {
        Sha1Update(context, passwordBlock, length, handsOff);
        uint8_t counter[3] = {uint8_t(i), uint8_t(i >> 8), uint8_t(i >> 16)};
        Sha1Update(context, counter, 3, handsOff);
        if (i % kIvInterval == 0) {
            copy = context;
            Sha1Final(copy, digest, handsOff);
            iv[i / kIvInterval] = uint8_t(digest[4]);
        }
    }
    Sha1Final(context, digest, handsOff);
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b) key[4 * w + b] = uint8_t(digest[w] >> (8 * b));
    SecureWipe(digest, sizeof digest);
    SecureWipe(&context, sizeof context);
    SecureWipe(&copy, sizeof copy);
}

KeySetup SetKeyFromPassword(CipherContext& context, const char* password, const uint8_t* salt,
                            bool handsOff, bool oldVersion) {
    if (password == nullptr || password[0] == 0) return KeySetup::kNoPassword;
    if (oldVersion) return KeySetup::kUnsupportedVersion;

    size_t passwordLength = std::strlen(password);
    // A password longer than a cache slot could be mistaken for its own prefix there.
    bool cacheable = passwordLength < kCachedPasswordBytes;
    const KeyCacheEntry* hit = nullptr;
    for (int slot = 0; cacheable && slot < kCacheSlots && hit == nullptr; ++slot) {
        if (Matches(keyCache.entries[slot], password, passwordLength, salt, handsOff))
            hit = &keyCache.entries[slot];
    }
    if (hit != nullptr) {
        std::memcpy(context.derivedKey, hit->key, 16);
        std::memcpy(context.derivedIv, hit->iv, 16);
    } else {
        char16_t units[kMaxPasswordUnits + 1];
        size_t count = PasswordUnits(password, passwordLength, units);
        uint8_t block[2 * kMaxPasswordUnits + kSaltBytes];
        WideToBytesLE(units, block, count);
        uint32_t length = uint32_t(2 * count);
        if (salt != nullptr) {
            std::memcpy(block + length, salt, kSaltBytes);
            length += kSaltBytes;
        }
        DeriveKeyFromBlock(block, length, handsOff, context.derivedKey, context.derivedIv);
        derivations++;
        SecureWipe(units, sizeof units);
        SecureWipe(block, sizeof block);

        if (cacheable) {
            KeyCacheEntry& entry = keyCache.entries[keyCache.nextSlot];
            std::memcpy(entry.key, context.derivedKey, 16);
            std::memcpy(entry.iv, context.derivedIv, 16);
            SecureWipe(entry.password, sizeof entry.password);
            std::memcpy(entry.password, password, passwordLength + 1);
            entry.saltPresent = salt != nullptr ? 1 : 0;
            if (salt != nullptr)
                std::memcpy(entry.salt, salt, kSaltBytes);
            else
                std::memset(entry.salt, 0, kSaltBytes);
            entry.handsOffUsed = handsOff ? 1 : 0;
            keyCache.nextSlot = (keyCache.nextSlot + 1) % kCacheSlots;
        }
    }
    AesInit(context, context.derivedKey, context.derivedIv);
    return KeySetup::kReady;
}

void WipeKeyCache() {
    SecureWipe(&keyCache, sizeof keyCache);
}

uint32_t KeyDerivationCount() {
    return derivations;
}

}  // namespace zem
