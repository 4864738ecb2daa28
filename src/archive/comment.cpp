// The archive comment (the installer script): found as a "CMT" service header after the
// main header and delivered in the ANSI code page. Old-style comments give no text.
#include "archive/archive.h"
#include "archive/service_data.h"
#include "platform/text.h"

namespace zem {

using namespace format;

bool Archive::GetComment(GrowArray<uint8_t>& bytes) {
    if (!hasComment) return false;
    PositionGuard keepPosition(*this);
    if (mainHeader.HasFlag(kMainOldComment)) {
        // The embedded block is read to keep the archive's position in step; its text is never
        // taken.
        Seek(int64_t(sfxSize) + kMarkSize + kMainHeaderSize, kFromStart);
        (void)ReadHeader();
        return false;
    }
    Seek(int64_t(sfxSize) + kMarkSize + mainHeader.blockSize, kFromStart);
    if (SearchServiceHeader(kServiceComment) == 0) return false;
    return ReadCommentData(bytes) != 0;
}

uint32_t Archive::SearchServiceHeader(const char* serviceName) {
    for (;;) {
        uint32_t size = ReadHeader();
        if (size == 0 || curHeaderType == kEndOfArchive) return 0;
        if (curHeaderType == kServiceHeader && EqualStrings(serviceHeader.name, serviceName) == 0)
            return size;
        SeekToNext();
    }
}

uint32_t Archive::ReadCommentData(GrowArray<uint8_t>& bytes) {
    bool isUtf16 = (serviceHeader.attributes & kCommentIsUtf16) != 0;
    if (!ReadServiceData(*this, &bytes, nullptr)) return 0;
    if (!isUtf16) return uint32_t(bytes.Count());
    // Byte pairs, low byte first; an odd last byte is dropped.
    size_t units = bytes.Count() / 2;
    GrowArray<char16_t> wide;
    wide.SetCount(units);
    BytesLEToWide(bytes.Data(), wide.Data(), units);
    wide.Add(0);
    size_t capacity = units * 4 + 1;
    bytes.SetCount(capacity);
    char* text = reinterpret_cast<char*>(bytes.Data());
    if (!WideToNarrow(wide.Data(), text, capacity)) text[0] = 0;
    size_t length = 0;
    while (length < capacity && text[length] != 0) ++length;
    bytes.SetCount(length);
    return uint32_t(length);
}

}  // namespace zem
