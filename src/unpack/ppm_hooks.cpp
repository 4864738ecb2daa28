// Where PPM blocks enter the LZ decoder, for a build that does not decode them yet: a PPM
// block start stops the entry (the caller's checksum then reports it). The PPM model
// replaces these definitions.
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

}  // namespace zem
