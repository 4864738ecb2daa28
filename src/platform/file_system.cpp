// The portable half of the file-system operations: folder chains, the directory scanner's
// loop and the filling of found entries. The system calls behind them live in the backends
// (platform/win32/file_system_win32.cpp, platform/posix/file_system_posix.cpp).
#include "platform/file_system.h"

#include <cstring>

#include "platform/os_file.h"
#include "platform/path_names.h"
#include "platform/text.h"

namespace zem {
namespace {

constexpr size_t kChainUnits = 1024;  // a chain walks at most this many units of its name

bool CreateChainWide(const char* narrow, const char16_t* wide) {
    bool allCreated = true;
    char16_t widePrefix[kChainUnits];
    char narrowPrefix[kChainUnits];
    // The narrow cursor moves one character per wide unit as long as the narrow name lasts;
    // past its end, narrow forms are converted from the wide prefix.
    const char* cursor = narrow;
    for (size_t i = 0; i < kChainUnits && wide[i] != 0; ++i) {
        if (wide[i] == u'\\') {
            std::memcpy(widePrefix, wide, i * sizeof(char16_t));
            widePrefix[i] = 0;
            if (*cursor != 0) {
                size_t n = static_cast<size_t>(cursor - narrow);
                std::memcpy(narrowPrefix, narrow, n);
                narrowPrefix[n] = 0;
            } else if (!WideToNarrow(widePrefix, narrowPrefix, sizeof(narrowPrefix))) {
                narrowPrefix[0] = 0;
            }
            if (MakeDirectory(narrowPrefix, widePrefix, 0) != kDirectoryMade) allCreated = false;
        }
        if (*cursor != 0) cursor = NextChar(cursor);
    }
    return allCreated;
}

bool CreateChainNarrow(const char* narrow) {
    bool allCreated = true;
    char prefix[kChainUnits];
    for (const char* p = narrow; *p != 0 && p - narrow < static_cast<ptrdiff_t>(kChainUnits);
         p = NextChar(p)) {
        if (*p != '\\') continue;
        size_t n = static_cast<size_t>(p - narrow);
        std::memcpy(prefix, narrow, n);
        prefix[n] = 0;
        if (MakeDirectory(prefix, nullptr, 0) != kDirectoryMade) allCreated = false;
    }
    return allCreated;
}

// Replaces the name part of a mask by a found name: "dir\*.txt" and "a.txt" give
// "dir\a.txt". Cut to the capacity.
void ComposeFoundName(const char* mask, const char* found, char* output) {
    char folder[kFindNameCapacity];
    CopyPathOf(mask, folder, sizeof(folder));
    size_t folderLength = std::strlen(folder);
    std::memcpy(output, folder, folderLength);
    CopyBounded(output + folderLength, found, kFindNameCapacity - folderLength);
}

void ComposeFoundNameW(const char16_t* mask, const char16_t* found, char16_t* output) {
    size_t folderLength = static_cast<size_t>(NameOfW(mask) - mask);
    if (folderLength > kFindNameCapacity - 1) folderLength = kFindNameCapacity - 1;
    char16_t bareName[kFindNameCapacity];
    CopyBoundedW(bareName, found, kFindNameCapacity);
    std::memcpy(output, mask, folderLength * sizeof(char16_t));
    CopyBoundedW(output + folderLength, bareName, kFindNameCapacity - folderLength);
}

// The name, the wide name and the converted times of an entry the backend has found.
void CompleteFoundEntry(const char* mask, const char16_t* wideMask, bool wideVariant,
                        FindData* data) {
    if (wideVariant) {
        ComposeFoundNameW(wideMask, data->wideName, data->wideName);
        if (!WideToNarrow(data->wideName, data->name, sizeof(data->name))) data->name[0] = 0;
        if (IsPlainAsciiW(data->wideName)) data->wideName[0] = 0;
    } else {
        char found[kFindNameCapacity];
        CopyBounded(found, data->name, sizeof(found));
        ComposeFoundName(mask, found, data->name);
        if (IsPlainAscii(data->name) ||
            !NarrowToWide(data->name, data->wideName, kFindNameCapacity))
            data->wideName[0] = 0;
    }
    data->isDirectory = IsDirectoryAttr(data->attributes);
    data->modified = TimeStampFromFileTime(data->rawModified);
    data->created = TimeStampFromFileTime(data->rawCreated);
    data->accessed = TimeStampFromFileTime(data->rawAccessed);
}

bool IsDotEntry(const char* name) {
    const char* bare = NameOf(name);
    return std::strcmp(bare, ".") == 0 || std::strcmp(bare, "..") == 0;
}

// The state of the prefix of name that ends before end; one too long to check counts as a
// link, so that it is never written through.
LinkState PrefixState(const char16_t* name, size_t end) {
    char16_t prefix[kChainUnits];
    if (end >= kChainUnits) return kNameIsLink;
    std::memcpy(prefix, name, end * sizeof(char16_t));
    prefix[end] = 0;
    return OsLinkStateOf(nullptr, prefix);
}

LinkState PrefixState(const char* name, size_t end) {
    char prefix[kChainUnits];
    if (end >= kChainUnits) return kNameIsLink;
    std::memcpy(prefix, name, end);
    prefix[end] = 0;
    return OsLinkStateOf(prefix, nullptr);
}

bool LinkOnPathWide(const char16_t* wide, size_t skip) {
    size_t length = WideLength(wide);
    for (size_t i = skip; i <= length; ++i) {
        if (i < length && !IsPathSeparatorW(wide[i])) continue;
        if (i == skip || IsPathSeparatorW(wide[i - 1])) continue;  // no component ends here
        LinkState state = PrefixState(wide, i);
        if (state == kNameIsLink) return true;
        if (state == kNameMissing) return false;
    }
    return false;
}

bool LinkOnPathNarrow(const char* narrow, size_t skip) {
    size_t length = std::strlen(narrow);
    if (skip > length) return false;
    // Walked from the start so that a trail byte that looks like a separator is passed over.
    const char* previous = nullptr;
    for (const char* p = narrow;; p = NextChar(p)) {
        size_t at = static_cast<size_t>(p - narrow);
        bool ends = *p == 0 || IsPathSeparator(*p);
        if (ends && at > skip && previous != nullptr && !IsPathSeparator(*previous)) {
            LinkState state = PrefixState(narrow, at);
            if (state == kNameIsLink) return true;
            if (state == kNameMissing) return false;
        }
        if (*p == 0) return false;
        previous = p;
    }
}

}  // namespace

bool CreateFolderChain(const char* name, const char16_t* wideName, bool skipLast) {
    const char* narrow = name != nullptr ? name : "";
    bool wideMode = wideName != nullptr && wideName[0] != 0;
    bool allCreated = wideMode ? CreateChainWide(narrow, wideName) : CreateChainNarrow(narrow);
    if (!skipLast) {
        bool endsWithSeparator;
        if (narrow[0] != 0 || !wideMode) {
            endsWithSeparator = IsPathSeparator(*LastCharOf(narrow));
        } else {
            size_t n = WideLength(wideName);
            endsWithSeparator = IsPathSeparatorW(wideName[n - 1]);
        }
        if (!endsWithSeparator && MakeDirectory(narrow, wideName, 0) != kDirectoryMade)
            allCreated = false;
    }
    return allCreated;
}

DirScanner::~DirScanner() {
    if (findHandle != kInvalidFindHandle) OsFindClose(findHandle);
}

void DirScanner::SetMask(const char* narrowMask, const char16_t* wideMaskOrNull) {
    CopyBounded(mask, narrowMask != nullptr ? narrowMask : "", sizeof(mask));
    wideMask[0] = 0;
    if (wideMaskOrNull != nullptr) CopyBoundedW(wideMask, wideMaskOrNull, kFindNameCapacity);
    if (wideMask[0] == 0 && !NarrowToWide(mask, wideMask, kFindNameCapacity)) wideMask[0] = 0;
    first = true;
}

bool DirScanner::Next(FindData* data) {
    if (mask[0] == 0) return false;
    if (first && findHandle != kInvalidFindHandle) {
        OsFindClose(findHandle);
        findHandle = kInvalidFindHandle;
    }
    for (;;) {
        bool wideVariant = false;
        if (!OsFindStep(mask, wideMask, &findHandle, data, &wideVariant)) return false;
        first = false;
        CompleteFoundEntry(mask, wideMask, wideVariant, data);
        if (!IsDotEntry(data->name)) return true;
    }
}

bool FindSingle(const char* name, const char16_t* wideName, FindData* data) {
    if (HasWildcards(name, wideName)) return false;
    // The backend picks the wide name by the name-pair rule; the narrow one must exist for
    // the other case and for composing the result.
    char narrow[kFindNameCapacity];
    if (name != nullptr) {
        CopyBounded(narrow, name, sizeof(narrow));
    } else if (wideName == nullptr || !WideToNarrow(wideName, narrow, sizeof(narrow))) {
        narrow[0] = 0;
    }
    const char16_t* wide = wideName != nullptr ? wideName : u"";
    if (narrow[0] == 0 && wide[0] == 0) return false;
    FindHandle handle = kInvalidFindHandle;
    bool wideVariant = false;
    bool found = OsFindStep(narrow, wide, &handle, data, &wideVariant);
    if (handle != kInvalidFindHandle) OsFindClose(handle);
    if (found) CompleteFoundEntry(narrow, wide, wideVariant, data);
    return found;
}

bool LinkOnPath(const char* name, const char16_t* wideName, size_t skip, size_t wideSkip) {
    if (NtMajorVersion() != 0 && wideName != nullptr && wideName[0] != 0)
        return LinkOnPathWide(wideName, wideSkip);
    return name != nullptr && LinkOnPathNarrow(name, skip);
}

}  // namespace zem
