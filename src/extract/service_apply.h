// The service data that follows an extracted file or folder: its security descriptor
// ("ACL") and its alternate data streams ("STM"), put onto the output under its name.
#pragma once

#include "archive/archive.h"
#include "archive/extract_options.h"

namespace zem {

// Applies archive.serviceHeader to the entry just extracted as name/wideName (wideName may
// be null or empty): a descriptor when options.restoreSecurity is set, a stream when
// options.restoreStreams is. Any other service header, and both kinds outside the NT
// family, are passed over. The archive stays at the header's data; the caller seeks on.
void ApplyServiceData(const ExtractOptions& options, Archive& archive, const char* name,
                      const char16_t* wideName);

// Sets the descriptor in the service data on the file; a refused one is reported (996,
// no text in this build) with a Warning.
void ExtractAcl(Archive& archive, const char* name, const char16_t* wideName);

// Writes the stream named in the header's service data into the file's stream of that
// name, keeping the file's read-only attribute and times. A name that is not a plain
// stream name of the file itself sets CrcError and writes nothing.
void ExtractStream(Archive& archive, const char* name, const char16_t* wideName);

// Asks once per process for the privileges of restoring descriptors; afterwards
// SaclAllowed() tells whether system access lists may be set.
void EnableSecurityPrivileges();
[[nodiscard]] bool SaclAllowed();

}  // namespace zem
