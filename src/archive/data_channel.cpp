// The data channel between the archive, the decoders and the output: bounded packed reads,
// decryption, the two CRC registers, memory or file output, progress and the user-interface
// poll.
#include "archive/data_channel.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/next_volume.h"
#include "crypt/crc32.h"
#include "crypt/key_derivation.h"
#include "platform/disk_file.h"
#include "platform/time_stamp.h"
#include "report/error_handler.h"
#include "report/front_end.h"

namespace zem {
namespace {

constexpr uint64_t kPollQuietMs = 100;

// Process-wide state of the poll: the start tick is taken once and never moved.
struct PollClock {
    DataChannel::TickFn now = OsTickMilliseconds;
    bool started = false;
    uint64_t startTick = 0;
};
PollClock pollClock;

constexpr int64_t kCipherBlock = 16;

}  // namespace

DataChannel::DataChannel() {
    ResetChannel();
}

void DataChannel::ResetChannel() {
    toMemory = false;
    toMemoryLeft = 0;
    toMemoryPos = nullptr;
    packedLeft = 0;
    showProgress = true;
    testMode = false;
    skipUnpackedCrc = false;
    source = nullptr;
    destination = nullptr;
    subHeader = nullptr;
    command = 0;
    continuesInNextVolume = false;
    nextVolumeMissing = false;
    volumeLength = 0;
    packedReadThisVolume = 0;
    unpackedWritten = 0;
    unpackedCrc = 0xFFFFFFFFu;
    packedCrc = 0xFFFFFFFFu;
    decryptMethod = 0;
}

void DataChannel::SetFiles(Archive* newSource, DiskFile* newDestination) {
    if (newSource != nullptr) source = newSource;
    if (newDestination != nullptr) destination = newDestination;
}

void DataChannel::SetMemoryOutput(uint8_t* address, uint32_t size) {
    toMemory = true;
    toMemoryPos = address;
    toMemoryLeft = size;
}

bool DataChannel::SetDecryption(uint32_t version, const char* password, bool handsOff,
                                const uint8_t* salt) {
    bool hasPassword = password != nullptr && password[0] != 0;
    decryptMethod = hasPassword ? version : 0;
    if (version == 0) return true;
    bool supported = IsSupportedCryptVersion(version);
    (void)SetKeyFromPassword(decryptor, password, salt, handsOff, !supported);
    return supported;
}

int32_t DataChannel::ReadPacked(uint8_t* buffer, int32_t count) {
    int32_t total = 0;
    uint8_t* position = buffer;
    int64_t wanted = count > 0 ? count : 0;
    while (wanted > 0) {
        int64_t size = wanted < packedLeft ? wanted : (packedLeft > 0 ? packedLeft : 0);
        if (source == nullptr || !source->IsOpen()) return -1;
        uint32_t result = source->Read(position, uint32_t(size));
        const FileHeader& header = subHeader != nullptr ? *subHeader : source->fileHeader;
        // Only the bytes that arrived: at a truncated volume the rest of the buffer is not
        // archive data, and the part's CRC fails either way.
        if (header.HasFlag(format::kFileSplitAfter))
            packedCrc = Crc32Update(packedCrc, position, result);
        packedReadThisVolume += result;
        total += int32_t(result);
        position += result;
        wanted -= result;
        packedLeft -= result;
        if (packedLeft != 0 || !continuesInNextVolume) break;
        if (!NextVolume(*source, this, command)) {
            nextVolumeMissing = true;
            return -1;
        }
    }
    if (source != nullptr) ReportProgress();
    if (decryptMethod != 0 && total > 0) {
        // The caller asked for whole blocks; a count that is not one never lets the cipher
        // write past the buffer.
        int64_t length = (int64_t(total) + kCipherBlock - 1) / kCipherBlock * kCipherBlock;
        if (length > count) length = count;
        (void)DecryptBlocks(decryptor, buffer, int32_t(length));
    }
    PollUi();
    return total;
}

void DataChannel::ReportProgress() {
    if (!showProgress) return;
    const FileHeader& header = subHeader != nullptr ? *subHeader : source->fileHeader;
    CurrentFrontEnd().ShowProgress(volumeLength, source->curBlockPos + packedReadThisVolume,
                                   header.unpackedSize, unpackedWritten);
}

void DataChannel::WriteUnpacked(const uint8_t* data, size_t count) {
    if (toMemory) {
        // A block that does not fit is dropped whole; the CRC comparison notices.
        if (count <= toMemoryLeft && count > 0) {
            std::memcpy(toMemoryPos, data, count);
            toMemoryPos += count;
            toMemoryLeft -= uint32_t(count);
        }
    } else if (!testMode && destination != nullptr) {
        for (size_t done = 0; done < count;) {
            uint32_t part = count - done > 0x40000000u ? 0x40000000u : uint32_t(count - done);
            destination->Write(data + done, part);
            done += part;
        }
    }
    unpackedWritten += int64_t(count);
    if (!skipUnpackedCrc) unpackedCrc = Crc32Update(unpackedCrc, data, count);
    PollUi();
}

void DataChannel::PollUi() {
    uint64_t now = pollClock.now();
    if (!pollClock.started) {
        pollClock.started = true;
        pollClock.startTick = now;
    }
    if (now - pollClock.startTick <= kPollQuietMs) return;
    if (GetFrontEndState().abortState != 0) {
        Errors().SetExitCode(kUserBreak);
        Errors().FatalExit(kUserBreak);
    }
    CurrentFrontEnd().PumpMessage();
}

void DataChannel::SetPollClock(TickFn clock) {
    pollClock.now = clock != nullptr ? clock : OsTickMilliseconds;
    pollClock.started = false;
}

}  // namespace zem
