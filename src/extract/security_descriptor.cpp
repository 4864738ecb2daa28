// Walks the parts of a self-relative descriptor by their offsets, as the system would,
// but within the bytes the archive gave.
#include "extract/security_descriptor.h"

#include "platform/file_security.h"

namespace zem {
namespace {

// The 20-byte header holds the revision byte at 0, the control word at 2, and the owner, group,
// SACL and DACL offsets at 4, 8, 12 and 16.
constexpr size_t kHeaderSize = 20;
constexpr uint16_t kSelfRelative = 0x8000;
constexpr uint16_t kDaclPresent = 0x0004;
constexpr uint16_t kSaclPresent = 0x0010;
constexpr size_t kMaxSubAuthorities = 15;

// Little-endian reads; the caller must ensure the bytes lie inside the buffer.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// An identifier at offset: revision 1, at most 15 sub-authorities, all inside.
bool SidFits(const uint8_t* bytes, size_t size, uint32_t offset) {
    // Checking offset > size first keeps size - offset from wrapping, and an offset inside the
    // header is refused.
    if (offset < kHeaderSize || offset > size || size - offset < 8) return false;
    const uint8_t* sid = bytes + offset;
    size_t count = sid[1];
    // The 8 fixed bytes are followed by 4 bytes per sub-authority, so a count of 2 needs 16 bytes
    // from offset.
    return sid[0] == 1 && count <= kMaxSubAuthorities && size - offset >= 8 + 4 * count;
}

// An access list at offset: its stated size inside, and every entry inside that size.
bool AclFits(const uint8_t* bytes, size_t size, uint32_t offset) {
    if (offset < kHeaderSize || offset > size || size - offset < 8) return false;
    const uint8_t* acl = bytes + offset;
    uint8_t revision = acl[0];
    size_t aclSize = Get16(acl + 2);
    size_t aceCount = Get16(acl + 4);
    // The stated size may not reach past the buffer; the entries are then bounded by that size.
    if (revision < 2 || revision > 4 || aclSize < 8 || aclSize > size - offset) return false;
    size_t position = 8;
    for (size_t i = 0; i < aceCount; ++i) {
        if (aclSize - position < 4) return false;
        size_t aceSize = Get16(acl + position + 2);
        // A size of at least 4 and a multiple of 4 makes the loop advance each time. With aclSize
        // 20 and one 12-byte entry at 8, position reaches 20 and a further entry fails.
        if (aceSize < 4 || aceSize % 4 != 0 || aceSize > aclSize - position) return false;
        position += aceSize;
    }
    return true;
}

}  // namespace

bool IsSelfRelativeDescriptor(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr || size < kHeaderSize || bytes[0] != 1) return false;
    uint16_t control = Get16(bytes + 2);
    if ((control & kSelfRelative) == 0) return false;
    uint32_t owner = Get32(bytes + 4);
    uint32_t group = Get32(bytes + 8);
    uint32_t sacl = Get32(bytes + 12);
    uint32_t dacl = Get32(bytes + 16);
    // An offset of zero means the part is absent and is not checked.
    if (owner != 0 && !SidFits(bytes, size, owner)) return false;
    if (group != 0 && !SidFits(bytes, size, group)) return false;
    if ((control & kSaclPresent) != 0 && sacl != 0 && !AclFits(bytes, size, sacl)) return false;
    if ((control & kDaclPresent) != 0 && dacl != 0 && !AclFits(bytes, size, dacl)) return false;
    return true;
}

// Expects bytes that passed IsSelfRelativeDescriptor. The list bits follow the control flags even
// when their offset is zero.
uint32_t DescriptorParts(const uint8_t* bytes) {
    uint16_t control = Get16(bytes + 2);
    uint32_t parts = 0;
    if (Get32(bytes + 4) != 0) parts |= kSecurityOwner;
    if (Get32(bytes + 8) != 0) parts |= kSecurityGroup;
    if ((control & kDaclPresent) != 0) parts |= kSecurityDacl;
    if ((control & kSaclPresent) != 0) parts |= kSecuritySacl;
    return parts;
}

}  // namespace zem
