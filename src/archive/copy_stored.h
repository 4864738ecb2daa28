// The copy loop for stored (uncompressed) data: packed bytes pass through the data channel
// unchanged, cut to the entry's unpacked size.
#pragma once

#include <cstdint>

namespace zem {

class DataChannel;

// Reads until the channel's packed data is exhausted (or unreadable); writes at most size
// bytes of it. Blocks after the size is reached are passed on with length 0.
void CopyStored(DataChannel& channel, int64_t size);

}  // namespace zem
