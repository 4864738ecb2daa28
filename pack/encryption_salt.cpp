// The salt is the operating system's random bytes, never a counter or the time.
#include "encryption_salt.h"

#include "platform/random_bytes.h"

namespace zem::pack {

bool NewEncryptionSalt(uint8_t salt[kSaltBytes]) {
    return FillRandomBytes(salt, kSaltBytes);
}

}  // namespace zem::pack
