// A fresh salt for each encrypted entry, from the system's cryptographic generator.
#pragma once

#include <cstdint>

#include "crypt/key_derivation.h"

namespace zem::pack {

// False when the system gives no random bytes: the writer must not encrypt then, since a
// predictable salt would let one precomputed table serve every archive.
[[nodiscard]] bool NewEncryptionSalt(uint8_t salt[kSaltBytes]);

}  // namespace zem::pack
