// Security descriptors written as text (the descriptor definition language of Windows) made
// into the self-relative binary form that an archive's "ACL" block carries, so that zem can
// store one on any system.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::pack {

// Converts text such as "O:BAG:SYD:PAI(A;OICI;FA;;;BA)(A;;FR;;;WD)" into *out. Understood:
// owner (O:), group (G:), discretionary (D:) and system (S:) lists with the flags P, AI and
// AR; entries of the types A, D, AU and ML with the flags OI, CI, NP, IO, ID, SA and FA,
// rights as a number or as the two-letter codes, no object types; identifiers as S-1-...
// or the aliases that do not depend on a domain. False for anything else.
[[nodiscard]] bool DescriptorFromText(const std::string& text, std::vector<uint8_t>* out);

}  // namespace zem::pack
