// `zem a`. First the whole tree is collected (so progress knows the total and the archive
// being written is never archived into itself), then every entry is written through the
// ArchiveWriter into a DiskFile, whose failures end in the error handler like the module's.
#include "add_command.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "disk_file_sink.h"
#include "format/block_format.h"
#include "host_system.h"
#include "pack/archive_writer.h"
#include "pack/auto_data_encoder.h"
#include "pack/data_encoder.h"
#include "pack/ppm_data_encoder.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"
#include "report/messages.h"
#include "source_date.h"
#include "terminal_front_end.h"
#include "volume_set.h"

namespace zem::cli {
namespace {

namespace fs = std::filesystem;

// One entry found by Collector: source is the disk path opened at write time, and info is read
// during collection, so its size feeds both the progress total and the writer's expected size.
struct PlannedEntry {
    fs::path source;
    std::u16string name;  // as stored, '\' between levels
    SourceInfo info;
};

// Reports a path that is left out: message id with the path, exit code Warning.
void LeaveOut(uint32_t messageId, const fs::path& path) {
    ReportError(messageId, NamePairOf(path).narrow.c_str());
    Errors().SetExitCode(kWarning);
}

std::string NarrowOfEntry(const std::u16string& name) {
    // Three bytes per UTF-16 unit plus a terminator, so the narrow buffer can hold the converted
    // name.
    std::string narrow(name.size() * 3 + 1, '\0');
    // When conversion fails, the first byte is zeroed and the result is an empty string.
    if (!WideToNarrow(name.c_str(), &narrow[0], narrow.size())) narrow[0] = 0;
    // Building the string from c_str() cuts it at the first NUL, dropping the unused zero tail:
    // u"a\\b" gets a 10-byte buffer but returns the 3-byte "a\\b".
    return narrow.c_str();
}

// Walks the command-line paths depth first into the list of entries in the order they are written,
// each folder right before its contents, and holds the archive's path so it is skipped.
class Collector {
public:
    explicit Collector(const fs::path& archivePath) : archive(archivePath) {}

    // One command-line path: itself under its own name, or its contents when it names no
    // level of its own ("." or a root).
    void AddPath(const fs::path& path) {
        SourceInfo info;
        if (!ReadSourceInfo(path, &info)) return LeaveOut(kMsgCannotOpen, path);
        // "dir/" normalizes to a path with no filename but a relative part, so its parent "dir" is
        // taken and "dir" becomes the stored name; "/" has no relative part and keeps an empty
        // filename.
        fs::path named = path.lexically_normal();
        if (!named.has_filename() && named.has_relative_path()) named = named.parent_path();
        fs::path level = named.filename();
        // For "." or a root, a folder contributes its children at the top level with no prefix;
        // any other path that reaches here adds nothing and reports nothing.
        if (level.empty() || level == "." || level == "..") {
            if (info.isDirectory) AddChildren(path, u"");
            return;
        }
        AddOne(path, WideOf(level), info);
    }

    std::vector<PlannedEntry>& Entries() { return entries; }

private:
    void AddOne(const fs::path& path, const std::u16string& name, SourceInfo info) {
        // Entries flagged special are reported and left out, and for a folder nothing below it is
        // visited.
        if (info.isSpecial) return LeaveOut(kMsgCannotOpen, path);
        // Only non-folders are compared with the archive, since only a file can be the archive
        // itself.
        if (!info.isDirectory && IsTheArchive(path)) return;
        ClampToSourceDate(&info.times);
        entries.push_back({path, name, info});
        // A linked folder is stored as a folder, but not entered: links may form loops.
        if (info.isDirectory && !info.isSymlink) AddChildren(path, name + u"\\");
    }

    void AddChildren(const fs::path& folder, const std::u16string& prefix) {
        std::vector<fs::path> children;
        // A folder that cannot be listed is reported, but its own entry stays, and the loop runs
        // over whatever children holds.
        if (!ListFolder(folder, &children)) LeaveOut(kMsgCannotOpen, folder);
        // Sorting by path makes the entry order independent of the order the system lists them in.
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            SourceInfo info;
            if (!ReadSourceInfo(child, &info)) {
                LeaveOut(kMsgCannotOpen, child);
                continue;
            }
            // The stored name is the prefix plus the child's filename: prefix u"docs\\" and child
            // "a.txt" give u"docs\\a.txt".
            AddOne(child, prefix + WideOf(child.filename()), info);
        }
    }

    bool IsTheArchive(const fs::path& path) const {
        std::error_code ec;
        // equivalent compares file identity, so a relative, absolute or linked spelling of the
        // archive is caught; any error, such as an archive not created yet, gives false.
        return fs::equivalent(path, archive, ec) && !ec;
    }

    fs::path archive;
    std::vector<PlannedEntry> entries;
};

// One source file; reports progress and gives up (-1) when the user breaks.
class SourceFile : public pack::ByteSource {
public:
    // doneBytes points at the one counter in WriteArchive that all source files share, so progress
    // runs across the whole run against the fixed total.
    SourceFile(DiskFile& fileIn, TerminalFrontEnd& frontEndIn, uint64_t total, uint64_t* done)
        : file(fileIn), frontEnd(frontEndIn), totalBytes(total), doneBytes(done) {}
    int64_t Read(void* buffer, size_t size) override {
        // Checked before every read, so a break stops even a large file partway; HandleStatus then
        // ends the run when it sees the abort state.
        if (GetFrontEndState().abortState != 0) return -1;
        // Each read is capped at 1 GiB because DiskFile counts are 32-bit; a 3 GiB request returns
        // at most 1 GiB and the caller reads again.
        uint32_t want = size > (1u << 30) ? (1u << 30) : static_cast<uint32_t>(size);
        uint32_t got = file.Read(buffer, want);
        // readHere counts only this file's bytes, so Rewind can take exactly those back from the
        // shared counter.
        readHere += got;
        *doneBytes += got;
        frontEnd.ShowProgress(int64_t(totalBytes), int64_t(*doneBytes), 0, 0);
        return got;
    }
    // A file that did not compress is read again to be stored; progress goes back with it.
    bool Rewind() override {
        // When the seek fails, both counters stay as they are.
        if (!file.TrySeek(0, kFromStart)) return false;
        *doneBytes -= readHere;
        readHere = 0;
        return true;
    }

private:
    DiskFile& file;
    TerminalFrontEnd& frontEnd;
    uint64_t totalBytes;
    uint64_t* doneBytes;
    uint64_t readHere = 0;
};

// What a failed entry means: the entry is left out with a message, or the run ends.
void HandleStatus(pack::WriteStatus status, const PlannedEntry& entry, const DiskFile& out) {
    switch (status) {
        case pack::WriteStatus::kOk:
            return;
        case pack::WriteStatus::kBadName:
            // Reported by the stored entry name, which is the name the writer rejected, rather
            // than by the source path.
            ReportError(kMsgCannotCreate, NarrowOfEntry(entry.name).c_str());
            Errors().SetExitCode(kWarning);
            return;
        case pack::WriteStatus::kSizeChanged:
            return LeaveOut(kMsgReadError, entry.source);
        case pack::WriteStatus::kSourceFailed:
            // A source that failed because the user broke ends the run as a user break instead of
            // a read error.
            if (GetFrontEndState().abortState != 0) Errors().FatalExit(kUserBreak);
            return LeaveOut(kMsgReadError, entry.source);
        case pack::WriteStatus::kNoRandom:
            std::fputs("zem: the system gives no random bytes for the salts\n", stderr);
            Errors().FatalExit(kFatalError);
            return;
        default:
            // Any other status is taken as a failure to write the archive, named by out.
            Errors().ReportWriteError(out.Name());
    }
}

// The streams and descriptors given for an entry, right after it.
void AddServiceItems(pack::ArchiveWriter& writer, const AddOptions& options,
                     const PlannedEntry& entry, DiskFile& out, std::vector<bool>* used) {
    std::u16string name;
    // The entry name is normalized the way item.entry is compared; if it cannot be normalized, the
    // items for it stay unused and are warned about later.
    if (!pack::NormalizeEntryName(entry.name, &name)) return;
    // Every matching item is written, so one entry may carry several streams or descriptors.
    for (size_t i = 0; i < options.serviceItems.size(); ++i) {
        const ServiceItem& item = options.serviceItems[i];
        if (item.entry != name) continue;
        (*used)[i] = true;
        pack::WriteStatus status = writer.AddServiceData(item.serviceName, item.header, item.data);
        // kBadName here concerns the stream name, so it is reported by the option text rather than
        // by HandleStatus, which would name the entry.
        if (status == pack::WriteStatus::kBadName) {
            std::fprintf(stderr, "zem: %s: the stream name is too long\n", item.option.c_str());
            Errors().SetExitCode(kWarning);
        } else {
            HandleStatus(status, entry, out);
        }
    }
}

// Returns true only when the writer accepted the entry, so service items follow stored entries
// only.
bool AddEntry(pack::ArchiveWriter& writer, const PlannedEntry& entry, DiskFile& out,
              TerminalFrontEnd& frontEnd, uint64_t total, uint64_t* done) {
    pack::EntryInfo info;
    info.name = entry.name;
    info.attributes = entry.info.attributes;
    info.times = entry.info.times;
    // The size seen at collection; a file that changed since gives kSizeChanged and is left out.
    info.expectedSize = entry.info.size;
    frontEnd.SetProgressLabel(NarrowOfEntry(entry.name));
    if (entry.info.isDirectory) {
        pack::WriteStatus status = writer.AddDirectory(info);
        HandleStatus(status, entry, out);
        return status == pack::WriteStatus::kOk;
    }
    NamePair names = NamePairOf(entry.source);
    DiskFile source;
    if (!source.OpenExisting(names.narrow.c_str(), names.Wide(), false, true)) {
        LeaveOut(kMsgCannotOpen, entry.source);
        return false;
    }
    SourceFile data(source, frontEnd, total, done);
    pack::WriteStatus status = writer.AddFile(info, data);
    HandleStatus(status, entry, out);
    // Closed only after HandleStatus, whose fatal paths end the process first.
    source.Close();
    return status == pack::WriteStatus::kOk;
}

}  // namespace

bool ReadCommentFile(const fs::path& path, std::vector<uint8_t>* text) {
    NamePair names = NamePairOf(path);
    DiskFile file;
    if (!file.OpenOrReport(names.narrow.c_str(), names.Wide())) return false;
    // The file is read 64 KiB at a time and appended to whatever text already holds, stopping at
    // the first read that returns nothing.
    uint8_t chunk[65536];
    for (uint32_t n; (n = file.Read(chunk, sizeof chunk)) != 0;) {
        text->insert(text->end(), chunk, chunk + n);
    }
    file.Close();
    return true;
}

int WriteArchive(const AddOptions& options, const std::vector<uint8_t>& comment, DiskFile& out,
                 TerminalFrontEnd& frontEnd) {
    Collector collector(options.archive);
    // Collection finishes before any byte is written, so the progress total is known and the new
    // archive never appears among the entries.
    for (const fs::path& path : options.paths) collector.AddPath(path);
    uint64_t total = 0, done = 0;
    for (const PlannedEntry& entry : collector.Entries()) total += entry.info.size;

    DiskFileSink sink(out);
    pack::WriterOptions writerOptions;
    writerOptions.utf8Names = options.utf8Names;
    writerOptions.password = options.password;
    writerOptions.encryptHeaders = options.encryptHeaders;
    std::unique_ptr<pack::DataEncoder> encoder;
    // Level 0 creates no encoder: a null encoder makes the writer store entries, and the solid
    // flag is not set.
    if (options.level > 0) {
        if (options.method == CompressionMethod::kPpm) {
            auto ppm = std::make_unique<pack::PpmDataEncoder>(
                pack::PpmOptionsForLevel(options.level), options.solid, options.level);
            ppm->EnableFilters(options.filters);
            encoder = std::move(ppm);
        } else if (options.method == CompressionMethod::kAuto) {
            encoder = std::make_unique<pack::AutoDataEncoder>(options.level, options.solid,
                                                              options.filters);
        } else {
            auto lz = std::make_unique<pack::LzDataEncoder>(options.level, options.solid);
            lz->EnableFilters(options.filters);
            encoder = std::move(lz);
        }
        if (options.solid) writerOptions.mainFlags |= format::kMainSolid;
    }
    pack::ArchiveWriter writer(sink, writerOptions, encoder.get());
    // The status of SetComment is not checked.
    if (!comment.empty()) (void)writer.SetComment(comment.data(), comment.size());
    std::vector<bool> used(options.serviceItems.size(), false);
    for (const PlannedEntry& entry : collector.Entries()) {
        // Also checked between entries, so a break is seen even during runs of folders, which do
        // no reads.
        if (GetFrontEndState().abortState != 0) Errors().FatalExit(kUserBreak);
        if (AddEntry(writer, entry, out, frontEnd, total, &done))
            AddServiceItems(writer, options, entry, out, &used);
    }
    // An item that never matched, such as a --stream naming a path that was not added, gives a
    // warning.
    for (size_t i = 0; i < used.size(); ++i) {
        if (used[i]) continue;
        std::fprintf(stderr, "zem: %s: no such entry in the archive\n",
                     options.serviceItems[i].option.c_str());
        Errors().SetExitCode(kWarning);
    }
    // Finish runs after every entry; a failure is reported as a write error on out.
    if (writer.Finish() != pack::WriteStatus::kOk) Errors().ReportWriteError(out.Name());
    frontEnd.ClearProgress();
    return Errors().GetExitCode();
}

CompressionMethod DefaultAddMethod(int level) {
    // Levels at or above kMixLevel give auto, lower levels give LZ.
    return level >= pack::AutoDataEncoder::kMixLevel ? CompressionMethod::kAuto
                                                     : CompressionMethod::kLz;
}

// Only these exact texts match; "--method=LZ" returns false and leaves *method unchanged.
bool ParseMethodOption(const std::string& argument, CompressionMethod* method) {
    if (argument == "--method=lz") {
        *method = CompressionMethod::kLz;
    } else if (argument == "--method=ppm") {
        *method = CompressionMethod::kPpm;
    } else if (argument == "--method=auto") {
        *method = CompressionMethod::kAuto;
    } else {
        return false;
    }
    return true;
}

int RunAdd(const AddOptions& options, TerminalFrontEnd& frontEnd) {
    std::vector<uint8_t> comment;
    // The comment is read first, so an unreadable comment file stops the run before any archive is
    // created.
    if (!options.commentFile.empty() && !ReadCommentFile(options.commentFile, &comment)) {
        Errors().SetExitCode(kOpenError);
        return Errors().GetExitCode();
    }
    if (options.volumeSize != 0)
        return WriteVolumeSet(options, comment, {}, options.archive, frontEnd);
    NamePair archiveNames = NamePairOf(options.archive);
    // The archive is written with seeks, and a failed run removes what it created: only a
    // regular file (new or existing) may be the archive, never a device or a pipe.
    std::error_code ec;
    // With error_code, a missing path gives a not-found status, exists is false, and a new archive
    // goes ahead.
    fs::file_status status = fs::status(options.archive, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) {
        Errors().SetExitCode(kCreateError);
        Errors().ReportCreateError(archiveNames.narrow.c_str());
        return Errors().GetExitCode();
    }
    DiskFile out;
    if (!out.CreateOrReport(archiveNames.narrow.c_str(), archiveNames.Wide())) {
        return Errors().GetExitCode();
    }
    (void)WriteArchive(options, comment, out, frontEnd);
    out.Close();  // a failure to close is reported and ends the process
    return Errors().GetExitCode();
}

}  // namespace zem::cli
