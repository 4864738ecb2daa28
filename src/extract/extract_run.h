// ExtractRun: one extraction over the archives named in the options. It owns the data
// channel and the unpacker used for every entry, walks the blocks of each archive, decides
// for each file entry whether it is extracted, passed over or decoded without output (to
// keep a solid archive's decoder state), and turns each processed entry into a file.
#pragma once

#include <cstdint>

#include "archive/archive.h"
#include "archive/data_channel.h"
#include "archive/extract_options.h"
#include "platform/disk_file.h"
#include "unpack/unpacker.h"

namespace zem {

struct BelowName;

// Messages without a text in this build's string table: they are raised for overrides and
// count nowhere unless an override gives them a text.
constexpr uint32_t kMsgNothingExtracted = 835;
constexpr uint32_t kMsgOutputIsDevice = 1030;
constexpr uint32_t kMsgInvalidName = 1110;

// Match kind of SelectEntry that compares masks with MatchMask.
constexpr int32_t kMatchMaskKind = 4;

// The command letter that decodes and checks every entry without writing anything.
constexpr char kCommandTest = 'T';

// 1-based index of the first of options.fileMasks that selects the entry's narrow name, or
// 0 when the name is too long, excluded, or not included. kMatchMaskKind is the one match
// kind of this system; any other selects nothing. *exactMatch (may be null) tells whether
// that mask equals the name, ignoring case. The mask lists' read positions move.
[[nodiscard]] uint32_t SelectEntry(ExtractOptions& options, const FileHeader& entry,
                                   int32_t matchKind, bool* exactMatch = nullptr);

class ExtractRun {
public:
    ExtractRun();
    ~ExtractRun();
    ExtractRun(const ExtractRun&) = delete;
    ExtractRun& operator=(const ExtractRun&) = delete;

    // Extracts every archive of options.archiveNames in order; warns when nothing at all
    // was extracted (unless a password prompt was cancelled).
    void RunExtraction(ExtractOptions& options);
    // Extracts the archive named by archiveName/archiveNameW.
    void ExtractOneArchive(ExtractOptions& options);
    // Acts on the block the last ReadHeader read (size is its result): true to go on with
    // the next block, false to end this archive.
    [[nodiscard]] bool ExtractEntry(ExtractOptions& options, Archive& archive, uint32_t size);

    DataChannel channel;
    Unpacker unpacker;
    char password[kPasswordCapacity] = {};  // for the data of encrypted entries
    uint32_t filesExtracted = 0;            // files and folders extracted in this run
    char archiveName[kNameCapacity] = {};
    char16_t archiveNameW[kNameCapacity] = {};
    char destName[kNameCapacity] = {};  // output name of the entry last processed
    char16_t destNameW[kNameCapacity] = {};
    // The last file entry was extracted completely; the service headers after it belong to
    // it. Cleared at every file header.
    bool lastFileDone = false;
    // An authenticity mark was seen: the archive ends at the next file header.
    bool signatureFound = false;
    bool passwordCancelled = false;
    // A file of the run opened but held no archive; nothing was said about it here (the
    // installer has said so before the run, a command-line caller says so after it).
    bool notArchive = false;

private:
    // Per-entry working state, from the selection to the tail of the entry's dispatch.
    struct EntryState {
        char arcFileName[kNameCapacity];       // cleaned relative name, ANSI code page
        char16_t arcFileNameW[kNameCapacity];  // cleaned wide name; empty without one
        bool extract;                          // selected for extraction
        bool skipSolid;                        // decoded only to keep a solid archive's state
        bool extractThis;                      // processed: created, or decoded in skip mode
        bool testMode;                         // decoded without output
    };
    // What processing a file header tells the dispatch.
    enum class EntryEnd { kNextBlock, kTail };

    [[nodiscard]] bool ExtractFileHeader(ExtractOptions& options, Archive& archive);
    [[nodiscard]] bool SwitchVolume(Archive& archive);
    void PrepareNames(Archive& archive, EntryState& entry);
    [[nodiscard]] bool AskEntryPassword(const EntryState& entry);

    // Processing of one file header (extract_entry.cpp).
    [[nodiscard]] EntryEnd ProcessEntry(ExtractOptions& options, Archive& archive,
                                        EntryState& entry);
    void BuildDestNames(const ExtractOptions& options, const FileHeader& header,
                        const EntryState& entry);
    [[nodiscard]] bool OutputNamesInside(bool isFile) const;
    [[nodiscard]] bool OutputNamesValid() const;
    // A link (or reparse point) already stands at the output name or on its way below the
    // destination: nothing is written through it.
    [[nodiscard]] bool OutputThroughLink() const;
    // The output name with its destination part, for the calls that never pass a link below it.
    BelowName OutputBelow() const;
    void RepairOutputNames();
    void ExtractFolder(ExtractOptions& options, const FileHeader& header);
    [[nodiscard]] bool CreateEntryOutput(ExtractOptions& options, const FileHeader& header,
                                         DiskFile& output);
    [[nodiscard]] bool CreateRepairedOutput(ExtractOptions& options, const FileHeader& header,
                                            DiskFile& output);
    void PrepareChannel(Archive& archive, DiskFile& output, const EntryState& entry);
    void DecodeEntryData(ExtractOptions& options, Archive& archive, DiskFile& output,
                         EntryState& entry);
    void FinishOutput(const ExtractOptions& options, const FileHeader& header, DiskFile& output,
                      bool preallocated);

    // Bytes (units) of destName (destNameW) before the entry's relative name.
    size_t destPathLength = 0;
    size_t destPathLengthW = 0;
};

}  // namespace zem
