// One file header that the run processes: its output names, a folder with its attributes
// and times, or an output file fed through the data channel by the stored copy or the
// unpacker, the CRC comparison, and times and attributes on success. Damaged output is
// removed with its DiskFile. No output name can reach outside the destination, and no name
// the file system would misread (a device name, a stream, a character it refuses) is ever
// opened: such names are reported and repaired first. Nor is anything written through a link
// that already stands in the destination.
#include <cstring>

#include "archive/copy_stored.h"
#include "crypt/key_derivation.h"
#include "extract/extract_run.h"
#include "extract/output_file.h"
#include "platform/below_destination.h"
#include "platform/file_system.h"
#include "platform/os_file.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/messages.h"

namespace zem {

using namespace format;

namespace {

// Entries of a larger unpacked size are preallocated only when the archive could hold
// their packed data.
constexpr int64_t kPlausibleSizeLimit = 100000000;
constexpr int64_t kMaxPackRatio = 2048;

template <typename Char>
bool IsSeparator(Char c) {
    return c == Char('\\') || c == Char('/');
}

inline bool IsParentLike(const char* begin, const char* end) {
    return IsParentReference(begin, end);
}
inline bool IsParentLike(const char16_t* begin, const char16_t* end) {
    return IsParentReferenceW(begin, end);
}

template <typename Char>
bool IsDotsOrSpaces(const Char* begin, const Char* end) {
    for (const Char* p = begin; p < end; ++p) {
        if (*p != Char('.') && *p != Char(' ')) return false;
    }
    return true;
}

// The relative part of an output name stays below the destination: it is not empty, no
// component leads upwards, and (for a file) its last component names something of its own
// rather than the folder it is in. Names reduced by SafeRelativeName always pass; this is
// the last line should that reduction ever let something through.
template <typename Char>
bool StaysInside(const Char* relative, bool isFile) {
    if (relative[0] == 0 || IsSeparator(relative[0])) return false;
    const Char* begin = relative;
    for (const Char* p = relative;; ++p) {
        if (*p != 0 && !IsSeparator(*p)) continue;
        if (IsParentLike(begin, p)) return false;
        if (*p == 0) return !isFile || (p != begin && !IsDotsOrSpaces(begin, p));
        begin = p + 1;
    }
}

constexpr size_t kAnsiPathLimit = 260;

void AppendBounded(char* name, const char* tail) {
    size_t length = std::strlen(name);
    CopyBounded(name + length, tail, kNameCapacity - length);
}

void AppendBoundedW(char16_t* name, const char16_t* tail) {
    size_t length = WideLength(name);
    CopyBoundedW(name + length, tail, kNameCapacity - length);
}

const char16_t* WideOrNull(const char16_t* wideName) {
    return wideName[0] != 0 ? wideName : nullptr;
}

// The times the options ask for; absent stamps (year 0) are left alone further down.
struct ChosenTimes {
    const TimeStamp* modification;
    const TimeStamp* creation;
    const TimeStamp* access;
};

ChosenTimes TimesToSet(const ExtractOptions& options, const FileHeader& header) {
    return {options.setModTime ? &header.modificationTime : nullptr,
            options.setCreateTime ? &header.creationTime : nullptr,
            options.setAccessTime ? &header.accessTime : nullptr};
}

bool IsKnownVersion(const FileHeader& header) {
    // Encryption before AES has no cipher here, stored data included.
    if (header.HasFlag(kFileEncrypted) && !IsSupportedCryptVersion(header.unpackVersion))
        return false;
    return header.method == kMethodStore || header.unpackVersion == kVersionCurrent ||
           header.unpackVersion == kVersionCurrentAlt;
}

// Giving the output its final length first is left out when the sizes look implausible.
bool ShouldPreallocate(Archive& archive, const FileHeader& header) {
    if (archive.brokenFileHeader || header.unpackedSize <= 0) return false;
    // Stored data is as long as it was: sizes that disagree are no plan for the disk.
    if (header.method == kMethodStore && header.packedSize != header.unpackedSize &&
        !header.HasFlag(kFileSplitAfter) && !header.HasFlag(kFileSplitBefore))
        return false;
    if (header.packedSize <= header.unpackedSize / kMaxPackRatio) return false;
    return header.unpackedSize < kPlausibleSizeLimit || archive.Length() > header.packedSize;
}

}  // namespace

void ExtractRun::BuildDestNames(const ExtractOptions& options, const FileHeader& header,
                                const EntryState& entry) {
    CopyBounded(destName, options.destPath, kNameCapacity);
    destPathLength = std::strlen(destName);
    AppendBounded(destName, entry.arcFileName);
    destNameW[0] = 0;
    destPathLengthW = 0;
    // Many systems stop the ANSI file calls at 260 characters, but not the wide ones: a
    // longer name of no Unicode form gets one made from its narrow form.
    const char16_t* tail = entry.arcFileNameW;
    char16_t converted[kNameCapacity];
    if (!header.HasFlag(kFileUnicodeName)) {
        if (std::strlen(destName) < kAnsiPathLimit ||
            !NarrowToWide(entry.arcFileName, converted, kNameCapacity))
            return;
        tail = converted;
    }
    if (options.destPathW[0] != 0) {
        CopyBoundedW(destNameW, options.destPathW, kNameCapacity);
    } else if (!NarrowToWide(options.destPath, destNameW, kNameCapacity)) {
        destNameW[0] = 0;
    }
    destPathLengthW = WideLength(destNameW);
    AppendBoundedW(destNameW, tail);
}

bool ExtractRun::OutputNamesInside(bool isFile) const {
    if (!StaysInside(destName + destPathLength, isFile)) return false;
    return destNameW[0] == 0 || StaysInside(destNameW + destPathLengthW, isFile);
}

// Only the name the file system is given counts: with a wide name on the NT family, the
// narrow one (which may hold '?' for characters of no code page) is for messages only.
bool ExtractRun::OutputNamesValid() const {
    if (NtMajorVersion() != 0 && destNameW[0] != 0)
        return IsValidRelativeNameW(destNameW + destPathLengthW);
    return IsValidRelativeName(destName + destPathLength);
}

BelowName ExtractRun::OutputBelow() const {
    return BelowName{destName, WideOrNull(destNameW), destPathLength, destPathLengthW};
}

bool ExtractRun::OutputThroughLink() const {
    return LinkOnPath(destName, WideOrNull(destNameW), destPathLength, destPathLengthW);
}

void ExtractRun::RepairOutputNames() {
    ReplaceInvalidRelativeChars(destName + destPathLength, kNameCapacity - destPathLength);
    if (destNameW[0] != 0)
        ReplaceInvalidRelativeCharsW(destNameW + destPathLengthW, kNameCapacity - destPathLengthW);
}

ExtractRun::EntryEnd ExtractRun::ProcessEntry(ExtractOptions& options, Archive& archive,
                                              EntryState& entry) {
    FileHeader& header = archive.fileHeader;
    BuildDestNames(options, header, entry);
    entry.extractThis = !entry.skipSolid && !header.HasFlag(kFileSplitBefore);
    if (!IsKnownVersion(header)) {
        ReportError(kMsgUnknownMethod, entry.arcFileName);
        entry.extractThis = false;
        Errors().SetExitCode(kWarning);
    }
    if (IsDirectory(header)) {
        if (entry.extractThis) ExtractFolder(options, header);
        // A folder has no data; should a hostile one claim some, it is passed over too.
        archive.SeekToNext();
        return EntryEnd::kNextBlock;
    }

    DiskFile output;
    entry.testMode = options.command[0] == kCommandTest;
    if (entry.extractThis && !entry.testMode)
        entry.extractThis = CreateEntryOutput(options, header, output);
    if (!entry.extractThis && archive.isSolid) {
        // Not written, but decoded all the same: the next entries depend on this one.
        entry.skipSolid = entry.testMode = entry.extractThis = true;
    }
    if (entry.extractThis) DecodeEntryData(options, archive, output, entry);
    return EntryEnd::kTail;
}

void ExtractRun::ExtractFolder(ExtractOptions& options, const FileHeader& header) {
    filesExtracted++;
    if (options.command[0] == kCommandTest) return;
    if (!OutputNamesInside(false)) {
        ReportError(kMsgCannotCreateFolder, destName);
        Errors().SetExitCode(kCreateError);
        return;
    }
    if (!OutputNamesValid()) {
        ReportError(kMsgCannotCreateFolder, destName);
        Errors().SetExitCode(kCreateError);
        RepairOutputNames();
        if (!OutputNamesValid()) return;
    }
    if (OutputThroughLink()) {
        Errors().SetExitCode(kCreateError);
        Errors().ReportCreateError(destName);
        return;
    }
    bool created = MakeDirectoryBelow(OutputBelow(), header.attributes) == kDirectoryMade;
    bool exists = false;
    if (!created) {
        uint32_t attributes = GetAttributesByName(destName, WideOrNull(destNameW));
        exists = attributes != kInvalidAttributes;
        if (exists && !IsDirectoryAttr(attributes)) {
            // A file of the folder's name goes when the user agrees to replace it.
            (void)CreateOutputFile(options, nullptr, destName, header.dosTime, header.unpackedSize,
                                   nullptr, destNameW, destPathLength, destPathLengthW);
            exists = false;
        }
        CreateFolderChainBelow(OutputBelow());
        created = MakeDirectoryBelow(OutputBelow(), header.attributes) == kDirectoryMade;
        // A link that took a folder's place since the check refused the walk: the folder
        // reached through it is not this entry's.
        if (!created && OutputThroughLink()) {
            Errors().SetExitCode(kCreateError);
            Errors().ReportCreateError(destName);
            return;
        }
    }
    if (created) {
        lastFileDone = true;
    } else if (exists) {
        (void)SetAttributesBelow(OutputBelow(), header.attributes);
        lastFileDone = true;
    } else {
        ReportError(kMsgCannotCreateFolder, destName);
        Errors().SetExitCode(kCreateError);
    }
    if (!lastFileDone) return;
    ChosenTimes times = TimesToSet(options, header);
    SetTimesBelow(OutputBelow(), times.modification, times.creation, times.access);
}

// The output file of the entry, or false when it is not written: refused by the user, or a
// name that cannot be created (message 110, CreateError).
bool ExtractRun::CreateEntryOutput(ExtractOptions& options, const FileHeader& header,
                                   DiskFile& output) {
    if (!OutputNamesInside(true)) {
        Errors().SetExitCode(kCreateError);
        Errors().ReportCreateError(destName);
        return false;
    }
    if (!OutputNamesValid()) return CreateRepairedOutput(options, header, output);
    if (OutputThroughLink()) {
        Errors().SetExitCode(kCreateError);
        Errors().ReportCreateError(destName);
        return false;
    }
    bool reject = false;
    if (CreateOutputFile(options, &output, destName, header.dosTime, header.unpackedSize, &reject,
                         destNameW, destPathLength, destPathLengthW)) {
        return true;
    }
    if (!reject) {
        Errors().SetExitCode(kCreateError);
        Errors().ReportCreateError(destName);
    }
    return false;
}

// A name the file system would refuse or misread is reported as not created and never
// opened as it is; the entry goes to the repaired name instead.
bool ExtractRun::CreateRepairedOutput(ExtractOptions& options, const FileHeader& header,
                                      DiskFile& output) {
    Errors().SetExitCode(kCreateError);
    Errors().ReportCreateError(destName);
    ReportError(kMsgInvalidName, archiveName);
    RepairOutputNames();
    if (!OutputNamesValid() || !OutputNamesInside(true) || OutputThroughLink()) {
        Errors().ReportCreateError(destName);
        return false;
    }
    CreateFolderChainBelow(OutputBelow());
    bool reject = false;
    if (CreateOutputFile(options, &output, destName, header.dosTime, header.unpackedSize, &reject,
                         destNameW, destPathLength, destPathLengthW)) {
        return true;
    }
    if (!reject) Errors().ReportCreateError(destName);
    return false;
}

void ExtractRun::PrepareChannel(Archive& archive, DiskFile& output, const EntryState& entry) {
    const FileHeader& header = archive.fileHeader;
    channel.packedReadThisVolume = 0;
    channel.unpackedWritten = 0;
    channel.unpackedCrc = 0xFFFFFFFFu;
    channel.packedCrc = 0xFFFFFFFFu;
    bool encrypted = header.HasFlag(kFileEncrypted);
    channel.SetDecryption(encrypted ? header.unpackVersion : 0, password,
                          header.unpackVersion >= kVersionCurrentAlt,
                          header.HasFlag(kFileSalt) ? header.salt : nullptr);
    channel.packedLeft = header.packedSize;
    channel.SetFiles(&archive, &output);
    channel.testMode = entry.testMode;
    channel.skipUnpackedCrc = entry.skipSolid;
}

void ExtractRun::DecodeEntryData(ExtractOptions& options, Archive& archive, DiskFile& output,
                                 EntryState& entry) {
    const FileHeader& header = archive.fileHeader;
    if (!entry.skipSolid) {
        if (output.IsCharOrPipe()) {
            ReportError(kMsgOutputIsDevice, destName);
            Errors().ReportWriteError(destName);
        }
        filesExtracted++;
    }
    PrepareChannel(archive, output, entry);
    bool preallocated = !entry.testMode && ShouldPreallocate(archive, header) &&
                        output.Preallocate(header.unpackedSize);
    if (!header.HasFlag(kFileSplitBefore)) {
        if (header.method == kMethodStore) {
            CopyStored(channel, header.unpackedSize);
        } else {
            unpacker.SetOutputSize(header.unpackedSize);
            unpacker.Unpack(header.unpackVersion, header.HasFlag(kFileSolid));
        }
    }
    if (archive.IsOpen()) archive.SeekToNext();
    // After a volume switch the header is the last part's, which carries the CRC. A header
    // that still says the data goes on is a part whose continuation was never found: its CRC
    // is that of the part's packed bytes, which stored data would match.
    bool cutShort = header.HasFlag(kFileSplitAfter);
    if (!entry.skipSolid && (cutShort || channel.unpackedCrc != ~header.dataCrc)) {
        uint32_t message = header.HasFlag(kFileEncrypted) ? kMsgEncryptedCrcFailed : kMsgCrcFailed;
        ReportError(message, entry.arcFileName);
        Errors().SetExitCode(kCrcError);
        return;  // the output, still open, is removed with its DiskFile
    }
    if (!entry.testMode) FinishOutput(options, header, output, preallocated);
}

void ExtractRun::FinishOutput(const ExtractOptions& options, const FileHeader& header,
                              DiskFile& output, bool preallocated) {
    // Data that ended before the stated size leaves no preallocated tail behind.
    if (preallocated && output.Tell() < header.unpackedSize) (void)output.TruncateHere();
    ChosenTimes times = TimesToSet(options, header);
    (void)output.SetTimes(times.modification, times.creation, times.access);
    output.Close();
    (void)output.SetAttributes(header.attributes);
    lastFileDone = true;
}

}  // namespace zem
