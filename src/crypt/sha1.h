// SHA-1 as the archive's key derivation uses it. With handsOff off the block transform
// works on the caller's 64 bytes and leaves them holding the last 16 schedule words, which
// changes the keys of version-29 data for long passwords; with it on, input is never touched.
#pragma once

#include <cstdint>

namespace zem {

struct Sha1Context {
    uint32_t state[5];
    uint32_t countLow;  // message length in bits
    uint32_t countHigh;
    uint8_t buffer[64];
};

void Sha1Init(Sha1Context& context);
// data is writable: with handsOff off, every whole 64-byte stretch of it that is
// transformed in place (not via the buffer) is overwritten by its schedule words W[64..79].
void Sha1Update(Sha1Context& context, uint8_t* data, uint32_t length, bool handsOff);
// The digest as five words (not bytes); the context is wiped afterwards.
void Sha1Final(Sha1Context& context, uint32_t digest[5], bool handsOff);
// One compression step. With handsOff off, block word k holds W[64 + k] afterwards, stored
// little-endian.
void Sha1Transform(uint32_t state[5], uint8_t block[64], bool handsOff);

}  // namespace zem
