// ArchiveWriter: builds one archive in a sink, block by block: marker, main header, the
// comment, then one header per folder and file followed by its packed data, and the end of
// the archive. How data is packed is the business of the DataEncoder it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "format/block_format.h"
#include "pack/byte_stream.h"
#include "pack/data_encoder.h"
#include "pack/header_writer.h"

namespace zem::pack {

struct WriterOptions {
    bool utf8Names = false;        // non-ASCII names in the UTF-8 form, not OEM + packed
    bool forceLargeSizes = false;  // 64-bit size fields on every entry
    uint8_t hostSystem = format::kHostWindows;
    uint16_t mainFlags = 0;  // archive-wide flags the encoder needs (solid, ...)
    // Not empty: every entry's data is encrypted under this password (ANSI code page),
    // each with a salt of its own. Owned by the caller, who wipes it.
    const char* password = nullptr;
    bool encryptHeaders = false;  // with a password: every block after the main header too
};

struct EntryInfo {
    std::u16string name;      // relative; levels separated by '\' or '/'
    uint32_t attributes = 0;  // Windows attributes (0x10 folder, 0x20 file, 0x01 read-only)
    EntryTimes times;
    // Unpacked size the source is expected to deliver. It fixes the header layout before the
    // data is read: from 3.75 GiB on the 64-bit size fields are reserved.
    uint64_t expectedSize = 0;
};

enum class WriteStatus {
    kOk,
    kBadName,         // empty, absolute, with "." or ".." levels, or too long: entry skipped
    kCommentTooLate,  // the comment must come before the first entry
    kSourceFailed,    // the entry's data could not be read: entry skipped
    kSizeChanged,     // the data outgrew the header layout reserved for it: entry skipped
    kSinkFailed,      // the archive could not be written: the writer is unusable
    kFinished,        // Finish was called already
    kNoRandom,        // the system gave no random bytes for a salt: nothing more is written
    kNoEntry,         // service data needs an entry before it: nothing written
};

class ArchiveWriter {
public:
    // encoder null: entries are stored. Otherwise entries the encoder does not make smaller
    // are stored too, when their source can be read a second time.
    explicit ArchiveWriter(ByteSink& sink, const WriterOptions& options = {},
                           DataEncoder* encoder = nullptr);
    ArchiveWriter(const ArchiveWriter&) = delete;
    ArchiveWriter& operator=(const ArchiveWriter&) = delete;

    // The archive comment, before the first entry. Text that is well-formed UTF-8 with
    // characters beyond ASCII is stored as UTF-16LE (a leading byte-order mark dropped);
    // anything else as the bytes given. An empty text stores no comment.
    [[nodiscard]] WriteStatus SetComment(const uint8_t* text, size_t size);
    // The comment as UTF-16 units, stored as UTF-16LE.
    [[nodiscard]] WriteStatus SetCommentWide(const std::u16string& text);

    [[nodiscard]] WriteStatus AddDirectory(const EntryInfo& info);
    [[nodiscard]] WriteStatus AddFile(const EntryInfo& info, ByteSource& source);
    // A service block for the entry added last: its security descriptor (kServiceAcl, data
    // is a self-relative descriptor) or one of its streams (kServiceStream, headerData the
    // stream's name as UTF-16LE starting with ':'). The data is stored, encrypted when
    // entries are. kNoEntry without an entry before it.
    [[nodiscard]] WriteStatus AddServiceData(const char* serviceName,
                                             const std::vector<uint8_t>& headerData,
                                             const std::vector<uint8_t>& data);
    // Writes the end of the archive and cuts off anything a skipped entry left behind it.
    [[nodiscard]] WriteStatus Finish();

    // Bytes of entry data read from sources so far (for progress).
    uint64_t BytesRead() const { return bytesRead; }

private:
    [[nodiscard]] WriteStatus Start();
    [[nodiscard]] WriteStatus Put(const std::vector<uint8_t>& bytes);
    // A header block, encrypted under salt when headers are.
    [[nodiscard]] WriteStatus PutHeader(const std::vector<uint8_t>& block, const uint8_t* salt);
    // A fresh salt; false (and the writer unusable) when the system has none to give.
    [[nodiscard]] bool NewSalt(uint8_t* salt);
    [[nodiscard]] bool MarkEncrypted(HeaderFields* fields, uint8_t* headerSalt);
    bool Encrypting() const { return options.password != nullptr && options.password[0] != 0; }
    [[nodiscard]] WriteStatus PrepareEntry(const EntryInfo& info, HeaderFields* fields);
    [[nodiscard]] WriteStatus PackData(DataEncoder& with, ByteSource& source, uint64_t expectedSize,
                                       HeaderFields* fields);
    [[nodiscard]] WriteStatus CopyData(DataEncoder& with, ByteSource& source,
                                       uint64_t* unpackedSize, uint32_t* crc);
    [[nodiscard]] WriteStatus RollBack(int64_t headerPos, WriteStatus why);
    [[nodiscard]] WriteStatus Fail();

    ByteSink& sink;
    WriterOptions options;
    StoredEncoder storedEncoder;
    DataEncoder* encoder;
    bool started = false;
    bool finished = false;
    bool failed = false;
    bool hasComment = false;
    bool entryWritten = false;  // the last Add wrote an entry that service data may follow
    bool commentWide = false;
    std::vector<uint8_t> comment;
    uint64_t bytesRead = 0;
    std::vector<uint8_t> buffer;
};

// The entry name with '\' between levels; false for names a reader must not be given
// (empty, starting at a root or drive, with empty, "." or ".." levels).
[[nodiscard]] bool NormalizeEntryName(const std::u16string& name, std::u16string* out);

}  // namespace zem::pack
