// Going on from one volume of a set to the next: the next volume's name from the current
// one's, the prompt when it is missing, the check that it is an archive and the position at
// the block where the data goes on, and the data channel re-armed for the new part.
#pragma once

#include <cstdint>

namespace zem {

class Archive;
class DataChannel;

// Closes the current volume and opens the next one into archive, positioned at the
// continuation of the split entry (or at its first block). channel (may be null) is the one
// reading a split entry: its packed-part CRC is checked and its per-volume fields re-armed.
// False when the next volume is missing and the user gave up; the previous volume is then
// open again at its old position. A next volume that is no archive ends the process.
[[nodiscard]] bool NextVolume(Archive& archive, DataChannel* channel, char command);

// Reads blocks from the current position up to the first of the given type; its ReadHeader
// size, or 0 when the volume ends first (an end-of-archive block ends the search unless it
// is the type asked for).
[[nodiscard]] uint32_t SearchBlock(Archive& archive, uint32_t blockType);

}  // namespace zem
