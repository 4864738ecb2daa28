// Stored data: read packed blocks, write them unchanged, never more than the stated size.
#include "archive/copy_stored.h"

#include "archive/data_channel.h"
#include "platform/text.h"
#include "report/error_handler.h"

namespace zem {

// A multiple of the cipher block size, as encrypted reads require.
constexpr int32_t kCopyBufferSize = 65536;

void CopyStored(DataChannel& channel, int64_t size) {
    uint8_t* buffer = static_cast<uint8_t*>(Allocate(kCopyBufferSize));
    if (buffer == nullptr) Errors().ReportMemoryError();
    int64_t remaining = size > 0 ? size : 0;
    for (;;) {
        int32_t count = channel.ReadPacked(buffer, kCopyBufferSize);
        if (count <= 0) break;
        int64_t take = count < remaining ? count : remaining;
        channel.WriteUnpacked(buffer, size_t(take));
        remaining -= take;
    }
    Release(buffer);
}

}  // namespace zem
