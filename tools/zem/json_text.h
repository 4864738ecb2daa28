// JSON pieces for zem's machine-readable output: strings from UTF-16 (lone surrogates as
// escapes, so the output is always valid UTF-8) and local times to 100 ns.
#pragma once

#include <string>

#include "platform/time_stamp.h"

namespace zem::cli {

// A quoted JSON string.
[[nodiscard]] std::string JsonString(const std::u16string& text);
// UTF-8 without quotes or escapes; a lone surrogate becomes U+FFFD.
[[nodiscard]] std::string Utf8Of(const std::u16string& text);
// "YYYY-MM-DDTHH:MM:SS.fffffff", or null when the stamp is absent.
[[nodiscard]] std::string JsonTime(const TimeStamp& stamp);

}  // namespace zem::cli
