// SOURCE_DATE_EPOCH, the convention of reproducible builds: when it is set, no time zem
// stores is later than it, so the same files give the same archive whatever their times
// say about when they were last touched.
#pragma once

#include <string>

#include "pack/header_writer.h"

namespace zem::cli {

// The variable's seconds as text, or empty when it is unset; a value that is no plain
// count of seconds is warned about once and taken as unset.
[[nodiscard]] std::string SourceDateEpochText();

// Every present time in times that is later than SOURCE_DATE_EPOCH becomes that moment.
void ClampToSourceDate(pack::EntryTimes* times);

}  // namespace zem::cli
