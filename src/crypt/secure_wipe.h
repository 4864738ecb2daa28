// Zeroing of secrets (passwords, derived keys, hash state) with stores the compiler has to
// keep even when the memory is never read again.
#pragma once

#include <cstddef>

namespace zem {

void SecureWipe(void* data, size_t size);

}  // namespace zem
