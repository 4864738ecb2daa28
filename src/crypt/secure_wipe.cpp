// A plain memset before a buffer dies is a dead store the optimiser may drop; the empty
// assembly statement claims to read the memory, so the zeros must really be written.
#include "crypt/secure_wipe.h"

#include <cstring>

namespace zem {

void SecureWipe(void* data, size_t size) {
    if (data == nullptr || size == 0) return;
    std::memset(data, 0, size);
#if defined(__GNUC__) || defined(__clang__)
    __asm__ __volatile__("" : : "r"(data) : "memory");
#else
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) p[i] = 0;
#endif
}

}  // namespace zem
