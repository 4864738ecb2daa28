// Password to AES key and IV by iterated SHA-1 over the UTF-16 password and the salt, with
// a cache of the four latest derivations. Passwords, keys and the cache are secrets: the
// cache is wiped by WipeKeyCache() once the run no longer needs it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/cipher_context.h"

namespace zem {

// Format versions below this one used ciphers this system does not have.
constexpr uint32_t kFirstAesCryptVersion = 29;
// From this version on, SHA-1 leaves the password untouched (handsOff).
constexpr uint32_t kFirstHandsOffCryptVersion = 36;

constexpr size_t kSaltBytes = 8;
// Narrow bytes of a cached password, terminator included.
constexpr size_t kCachedPasswordBytes = 128;
// UTF-16 units of the password that take part; longer passwords are cut to them.
constexpr size_t kMaxPasswordUnits = 127;

constexpr uint32_t kKeyDerivationRounds = 0x40000;

inline bool IsSupportedCryptVersion(uint32_t version) {
    return version >= kFirstAesCryptVersion;
}

enum class KeySetup {
    kReady,               // key and IV derived (or taken from the cache); AES set up
    kNoPassword,          // empty password: the context keeps its previous key
    kUnsupportedVersion,  // an encryption older than AES: nothing derived
};

// Derives key and IV for password (ANSI code page) and salt (8 bytes, or null for none),
// stores them in context.derivedKey / derivedIv and initialises the context for
// decryption. oldVersion marks data of a format version before kFirstAesCryptVersion.
KeySetup SetKeyFromPassword(CipherContext& context, const char* password, const uint8_t* salt,
                            bool handsOff, bool oldVersion);

// The derivation itself, without the cache: key and IV of a UTF-16 password block.
// passwordBlock (length bytes) is the UTF-16LE password followed by the salt; with
// handsOff off it is changed the way the format's version-29 derivation changes it.
void DeriveKeyFromBlock(uint8_t* passwordBlock, uint32_t length, bool handsOff, uint8_t key[16],
                        uint8_t iv[16]);

// Zeroes every cached password, key, IV and salt and the next-slot index.
void WipeKeyCache();

// Tests only: how many full derivations SetKeyFromPassword has run (cache misses).
uint32_t KeyDerivationCount();

}  // namespace zem
