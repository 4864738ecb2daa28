// The archive writer. Each file entry is written as: header with placeholder sizes and CRC,
// packed data, then the header again in place with the real values. The two headers have
// the same length because the size-field layout is chosen before the data is read.

#include "pack/archive_writer.h"

#include <algorithm>
#include <string>

#include "crypt/crc32.h"
#include "format/block_format.h"
#include "pack/cbc_encryptor.h"
#include "pack/encrypting_sink.h"
#include "pack/encryption_salt.h"
#include "pack/entry_name.h"

namespace zem::pack {
namespace {

namespace fmt = zem::format;

// Size of the one buffer CopyData reads each source through.
constexpr size_t kCopyChunk = 1 << 20;
// From this expected size on, the 64-bit size fields are reserved: a file that grows a
// little while it is read, or data that packs a little larger, still fits the layout.
constexpr uint64_t kLargeLayoutFrom = 0xF0000000u;

}  // namespace

// Splits at every '\' or '/' and joins the levels again with '\'. Because the loop runs while
// start <= size, the text after the last separator is a level too, so a leading or trailing
// separator yields an empty level and is rejected. Example: "dir/sub/f.txt" becomes
// "dir\sub\f.txt"; "/f", "a//b", "a/" and "a/../b" all return false.
bool NormalizeEntryName(const std::u16string& name, std::u16string* out) {
    out->clear();
    if (name.empty() || name.size() > fmt::kMaxNameChars) return false;
    // A drive letter is rejected even without a separator after it, e.g. "C:file".
    if (name.size() >= 2 && name[1] == u':') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && name[end] != u'\\' && name[end] != u'/') ++end;
        std::u16string level = name.substr(start, end - start);
        if (level.empty() || level == u"." || level == u"..") return false;
        if (!out->empty()) out->push_back(u'\\');
        out->append(level);
        start = end + 1;
    }
    return true;
}

// A null encoder falls back to the member storedEncoder, so encoder is never null afterwards.
ArchiveWriter::ArchiveWriter(ByteSink& sinkIn, const WriterOptions& optionsIn,
                             DataEncoder* encoderIn)
    : sink(sinkIn), options(optionsIn), encoder(encoderIn ? encoderIn : &storedEncoder) {}

WriteStatus ArchiveWriter::SetComment(const uint8_t* text, size_t size) {
    if (started) return WriteStatus::kCommentTooLate;
    // Pure ASCII is kept as the bytes given, even though it is valid UTF-8. Only non-ASCII text
    // that converts goes to UTF-16, and text that fails to convert is also kept as bytes.
    bool ascii = std::all_of(text, text + size, [](uint8_t b) { return b < 0x80; });
    std::u16string wide;
    if (!ascii && WideFromUtf8(reinterpret_cast<const char*>(text), size, &wide)) {
        if (!wide.empty() && wide[0] == 0xFEFF) wide.erase(0, 1);
        return SetCommentWide(wide);
    }
    comment.assign(text, text + size);
    commentWide = false;
    // An empty comment leaves hasComment false, so Start writes no comment block.
    hasComment = size != 0;
    return WriteStatus::kOk;
}

WriteStatus ArchiveWriter::SetCommentWide(const std::u16string& text) {
    if (started) return WriteStatus::kCommentTooLate;
    comment.clear();
    for (char16_t unit : text) {
        // Low byte first (UTF-16LE): U+00E9 becomes E9 00.
        comment.push_back(static_cast<uint8_t>(unit));
        comment.push_back(static_cast<uint8_t>(unit >> 8));
    }
    commentWide = true;
    hasComment = !text.empty();
    return WriteStatus::kOk;
}

// The failed flag makes Start and RollBack return kSinkFailed from now on.
WriteStatus ArchiveWriter::Fail() {
    failed = true;
    return WriteStatus::kSinkFailed;
}

WriteStatus ArchiveWriter::Put(const std::vector<uint8_t>& bytes) {
    // An empty block counts as a failure as well, so a builder that produced nothing stops the
    // writer.
    if (bytes.empty() || !sink.Write(bytes.data(), bytes.size())) return Fail();
    return WriteStatus::kOk;
}

// An encrypted archive's entry and service blocks: the flag, the version whose key
// derivation leaves long passwords as they are, a salt for the data and one for the header
// itself. Nothing changes without a password; false when no salt could be made.
bool ArchiveWriter::MarkEncrypted(HeaderFields* fields, uint8_t* headerSalt) {
    // Without a password the fields stay as they are and no salt is drawn.
    if (!Encrypting()) return true;
    fields->flags |= fmt::kFileEncrypted;
    fields->unpackVersion = fmt::kVersionCurrentAlt;
    fields->hasSalt = true;
    // Short-circuit: when the data salt cannot be made, no header salt is tried, and NewSalt has
    // already marked the writer failed.
    return NewSalt(fields->salt) && NewSalt(headerSalt);
}

bool ArchiveWriter::NewSalt(uint8_t* salt) {
    if (NewEncryptionSalt(salt)) return true;
    failed = true;
    return false;
}

WriteStatus ArchiveWriter::PutHeader(const std::vector<uint8_t>& block, const uint8_t* salt) {
    // The salt is used only when headers are encrypted; otherwise the block goes out as built.
    if (!options.encryptHeaders || !Encrypting()) return Put(block);
    if (block.empty()) return Fail();
    return Put(EncryptHeaderBlock(block, options.password, salt));
}

// Marker, main header and the comment (which readers look for right after the main header).
WriteStatus ArchiveWriter::Start() {
    if (failed) return WriteStatus::kSinkFailed;
    if (finished) return WriteStatus::kFinished;
    // Repeated calls write nothing more. started is set before writing, so a failed write is not
    // retried; failed then blocks later calls.
    if (started) return WriteStatus::kOk;
    started = true;
    std::vector<uint8_t> head;
    AppendMarker(&head);
    uint16_t mainFlags = options.mainFlags;
    if (options.encryptHeaders && Encrypting()) mainFlags |= fmt::kMainEncryptedHeaders;
    std::vector<uint8_t> main =
        BuildMainHeader(mainFlags, Encrypting() ? fmt::kVersionCurrentAlt : uint8_t(0));
    head.insert(head.end(), main.begin(), main.end());
    if (Put(head) != WriteStatus::kOk) return WriteStatus::kSinkFailed;
    if (!hasComment) return WriteStatus::kOk;

    HeaderFields cmt;
    cmt.blockType = fmt::kServiceHeader;
    cmt.flags = fmt::kFlagDataFollows;
    // Stored, so the packed and unpacked sizes are both the comment's length.
    cmt.packedSize = cmt.unpackedSize = comment.size();
    cmt.hostSystem = options.hostSystem;
    cmt.dataCrc = Crc32(comment.data(), comment.size());
    cmt.unpackVersion = fmt::kVersionCurrent;
    cmt.method = fmt::kMethodStore;
    cmt.attributes = commentWide ? fmt::kCommentIsUtf16 : 0;
    cmt.name.assign(fmt::kServiceComment, fmt::kServiceComment + 3);
    uint8_t salt[fmt::kSaltSize] = {};
    // The salt is needed only for the header block. The comment bytes after it are written as they
    // are.
    if (Encrypting() && !NewSalt(salt)) return WriteStatus::kNoRandom;
    if (PutHeader(BuildFileHeader(cmt), salt) != WriteStatus::kOk) return WriteStatus::kSinkFailed;
    return Put(comment);
}

WriteStatus ArchiveWriter::PrepareEntry(const EntryInfo& info, HeaderFields* fields) {
    // Cleared first, so any failing Add leaves AddServiceData returning kNoEntry.
    entryWritten = false;
    WriteStatus status = Start();
    if (status != WriteStatus::kOk) return status;
    std::u16string name;
    NameField field;
    if (!NormalizeEntryName(info.name, &name) || !BuildNameField(name, options.utf8Names, &field)) {
        return WriteStatus::kBadName;
    }
    fields->blockType = fmt::kFileHeader;
    fields->hostSystem = options.hostSystem;
    fields->attributes = info.attributes;
    fields->times = info.times;
    fields->name = std::move(field.bytes);
    fields->unicodeName = field.hasUnicode;
    return WriteStatus::kOk;
}

WriteStatus ArchiveWriter::AddDirectory(const EntryInfo& info) {
    HeaderFields fields;
    WriteStatus status = PrepareEntry(info, &fields);
    if (status != WriteStatus::kOk) return status;
    fields.flags = fmt::kFileDirectoryMask;
    fields.large = options.forceLargeSizes;
    fields.unpackVersion = fmt::kVersionCurrent;
    fields.method = fmt::kMethodStore;
    uint8_t salt[fmt::kSaltSize] = {};
    if (Encrypting() && !NewSalt(salt)) return WriteStatus::kNoRandom;
    status = PutHeader(BuildFileHeader(fields), salt);
    // Folders carry no data, so the header is written once and never sealed.
    entryWritten = status == WriteStatus::kOk;
    return status;
}

WriteStatus ArchiveWriter::AddFile(const EntryInfo& info, ByteSource& source) {
    HeaderFields fields;
    WriteStatus status = PrepareEntry(info, &fields);
    if (status != WriteStatus::kOk) return status;
    fields.flags = fmt::kFlagDataFollows | encoder->EntryFlags();
    // The layout is fixed here, before any data is read; AddFile rejects the entry later if the
    // real sizes do not fit it.
    fields.large = options.forceLargeSizes || info.expectedSize >= kLargeLayoutFrom;
    fields.unpackVersion = encoder->UnpackVersion();
    fields.method = encoder->Method();
    uint8_t headerSalt[fmt::kSaltSize] = {};
    if (!MarkEncrypted(&fields, headerSalt)) return WriteStatus::kNoRandom;

    // headerPos is kept both for sealing the header in place and for rolling the entry back.
    int64_t headerPos = sink.Tell();
    std::vector<uint8_t> header = BuildFileHeader(fields);
    if (headerPos < 0 || PutHeader(header, headerSalt) != WriteStatus::kOk) return Fail();
    int64_t dataPos = sink.Tell();
    if (dataPos < headerPos) return Fail();
    status = PackData(*encoder, source, info.expectedSize, &fields);
    if (status != WriteStatus::kOk) {
        // The encoder drops the failed entry's state before the sink is rewound to headerPos.
        encoder->DiscardEntry();
        return RollBack(headerPos, status);
    }
    int64_t endPos = sink.Tell();
    if (endPos < dataPos) return Fail();
    fields.packedSize = static_cast<uint64_t>(endPos - dataPos);

    // Data that does not get smaller is stored, when the source can be read again; the
    // compressor forgets the entry, so the next solid one goes on from the one before.
    if (fields.method != fmt::kMethodStore && fields.packedSize >= fields.unpackedSize &&
        source.Rewind()) {
        encoder->DiscardEntry();
        // The store pass reads the source again, so the first pass's bytes are taken back out of
        // the progress count.
        bytesRead -= fields.unpackedSize;
        if (!sink.Seek(dataPos)) return Fail();
        // Stored data does not depend on earlier entries, so the solid flag is cleared.
        fields.flags = static_cast<uint16_t>(fields.flags & ~fmt::kFileSolid);
        fields.method = storedEncoder.Method();
        // Encrypted entries keep the version MarkEncrypted set, which the key derivation uses.
        if (!Encrypting()) fields.unpackVersion = storedEncoder.UnpackVersion();
        status = PackData(storedEncoder, source, info.expectedSize, &fields);
        if (status != WriteStatus::kOk) return RollBack(headerPos, status);
        endPos = sink.Tell();
        if (endPos < dataPos) return Fail();
        fields.packedSize = static_cast<uint64_t>(endPos - dataPos);
    }

    // Sizes that need the 64-bit fields would make the sealed header longer than the placeholder,
    // which would overwrite the data. The entry is dropped instead.
    if (!fields.large && NeedsLargeForm(fields.packedSize, fields.unpackedSize)) {
        // Only a compressing encoder still holds this entry's state; a stored pass has already
        // discarded it.
        if (fields.method != fmt::kMethodStore) encoder->DiscardEntry();
        return RollBack(headerPos, WriteStatus::kSizeChanged);
    }
    std::vector<uint8_t> sealed = BuildFileHeader(fields);
    // Equal length lets the header be rewritten in place, between headerPos and the data.
    if (sealed.size() != header.size() || !sink.Seek(headerPos)) return Fail();
    // Returns to the end of the data so the next block follows the entry.
    if (PutHeader(sealed, headerSalt) != WriteStatus::kOk || !sink.Seek(endPos)) return Fail();
    entryWritten = true;
    return WriteStatus::kOk;
}

// Written like a stored entry (header, data, the header again with the CRC), so that the
// data is encrypted exactly as an entry's would be.
WriteStatus ArchiveWriter::AddServiceData(const char* serviceName,
                                          const std::vector<uint8_t>& headerData,
                                          const std::vector<uint8_t>& data) {
    if (failed) return WriteStatus::kSinkFailed;
    if (finished) return WriteStatus::kFinished;
    if (!entryWritten) return WriteStatus::kNoEntry;
    HeaderFields fields;
    fields.blockType = fmt::kServiceHeader;
    fields.flags = fmt::kFlagDataFollows;
    fields.hostSystem = options.hostSystem;
    fields.unpackVersion = storedEncoder.UnpackVersion();
    fields.method = storedEncoder.Method();
    // The name is copied without its terminating zero.
    fields.name.assign(serviceName, serviceName + std::char_traits<char>::length(serviceName));
    fields.serviceData = headerData;
    uint8_t headerSalt[fmt::kSaltSize] = {};
    if (!MarkEncrypted(&fields, headerSalt)) return WriteStatus::kNoRandom;
    int64_t headerPos = sink.Tell();
    std::vector<uint8_t> header = BuildFileHeader(fields);
    if (header.empty()) return WriteStatus::kBadName;  // a name too long for one header
    if (headerPos < 0 || PutHeader(header, headerSalt) != WriteStatus::kOk) return Fail();
    int64_t dataPos = sink.Tell();
    MemorySource source(data.data(), data.size());
    uint64_t readBefore = bytesRead;
    WriteStatus status = PackData(storedEncoder, source, data.size(), &fields);
    bytesRead = readBefore;  // progress counts the files only
    if (status != WriteStatus::kOk) return RollBack(headerPos, status);
    int64_t endPos = sink.Tell();
    // Both positions are checked together, after the data is written.
    if (dataPos < headerPos || endPos < dataPos) return Fail();
    fields.packedSize = static_cast<uint64_t>(endPos - dataPos);
    std::vector<uint8_t> sealed = BuildFileHeader(fields);
    if (sealed.size() != header.size() || !sink.Seek(headerPos)) return Fail();
    if (PutHeader(sealed, headerSalt) != WriteStatus::kOk || !sink.Seek(endPos)) return Fail();
    return WriteStatus::kOk;
}

// One pass over the source through the encoder: sets the unpacked size and CRC.
WriteStatus ArchiveWriter::PackData(DataEncoder& with, ByteSource& source, uint64_t expectedSize,
                                    HeaderFields* fields) {
    // Unencrypted: the encoder writes straight to the sink.
    if (!Encrypting()) {
        if (!with.BeginEntry(sink, expectedSize)) return Fail();
        WriteStatus status = CopyData(with, source, &fields->unpackedSize, &fields->dataCrc);
        if (!with.EndEntry() && status == WriteStatus::kOk) status = Fail();
        return status;
    }
    CbcEncryptor cipher;
    // The key comes from the password, this entry's salt and the version MarkEncrypted set.
    if (!cipher.InitFromPassword(options.password, fields->salt, fields->unpackVersion))
        return Fail();
    EncryptingSink encrypted(sink, cipher);
    if (!with.BeginEntry(encrypted, expectedSize)) return Fail();
    WriteStatus status = CopyData(with, source, &fields->unpackedSize, &fields->dataCrc);
    if (!with.EndEntry() && status == WriteStatus::kOk) status = Fail();
    // Finish runs after EndEntry so the encoder's last bytes pass through the cipher. Of several
    // failures, the first status is the one kept.
    if (!encrypted.Finish() && status == WriteStatus::kOk) status = Fail();
    return status;
}

WriteStatus ArchiveWriter::CopyData(DataEncoder& with, ByteSource& source, uint64_t* unpackedSize,
                                    uint32_t* crc) {
    // One buffer is reused by every entry.
    buffer.resize(kCopyChunk);
    // Standard CRC-32: the register starts at all ones and the result is its complement.
    uint32_t reg = 0xFFFFFFFFu;
    uint64_t total = 0;
    for (;;) {
        int64_t n = source.Read(buffer.data(), buffer.size());
        // A negative count, or one larger than the buffer, is a source failure; the writer itself
        // stays usable.
        if (n < 0 || static_cast<uint64_t>(n) > buffer.size()) return WriteStatus::kSourceFailed;
        if (n == 0) break;
        size_t count = static_cast<size_t>(n);
        reg = Crc32Update(reg, buffer.data(), count);
        total += count;
        // Counted as the data is read, so progress moves during the entry.
        bytesRead += count;
        if (!with.Encode(buffer.data(), count)) return Fail();
    }
    *unpackedSize = total;
    *crc = ~reg;
    return WriteStatus::kOk;
}

// Forgets a partly written entry: the next block goes where its header started, and Finish
// cuts off whatever is left beyond the end.
WriteStatus ArchiveWriter::RollBack(int64_t headerPos, WriteStatus why) {
    // After a sink failure nothing is written any more, not even a seek.
    if (failed) return WriteStatus::kSinkFailed;
    if (!sink.Seek(headerPos)) return Fail();
    return why;
}

WriteStatus ArchiveWriter::Finish() {
    // An archive with no entries still gets its marker, main header and comment from Start.
    WriteStatus status = Start();
    if (status != WriteStatus::kOk) return status;
    // Set before writing, so any later call gets kFinished from Start even if this one fails.
    finished = true;
    uint8_t salt[fmt::kSaltSize] = {};
    if (Encrypting() && !NewSalt(salt)) return WriteStatus::kNoRandom;
    if (PutHeader(BuildEndOfArchive(0), salt) != WriteStatus::kOk) return WriteStatus::kSinkFailed;
    // Cuts off what a rolled-back entry left beyond the end-of-archive block.
    if (!sink.TruncateHere()) return Fail();
    return WriteStatus::kOk;
}

}  // namespace zem::pack
