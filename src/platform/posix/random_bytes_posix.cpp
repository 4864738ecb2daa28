// The kernel's generator through getrandom, which may return less than asked or be
// interrupted by a signal.
#include <errno.h>
#include <sys/random.h>

#include <cstring>

#include "platform/random_bytes.h"

namespace zem {

bool FillRandomBytes(uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t got = getrandom(buffer + done, size - done, 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            std::memset(buffer, 0, size);
            return false;
        }
        done += size_t(got);
    }
    return true;
}

}  // namespace zem
