// The service-data reader: checks the service header again, sets up the archive's channel
// for it and copies or decodes the data, then compares the CRC of what came out.
#include "archive/service_data.h"

#include "archive/archive.h"
#include "archive/copy_stored.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/messages.h"
#include "unpack/unpacker.h"

namespace zem {
namespace {

using namespace format;

constexpr uint8_t kMaxServiceVersion = 36;
// Service data read into memory has its size from the archive: a comment (the installer
// script) may take up to 256 KiB, anything else (a security descriptor) up to 64 KiB. A
// larger claim is passed over rather than allocated. Data written to a file goes in pieces
// and needs no limit.
constexpr uint32_t kCommentMemoryLimit = 256u << 10;
constexpr uint32_t kServiceMemoryLimit = 64u << 10;

uint32_t MemoryLimitOf(const FileHeader& header) {
    return EqualStrings(header.name, kServiceComment) == 0 ? kCommentMemoryLimit
                                                           : kServiceMemoryLimit;
}

// A private unpacker with its own window, so that the extraction run's solid state is left
// as it was; it lives for this one call.
void UnpackServiceData(DataChannel& channel, const FileHeader& header) {
    Unpacker unpacker;
    unpacker.Create(&channel);
    unpacker.Init();
    unpacker.SetOutputSize(header.unpackedLow);
    unpacker.Unpack(header.unpackVersion, false);
    unpacker.Destroy();
}

bool IsSupported(const FileHeader& header) {
    return header.method >= kMethodStore && header.method <= kMethodBest &&
           header.unpackVersion <= kMaxServiceVersion;
}

}  // namespace

bool ReadServiceData(Archive& archive, GrowArray<uint8_t>* outBytes, DiskFile* outFile) {
    const FileHeader& header = archive.serviceHeader;
    if (header.blockCheck != archive.lastHeaderChecksum) {
        ReportError(kMsgServiceHeaderBad, archive.Name());
        Errors().SetExitCode(kCrcError);
        return false;
    }
    if (!IsSupported(header)) {
        ReportError(kMsgServiceMethodBad, archive.Name());
        return false;
    }
    if (header.packedLow == 0 && !header.HasFlag(kFileSplitAfter)) return true;
    if (outFile == nullptr && outBytes == nullptr) return false;
    if (outFile == nullptr && header.unpackedLow > MemoryLimitOf(header)) return false;

    // Without a password encrypted data cannot be read; the output is left as it was.
    const char* password = archive.options->password;
    bool encrypted = header.HasFlag(kFileEncrypted);
    if (encrypted && password[0] == 0) return false;

    DataChannel& channel = archive.serviceChannel;
    channel.ResetChannel();
    if (outFile == nullptr) {
        outBytes->SetCount(header.unpackedLow);
        channel.SetMemoryOutput(outBytes->Data(), header.unpackedLow);
    }
    if (encrypted) {
        channel.SetDecryption(header.unpackVersion, password,
                              header.unpackVersion >= kVersionCurrentAlt,
                              header.HasFlag(kFileSalt) ? header.salt : nullptr);
    }
    channel.packedLeft = header.packedLow;
    channel.showProgress = false;
    channel.SetFiles(&archive, outFile);
    channel.continuesInNextVolume = header.HasFlag(kFileSplitAfter);
    channel.subHeader = &header;
    if (header.method == kMethodStore) {
        CopyStored(channel, header.unpackedLow);
    } else {
        UnpackServiceData(channel, header);
    }
    if (header.dataCrc != ~channel.unpackedCrc) {
        ReportError(kMsgServiceCrcBad, archive.Name());  // the text takes one argument
        Errors().SetExitCode(kCrcError);
        if (outBytes != nullptr) outBytes->SetCount(0);
        return false;
    }
    return true;
}

}  // namespace zem
