// DataChannel: the one path of packed bytes out of the archive and of unpacked bytes to
// their destination (output file, memory block or nowhere). It bounds reads to the entry's
// packed size, decrypts encrypted data in place, keeps the packed and unpacked CRC-32
// registers, reports progress and lets the user interface run (and cancel) while data flows.
#pragma once

#include <cstddef>
#include <cstdint>

#include "crypt/cipher_context.h"
#include "unpack/packed_io.h"

namespace zem {

class Archive;
class DiskFile;
struct FileHeader;

class DataChannel : public PackedIo {
public:
    DataChannel();
    ~DataChannel() override = default;
    DataChannel(const DataChannel&) = delete;
    DataChannel& operator=(const DataChannel&) = delete;

    // Every field below back to its initial value.
    void ResetChannel();
    // Sets each of source and destination that is not null; null keeps the previous one.
    void SetFiles(Archive* newSource, DiskFile* newDestination);
    // Unpacked bytes go to [address, address + size) from now on; a write that does not fit
    // into the room left is dropped whole (the caller's CRC comparison notices).
    void SetMemoryOutput(uint8_t* address, uint32_t size);
    // Chooses decryption for the next entry: version 0 (not encrypted) or an empty password
    // turns it off; otherwise the key of password and salt (8 bytes or null) is set up.
    // False when the version's encryption is older than AES: no key is derived then, and
    // the caller should report the entry's method as unknown rather than read it.
    bool SetDecryption(uint32_t version, const char* password, bool handsOff, const uint8_t* salt);

    // Up to count packed bytes of the current entry, never more than packedLeft from this
    // volume; 0 when they are exhausted, -1 when the archive is closed or the next volume
    // of a continued entry is missing (nextVolumeMissing is then set). Encrypted data is
    // decrypted in whole blocks: up to the next multiple of 16 bytes, within count.
    int32_t ReadPacked(uint8_t* buffer, int32_t count) override;
    // To memory, to the destination file or nowhere (testMode); always counted in
    // unpackedWritten and, unless skipUnpackedCrc, added to unpackedCrc.
    void WriteUnpacked(const uint8_t* data, size_t count) override;

    // After the first 100 ms of the process (measured from the first call), every call
    // ends the process with UserBreak when the front end's abortState is set, and
    // otherwise lets one user-interface event run.
    static void PollUi();
    // Tests only: a replacement millisecond clock (null restores the real one); the
    // start tick is taken again at the next PollUi.
    using TickFn = uint64_t (*)();
    static void SetPollClock(TickFn clock);

    bool toMemory = false;
    uint32_t toMemoryLeft = 0;
    uint8_t* toMemoryPos = nullptr;
    int64_t packedLeft = 0;  // packed bytes of the entry still to read from this volume
    bool showProgress = true;
    bool testMode = false;         // unpacked bytes are not stored anywhere
    bool skipUnpackedCrc = false;  // unpackedCrc keeps its value
    Archive* source = nullptr;
    DiskFile* destination = nullptr;
    // The header describing the data when it is not source->fileHeader (service data).
    const FileHeader* subHeader = nullptr;
    char command = 0;  // command letter of the run, for the volume switch
    bool continuesInNextVolume = false;
    bool nextVolumeMissing = false;
    int64_t volumeLength = 0;  // length of the current volume file, for progress
    int64_t packedReadThisVolume = 0;
    int64_t unpackedWritten = 0;
    uint32_t unpackedCrc = 0xFFFFFFFFu;
    uint32_t packedCrc = 0xFFFFFFFFu;  // over the packed bytes of a continued volume part
    uint32_t decryptMethod = 0;        // format version of encrypted data; 0: none
    // Keeps its key and chaining block from entry to entry until the next SetDecryption
    // that derives a key; ResetChannel leaves it alone.
    CipherContext decryptor;

private:
    void ReportProgress();
};

}  // namespace zem
