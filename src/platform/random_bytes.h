// Unpredictable bytes from the operating system's cryptographic generator, for salts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// Fills size bytes; false (and the buffer zeroed) when the system has no generator to give.
[[nodiscard]] bool FillRandomBytes(uint8_t* buffer, size_t size);

}  // namespace zem
