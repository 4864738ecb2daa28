// Descriptors and streams after an extracted entry. Both come from the archive, so the
// descriptor's layout and the stream's name are checked before the system sees them.
#include "extract/service_apply.h"

#include "archive/service_data.h"
#include "extract/security_descriptor.h"
#include "extract/stream_name.h"
#include "format/block_format.h"
#include "platform/disk_file.h"
#include "platform/file_security.h"
#include "platform/file_system.h"
#include "report/error_handler.h"
#include "report/messages.h"

namespace zem {
namespace {

bool privilegesRequested = false;
bool saclAllowed = false;

bool SameName(const char* a, const char* b) {
    for (; *a != 0 && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

const char16_t* WideOrNull(const char16_t* wide) {
    return wide != nullptr && wide[0] != 0 ? wide : nullptr;
}

// The stream's full wide name: the file's name ('.\' before a one-character one, whose
// colon would read as a drive) and the archive's stream name. False when that name is not
// a plain stream of the file or does not fit.
bool BuildStreamName(const GrowArray<uint8_t>& data, const char* name, const char16_t* wideName,
                     char16_t* streamName) {
    size_t byteCount = data.Count();
    if (byteCount % 2 != 0) return false;
    size_t units = byteCount / 2;
    char16_t fullName[kNameCapacity];
    if (wideName != nullptr && wideName[0] != 0) {
        CopyBoundedW(fullName, wideName, kNameCapacity);
    } else if (!NarrowToWide(name, fullName, kNameCapacity)) {
        return false;
    }
    size_t length = 0;
    if (fullName[0] != 0 && fullName[1] == 0) {
        streamName[length++] = u'.';
        streamName[length++] = u'\\';
    }
    CopyBoundedW(streamName + length, fullName, kNameCapacity - length);
    length = WideLength(streamName);
    if (length == 0 || length + units >= kNameCapacity) return false;
    char16_t* appended = streamName + length;
    const uint8_t* bytes = data.Data();
    for (size_t i = 0; i < units; ++i) {
        appended[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    }
    appended[units] = 0;
    if (!IsPlainStreamName(appended, units)) return false;
    // ":name:$DATA" is ":name"; without the type every system names the stream alike.
    for (size_t i = 1; i < units; ++i) {
        if (appended[i] == u':') appended[i] = 0;
    }
    return true;
}

}  // namespace

void EnableSecurityPrivileges() {
    if (privilegesRequested) return;
    privilegesRequested = true;
    saclAllowed = OsEnableSecurityPrivileges();
}

bool SaclAllowed() {
    return saclAllowed;
}

void ApplyServiceData(const ExtractOptions& options, Archive& archive, const char* name,
                      const char16_t* wideName) {
    const char* serviceName = archive.serviceHeader.name;
    if (options.restoreSecurity && SameName(serviceName, format::kServiceAcl)) {
        ExtractAcl(archive, name, wideName);
    } else if (options.restoreStreams && SameName(serviceName, format::kServiceStream)) {
        ExtractStream(archive, name, wideName);
    }
}

void ExtractAcl(Archive& archive, const char* name, const char16_t* wideName) {
    if (!OsHasSecurityAndStreams()) return;
    GrowArray<uint8_t> descriptor;
    if (!ReadServiceData(archive, &descriptor, nullptr)) return;
    EnableSecurityPrivileges();
    bool set = false;
    if (IsSelfRelativeDescriptor(descriptor.Data(), descriptor.Count())) {
        uint32_t parts = DescriptorParts(descriptor.Data());
        if (!saclAllowed) parts &= ~kSecuritySacl;
        set = parts == 0 || OsSetFileSecurity(name, WideOrNull(wideName), descriptor.Data(),
                                              descriptor.Count(), parts);
    }
    if (!set) {
        ReportError(kMsgSecurityNotSet, name);
        Errors().SetExitCode(kWarning);
    }
}

void ExtractStream(Archive& archive, const char* name, const char16_t* wideName) {
    if (!OsHasSecurityAndStreams()) return;
    char16_t streamName[kNameCapacity];
    if (!BuildStreamName(archive.serviceHeader.serviceData, name, wideName, streamName)) {
        Errors().SetExitCode(kCrcError);
        return;
    }
    char narrowStream[kNameCapacity];
    if (!WideToNarrow(streamName, narrowStream, sizeof narrowStream)) narrowStream[0] = 0;

    // Writing a stream clears nothing but changes the file's times, and a read-only file
    // takes no stream at all: both are put back afterwards.
    FindData target;
    bool found = FindSingle(name, WideOrNull(wideName), &target);
    if (found && (target.attributes & kAttrReadOnly) != 0)
        (void)SetAttributesByName(name, WideOrNull(wideName), target.attributes & ~kAttrReadOnly);

    DiskFile stream;
    if (stream.CreateOrReport(narrowStream, streamName)) {
        if (ReadServiceData(archive, nullptr, &stream)) stream.Close();
    }
    // Data that failed leaves no partial stream behind.
    if (stream.IsOpen()) (void)stream.CloseAndRemove();

    if (found) {
        DiskFile file;
        if (file.OpenExisting(name, WideOrNull(wideName), true, true)) {
            (void)file.SetTimes(&target.modified, &target.created, &target.accessed);
            file.Close();
        }
        (void)SetAttributesByName(name, WideOrNull(wideName), target.attributes);
    }
}

}  // namespace zem
