// The start-up picture's decoder: the code tree walked bit by bit, and the check of the
// bitmap file it yields. Freestanding code (no library calls, no allocation), because the stub
// runs it before the C runtime exists; the host's tests run the same code.
#pragma once

#include <cstdint>

// The stub's code shares one section of the module; elsewhere the functions are plain code.
#if defined(_WIN32)
#define ZEM_SPLASH_CODE __attribute__((section(".zsplash")))
#else
#define ZEM_SPLASH_CODE
#endif

namespace zem::splash {

// The number of bytes the picture decodes to, or 0 when its head is damaged or it claims more
// than any picture needs.
uint32_t PictureDecodedSize(const uint8_t* picture, uint32_t pictureSize);

// Decodes exactly outSize bytes (PictureDecodedSize) into out. False when the tree or the bit
// stream leaves the picture, a code runs deeper than any prefix code can, or the bits end
// early; out is then partly written and must not be used.
bool DecodePicture(const uint8_t* picture, uint32_t pictureSize, uint8_t* out, uint32_t outSize);

struct BitmapShape {
    int32_t width = 0;
    int32_t height = 0;  // negative: rows run top-down
    uint32_t pixelOffset = 0;
};

// True when file holds a bitmap file the screen bitmap can be made from: the 40-byte header,
// 24-bit uncompressed pixels, and every row inside the file.
bool CheckBitmapFile(const uint8_t* file, uint32_t size, BitmapShape* shape);

}  // namespace zem::splash
