// The start-up picture's encoder: a 24-bit bitmap file brought into the one form the stub
// shows, and any bytes packed into the picture format (our own code tree and bit stream).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::pack {

// Rewrites a 24-bit uncompressed bitmap file (any header size, rows bottom-up or top-down)
// as a file with the 40-byte header and bottom-up rows. False, with a reason, for anything
// else or a file whose pixels are cut short.
bool NormaliseSplashBitmap(const std::vector<uint8_t>& file, std::vector<uint8_t>* bitmap,
                           std::string* error);

// Packs bytes (at least one) into the compressed picture: head, code tree, bit stream.
std::vector<uint8_t> EncodeSplashPicture(const std::vector<uint8_t>& bytes);

}  // namespace zem::pack
