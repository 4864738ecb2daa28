// The layout check of a security descriptor read from an archive: the system takes the
// offsets inside a self-relative descriptor on trust, so they are checked before it sees
// one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// True when bytes hold a self-relative descriptor of revision 1 whose owner and group
// identifiers and whose present access lists (with every entry) lie wholly inside size.
[[nodiscard]] bool IsSelfRelativeDescriptor(const uint8_t* bytes, size_t size);

// The parts a checked descriptor holds, as kSecurityOwner, kSecurityGroup, kSecurityDacl and
// kSecuritySacl bits: a part it does not carry is left as the system made it.
[[nodiscard]] uint32_t DescriptorParts(const uint8_t* bytes);

}  // namespace zem
