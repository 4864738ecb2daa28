// Writing a volume set: the scratch archive, a dry run of the split that counts the volumes
// (the digits of their numbers depend on it), then the volumes themselves.
#include "volume_set.h"

#include <cstdio>
#include <memory>

#include "archive/volume_names.h"
#include "disk_file_sink.h"
#include "host_system.h"
#include "pack/volume_splitter.h"
#include "platform/disk_file.h"
#include "platform/file_system.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "terminal_front_end.h"

namespace zem::cli {
namespace {

namespace fs = std::filesystem;

// The scratch archive, read back at any position.
class ScratchImage : public pack::ArchiveImage {
public:
    // Holds a reference to the scratch file, so that DiskFile must outlive the image.
    explicit ScratchImage(DiskFile& fileIn) : file(fileIn) {}
    int64_t Size() override { return file.Length(); }
    bool ReadAt(int64_t position, void* buffer, size_t size) override {
        if (!file.TrySeek(position, kFromStart)) return false;
        uint8_t* bytes = static_cast<uint8_t*>(buffer);
        while (size > 0) {
            // Reads go in chunks of at most 1 GiB so each count fits Read's 32-bit size; any short
            // chunk fails the whole call.
            uint32_t chunk = size > (1u << 30) ? (1u << 30) : uint32_t(size);
            uint32_t got = file.Read(bytes, chunk);
            if (got != chunk) return false;
            bytes += got;
            size -= got;
        }
        return true;
    }

private:
    DiskFile& file;
};

// Counts without writing; the first volume starts with the prefix's length.
class CountingOutput : public pack::VolumeOutput {
public:
    explicit CountingOutput(uint64_t prefixSize) : prefix(prefixSize) {}
    pack::ByteSink* StartVolume(uint32_t index) override {
        sink = pack::CountingSink();
        // Starting volume 0's count at the prefix length matches FileOutput, which writes the
        // prefix first, so both passes cut the volumes at the same offsets.
        if (index == 0) (void)sink.Seek(int64_t(prefix));
        return &sink;
    }
    bool EndVolume(uint32_t) override { return true; }

private:
    uint64_t prefix;
    pack::CountingSink sink;
};

class FileOutput : public pack::VolumeOutput {
public:
    FileOutput(const std::vector<fs::path>& namesIn, const std::vector<uint8_t>& prefixIn)
        : names(namesIn), prefix(prefixIn) {}
    pack::ByteSink* StartVolume(uint32_t index) override {
        // Null past the last name or when the file cannot be created. The single DiskFile and its
        // sink serve each volume in turn, so EndVolume closes one before the next is created.
        if (index >= names.size()) return nullptr;
        NamePair pair = NamePairOf(names[index]);
        if (!file.CreateOrReport(pair.narrow.c_str(), pair.Wide())) return nullptr;
        // Only volume 0 carries the prefix, as CountingOutput assumes.
        if (index == 0 && !prefix.empty()) {
            WriteWhole(file, prefix.data(), prefix.size());
        }
        return &sink;
    }
    bool EndVolume(uint32_t) override { return file.Close(); }

private:
    // These are references: the caller's vectors must outlive this output, as they do in
    // WriteVolumeSet.
    const std::vector<fs::path>& names;
    const std::vector<uint8_t>& prefix;
    DiskFile file;
    DiskFileSink sink{file};
};

std::string Utf8Of(const fs::path& path) {
    std::string text;
    // Copies each code unit into a plain std::string, which compiles whether u8string gives char
    // or char8_t.
    for (char c : path.u8string()) text.push_back(char(c));
    return text;
}

fs::path PathOfUtf8(const std::string& text) {
    return fs::u8path(text);
}

// "name.part7" loses its ".part7": the set's numbers are put in anew.
std::string WithoutPartNumber(const std::string& stem) {
    // "backup.part07" gives "backup"; "backup.part" and "backup.part7a" are returned unchanged.
    size_t dot = stem.rfind(".part");
    if (dot == std::string::npos || dot + 5 == stem.size()) return stem;
    for (size_t i = dot + 5; i < stem.size(); ++i) {
        if (stem[i] < '0' || stem[i] > '9') return stem;
    }
    return stem.substr(0, dot);
}

int Refuse(const char* what) {
    std::fprintf(stderr, "zem: %s\n", what);
    Errors().SetExitCode(kFatalError);
    return Errors().GetExitCode();
}

}  // namespace

// "64k" gives 65536 and "3M" gives 3145728; "0", "k", "12kb" and "1.5m" are refused.
bool ParseVolumeSize(const std::string& text, uint64_t* size) {
    if (text.empty()) return false;
    uint64_t value = 0;
    size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checked before multiplying, so value * 10 + 9 can never wrap.
        if (value > (UINT64_MAX - 9) / 10) return false;
        value = value * 10 + uint64_t(text[i] - '0');
    }
    if (i == 0) return false;
    int shift = 0;
    if (i + 1 == text.size()) {
        char unit = text[i];
        if (unit == 'k' || unit == 'K')
            shift = 10;
        else if (unit == 'm' || unit == 'M')
            shift = 20;
        else if (unit == 'g' || unit == 'G')
            shift = 30;
        else
            return false;
    } else if (i != text.size()) {
        return false;
    }
    // Zero is refused, and so is any value the unit's shift would push past 64 bits.
    if (value == 0 || value > (UINT64_MAX >> shift)) return false;
    *size = value << shift;
    return true;
}

std::vector<fs::path> VolumeSetNames(const fs::path& output, uint32_t count, bool oldNumbering) {
    std::vector<fs::path> names;
    if (count == 0) return names;
    std::string first = Utf8Of(output);
    if (!oldNumbering) {
        // The first number is padded to the width of count: with 12 volumes "set.zem" becomes
        // "set.part01.zem".
        std::string digits = std::to_string(count);
        std::string number(digits.size() - 1, '0');
        number += "1";
        fs::path folder = output.parent_path();
        std::string stem = WithoutPartNumber(Utf8Of(output.stem()));
        std::string extension = Utf8Of(output.extension());
        // A name with no extension gets ".zem".
        if (extension.empty()) extension = ".zem";
        first = Utf8Of(folder / PathOfUtf8(stem + ".part" + number + extension));
    }
    names.push_back(PathOfUtf8(first));
    char name[kNameCapacity] = {};
    // Later names come from MakeNextVolumeName working on the previous name in this fixed buffer.
    CopyBounded(name, first.c_str(), sizeof name);
    for (uint32_t i = 1; i < count; ++i) {
        MakeNextVolumeName(name, sizeof name, oldNumbering);
        names.push_back(PathOfUtf8(name));
    }
    return names;
}

int WriteVolumeSet(const AddOptions& options, const std::vector<uint8_t>& comment,
                   const std::vector<uint8_t>& prefix, const fs::path& output,
                   TerminalFrontEnd& frontEnd, std::vector<fs::path>* written) {
    // Headers are encrypted by the split (each part's header gets its own salt).
    AddOptions whole = options;
    whole.encryptHeaders = false;
    // The scratch file sits beside the output: "out.zem" gives "out.zem.zemtmp".
    whole.archive = output;
    whole.archive += ".zemtmp";
    NamePair scratchNames = NamePairOf(whole.archive);
    DiskFile scratch;
    if (!scratch.CreateOrReport(scratchNames.narrow.c_str(), scratchNames.Wide()))
        return Errors().GetExitCode();
    (void)WriteArchive(whole, comment, scratch, frontEnd);

    pack::VolumeOptions volumeOptions;
    volumeOptions.volumeSize = options.volumeSize;
    volumeOptions.oldNumbering = options.oldNumbering;
    volumeOptions.password = options.password;
    // The split gets the caller's encryptHeaders, not the false used for the scratch archive.
    volumeOptions.encryptHeaders = options.encryptHeaders;
    ScratchImage image(scratch);
    // The first pass only counts volumes; the names depend on that count, so files are created
    // only in the second pass over the same image.
    CountingOutput counting(prefix.size());
    uint32_t count = 0;
    pack::SplitStatus status = pack::SplitIntoVolumes(image, volumeOptions, counting, &count);
    std::vector<fs::path> names;
    if (status == pack::SplitStatus::kOk) {
        names = VolumeSetNames(output, count, options.oldNumbering);
        FileOutput files(names, prefix);
        status = pack::SplitIntoVolumes(image, volumeOptions, files, &count);
    }
    (void)scratch.CloseAndRemove();
    switch (status) {
        case pack::SplitStatus::kOk:
            break;
        case pack::SplitStatus::kVolumeTooSmall:
            return Refuse("the volume size is too small for the headers (or the comment)");
        case pack::SplitStatus::kNoRandom:
            return Refuse("the system gives no random bytes for the salts");
        default:
            // Write errors name the first volume once names exist, otherwise the scratch archive.
            Errors().ReportWriteError(names.empty() ? scratchNames.narrow.c_str()
                                                    : NamePairOf(names[0]).narrow.c_str());
            return Errors().GetExitCode();
    }
    // Each volume's path is printed on stdout, one UTF-8 line each.
    for (const fs::path& name : names) std::printf("%s\n", Utf8Of(name).c_str());
    if (written != nullptr) *written = names;
    // The handler's exit code can also carry errors reported while writing the scratch archive.
    return Errors().GetExitCode();
}

}  // namespace zem::cli
