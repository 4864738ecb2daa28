// The switch from one volume to the next, from inside a packed read or from the extraction
// loop. The next name is always built from the current volume's own file name, never from
// anything stored in the archive.
#include "archive/next_volume.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/data_channel.h"
#include "archive/volume_names.h"
#include "crypt/crc32.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"

namespace zem {
namespace {

using namespace format;

constexpr uint32_t kSearchPollEvery = 128;
// Parts of older versions carry no packed-part CRC.
constexpr uint8_t kFirstVersionWithPartCrc = 20;

// Compares the packed CRC of the part just read with the one its header gives.
void CheckPackedPart(const DataChannel& channel, const FileHeader& header) {
    if (header.unpackVersion < kFirstVersionWithPartCrc || header.dataCrc == 0xFFFFFFFFu) return;
    if (channel.packedCrc != ~header.dataCrc) ReportError(kMsgPackedCrcFailed, header.name);
}

// The continuation carries the name of the part before it: as stored (OEM), or as the
// extraction has converted the earlier part's name (ANSI).
bool SameEntryName(const char* before, const char* stored) {
    if (EqualStrings(before, stored) == 0) return true;
    char converted[kNameCapacity];
    OemToAnsi(stored, converted, sizeof converted);
    return EqualStrings(before, converted) == 0;
}

// Opens the next volume under its name pair, trying the old numbering once and then asking
// the user. False when the user gives up.
bool OpenNextVolume(Archive& archive, char* nextName, char16_t* nextWide) {
    bool triedOld = false;
    while (!archive.OpenExisting(nextName, nextWide[0] != 0 ? nextWide : nullptr, false, false)) {
        if (!triedOld) {
            triedOld = true;
            char altName[kNameCapacity];
            CopyBounded(altName, archive.Name(), sizeof altName);
            MakeNextVolumeName(altName, sizeof altName, true);
            if (archive.OpenExisting(altName, nullptr, false, false)) {
                CopyBounded(nextName, altName, kNameCapacity);
                nextWide[0] = 0;
                return true;
            }
        }
        if (!CurrentFrontEnd().AskNextVolume(nextName, kNameCapacity)) return false;
        nextName[kNameCapacity - 1] = 0;
        nextWide[0] = 0;
    }
    return true;
}

}  // namespace

uint32_t SearchBlock(Archive& archive, uint32_t blockType) {
    for (uint32_t count = 1;; ++count) {
        if (count % kSearchPollEvery == 0) DataChannel::PollUi();
        uint32_t size = archive.ReadHeader();
        if (size == 0) return 0;
        if (archive.curHeaderType == blockType) return size;
        if (archive.curHeaderType == kEndOfArchive) return 0;
        archive.SeekToNext();
    }
}

bool NextVolume(Archive& archive, DataChannel* channel, char command) {
    (void)command;  // every caller of this system extracts; the letter changes nothing here
    uint32_t type = archive.curHeaderType;
    bool isService = type == kServiceHeader;
    const FileHeader& before = isService ? archive.serviceHeader : archive.fileHeader;
    bool split = (type == kFileHeader || isService) && before.HasFlag(kFileSplitAfter);
    if (channel != nullptr && split) CheckPackedPart(*channel, before);

    char splitName[kNameCapacity];
    CopyBounded(splitName, before.name, sizeof splitName);

    // The current volume's names and position, to come back to when the next is missing.
    char currentName[kNameCapacity];
    char16_t currentWide[kNameCapacity];
    CopyBounded(currentName, archive.Name(), sizeof currentName);
    CopyBoundedW(currentWide, archive.WideName(), kNameCapacity);
    int64_t position = archive.Tell();
    bool oldNumbering = !archive.mainHeader.HasFlag(kMainNewNumbering);
    archive.Close();

    char nextName[kNameCapacity];
    CopyBounded(nextName, currentName, sizeof nextName);
    MakeNextVolumeName(nextName, sizeof nextName, oldNumbering);
    char16_t nextWide[kNameCapacity];
    NextVolumeWideName(currentName, currentWide, nextName, nextWide);

    if (!OpenNextVolume(archive, nextName, nextWide)) {
        // The expected name goes with the message, for front ends that show it.
        ReportError(kMsgVolumeMissing, nextName);
        if (archive.OpenExisting(currentName, currentWide[0] != 0 ? currentWide : nullptr, false,
                                 false)) {
            archive.Seek(position, kFromStart);
        }
        return false;
    }
    archive.CheckOrExit(true);
    LogLine(kMsgExtractingFrom, NameOf(archive.Name()));

    uint32_t size = split ? SearchBlock(archive, type) : archive.ReadHeader();
    // The continuation must say it continues, under the same name; a volume of another set
    // (or a damaged one) gives no data to this entry, and its CRC check reports it.
    bool continues = size != 0 && archive.curHeaderType == type;
    if (continues && split) {
        const FileHeader& after = isService ? archive.serviceHeader : archive.fileHeader;
        continues = after.HasFlag(kFileSplitBefore) && SameEntryName(splitName, after.name);
    }
    if (size != 0 && archive.curHeaderType == kFileHeader) {
        NormalizeAttributes(archive.fileHeader);
        archive.Seek(archive.nextBlockPos - archive.fileHeader.packedSize, kFromStart);
    } else if (size != 0 && split && archive.curHeaderType == kServiceHeader) {
        archive.Seek(archive.nextBlockPos - archive.serviceHeader.packedSize, kFromStart);
    }

    if (channel != nullptr) {
        const FileHeader& after = isService ? archive.serviceHeader : archive.fileHeader;
        if (type == kEndOfArchive || !continues) {
            channel->continuesInNextVolume = false;
            channel->packedLeft = 0;
        } else {
            channel->continuesInNextVolume = after.HasFlag(kFileSplitAfter);
            channel->packedLeft = after.packedSize;
        }
        channel->volumeLength = archive.Length();
        channel->packedReadThisVolume = 0;
        channel->packedCrc = 0xFFFFFFFFu;
    }
    return true;
}

}  // namespace zem
