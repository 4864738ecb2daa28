// The values of --stream and --acl: the entry name before the first ':' or '=', the source
// file read whole. The name checks are the ones the extraction applies, so that zem never
// writes a stream or descriptor that an installer would refuse.
#include "service_options.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "extract/security_descriptor.h"
#include "extract/stream_name.h"
#include "format/block_format.h"
#include "pack/archive_writer.h"
#include "pack/descriptor_text.h"
#include "platform/text.h"

namespace zem::cli {
namespace {

// Converts through a buffer of one unit per UTF-8 byte plus one, which is always enough because
// UTF-8 never needs more UTF-16 units than bytes. The result is copied up to the first zero unit;
// false when the conversion refuses the bytes.
bool ToWide(const std::string& utf8, std::u16string* out) {
    std::u16string buffer(utf8.size() + 1, u'\0');
    if (!Utf8ToWideChecked(utf8.c_str(), &buffer[0], buffer.size())) return false;
    *out = buffer.c_str();
    return true;
}

// The FILE part is converted and normalised as an entry name, so a name that could not be stored
// fails here rather than when the archive is written.
bool EntryName(const std::string& utf8, ServiceItem* item) {
    std::u16string wide;
    return ToWide(utf8, &wide) && pack::NormalizeEntryName(wide, &item->entry);
}

// Only a regular file is read: a missing path or a folder gives false, which lets ParseAclOption
// fall back to reading the value as descriptor text.
bool ReadWhole(const std::string& utf8Path, std::vector<uint8_t>* out) {
    std::filesystem::path path = std::filesystem::u8path(utf8Path);
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return false;
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool ParseStreamOption(const std::string& value, ServiceItem* item, std::string* why) {
    // option and serviceName are set before any check, so a message can name the option even when
    // parsing fails below.
    item->option = "--stream " + value;
    item->serviceName = format::kServiceStream;
    size_t equals = value.find('=');
    size_t colon = value.find(':');
    // The first ':' must come before the first '=': "a.txt:s=b.bin" gives colon 5 and equals 7,
    // while "a=b:c" is refused.
    if (equals == std::string::npos || colon == std::string::npos || colon > equals) {
        *why = "expected FILE:NAME=SOURCE";
        return false;
    }
    if (!EntryName(value.substr(0, colon), item)) {
        *why = "not an entry name: " + value.substr(0, colon);
        return false;
    }
    std::u16string name;
    // The name keeps its leading ':', so "a.txt:s=b.bin" checks ":s" and stores the header bytes
    // ':',0,'s',0 in UTF-16LE order.
    if (!ToWide(value.substr(colon, equals - colon), &name) ||
        !IsPlainStreamName(name.data(), name.size())) {
        *why = "not a plain stream name: " + value.substr(colon + 1, equals - colon - 1);
        return false;
    }
    for (char16_t unit : name) {
        item->header.push_back(static_cast<uint8_t>(unit));
        item->header.push_back(static_cast<uint8_t>(unit >> 8));
    }
    if (!ReadWhole(value.substr(equals + 1), &item->data)) {
        *why = "cannot read " + value.substr(equals + 1);
        return false;
    }
    return true;
}

bool ParseAclOption(const std::string& value, ServiceItem* item, std::string* why) {
    item->option = "--acl " + value;
    item->serviceName = format::kServiceAcl;
    size_t equals = value.find('=');
    if (equals == std::string::npos || !EntryName(value.substr(0, equals), item)) {
        *why = "expected FILE=DESCRIPTOR";
        return false;
    }
    std::string descriptor = value.substr(equals + 1);
    // A readable file wins; only when ReadWhole fails is the value parsed as text, and either
    // result must then pass the self-relative check.
    bool fromFile = ReadWhole(descriptor, &item->data);
    if (!fromFile && !pack::DescriptorFromText(descriptor, &item->data)) {
        *why = "neither a descriptor file nor descriptor text: " + descriptor;
        return false;
    }
    if (!IsSelfRelativeDescriptor(item->data.data(), item->data.size())) {
        *why = "not a self-relative security descriptor: " + descriptor;
        return false;
    }
    return true;
}

}  // namespace zem::cli
