// `zem l`: walks the archive with the core reader exactly as an extraction would (broken
// main header tolerated, installer prefix searched), listing file headers only. The comment
// is taken from the "CMT" service data itself, so UTF-16 text reaches the output whole
// instead of through the ANSI code page. Entries packed with PPM show the model they need:
// its order and memory, which the extracting machine must be able to allocate.
#include "list_command.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/extract_options.h"
#include "archive/next_volume.h"
#include "archive/service_data.h"
#include "crypt/secure_wipe.h"
#include "host_system.h"
#include "json_text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"
#include "shown_text.h"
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

// The model an entry's PPM data needs, read from its first block header: flags (top bit
// PPM, 0x20 a new model, order - 1 in the low five bits), then memory in MiB - 1.
struct PpmModelInfo {
    int32_t order = 0;  // 0: the entry is not known to start with PPM
    uint32_t megabytes = 0;
};

// The parts of an entry split over volumes seen so far.
struct SplitEntry {
    int64_t packed = 0;
    PpmModelInfo model;
    bool headerOk = true;
};

constexpr uint8_t kPpmBlock = 0x80;
constexpr uint8_t kPpmNewModel = 0x20;
constexpr uint8_t kPpmOrderMask = 0x1F;

// lastModel is the model that a PPM entry continuing the one before it keeps using; it is
// replaced when an entry starts a model, and forgotten at an entry that does not start
// with PPM (a solid LZ entry may begin without a block header, so its first byte says
// nothing and the entry after it is not read either).
PpmModelInfo ReadPpmModel(Archive& archive, const FileHeader& h, PpmModelInfo* lastModel) {
    PpmModelInfo none;
    bool solid = (h.blockFlags & kFileSolid) != 0;
    if (IsDirectory(h) || h.method == kMethodStore ||
        (h.blockFlags & (kFileEncrypted | kFileSplitBefore)) != 0 || h.packedSize < 2 ||
        (solid && lastModel->order == 0)) {
        *lastModel = none;
        return none;
    }
    PositionGuard keepPosition(archive);
    uint8_t head[2] = {};
    if (!archive.TrySeek(archive.nextBlockPos - h.packedSize, kFromStart) ||
        archive.Read(head, 2) != 2 || (head[0] & kPpmBlock) == 0) {
        *lastModel = none;
        return none;
    }
    if ((head[0] & kPpmNewModel) != 0) {
        int32_t order = int32_t(head[0] & kPpmOrderMask) + 1;
        lastModel->order = order > 16 ? 16 + (order - 16) * 3 : order;
        lastModel->megabytes = uint32_t(head[1]) + 1;
    }
    return *lastModel;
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

void PrintJsonRow(const FileHeader& h, bool headerOk, const PpmModelInfo& model) {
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
                      ", \"headerOk\": " + (headerOk ? "true" : "false");
    if (model.order != 0) {
        row += ", \"ppmOrder\": " + std::to_string(model.order) +
               ", \"ppmMemoryMiB\": " + std::to_string(model.megabytes);
    }
    row += "}\n";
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

void PrintTableRow(const FileHeader& h, bool headerOk, const PpmModelInfo& model) {
    const TimeStamp& t = h.modificationTime;
    char row[160];
    std::snprintf(row, sizeof row,
                  "%s %14" PRId64 " %14" PRId64 " %04u-%02u-%02u %02u:%02u:%02u %08" PRIx32 " %c ",
                  AttributeLetters(h).c_str(), h.unpackedSize, h.packedSize, t.year, t.month, t.day,
                  t.hour, t.minute, t.second, h.dataCrc, headerOk ? ' ' : '!');
    std::string line = row + VisibleText(EntryName(h), false);
    if (model.order != 0) {
        line += "  [PPM order " + std::to_string(model.order) + ", " +
                std::to_string(model.megabytes) + " MiB]";
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
}

void PrintComment(bool json, bool found, const std::u16string& comment) {
    std::string out;
    if (json) {
        out = std::string("{\"comment\": ") + (found ? JsonString(comment) : "null") + "}\n";
    } else if (found) {
        out = VisibleText(comment, true);
        if (!out.empty() && out.back() != '\n') out.push_back('\n');
        out.push_back('\n');
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
}

}  // namespace

ListOptions::~ListOptions() {
    SecureWipe(password, sizeof password);
}

int RunList(const ListOptions& options) {
    NamePair names = NamePairOf(options.archive);
    // Held on the heap: an Archive carries several kilobytes of header records, the
    // options the header password.
    auto readOptions = std::make_unique<ExtractOptions>();
    CopyBounded(readOptions->password, options.password, sizeof readOptions->password);
    std::unique_ptr<Archive> owner(new Archive(readOptions.get()));
    Archive& archive = *owner;
    if (!archive.OpenOrReport(names.narrow.c_str(), names.Wide())) {
        Errors().SetExitCode(kOpenError);
        return Errors().GetExitCode();
    }
    if (!archive.IsArchive(true)) {
        // A wrong header password has been reported (message 112) with its own code,
        // damaged data, which a fatal exit would replace.
        if (archive.headersEncrypted && !archive.IsOpen()) return Errors().GetExitCode();
        ReportError(kMsgNotArchive, archive.Name());
        Errors().FatalExit(kFatalError);
    }

    std::u16string comment;
    bool hasComment = ReadComment(archive, &comment);
    PrintComment(options.json, hasComment, comment);

    PpmModelInfo lastModel;
    SplitEntry split;
    for (;;) {
        if (GetFrontEndState().abortState != 0) Errors().FatalExit(kUserBreak);
        // Reset per block, so the flag tells about this header alone.
        archive.brokenFileHeader = false;
        if (archive.ReadHeader() == 0) break;
        if (archive.curHeaderType == kEndOfArchive) {
            if (!archive.endOfArchive.HasFlag(kEndNextVolume)) break;
            if (!NextVolume(archive, nullptr, 'L')) {
                Errors().SetExitCode(kWarning);
                break;
            }
            // The switch has read the new volume's first block: read it again.
            archive.Seek(archive.curBlockPos, kFromStart);
            continue;
        }
        if (archive.curHeaderType == kFileHeader) {
            FileHeader& h = archive.fileHeader;
            bool headerOk = !archive.brokenFileHeader;
            PpmModelInfo model =
                h.HasFlag(kFileSplitBefore) ? split.model : ReadPpmModel(archive, h, &lastModel);
            // An entry split over volumes is one row, shown at its last part: that part's
            // header holds the entry's CRC; the packed size is the sum of all parts.
            int64_t packedBefore = h.HasFlag(kFileSplitBefore) ? split.packed : 0;
            if (h.HasFlag(kFileSplitAfter)) {
                split.packed = packedBefore + h.packedSize;
                split.model = model;
                split.headerOk = headerOk && (packedBefore == 0 || split.headerOk);
            } else {
                int64_t partSize = h.packedSize;
                h.packedSize += packedBefore;
                if (h.HasFlag(kFileSplitBefore)) headerOk = headerOk && split.headerOk;
                if (options.json)
                    PrintJsonRow(h, headerOk, model);
                else
                    PrintTableRow(h, headerOk, model);
                h.packedSize = partSize;  // SeekToNext goes by this part's size
                split = SplitEntry();
            }
        }
        archive.SeekToNext();
    }
    archive.Close();
    std::fflush(stdout);
    return Errors().GetExitCode();
}

}  // namespace zem::cli
