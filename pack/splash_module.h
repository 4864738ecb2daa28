// Puts a start-up picture into an installer module: the stub's record gets the display time
// and the picture's place, and the compressed picture becomes a section of its own behind
// every other one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::pack {

// Where the module's stub record lies in the file (found by its tag in the stub's section), or 0
// when it has none (or the file is no PE image).
uint32_t FindSplashRecord(const std::vector<uint8_t>& module);

// Appends the compressed picture to module and points the record at it. False, with a
// reason, when the module has no stub, no room for another section header, or bytes after
// its last section.
bool AddSplashPicture(std::vector<uint8_t>* module, const std::vector<uint8_t>& picture,
                      uint32_t displayTime, std::string* error);

}  // namespace zem::pack
