// Writes the override block that the module reads in front of its archive, from a messages
// file an author writes as UTF-8 text. The texts are converted to the code page the
// installer will run in, keyed as the module keys them and escaped as its reader expects.
//
// The messages file, line by line (UTF-8; a byte order mark is skipped):
//   ; a comment                 (also blank lines)
//   [strings]                   string-table texts (the section a file starts in)
//   [dialog STARTDLG]           captions and control texts of one dialog template
//   original = replacement      one text; both sides are trimmed
//   "  original " = " x "       quotes keep blanks, '=' and ';' inside a text
//   scale = 150*120             in a dialog section: width and height in percent
//   scale = 150                 (one number: both)
//   rtl = yes                   anywhere: mirror every dialog ("no" leaves them)
// Texts take the escapes \n \r \t \" \\ ; a backslash before anything else stays. The
// words scale and rtl are settings only when written without quotes.
#pragma once

#include <cstdint>
#include <string>

namespace zem::pack {

constexpr uint32_t kDefaultMessagesCodePage = 936;

// block receives the bytes to place in the module's file in front of the archive. On
// failure error names the line and the reason (UTF-8) and block is left alone.
bool BuildOverrideBlock(const std::string& messagesUtf8, uint32_t codePage, std::string* block,
                        std::string* error);

}  // namespace zem::pack
