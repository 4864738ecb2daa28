// Output files of entries: the short-alias check, the replace question with its four
// answers, and creation with a second attempt after the name's folders are made.
#include "extract/output_file.h"

#include <cstdio>

#include "archive/extract_options.h"
#include "platform/below_destination.h"
#include "platform/disk_file.h"
#include "platform/path_names.h"
#include "platform/text.h"
#include "report/error_handler.h"
#include "report/front_end.h"

namespace zem {

namespace {

// Spare names "rtmp0", "rtmp123", ... below this number.
constexpr uint32_t kSpareNameLimit = 10000;
constexpr uint32_t kSpareNameStep = 123;

class FileSystemDirectory final : public ShortNameDirectory {
public:
    bool Find(const char* name, const char16_t* wideName, FindData* data) override {
        return FindSingle(name, wideName, data);
    }
    bool Exists(const char* name) override { return ExistsByName(name, nullptr); }
    // Only reached where the file system keeps short aliases, and only with the narrow
    // names of the system's code page.
    bool Rename(const char* from, const char* to) override { return std::rename(from, to) == 0; }
    bool CreatePlaceholder(const char* name) override {
        return placeholder.CreateEmpty(name, nullptr);
    }
    void RemovePlaceholder(const char* name) override {
        placeholder.Close();
        (void)DeleteByName(name, nullptr);
    }

private:
    DiskFile placeholder;
};

// The folder part of path followed by name, cut to the capacity.
void JoinFolderAndName(const char* path, const char* name, char* output) {
    CopyPathOf(path, output, kNameCapacity);
    size_t length = 0;
    while (output[length] != 0) ++length;
    CopyBounded(output + length, name, kNameCapacity - length);
}

bool FindSpareName(ShortNameDirectory& directory, const char* name, char* spare) {
    for (uint32_t number = 0; number < kSpareNameLimit; number += kSpareNameStep) {
        char bare[16];
        FormatText(bare, sizeof bare, "rtmp%u", number);
        JoinFolderAndName(name, bare, spare);
        if (!directory.Exists(spare)) return true;
    }
    return false;
}

// Takes the typed name of a Rename answer: a bare name keeps the folder of the old one,
// and a typed folder becomes the destination (its length returned in *destLength).
void ApplyNewName(char* name, char* typed, size_t* destLength) {
    SlashesToBackslashes(typed);
    if (NameOf(typed) != typed) {
        CopyBounded(name, typed, kNameCapacity);
        *destLength = static_cast<size_t>(NameOf(name) - name);
        return;
    }
    char joined[kNameCapacity];
    JoinFolderAndName(name, typed, joined);
    CopyBounded(name, joined, kNameCapacity);
}

const char16_t* WideOrNull(const char16_t* wideName) {
    return wideName != nullptr && wideName[0] != 0 ? wideName : nullptr;
}

}  // namespace

ShortNameDirectory& SystemDirectory() {
    static FileSystemDirectory directory;
    return directory;
}

bool MoveShortNameAside(const char* name, const char16_t* wideName) {
    return MoveShortNameAside(name, wideName, SystemDirectory());
}

bool MoveShortNameAside(const char* name, const char16_t* wideName, ShortNameDirectory& directory) {
    FindData found;
    if (!directory.Find(name, wideName, &found)) return false;
    const char* longPart = NameOf(found.name);
    if (longPart[0] == 0 || found.shortName[0] == 0) return false;
    // Without an alias of its own, or asked for by its long name, the file is the one meant.
    if (CompareNoCase(longPart, found.shortName) == 0) return false;
    if (CompareNoCase(NameOf(name), found.shortName) != 0) return false;

    char spare[kNameCapacity];
    if (!FindSpareName(directory, name, spare)) return false;
    char longName[kNameCapacity];
    JoinFolderAndName(name, longPart, longName);
    if (!directory.Rename(longName, spare)) return false;
    // While the name is held by a placeholder, renaming back gives the file another alias.
    bool placeholder = !directory.Exists(name) && directory.CreatePlaceholder(name);
    (void)directory.Rename(spare, longName);
    if (placeholder) directory.RemovePlaceholder(name);
    return true;
}

bool CreateOutputFile(ExtractOptions& options, DiskFile* file, char* name, uint32_t dosTime,
                      int64_t size, bool* reject, char16_t* wideName, size_t destLength,
                      size_t wideDestLength) {
    (void)options;  // the replace policy is the front end's
    if (reject != nullptr) *reject = false;
    bool shortTried = false;
    while (ExistsByName(name, WideOrNull(wideName))) {
        if (!shortTried) {
            shortTried = true;
            if (MoveShortNameAside(name, WideOrNull(wideName))) continue;
        }
        char typed[kNameCapacity];
        CopyBounded(typed, name, sizeof typed);
        ReplaceAnswer answer =
            CurrentFrontEnd().AskReplace(typed, sizeof typed, uint32_t(uint64_t(size)), dosTime);
        typed[kNameCapacity - 1] = 0;
        if (answer == kReplaceYes) break;
        if (answer == kReplaceCancel) Errors().FatalExit(kUserBreak);
        if (answer != kReplaceRename) {
            if (reject != nullptr) *reject = true;
            return false;
        }
        ApplyNewName(name, typed, &destLength);
        if (wideName != nullptr) wideName[0] = 0;
    }
    BelowName target{name, WideOrNull(wideName), destLength, wideDestLength};
    if (file != nullptr && file->CreateBelow(target)) return true;
    // A read-only file of the name, or a missing folder on the way, made it fail.
    (void)SetAttributesBelow(target, 0);
    CreateFolderChainBelow(target);
    if (file != nullptr) return file->CreateBelow(target);
    return DeleteBelow(target);
}

}  // namespace zem
