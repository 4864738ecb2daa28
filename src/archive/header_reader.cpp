// The header reader: one block at the archive's current position into the header records,
// with its checksum, the position of the next block and the reports for damaged blocks.
// Every field is taken through HeaderBuffer, so a short block reads as zeros, never beyond.
#include <cstdint>

#include "archive/archive.h"
#include "archive/header_buffer.h"
#include "archive/packed_name.h"
#include "crypt/key_derivation.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"

namespace zem {
namespace {

using namespace format;

constexpr uint64_t kTicksPerSecond = 10000000;
constexpr char kBrokenNameSuffix[] = "- ???";
constexpr char kUnknownName[] = "???";

void CopyBaseBlock(const BaseBlock& from, BaseBlock& to) {
    to.blockCheck = from.blockCheck;
    to.blockType = from.blockType;
    to.blockFlags = from.blockFlags;
    to.blockSize = from.blockSize;
}

void ReportBrokenBlock(Archive& archive) {
    ReportError(kMsgBadHeader, kUnknownName);
    archive.brokenFileHeader = true;
    Errors().SetExitCode(kCrcError);
}

// One time of the extended time field: a second added and the sub-second ticks, carried
// into the seconds when the stored ticks reach a whole second.
void AdjustTime(TimeStamp& stamp, bool plusSecond, uint32_t ticks) {
    TimeStamp whole = stamp;
    whole.ticks = 0;
    FileTime time = FieldsToFileTime(whole);
    if (time == 0) {  // not a calendar time: keep the raw fields
        stamp.second += plusSecond ? 1 : 0;
        stamp.ticks = ticks;
        return;
    }
    stamp = FileTimeToFields(time + (plusSecond ? kTicksPerSecond : 0) + ticks);
}

void ReadExtendedTimes(HeaderBuffer& in, FileHeader& header) {
    uint32_t flags = in.GetWord();
    TimeStamp* times[4] = {&header.modificationTime, &header.creationTime, &header.accessTime,
                           &header.archiveTime};
    for (uint32_t i = 0; i < 4; ++i) {
        uint32_t mode = (flags >> ((3 - i) * 4)) & 0xF;
        if ((mode & kExtTimePresent) == 0) continue;
        TimeStamp stamp = TimeStampFromDos(i == 0 ? header.dosTime : in.GetDword());
        uint32_t count = mode & kExtTimeByteCountMask;
        uint32_t ticks = 0;
        for (uint32_t j = 0; j < count; ++j)
            ticks |= uint32_t(in.GetByte()) << (8 * (3 - count + j));
        AdjustTime(stamp, (mode & kExtTimePlusSecond) != 0, ticks);
        *times[i] = stamp;
    }
}

// A name field without a zero byte under flag kFileUnicodeName is UTF-8; the narrow name
// becomes its ANSI and then OEM form.
void DecodeUtf8Name(const uint8_t* field, uint32_t length, FileHeader& header) {
    char text[kMaxNameFieldRead + 1];
    uint32_t kept = length < kMaxNameFieldRead ? length : kMaxNameFieldRead;
    for (uint32_t i = 0; i < kept; ++i) text[i] = char(field[i]);
    text[kept] = 0;
    Utf8ToWide(text, header.wideName, kNameCapacity);
    if (!WideToNarrow(header.wideName, header.name, kNameCapacity)) header.name[0] = 0;
    AnsiToOem(header.name, header.name, kNameCapacity);
}

// The name field: the narrow name up to the first zero byte (cut to 1023 bytes) and, for
// file headers with kFileUnicodeName, the wide name. The whole field is consumed, however
// long, so the fields after it are read at their true offset.
void ReadNameField(HeaderBuffer& in, FileHeader& header, bool isFileHeader) {
    header.name[0] = 0;
    header.wideName[0] = 0;
    uint32_t length = header.nameLength;
    if (in.Remaining() < length) return;  // short block: no name, nothing consumed
    const uint8_t* field = in.Current();
    in.Skip(length);
    uint32_t zeroAt = 0;
    while (zeroAt < length && field[zeroAt] != 0) ++zeroAt;
    uint32_t narrowLength = zeroAt < kMaxNameChars ? zeroAt : kMaxNameChars;
    for (uint32_t i = 0; i < narrowLength; ++i) header.name[i] = char(field[i]);
    header.name[narrowLength] = 0;
    if (!isFileHeader || !header.HasFlag(kFileUnicodeName)) return;
    if (zeroAt == length) {
        DecodeUtf8Name(field, length, header);
    } else {
        DecodePackedName(field, zeroAt, field + zeroAt + 1, length - zeroAt - 1, header.wideName,
                         kNameCapacity);
    }
    if (header.wideName[0] == 0) header.blockFlags &= uint16_t(~kFileUnicodeName);
}

void UseBackslashes(FileHeader& header) {
    for (char* p = header.name; *p != 0; p += NextChar(p) - p) {
        if (*p == '/') *p = '\\';
    }
    for (char16_t* p = header.wideName; *p != 0; ++p) {
        if (*p == u'/') *p = u'\\';
    }
}

void AdjustFileHeader(FileHeader& header) {
    if (header.unpackVersion < 20 && (header.attributes & kAttrDirectory) != 0)
        header.blockFlags |= kFileDirectoryMask;
    if (header.hostSystem >= 6) NormalizeAttributes(header);
    UseBackslashes(header);
}

void ReadSizes(HeaderBuffer& in, FileHeader& header) {
    if (header.HasFlag(kFileLarge)) {
        header.packedHigh = in.GetDword();
        header.unpackedHigh = in.GetDword();
    } else {
        header.packedHigh = 0;
        header.unpackedHigh = 0;
        if (header.unpackedLow == kUnknownSizeLow) {
            header.unpackedLow = 0;
            header.unpackedHigh = 0x7FFFFFFF;
        }
    }
    header.packedSize = int64_t((uint64_t(header.packedHigh) << 32) | header.packedLow);
    header.unpackedSize = int64_t((uint64_t(header.unpackedHigh) << 32) | header.unpackedLow);
}

void ReadServiceBytes(HeaderBuffer& in, FileHeader& header) {
    header.serviceData.Clear();
    int32_t count = int32_t(header.blockSize) - int32_t(header.nameLength) -
                    int32_t(kFileHeaderFixedSize) - (header.HasFlag(kFileSalt) ? 8 : 0);
    if (count <= 0) return;
    header.serviceData.SetCount(uint32_t(count));
    in.GetBytes(header.serviceData.Data(), uint32_t(count));
}

// Adds a non-negative distance to a block position; a distance that is negative or would
// overflow leaves the position where it is, which the caller then rejects as not after
// the current block.
int64_t AdvancePosition(int64_t position, int64_t distance) {
    if (distance < 0 || distance > INT64_MAX - position) return position;
    return position + distance;
}

void CheckFileHeader(Archive& archive, const HeaderBuffer& in, FileHeader& header,
                     bool isFileHeader);

// File (0x74) and service (0x7A) headers share one layout.
void ParseFileHeader(Archive& archive, HeaderBuffer& in, FileHeader& header, bool isFileHeader) {
    CopyBaseBlock(archive.baseBlock, header);
    header.packedLow = in.GetDword();
    header.unpackedLow = in.GetDword();
    header.hostSystem = in.GetByte();
    header.dataCrc = in.GetDword();
    header.dosTime = in.GetDword();
    header.unpackVersion = in.GetByte();
    header.method = in.GetByte();
    header.nameLength = in.GetWord();
    header.attributes = in.GetDword();
    ReadSizes(in, header);
    ReadNameField(in, header, isFileHeader);
    if (isFileHeader) {
        header.serviceData.Clear();
        AdjustFileHeader(header);
    } else {
        ReadServiceBytes(in, header);
    }
    if (header.HasFlag(kFileSalt)) in.GetBytes(header.salt, kSaltSize);
    header.modificationTime = TimeStampFromDos(header.dosTime);
    header.creationTime = header.accessTime = header.archiveTime = TimeStamp();
    if (header.HasFlag(kFileExtTime)) ReadExtendedTimes(in, header);

    int64_t next = AdvancePosition(archive.nextBlockPos, header.packedSize);
    archive.nextBlockPos =
        next == archive.nextBlockPos && header.packedSize != 0 ? archive.curBlockPos : next;

    CheckFileHeader(archive, in, header, isFileHeader);
}

// A wrong checksum is reported, but the header is used as read: the data CRC decides.
void CheckFileHeader(Archive& archive, const HeaderBuffer& in, FileHeader& header,
                     bool isFileHeader) {
    archive.lastHeaderChecksum = in.Checksum(header.HasFlag(kFilePartialChecksum));
    if (archive.lastHeaderChecksum != header.blockCheck) {
        // A service header whose checksum failed must no longer match any service name.
        if (!isFileHeader) {
            size_t length = 0;
            while (header.name[length] != 0) ++length;
            CopyBounded(header.name + length, kBrokenNameSuffix, kNameCapacity - length);
        }
        archive.brokenFileHeader = true;
        Errors().SetExitCode(kWarning);
        ReportError(kMsgBadHeader, OemToAnsiScratch(header.name));
    }
}

void ParseBlock(Archive& archive, HeaderBuffer& in) {
    switch (archive.baseBlock.blockType) {
        case kMainHeader: {
            MainHeader& main = archive.mainHeader;
            CopyBaseBlock(archive.baseBlock, main);
            main.reserved1 = in.GetWord();
            main.reserved2 = in.GetDword();
            main.cryptVersion = main.HasFlag(kMainCryptVersion) ? in.GetByte() : 0;
            break;
        }
        case kEndOfArchive: {
            EndOfArchive& end = archive.endOfArchive;
            CopyBaseBlock(archive.baseBlock, end);
            end.archiveDataCrc = end.HasFlag(kEndDataCrc) ? in.GetDword() : 0;
            end.volumeIndex = end.HasFlag(kEndVolumeIndex) ? in.GetWord() : 0;
            break;
        }
        case kFileHeader:
            ParseFileHeader(archive, in, archive.fileHeader, true);
            break;
        case kServiceHeader:
            ParseFileHeader(archive, in, archive.serviceHeader, false);
            break;
        case kOldComment:
            break;
        default:
            if (archive.baseBlock.HasFlag(kFlagDataFollows)) {
                int64_t dataSize = in.GetDword();
                archive.nextBlockPos = AdvancePosition(archive.nextBlockPos, dataSize);
            }
            break;
    }
}

}  // namespace

bool IsDirectory(const FileHeader& header) {
    return (header.blockFlags & kFileDirectoryMask) == kFileDirectoryMask;
}

bool IsVolumeLabel(const FileHeader& header) {
    return header.hostSystem <= kHostWindows && (header.attributes & kAttrVolumeLabel) != 0;
}

void NormalizeAttributes(FileHeader& header) {
    if (header.hostSystem >= kHostUnix)
        header.attributes = IsDirectory(header) ? kAttrDirectory : kAttrArchive;
}

uint32_t Archive::ReadHeader() {
    curBlockPos = Tell();
    bool encrypted =
        headersEncrypted && curBlockPos >= int64_t(sfxSize) + kFirstEncryptedBlockOffset;
    HeaderBuffer in(*this);
    if (encrypted) {
        if (!StartEncryptedBlock()) return 0;
        in.SetCipher(&headerCipher);
    }
    in.Fill(kBaseBlockSize);
    if (in.Filled() == 0) {
        int64_t length = Length();
        if (curBlockPos > length || nextBlockPos > length) {
            ReportError(kMsgUnexpectedEnd, Name());
            Errors().SetExitCode(kWarning);
        }
        return 0;
    }
    baseBlock.blockCheck = in.GetWord();
    baseBlock.blockType = in.GetByte();
    baseBlock.blockFlags = in.GetWord();
    baseBlock.blockSize = in.GetWord();
    if (baseBlock.blockSize < kBaseBlockSize) {
        // Under a wrong password the size is as random as the rest.
        if (encrypted)
            RejectEncryptedBlock();
        else
            ReportBrokenBlock(*this);
        return 0;
    }
    bool shortBlock = baseBlock.blockType == kOldComment ||
                      (baseBlock.blockType == kMainHeader && baseBlock.HasFlag(kMainOldComment));
    in.Fill(shortBlock ? kOldCommentReadSize - kBaseBlockSize
                       : uint32_t(baseBlock.blockSize) - kBaseBlockSize);
    nextBlockPos = curBlockPos + baseBlock.blockSize;
    ParseBlock(*this, in);
    lastHeaderChecksum = in.Checksum(false);
    curHeaderType = baseBlock.blockType;
    if (encrypted) {
        nextBlockPos = AdvancePosition(nextBlockPos, int64_t(in.Padding()) + kSaltSize);
        if (!AcceptEncryptedBlock()) return 0;
    }
    if (nextBlockPos <= curBlockPos) {
        ReportBrokenBlock(*this);
        return 0;
    }
    return in.Filled();
}

bool Archive::StartEncryptedBlock() {
    if (Read(headerSalt, kSaltSize) < kSaltSize) return false;
    char* password = options->password;
    if (password[0] == 0 &&
        !CurrentFrontEnd().AskPassword(kPasswordForHeaders, Name(), password, kPasswordCapacity)) {
        Close();
        Errors().FatalExit(kUserBreak);
    }
    bool handsOff = mainHeader.cryptVersion >= kFirstHandsOffCryptVersion;
    (void)SetKeyFromPassword(headerCipher, password, headerSalt, handsOff, false);
    return true;
}

// A wrong password shows as a checksum that fails. The one exception is an end block
// flagged as possibly damaged that sits on seven zero bytes: it is taken as the end.
bool Archive::AcceptEncryptedBlock() {
    if (lastHeaderChecksum == baseBlock.blockCheck) return true;
    if (baseBlock.blockType == kEndOfArchive && baseBlock.HasFlag(kEndEncryptedQuirk) &&
        ZerosBeforePosition())
        return true;
    RejectEncryptedBlock();
    return false;
}

void Archive::RejectEncryptedBlock() {
    ReportError(kMsgEncryptedCrcFailed, Name());
    Close();
    brokenFileHeader = true;
    Errors().SetExitCode(kCrcError);
}

bool Archive::ZerosBeforePosition() {
    int64_t position = Tell();
    if (position < 7) return false;
    bool zeros = true;
    Seek(position - 7, kFromStart);
    for (uint32_t i = 0; i < 7 && zeros; ++i) {
        uint8_t byte = 0xFF;
        zeros = Read(&byte, 1) == 1 && byte == 0;
    }
    Seek(position, kFromStart);
    return zeros;
}

// A next block beyond the end of the file is sought one byte past the end: the next
// ReadHeader reports the unexpected end there, while seeking to a position of a hostile
// size (up to 2^63) would fail on some file systems and end the process.
void Archive::SeekToNext() {
    int64_t length = Length();
    Seek(nextBlockPos > length ? length + 1 : nextBlockPos, kFromStart);
}

}  // namespace zem
