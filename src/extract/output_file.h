// Creating an entry's output when its name may already be taken: a file that answers to the
// name only through its short 8.3 alias is moved aside, the replace question decides about
// a real name clash, and missing folders are created on the way.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/file_system.h"

namespace zem {

class DiskFile;
struct ExtractOptions;

// The directory operations behind MoveShortNameAside, replaceable in tests (the host's file
// systems know no short aliases). Names are narrow, in the core's path conventions.
class ShortNameDirectory {
public:
    virtual ~ShortNameDirectory() = default;
    // The directory entry the name pair refers to: data->name is the name's folder followed
    // by the entry's long name, data->shortName its alias (empty when it has none).
    [[nodiscard]] virtual bool Find(const char* name, const char16_t* wideName, FindData* data) = 0;
    [[nodiscard]] virtual bool Exists(const char* name) = 0;
    [[nodiscard]] virtual bool Rename(const char* from, const char* to) = 0;
    // Takes the name with an empty file; RemovePlaceholder deletes it again.
    [[nodiscard]] virtual bool CreatePlaceholder(const char* name) = 0;
    virtual void RemovePlaceholder(const char* name) = 0;
};

// The file system itself.
ShortNameDirectory& SystemDirectory();

// When an existing file holds the requested name only as its short alias (its long name is
// another), it is renamed to a spare name and back so that it receives another alias; true
// when that was done and the requested name is free.
[[nodiscard]] bool MoveShortNameAside(const char* name, const char16_t* wideName,
                                      ShortNameDirectory& directory);
[[nodiscard]] bool MoveShortNameAside(const char* name, const char16_t* wideName);

// Creates the output file (file not null) or, without one, deletes the file that occupies
// the name. The name lies below a destination of destLength bytes (wideDestLength units of
// wideName): nothing below it is created, changed or deleted through a link. While something
// of the name exists the replace question is asked: Yes goes on, No sets *reject (may be
// null) and fails, Rename takes the typed name (into name, a kNameCapacity buffer; wideName,
// when given, is emptied from then on; a typed folder is the user's own destination) and
// Cancel ends the process with UserBreak. A failed creation is tried once more after
// clearing the attributes of the name and creating its missing folders.
[[nodiscard]] bool CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name,
                                    uint32_t dosTime, int64_t size, bool* reject,
                                    char16_t* wideName, size_t destLength, size_t wideDestLength);

}  // namespace zem
