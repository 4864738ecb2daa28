// Archive: one archive volume opened as a file. It finds the marker (at the start of the
// file or behind the installer module), checks the main header, walks the blocks with
// ReadHeader/SeekToNext and reads the archive comment. It owns its header records and the
// data channel through which service data is read.
#pragma once

#include <cstdint>

#include "archive/data_channel.h"
#include "archive/extract_options.h"
#include "archive/file_header.h"
#include "crypt/cipher_context.h"
#include "format/block_format.h"
#include "platform/disk_file.h"
#include "platform/text.h"

namespace zem {

class Archive : public DiskFile {
public:
    // Without options the archive uses its own defaults (ownOptions).
    explicit Archive(ExtractOptions* extractOptions = nullptr);
    // Defined in archive.cpp, so that the class has its one home there (the core is built
    // without RTTI; code built with it must not emit the type's tables itself).
    ~Archive() override;

    // True when the 7 bytes are the marker block.
    [[nodiscard]] static bool IsMarker(const uint8_t* bytes);

    // The open file, positioned at 0, holds an archive whose main header can be used.
    // A damaged main header is tolerated (after message 124) only with enableBroken.
    // On success the file is positioned right after the main header. With encrypted
    // headers the look-ahead for a comment already asks for the header password: a
    // refusal ends the process (UserBreak), a wrong one closes the file (message 112).
    [[nodiscard]] bool IsArchive(bool enableBroken);
    // Opens the name pair (reporting a failure) and checks it with IsArchive(false);
    // on failure reports message 120 and closes the file.
    [[nodiscard]] bool OpenAndCheck(const char* archiveName, const char16_t* archiveNameW);
    // IsArchive(enableBroken) or message 120 and the fatal exit with FatalError.
    void CheckOrExit(bool enableBroken);

    // Reads the block at the current position into the header records. Returns the number
    // of header bytes read, or 0 at the end of the archive or at a block that cannot be
    // used (see the reports in header_reader.cpp).
    [[nodiscard]] uint32_t ReadHeader();
    // Moves the file to nextBlockPos.
    void SeekToNext();

    // The archive comment (ANSI code page, no terminator) into bytes; true when at least
    // one byte came out. The file position is kept.
    [[nodiscard]] bool GetComment(GrowArray<uint8_t>& bytes);
    // Walks from the current position to the service header named name (byte for byte);
    // its ReadHeader size, or 0 when the archive ends first.
    [[nodiscard]] uint32_t SearchServiceHeader(const char* serviceName);
    // Text of the current "CMT" service header into bytes; its length, 0 on failure.
    [[nodiscard]] uint32_t ReadCommentData(GrowArray<uint8_t>& bytes);

    CipherContext headerCipher;                  // decrypts blocks when headersEncrypted
    uint8_t headerSalt[format::kSaltSize] = {};  // salt of the encrypted block being read
    DataChannel serviceChannel;                  // unpacks service data
    ExtractOptions* options;                     // never null
    ExtractOptions ownOptions;
    uint8_t markHead[format::kMarkSize] = {};
    uint32_t curHeaderType = 0;  // type byte of the block last read
    BaseBlock baseBlock;         // base block of the block last read
    MainHeader mainHeader;
    FileHeader fileHeader;  // the last file header; service headers leave it alone
    EndOfArchive endOfArchive;
    FileHeader serviceHeader;  // the last service header
    int64_t curBlockPos = 0;   // file offset of the block last read
    int64_t nextBlockPos = 0;  // file offset of the block after it
    bool isSolid = false;
    bool isVolume = false;
    bool hasComment = false;  // old-style comment flag, or a "CMT" seen by IsArchive
    bool headersEncrypted = false;
    uint32_t sfxSize = 0;             // file offset of the marker
    bool brokenFileHeader = false;    // a header checksum failed (stays set)
    uint16_t lastHeaderChecksum = 0;  // checksum computed over the block last read

private:
    [[nodiscard]] bool FindMarker();
    // Salt, password and key of an encrypted block; false when the salt cannot be read.
    [[nodiscard]] bool StartEncryptedBlock();
    // The checksum of an encrypted block decides whether the password was right.
    [[nodiscard]] bool AcceptEncryptedBlock();
    // Message 112, the file closed, exit code CrcError: the header password is wrong.
    void RejectEncryptedBlock();
    [[nodiscard]] bool ZerosBeforePosition();
    void LookAheadForComment();
    void StopBeforeSignature();
    bool refusalReported = false;  // IsArchive already said why (message 120 or 112)
};

}  // namespace zem
