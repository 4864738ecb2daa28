// Opening a file as an archive: the marker at the start or behind the installer module,
// the main header and its archive-wide flags, and a look-ahead for a comment header.
#include "archive/archive.h"

#include "format/pe_certificate.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/messages.h"

namespace zem {

using namespace format;

Archive::Archive(ExtractOptions* extractOptions)
    : options(extractOptions != nullptr ? extractOptions : &ownOptions) {}

Archive::~Archive() = default;

// The marker is compared byte by byte against separate constants: the module file must not
// hold it in one piece, or the search would find its own code.
bool Archive::IsMarker(const uint8_t* bytes) {
    return format::IsMarker(bytes);
}

// Searches the bytes after the first seven for the marker; the first occurrence wins. A
// marker must lie wholly within the bytes read, so it must start below kSearchLimit - 6.
bool Archive::FindMarker() {
    uint8_t* buffer = static_cast<uint8_t*>(Allocate(kSearchBufferSize));
    if (buffer == nullptr) Errors().ReportMemoryError();
    int64_t start = Tell();
    uint32_t count = Read(buffer, kSearchReadSize);
    bool found = false;
    for (uint32_t i = 0; i + kMarkSize <= count; ++i) {
        if (buffer[i] == kMarkByte0 && IsMarker(buffer + i)) {
            sfxSize = uint32_t(start + i);
            Seek(sfxSize, kFromStart);
            found = Read(markHead, kMarkSize) == kMarkSize;
            break;
        }
    }
    Release(buffer);
    return found;
}

// A "CMT" service header among the blocks right after the main header means a comment,
// even without the old-style comment flag. Positions are restored afterwards.
void Archive::LookAheadForComment() {
    int64_t savedPosition = Tell();
    int64_t savedCurBlockPos = curBlockPos;
    int64_t savedNextBlockPos = nextBlockPos;
    while (ReadHeader() != 0 && curHeaderType == kServiceHeader) {
        if (EqualStrings(serviceHeader.name, kServiceComment) == 0) hasComment = true;
        SeekToNext();
    }
    curBlockPos = savedCurBlockPos;
    nextBlockPos = savedNextBlockPos;
    Seek(savedPosition, kFromStart);
}

// A signed installer carries its certificate table behind the archive; from here on the file
// ends where that table starts, so nothing in it can be taken for a block or packed data.
void Archive::StopBeforeSignature() {
    int64_t start = Tell();
    uint8_t head[kPeHeadReadSize];
    uint32_t count = Read(head, sizeof head);
    Seek(start, kFromStart);
    CertificateTable table = FindCertificateTable(head, count);
    if (table.offset != 0 && table.offset <= Length()) EndReadsAt(table.offset);
}

bool Archive::IsArchive(bool enableBroken) {
    StopBeforeSignature();
    headersEncrypted = false;
    refusalReported = false;
    if (Read(markHead, kMarkSize) < kMarkSize) return false;
    sfxSize = 0;
    if (!IsMarker(markHead) && !FindMarker()) return false;
    // Without a readable main header there is no position to go on from.
    if (ReadHeader() == 0 || curHeaderType != kMainHeader) return false;
    SeekToNext();
    if (lastHeaderChecksum != mainHeader.blockCheck) {
        ReportError(kMsgBadArchiveHeader, Name());
        if (!enableBroken) return false;
    }
    isVolume = mainHeader.HasFlag(kMainVolume);
    hasComment = mainHeader.HasFlag(kMainOldComment);
    isSolid = mainHeader.HasFlag(kMainSolid);
    headersEncrypted = mainHeader.HasFlag(kMainEncryptedHeaders);
    if (mainHeader.cryptVersion > kMaxCryptVersion) {
        Errors().SetExitCode(kWarning);
        return false;
    }
    LookAheadForComment();
    // A wrong header password was reported (message 112) and closed the archive.
    if (!IsOpen()) {
        refusalReported = true;
        return false;
    }
    return true;
}

bool Archive::OpenAndCheck(const char* archiveName, const char16_t* archiveNameW) {
    if (!OpenOrReport(archiveName, archiveNameW)) return false;
    if (IsArchive(false)) return true;
    if (!refusalReported) ReportError(kMsgNotArchive, Name());
    Close();
    return false;
}

void Archive::CheckOrExit(bool enableBroken) {
    if (IsArchive(enableBroken)) return;
    if (!refusalReported) ReportError(kMsgNotArchive, Name());
    Errors().FatalExit(kFatalError);
}

}  // namespace zem
