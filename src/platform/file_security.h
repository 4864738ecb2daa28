// Security descriptors and alternate data streams of files: whether the system keeps them,
// the process privileges that setting a full descriptor needs, and setting one on a file.
// Only the Windows backend acts; the host has neither and answers "not supported".
#pragma once

#include <cstddef>
#include <cstdint>

namespace zem {

// True where files carry security descriptors and alternate data streams: the NT family.
// The host backend answers false, so that nothing on Linux writes a "file:stream" file or
// pretends to have set permissions.
[[nodiscard]] bool OsHasSecurityAndStreams();

// Enables "SeSecurityPrivilege" and "SeRestorePrivilege" for the process. True when the
// first was fully granted, so that system access lists (auditing) may be written.
[[nodiscard]] bool OsEnableSecurityPrivileges();

// The parts of a descriptor to set (the system's own bit values).
constexpr uint32_t kSecurityOwner = 0x1;
constexpr uint32_t kSecurityGroup = 0x2;
constexpr uint32_t kSecurityDacl = 0x4;
constexpr uint32_t kSecuritySacl = 0x8;

// Sets the given parts of a file's or folder's security from a self-relative descriptor of
// size bytes, by the wide name on the NT family when one is given. The caller checks the
// descriptor's layout first.
[[nodiscard]] bool OsSetFileSecurity(const char* name, const char16_t* wideName,
                                     const uint8_t* descriptor, size_t size, uint32_t parts);

}  // namespace zem
