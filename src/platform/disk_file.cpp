// DiskFile and PositionGuard over the backend's Os* primitives, plus the process-wide table
// of open files that a fatal exit closes. Every failure that a caller cannot go on from
// ends in the error handler; the table lets that handler remove unfinished output.
#include "platform/disk_file.h"

#include <cstring>

#include "platform/below_destination.h"
#include "platform/fault_sink.h"
#include "platform/text.h"

namespace zem {

namespace {

constexpr size_t kOpenFileSlots = 256;
// A pipe or console read that fails for a large count is retried once with this many bytes.
constexpr uint32_t kDeviceReadLimit = 20000;

DiskFile* openFileTable[kOpenFileSlots] = {};
uint32_t closeAllDepth = 0;

// Names are kept in fixed buffers, and a removal works on the kept name: a name that
// would be cut is refused, so that a cut name can never delete some other file.
bool NamesFit(const char* narrow, const char16_t* wide) {
    if (narrow != nullptr && strnlen(narrow, kNameCapacity) >= kNameCapacity) return false;
    if (wide == nullptr) return narrow != nullptr;
    size_t units = 0;
    while (units < kNameCapacity && wide[units] != 0) units++;
    return units < kNameCapacity;
}

// The narrow form of a name pair for a report, when the object holds no name of it.
void NarrowNameForReport(const char* narrow, const char16_t* wide, char* shown) {
    if (narrow != nullptr) {
        CopyBounded(shown, narrow, kNameCapacity);
    } else if (wide == nullptr || !WideToNarrow(wide, shown, kNameCapacity)) {
        shown[0] = 0;
    }
}

}  // namespace

DiskFile::DiskFile() = default;

DiskFile::~DiskFile() {
    if (handle == kInvalidOsHandle) {
        Unregister();  // a file whose close failed during CloseAllFiles keeps its slot
        return;
    }
    // An output file that was never closed properly is incomplete: it goes.
    if (createdHere) {
        reportErrors = false;
        CloseAndRemove();
    } else {
        Close();
    }
}

void DiskFile::StoreNames(const char* narrow, const char16_t* wide) {
    if (wide != nullptr) {
        CopyBoundedW(wideName, wide, kNameCapacity);
    } else {
        wideName[0] = 0;
    }
    if (narrow != nullptr) {
        CopyBounded(name, narrow, kNameCapacity);
    } else if (wide != nullptr) {
        if (!WideToNarrow(wide, name, kNameCapacity)) name[0] = 0;
    } else {
        name[0] = 0;
    }
}

void DiskFile::Register() {
    // Opening again without a close must not take a second slot, which would outlive
    // the object.
    DiskFile** freeSlot = nullptr;
    for (DiskFile*& slot : openFileTable) {
        if (slot == this) return;
        if (slot == nullptr && freeSlot == nullptr) freeSlot = &slot;
    }
    // A full table only means this file is not closed by a fatal exit.
    if (freeSlot != nullptr) *freeSlot = this;
}

void DiskFile::Unregister() {
    for (DiskFile*& slot : openFileTable) {
        if (slot == this) {
            slot = nullptr;
            return;
        }
    }
}

void DiskFile::DropOpenHandle() {
    // Callers close before they open again; one that did not must not leak the handle.
    if (handle == kInvalidOsHandle) return;
    OsClose(handle);
    handle = kInvalidOsHandle;
    Unregister();
}

bool DiskFile::OpenExisting(const char* narrow, const char16_t* wide, bool forUpdate, bool shared) {
    createdHere = false;
    createdBelow = false;
    if (!NamesFit(narrow, wide)) return false;
    OsHandle opened = OsOpenExisting(narrow, wide, forUpdate, shared);
    if (opened == kInvalidOsHandle) return false;
    DropOpenHandle();
    handle = opened;
    readEnd = -1;
    isDevice = OsIsCharOrPipe(handle);
    StoreNames(narrow, wide);
    Register();
    return true;
}

bool DiskFile::OpenOrReport(const char* narrow, const char16_t* wide) {
    if (OpenExisting(narrow, wide, false, false)) return true;
    // A failed open leaves the stored names alone: report the name the caller gave.
    char shown[kNameCapacity];
    NarrowNameForReport(narrow, wide, shown);
    Faults().OpenFailed(shown);
    return false;
}

bool DiskFile::CreateEmpty(const char* narrow, const char16_t* wide) {
    return Create(narrow, wide, nullptr);
}

bool DiskFile::CreateBelow(const BelowName& target) {
    return Create(target.name, target.wideName, &target);
}

BelowName DiskFile::Below() const {
    return BelowName{name, wideName, belowSkip, belowWideSkip};
}

bool DiskFile::Create(const char* narrow, const char16_t* wide, const BelowName* below) {
    DropOpenHandle();
    createdHere = true;
    readEnd = -1;
    createdBelow = false;
    if (!NamesFit(narrow, wide)) {
        handle = kInvalidOsHandle;
        StoreNames(nullptr, nullptr);
        return false;
    }
    isDevice = false;
    handle = below != nullptr ? OsCreateBelow(*below) : OsCreateAlways(narrow, wide);
    StoreNames(narrow, wide);
    if (below != nullptr) {
        createdBelow = true;
        belowSkip = below->skip;
        belowWideSkip = below->wideSkip;
    }
    if (handle == kInvalidOsHandle) return false;
    isDevice = OsIsCharOrPipe(handle);
    Register();
    return true;
}

bool DiskFile::CreateOrReport(const char* narrow, const char16_t* wide) {
    if (CreateEmpty(narrow, wide)) return true;
    char shown[kNameCapacity];
    NarrowNameForReport(narrow, wide, shown);
    Faults().CreateFailed(shown);
    return false;
}

bool DiskFile::Close() {
    if (handle == kInvalidOsHandle) {
        closeCount++;
        return true;
    }
    bool closed = OsClose(handle);
    // While CloseAllFiles runs, a file that would not close keeps its slot.
    if (closed || closeAllDepth == 0) Unregister();
    handle = kInvalidOsHandle;
    readEnd = -1;
    if (!closed && reportErrors) Faults().CloseFailed(name);
    closeCount++;
    return closed;
}

bool DiskFile::CloseAndRemove() {
    if (handle != kInvalidOsHandle) Close();
    // A device or pipe is never ours to remove, even when "created" by opening it for
    // output: deleting its name would take it away from every other program.
    if (isDevice) return true;
    return createdBelow ? DeleteBelow(Below()) : OsDeleteFile(name, wideName);
}

int64_t DiskFile::ReadRaw(void* buffer, uint32_t count) {
    if (readEnd >= 0) {
        int64_t position = Tell();
        if (position >= readEnd) return 0;
        if (readEnd - position < int64_t(count)) count = uint32_t(readEnd - position);
    }
    int64_t got = OsRead(handle, buffer, count);
    if (got == -1 && count > kDeviceReadLimit && IsCharOrPipe()) {
        got = OsRead(handle, buffer, kDeviceReadLimit);
    }
    return got;
}

uint32_t DiskFile::Read(void* buffer, uint32_t count) {
    for (;;) {
        int64_t got = ReadRaw(buffer, count);
        if (got != -1) return static_cast<uint32_t>(got);
        if (!Faults().RetryRead(name)) Faults().ReadFailed(name);
    }
}

uint8_t DiskFile::ReadByte() {
    uint8_t byte = 0;
    Read(&byte, 1);
    return byte;
}

void DiskFile::Write(const void* data, uint32_t count) {
    if (count == 0) return;
    for (;;) {
        uint32_t written = 0;
        if (OsWrite(handle, data, count, &written)) return;
        if (!Faults().RetryWrite(name)) Faults().WriteFailed(name);
        // A partial write moved the file pointer: start the block again where it began.
        if (written > 0 && written < count) Seek(Tell() - written, kFromStart);
    }
}

bool DiskFile::TrySeek(int64_t offset, SeekOrigin origin) {
    if (handle == kInvalidOsHandle) return true;
    if (offset < 0 && origin == kFromCurrent) {
        offset += Tell();
        origin = kFromStart;
    } else if (offset < 0 && origin == kFromEnd) {
        offset += Length();
        origin = kFromStart;
    }
    return OsSeek(handle, offset, origin, nullptr);
}

void DiskFile::Seek(int64_t offset, SeekOrigin origin) {
    if (!TrySeek(offset, origin)) Faults().SeekFailed(name);
}

int64_t DiskFile::Tell() {
    int64_t position = 0;
    if (!OsSeek(handle, 0, kFromCurrent, &position)) Faults().SeekFailed(name);
    return position;
}

int64_t DiskFile::Length() {
    PositionGuard guard(*this);
    Seek(0, kFromEnd);
    int64_t length = Tell();
    return readEnd >= 0 && readEnd < length ? readEnd : length;
}

bool DiskFile::TruncateHere() {
    return OsTruncateHere(handle);
}

bool DiskFile::Preallocate(int64_t length) {
    if (!TrySeek(length, kFromStart)) return false;
    TruncateHere();
    Seek(0, kFromStart);
    return true;
}

bool DiskFile::SetTimes(const TimeStamp* modification, const TimeStamp* creation,
                        const TimeStamp* access) {
    return OsSetFileTimes(handle, modification, creation, access);
}

bool DiskFile::SetAttributes(uint32_t attributes) {
    if (createdBelow) return SetAttributesBelow(Below(), attributes);
    return OsSetAttributes(name, wideName, attributes);
}

bool DiskFile::IsCharOrPipe() {
    return handle != kInvalidOsHandle && OsIsCharOrPipe(handle);
}

bool DiskFile::CloseAllFiles() {
    closeAllDepth++;
    bool allClosed = true;
    for (DiskFile*& slot : openFileTable) {
        DiskFile* file = slot;
        if (file == nullptr) continue;
        file->reportErrors = false;
        bool done = file->createdHere ? file->CloseAndRemove() : file->Close();
        if (done) {
            slot = nullptr;
        } else {
            allClosed = false;
        }
    }
    closeAllDepth--;
    return allClosed;
}

PositionGuard::PositionGuard(DiskFile& watched)
    : file(watched), savedPosition(watched.Tell()), savedCloseCount(watched.CloseCount()) {}

PositionGuard::~PositionGuard() {
    if (file.CloseCount() == savedCloseCount) file.Seek(savedPosition, kFromStart);
}

}  // namespace zem
