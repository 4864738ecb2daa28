// The extraction run and its outer loop: the archives of the options in turn, the blocks of
// each archive, and for each file entry the choice between extracting it, passing over it,
// and decoding it without output so that a solid archive's decoder state stays right.
#include "extract/extract_run.h"

#include "archive/next_volume.h"
#include "crypt/key_derivation.h"
#include "extract/service_apply.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"

namespace zem {

using namespace format;

namespace {

void WipePassword(char* password) {
    volatile char* p = password;
    for (size_t i = 0; i < kPasswordCapacity; ++i) p[i] = 0;
}

}  // namespace

namespace {

// True when one mask of the list selects the name. Masks are compared in their reduced
// form, as names are.
bool MatchesAnyMask(StringList& masks, const char* name) {
    masks.Rewind();
    const char* mask = nullptr;
    while (masks.GetString(&mask)) {
        if (MatchMask(SafeRelativeName(mask), name)) return true;
    }
    return false;
}

}  // namespace

uint32_t SelectEntry(ExtractOptions& options, const FileHeader& entry, int32_t matchKind,
                     bool* exactMatch) {
    if (exactMatch != nullptr) *exactMatch = false;
    if (matchKind != kMatchMaskKind) return 0;
    size_t narrowLength = 0;
    while (narrowLength < kNameCapacity && entry.name[narrowLength] != 0) ++narrowLength;
    size_t wideLength = 0;
    while (wideLength < kNameCapacity && entry.wideName[wideLength] != 0) ++wideLength;
    if (narrowLength >= kNameCapacity - 1 || wideLength >= kNameCapacity - 1) return 0;

    // The name is compared in its reduced form, as the extraction will use it.
    const char* name = SafeRelativeName(entry.name);
    if (MatchesAnyMask(options.excludeMasks, name)) return 0;
    if (options.includeMasks.StringCount() != 0 && !MatchesAnyMask(options.includeMasks, name))
        return 0;
    options.fileMasks.Rewind();
    const char* mask = nullptr;
    for (uint32_t index = 1; options.fileMasks.GetString(&mask); ++index) {
        if (!MatchMask(SafeRelativeName(mask), name)) continue;
        if (exactMatch != nullptr) *exactMatch = CompareNoCase(mask, entry.name) == 0;
        return index;
    }
    return 0;
}

ExtractRun::ExtractRun() {
    unpacker.Create(&channel);
    unpacker.Init();
}

ExtractRun::~ExtractRun() {
    unpacker.Destroy();
    WipePassword(password);
    // The derived keys are as secret as the password and no longer needed.
    WipeKeyCache();
}

void ExtractRun::RunExtraction(ExtractOptions& options) {
    passwordCancelled = false;
    channel.command = options.command[0];
    options.archiveNames.Rewind();
    while (options.archiveNames.GetString(archiveName, archiveNameW, kNameCapacity)) {
        archiveName[kNameCapacity - 1] = 0;
        archiveNameW[kNameCapacity - 1] = 0;
        // A header password typed for one archive is not carried to the next.
        char keptPassword[kPasswordCapacity];
        CopyBounded(keptPassword, options.password, sizeof keptPassword);
        ExtractOneArchive(options);
        CopyBounded(options.password, keptPassword, sizeof options.password);
        WipePassword(keptPassword);
    }
    if (filesExtracted == 0 && !passwordCancelled) {
        ReportError(kMsgNothingExtracted);
        Errors().SetExitCode(kWarning);
    }
}

void ExtractRun::ExtractOneArchive(ExtractOptions& options) {
    Archive archive(&options);
    const char16_t* wideName = archiveNameW[0] != 0 ? archiveNameW : nullptr;
    if (!archive.OpenOrReport(archiveName, wideName)) {
        Errors().SetExitCode(kOpenError);
        return;
    }
    if (!archive.IsArchive(true)) {
        if (HasExtension(archiveName, "zem")) Errors().SetExitCode(kWarning);
        // An archive with encrypted headers was refused with its own message.
        notArchive = !archive.headersEncrypted;
        return;
    }
    // A wrong header password closes the archive.
    if (!archive.IsOpen()) return;
    channel.volumeLength = archive.Length();
    if (options.password[0] != 0) CopyBounded(password, options.password, sizeof password);
    channel.continuesInNextVolume = false;
    lastFileDone = false;
    signatureFound = false;
    for (;;) {
        uint32_t size = archive.ReadHeader();
        if (!ExtractEntry(options, archive, size)) break;
    }
}

bool ExtractRun::SwitchVolume(Archive& archive) {
    return NextVolume(archive, nullptr, channel.command);
}

bool ExtractRun::ExtractEntry(ExtractOptions& options, Archive& archive, uint32_t size) {
    if (size == 0) {
        if (!channel.continuesInNextVolume) return false;
        // The entry goes on in a volume this one does not announce.
        if (!SwitchVolume(archive)) {
            Errors().SetExitCode(kWarning);
            return false;
        }
        signatureFound = false;
    }
    switch (archive.curHeaderType) {
        case kServiceHeader:
            if (EqualStrings(archive.serviceHeader.name, kServiceAuthenticity) == 0)
                signatureFound = true;
            // Descriptors and streams belong to the entry before them, and only when that
            // entry was written completely.
            if (lastFileDone)
                ApplyServiceData(options, archive, destName,
                                 destNameW[0] != 0 ? destNameW : nullptr);
            archive.SeekToNext();
            return true;
        case kEndOfArchive:
            if (!archive.endOfArchive.HasFlag(kEndNextVolume)) return false;
            if (!SwitchVolume(archive)) {
                Errors().SetExitCode(kWarning);
                return false;
            }
            signatureFound = false;
            // The next ReadHeader reads again the block the switch has read.
            archive.Seek(archive.curBlockPos, kFromStart);
            return true;
        case kAuthenticity1:
        case kAuthenticity2:
            signatureFound = true;
            archive.SeekToNext();
            return true;
        case kFileHeader:
            return ExtractFileHeader(options, archive);
        default:
            archive.SeekToNext();
            return true;
    }
}

// The working names of the entry: the narrow name in the ANSI code page, replaced by the
// wide name's conversion when that is a valid name, both reduced to safe relative names.
void ExtractRun::PrepareNames(Archive& archive, EntryState& entry) {
    FileHeader& header = archive.fileHeader;
    CopyBounded(entry.arcFileName, header.name, kNameCapacity);
    entry.arcFileNameW[0] = 0;
    if (header.HasFlag(kFileUnicodeName)) {
        SafeRelativeNameW(header.wideName, entry.arcFileNameW, kNameCapacity);
        char converted[kNameCapacity];
        if (WideToNarrow(entry.arcFileNameW, converted, sizeof converted) && IsValidName(converted))
            CopyBounded(entry.arcFileName, converted, kNameCapacity);
    }
    SafeRelativeName(entry.arcFileName, entry.arcFileName, kNameCapacity);
}

bool ExtractRun::AskEntryPassword(const EntryState& entry) {
    if (CurrentFrontEnd().AskPassword(kPasswordForEntry, entry.arcFileName, password,
                                      sizeof password) &&
        password[0] != 0) {
        return true;
    }
    password[0] = 0;
    LogErrorLine(kMsgNone);
    LogErrorLine(kMsgWrongPassword, entry.arcFileName);
    // OK with an empty field ends no run but leaves the entry behind: the exit code must not
    // say that everything was installed. A real Cancel is the user's break and keeps its code.
    if (GetFrontEndState().abortState == 0) Errors().SetExitCode(kWarning);
    passwordCancelled = true;
    return false;
}

bool ExtractRun::ExtractFileHeader(ExtractOptions& options, Archive& archive) {
    lastFileDone = false;
    if (signatureFound) return false;
    FileHeader& header = archive.fileHeader;
    OemToAnsi(header.name, header.name, kNameCapacity);

    EntryState entry{};
    entry.extract = SelectEntry(options, header, kMatchMaskKind) != 0;
    PrepareNames(archive, entry);
    // Labels carry no data: the position right after the header is the next block.
    if (IsVolumeLabel(header)) return true;
    if (header.HasFlag(kFileOldVersion)) entry.extract = false;
    NormalizeAttributes(header);
    channel.continuesInNextVolume = header.HasFlag(kFileSplitAfter);
    channel.nextVolumeMissing = false;
    archive.Seek(archive.nextBlockPos - header.packedSize, kFromStart);

    entry.skipSolid = !entry.extract && archive.isSolid;
    if (entry.extract || entry.skipSolid) {
        if (!ShowEntryStatus(entry.arcFileName, entry.skipSolid)) return false;
        if (header.HasFlag(kFileEncrypted) && password[0] == 0 && !AskEntryPassword(entry))
            return false;
        switch (ProcessEntry(options, archive, entry)) {
            case EntryEnd::kNextBlock:
                return true;
            case EntryEnd::kTail:
                break;
        }
    }

    if (channel.nextVolumeMissing || !archive.IsOpen()) return false;
    if (!entry.extractThis) {
        if (archive.isSolid) return entry.skipSolid;
        archive.SeekToNext();
    }
    return true;
}

}  // namespace zem
