// Settings of one extraction run: what to extract, from which archives, where to, with which
// header password. The front end fills one record; the run and each Archive read it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/disk_file.h"
#include "platform/text.h"

namespace zem {

constexpr size_t kPasswordCapacity = 128;  // bytes, terminator included

struct ExtractOptions {
    ExtractOptions() = default;
    ExtractOptions(const ExtractOptions&) = delete;
    ExtractOptions& operator=(const ExtractOptions&) = delete;
    // The password is wiped when the record goes away.
    ~ExtractOptions() {
        volatile char* p = password;
        for (size_t i = 0; i < kPasswordCapacity; ++i) p[i] = 0;
    }

    char command[16] = "X";                  // command letter; "X" extracts with folder paths
    StringList fileMasks;                    // names to extract ("*" in the module)
    StringList excludeMasks;                 // names never extracted
    StringList includeMasks;                 // when not empty, only names matching one of these
    StringList archiveNames;                 // archives to extract, in order, as name pairs
    char destPath[kNameCapacity] = {};       // empty: relative to the current folder
    char16_t destPathW[kNameCapacity] = {};  // wide form of destPath
    char password[kPasswordCapacity] = {};   // header password; also the run's data password
    bool restoreSecurity = true;             // apply "ACL" service headers
    bool restoreStreams = true;              // apply "STM" service headers
    bool setModTime = true;
    bool setCreateTime = true;
    bool setAccessTime = true;
};

}  // namespace zem
