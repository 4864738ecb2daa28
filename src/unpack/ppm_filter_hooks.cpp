// Where PPM blocks and filter records enter the LZ decoder, for a build that decodes
// neither: a PPM block start or a filter record stops the entry (the caller's checksum then
// reports it), and the window flush passes bytes on unfiltered. The PPM model and the filter
// records replace these definitions.
#include "unpack/unpacker.h"

namespace zem {

bool Unpacker::StartPpmBlock() {
    return false;
}

// As after a PPM decoding error: back to LZ, and the entry stops.
bool Unpacker::DecodePpmStep() {
    blockType = kBlockLz;
    return false;
}

bool Unpacker::ReadFilterRecord() {
    return false;
}

void Unpacker::FlushWindow() {
    WriteArea(flushedPos, unpPos);
    flushedPos = unpPos;
}

// No record is ever created here, so there is nothing to delete.
void Unpacker::ResetFilters() {
    oldFilterLengths.Clear();
    lastFilter = 0;
    filters.Clear();
    pendingFilters.Clear();
}

}  // namespace zem
