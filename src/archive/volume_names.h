// Names of the volumes of a set: the next volume's name from the current one, under the new
// numbering (name.part1.zem, name.part2.zem, ...) or the old one (name.zem, name.z00, ...),
// and where the volume number sits in a name. The reader and the writer share them, so a
// set is always written under the names the reader will look for.
#pragma once

#include <cstddef>

namespace zem {

// The name (narrow, terminated, capacity bytes) becomes the next volume's name in place.
// An installer's name (extension exe, sfx, empty or none) counts as the archive's .zem.
// A name that would not fit is cut to capacity - 1 bytes.
void MakeNextVolumeName(char* name, size_t capacity, bool oldNumbering);

// Index of the last digit of the volume number in the name; the first character's index
// (0) when the name holds no digit.
[[nodiscard]] size_t VolumeNumberPart(const char* name);

// The wide form of nextName (made by MakeNextVolumeName from currentName) for a volume whose
// wide name is currentWide: its first characters, which may hold what the narrow code page
// cannot, stay, and the changed tail of the narrow name replaces the rest. Empty when there
// is no wide name or it is too short to hold the tail. nextWide holds 1024 units.
void NextVolumeWideName(const char* currentName, const char16_t* currentWide, const char* nextName,
                        char16_t* nextWide);

}  // namespace zem
