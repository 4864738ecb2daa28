// `zem l`: walks the archive with the core reader exactly as an extraction would (broken
// main header tolerated, installer prefix searched), listing file headers only. The comment
// is taken from the "CMT" service data itself, so UTF-16 text reaches the output whole
// instead of through the ANSI code page.
#include "list_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/service_data.h"
#include "host_system.h"
#include "json_text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "terminal_front_end.h"

namespace zem::cli {
namespace {

using namespace zem::format;

// The comment as its writer meant it; false when the archive has none (or an old-style
// one, or one whose data is damaged, which the service-data reader reports).
bool ReadComment(Archive& archive, std::u16string* text) {
    text->clear();
    if (!archive.hasComment || archive.mainHeader.HasFlag(kMainOldComment)) return false;
    PositionGuard keepPosition(archive);
    archive.Seek(int64_t(archive.sfxSize) + kMarkSize + archive.mainHeader.blockSize, kFromStart);
    if (archive.SearchServiceHeader(kServiceComment) == 0) return false;
    bool utf16 = (archive.serviceHeader.attributes & kCommentIsUtf16) != 0;
    GrowArray<uint8_t> bytes;
    if (!ReadServiceData(archive, &bytes, nullptr) || bytes.Count() == 0) return false;
    if (utf16) {
        // Byte pairs, low byte first; the text ends at its first zero unit.
        for (size_t i = 0; i + 1 < bytes.Count(); i += 2) {
            char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
            if (unit == 0) break;
            text->push_back(unit);
        }
    } else {
        std::string single(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
        *text = WideFromAnsi(single.c_str());
    }
    return true;
}

std::u16string EntryName(const FileHeader& header) {
    if (header.wideName[0] != 0) return header.wideName;
    // OEM to ANSI may grow a name (UTF-8 on the host): room for every byte to triple.
    char ansi[kNameCapacity * 3 + 1];
    OemToAnsi(header.name, ansi, sizeof ansi);
    return WideFromAnsi(ansi);
}

// Windows attributes as an extraction uses them: systems other than DOS, OS/2 and Windows
// store something else in the field, which stands for a plain folder or file.
uint32_t ListedAttributes(const FileHeader& h) {
    if (h.hostSystem <= kHostWindows) return h.attributes;
    return IsDirectory(h) ? kAttrDirectory : kAttrArchive;
}

void PrintJsonRow(const FileHeader& h, bool headerOk) {
    char numbers[320];
    std::snprintf(numbers, sizeof numbers,
                  "\"size\": %" PRId64 ", \"packed\": %" PRId64 ", \"crc\": \"%08" PRIx32
                  "\", \"method\": %d, \"version\": %u, "
                  "\"flags\": %u, \"attr\": %" PRIu32 ", \"host\": %u",
                  h.unpackedSize, h.packedSize, h.dataCrc, int(h.method) - '0',
                  unsigned(h.unpackVersion), unsigned(h.blockFlags), ListedAttributes(h),
                  unsigned(h.hostSystem));
    std::string row = "{\"name\": " + JsonString(EntryName(h)) + ", " + numbers +
                      ", \"mtime\": " + JsonTime(h.modificationTime) +
                      ", \"ctime\": " + JsonTime(h.creationTime) +
                      ", \"atime\": " + JsonTime(h.accessTime) +
                      ", \"dir\": " + (IsDirectory(h) ? "true" : "false") +
                      ", \"headerOk\": " + (headerOk ? "true" : "false") + "}\n";
    std::fwrite(row.data(), 1, row.size(), stdout);
}

std::string AttributeLetters(const FileHeader& h) {
    std::string letters = "......";
    const char kLetters[] = "DRHSAV";
    const uint32_t kBits[] = {kAttrDirectory, kAttrReadOnly, kAttrHidden,
                              kAttrSystem,    kAttrArchive,  kAttrVolumeLabel};
    for (int i = 0; i < 6; ++i) {
        if ((ListedAttributes(h) & kBits[i]) != 0) letters[i] = kLetters[i];
    }
    if (IsDirectory(h)) letters[0] = 'D';
    return letters;
}

void PrintTableRow(const FileHeader& h, bool headerOk) {
    const TimeStamp& t = h.modificationTime;
    char row[160];
    std::snprintf(row, sizeof row,
                  "%s %14" PRId64 " %14" PRId64 " %04u-%02u-%02u %02u:%02u:%02u %08" PRIx32 " %c ",
                  AttributeLetters(h).c_str(), h.unpackedSize, h.packedSize, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, h.dataCrc, headerOk ? ' ' : '!');
    std::string line = row + Utf8Of(EntryName(h)) + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintComment(bool json, bool found, const std::u16string& comment) {
    std::string out;
    if (json) {
        out = std::string("{\"comment\": ") + (found ? JsonString(comment) : "null") + "}\n";
    } else if (found) {
        out = Utf8Of(comment);
        if (!out.empty() && out.back() != '\n') out.push_back('\n');
        out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

int RunList(const ListOptions& options) {
    NamePair names = NamePairOf(options.archive);
    // Held on the heap: an Archive carries several kilobytes of header records.
    std::unique_ptr<Archive> owner(new Archive());
    Archive& archive = *owner;
    if (!archive.OpenOrReport(names.narrow.c_str(), names.Wide())) {
        Errors().SetExitCode(kOpenError);
        return Errors().GetExitCode();
    }
    archive.CheckOrExit(true);

    std::u16string comment;
    bool hasComment = ReadComment(archive, &comment);
    PrintComment(options.json, hasComment, comment);

    for (;;) {
        if (GetFrontEndState().abortState != 0) Errors().FatalExit(kUserBreak);
        // Reset per block, so the flag tells about this header alone.
        archive.brokenFileHeader = false;
        if (archive.ReadHeader() == 0 || archive.curHeaderType == kEndOfArchive) break;
        if (archive.curHeaderType == kFileHeader) {
            bool headerOk = !archive.brokenFileHeader;
            if (options.json)
                PrintJsonRow(archive.fileHeader, headerOk);
            else
                PrintTableRow(archive.fileHeader, headerOk);
        }
        archive.SeekToNext();
    }
    archive.Close();
    std::fflush(stdout);
    return Errors().GetExitCode();
}

}  // namespace zem::cli
