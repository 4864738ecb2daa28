// `zem a --stream FILE:NAME=SOURCE` and `--acl FILE=DESCRIPTOR`: what an author asks to
// store after an entry, read and checked before the archive is written.
#pragma once

#include <string>
#include <vector>

namespace zem::cli {

struct ServiceItem {
    std::u16string entry;         // the entry's name as stored ('\' between levels)
    const char* serviceName;      // format::kServiceStream or format::kServiceAcl
    std::vector<uint8_t> header;  // a stream's name as UTF-16LE, ":NAME"; empty for a descriptor
    std::vector<uint8_t> data;    // the stream's content or the binary descriptor
    std::string option;           // the option as given, for messages
    bool used = false;
};

// "FILE:NAME=SOURCE": the content of the file SOURCE as stream NAME of entry FILE. NAME must
// be a plain stream name. False with *why set when it cannot be used.
[[nodiscard]] bool ParseStreamOption(const std::string& value, ServiceItem* item, std::string* why);
// "FILE=DESCRIPTOR": a file holding a binary self-relative descriptor, or else the
// descriptor as text ("O:BAG:SYD:(A;;FA;;;BA)").
[[nodiscard]] bool ParseAclOption(const std::string& value, ServiceItem* item, std::string* why);

}  // namespace zem::cli
