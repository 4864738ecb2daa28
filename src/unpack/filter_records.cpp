// Filter records in the LZ stream: definitions of filter programs under a number, runs of
// them queued for blocks of the window, and the window flush that runs every due filter
// (and chains of filters on the same block) before its bytes reach the output.
#include <cstring>
#include <new>

#include "report/error_handler.h"
#include "unpack/filter_memory.h"
#include "unpack/filter_record.h"
#include "unpack/unpacker.h"

namespace zem {

namespace {

constexpr uint32_t kMaxFilterNumber = 1024;
constexpr uint32_t kMaxCodeSize = 0x10000;  // exclusive
// All definitions and queued runs together; far above what archives that compress real
// data need, far below what the 1025 definitions of 64 KiB programs could otherwise take.
constexpr uint64_t kFilterMemoryLimit = 64u << 20;
// A record's numbers and bytes are read only while this many bytes of its reader remain.
constexpr int32_t kRecordTailMargin = 3;
// Record flags (first byte).
constexpr uint32_t kRecordNumbered = 0x80;
constexpr uint32_t kRecordStartFar = 0x40;  // block start counts from 258 bytes ahead
constexpr uint32_t kRecordLength = 0x20;
constexpr uint32_t kRecordRegisters = 0x10;
constexpr uint32_t kRecordGlobalData = 0x08;
constexpr uint32_t kFarStartOffset = 258;

// Offsets of the run's registers and counters in its fixed global data.
constexpr uint32_t kGlobalRegisters = 0x00;

FilterRecord* NewRecord() {
    void* block = Allocate(sizeof(FilterRecord));
    if (block == nullptr) Errors().ReportMemoryError();
    return new (block) FilterRecord();
}

void DeleteRecord(FilterRecord* record) {
    if (record == nullptr) return;
    record->~FilterRecord();
    Release(record);
}

bool ReaderExhausted(const BitReader& in) {
    return in.pos + kRecordTailMargin >= kInputBufferSize;
}

// Resizes to `size` bytes; bytes added are zero.
void ResizeZeroed(GrowArray<uint8_t>& bytes, size_t size) {
    size_t old = bytes.Count();
    bytes.SetCount(size);
    if (size > old) std::memset(bytes.Data() + old, 0, size - old);
}

uint64_t RecordBytes(const FilterRecord& record) {
    const FilterProgram& program = record.program;
    return sizeof(FilterRecord) + program.commands.Capacity() * sizeof(FilterCommand) +
           program.staticData.Capacity() + program.globalData.Capacity();
}

}  // namespace

bool Unpacker::ChargeFilterMemory(FilterRecord& record) {
    filterBytes -= record.chargedBytes;
    record.chargedBytes = RecordBytes(record);
    filterBytes += record.chargedBytes;
    return filterBytes <= kFilterMemoryLimit;
}

void Unpacker::DropRecord(FilterRecord* record) {
    if (record == nullptr) return;
    filterBytes -= record->chargedBytes;
    DeleteRecord(record);
}

void Unpacker::EnsureFilterMemory() {
    vm.EnsureMemory();
    if (recordReader.buffer == nullptr) recordReader.Create();
}

// Symbol 257: the first byte, the record length (3 bits, or 8 or 16 more), the record.
bool Unpacker::ReadFilterRecord() {
    uint32_t firstByte = reader.ReadBits(8);
    uint32_t size = (firstByte & 7) + 1;
    if (size == 7)
        size = reader.ReadBits(8) + 7;
    else if (size == 8)
        size = reader.ReadBits(16);
    EnsureFilterMemory();
    // Only the first kInputBufferSize bytes of a record can matter; the rest is skipped.
    uint8_t* bytes = recordReader.buffer;
    for (uint32_t i = 0; i < size; i++) {
        if (reader.pos >= readTop - 1 && !FillInput() && i + 1 < size) return false;
        uint8_t b = uint8_t(reader.ReadBits(8));
        if (i < uint32_t(kInputBufferSize)) bytes[i] = b;
    }
    return AddFilter(firstByte, bytes, size);
}

// Slides the queued runs down over the empty slots (keeping their order) and puts the new
// run after them, appending a slot only when none was empty.
void Unpacker::QueueFilterRun(FilterRecord* run) {
    size_t used = 0;
    for (size_t i = 0; i < pendingFilters.Count(); i++) {
        FilterRecord* queued = pendingFilters[i];
        if (queued == nullptr) continue;
        pendingFilters[i] = nullptr;
        pendingFilters[used++] = queued;
    }
    if (used == pendingFilters.Count()) pendingFilters.Add(nullptr);
    pendingFilters[used] = run;
}

// The record's fields are variable-length numbers (FilterVm::ReadVmNumber) in this order:
// filter number (flag 0x80), block start, block length (flag 0x20), a register mask and
// registers (flag 0x10), the program (new filters only), global data (flag 0x08).
bool Unpacker::AddFilter(uint32_t firstByte, const uint8_t* bytes, uint32_t size) {
    EnsureFilterMemory();
    // Reads past the record's end find zeros, whatever earlier records left in the buffer.
    uint32_t loaded = size < uint32_t(kInputBufferSize) ? size : uint32_t(kInputBufferSize);
    if (bytes != recordReader.buffer && loaded > 0)
        std::memmove(recordReader.buffer, bytes, loaded);
    if (recordBytesUsed > loaded)
        std::memset(recordReader.buffer + loaded, 0, recordBytesUsed - loaded);
    recordBytesUsed = loaded;
    BitReader& in = recordReader;
    in.Reset();

    uint32_t num = uint32_t(lastFilter);
    if ((firstByte & kRecordNumbered) != 0) {
        num = FilterVm::ReadVmNumber(in);
        if (num == 0)
            ResetFilters();
        else
            num--;
    }
    if (num > filters.Count() || num > oldFilterLengths.Count()) return false;
    lastFilter = int32_t(num);
    bool newFilter = num == filters.Count();

    FilterRecord* def;
    if (newFilter) {
        if (num > kMaxFilterNumber) return false;
        def = NewRecord();
        filters.Add(def);
        oldFilterLengths.Add(0);
    } else {
        def = filters[num];
        def->execCount++;
    }
    FilterRecord* run = NewRecord();
    run->parentFilter = int32_t(num);
    QueueFilterRun(run);
    run->execCount = def->execCount;

    uint32_t start = FilterVm::ReadVmNumber(in);
    if ((firstByte & kRecordStartFar) != 0) start += kFarStartOffset;
    run->blockStart = (start + unpPos) & kWindowMask;
    if ((firstByte & kRecordLength) != 0)
        run->blockLength = FilterVm::ReadVmNumber(in);
    else
        run->blockLength = num < oldFilterLengths.Count() ? uint32_t(oldFilterLengths[num]) : 0;
    run->nextWindow = flushedPos != unpPos && ((flushedPos - unpPos) & kWindowMask) <= start;
    oldFilterLengths[num] = int32_t(run->blockLength);

    uint32_t* regs = run->program.initRegs;
    regs[3] = kVmGlobalAddress;
    regs[4] = run->blockLength;
    regs[5] = run->execCount;
    if ((firstByte & kRecordRegisters) != 0) {
        uint32_t mask = in.ReadBits(7);
        for (uint32_t i = 0; i < 7; i++) {
            if ((mask & (1u << i)) != 0) regs[i] = FilterVm::ReadVmNumber(in);
        }
    }
    // The fixed global data reads nothing from the record, so it is set before anything
    // can reject the record: a run left queued by a rejected record then still has its
    // block length in place and passes its block on unchanged.
    GrowArray<uint8_t>& global = run->program.globalData;
    ResizeZeroed(global, kVmFixedGlobalSize);
    for (uint32_t i = 0; i < 7; i++) Store32(global.Data() + kGlobalRegisters + 4 * i, regs[i]);
    Store32(global.Data() + kGlobalBlockLength, run->blockLength);
    Store32(global.Data() + kGlobalExecCount, run->execCount);

    if (newFilter) {
        uint32_t codeSize = FilterVm::ReadVmNumber(in);
        if (codeSize == 0 || codeSize >= kMaxCodeSize) return false;
        GrowArray<uint8_t> code;
        code.SetCount(codeSize);
        for (uint32_t i = 0; i < codeSize; i++) {
            if (ReaderExhausted(in)) return false;
            code[i] = uint8_t(in.ReadBits(8));
        }
        vm.Prepare(code.Data(), codeSize, def->program);
        if (!ChargeFilterMemory(*def)) {
            // The program that crossed the limit goes at once; the definition runs as RET.
            def->program.commands.Clear();
            def->program.staticData.Clear();
            def->program.commandCount = 0;
            (void)ChargeFilterMemory(*def);
            return false;
        }
    }
    run->program.altCommands = def->program.commands.Data();
    run->program.commandCount = def->program.commandCount;
    size_t staticSize = def->program.staticData.Count();
    if (staticSize > 0 && staticSize < kVmGlobalAreaSize) {
        run->program.staticData.SetCount(staticSize);
        std::memcpy(run->program.staticData.Data(), def->program.staticData.Data(), staticSize);
    }

    if ((firstByte & kRecordGlobalData) != 0) {
        if (ReaderExhausted(in)) return false;
        uint32_t dataSize = FilterVm::ReadVmNumber(in);
        if (dataSize > kVmMaxKeptGlobal) return false;
        ResizeZeroed(global, kVmFixedGlobalSize + dataSize);
        for (uint32_t i = 0; i < dataSize; i++) {
            if (ReaderExhausted(in)) return false;
            global[kVmFixedGlobalSize + i] = uint8_t(in.ReadBits(8));
        }
    }
    return ChargeFilterMemory(*run);
}

void Unpacker::ExecuteFilter(FilterProgram& program) {
    GrowArray<uint8_t>& global = program.globalData;
    if (global.Count() >= kVmFixedGlobalSize) {
        uint64_t written = uint64_t(writtenSize);
        program.initRegs[6] = uint32_t(written);
        Store32(global.Data() + kGlobalWrittenLow, uint32_t(written));
        Store32(global.Data() + kGlobalWrittenHigh, uint32_t(written >> 32));
    }
    vm.Execute(program);
}

// A definition's persistent global data (what its last run kept beyond the fixed 64 bytes)
// replaces the run's, and what this run keeps becomes the definition's.
void Unpacker::RunWithPersistentData(FilterRecord& run) {
    GrowArray<uint8_t>& kept = filters[size_t(run.parentFilter)]->program.globalData;
    GrowArray<uint8_t>& global = run.program.globalData;
    if (kept.Count() > kVmFixedGlobalSize) {
        ResizeZeroed(global, kept.Count());
        std::memcpy(global.Data() + kVmFixedGlobalSize, kept.Data() + kVmFixedGlobalSize,
                    kept.Count() - kVmFixedGlobalSize);
    }
    ExecuteFilter(run.program);
    if (global.Count() > kVmFixedGlobalSize) {
        if (kept.Count() < global.Count()) ResizeZeroed(kept, global.Count());
        std::memcpy(kept.Data() + kVmFixedGlobalSize, global.Data() + kVmFixedGlobalSize,
                    global.Count() - kVmFixedGlobalSize);
    } else {
        kept.SetCount(0);
    }
}

// Copies a finished window block to filter memory offset 0; a block that wraps around the
// window's end comes in two parts. SetMemory clips both to the machine's memory.
void Unpacker::LoadFilterBlock(uint32_t blockStart, uint32_t blockLength) {
    uint32_t end = (blockStart + blockLength) & kWindowMask;
    if (blockStart < end || end == 0) {
        vm.SetMemory(0, window + blockStart, blockLength);
    } else {
        uint32_t firstPart = kWindowSize - blockStart;
        vm.SetMemory(0, window + blockStart, firstPart);
        vm.SetMemory(firstPart, window, end);
    }
}

// Passes the window from flushedPos to unpPos on. Queued runs whose blocks start inside
// that area are due: the bytes before a block go out as they are, the block goes through
// its filter (and through every following run on the same block that expects the
// output's size), and only the final output is written. A block not yet complete stops
// the flush at its start; it waits for the next one.
void Unpacker::FlushWindow() {
    uint32_t start = flushedPos;
    uint32_t avail = (unpPos - start) & kWindowMask;
    const size_t count = pendingFilters.Count();
    for (size_t i = 0; i < count; i++) {
        FilterRecord* run = pendingFilters[i];
        if (run == nullptr) continue;
        if (run->nextWindow) {
            run->nextWindow = false;
            continue;
        }
        const uint32_t blockStart = run->blockStart;
        const uint32_t blockLength = run->blockLength;
        if (((blockStart - start) & kWindowMask) >= avail) continue;
        if (start != blockStart) {
            WriteArea(start, blockStart);
            start = blockStart;
            avail = (unpPos - start) & kWindowMask;
        }
        if (blockLength > avail) {
            for (size_t j = i; j < count; j++) {
                if (pendingFilters[j] != nullptr) pendingFilters[j]->nextWindow = false;
            }
            flushedPos = start;
            return;
        }
        LoadFilterBlock(blockStart, blockLength);
        RunWithPersistentData(*run);
        const uint8_t* output = run->program.filteredData;
        uint32_t outputSize = run->program.filteredDataSize;
        DropRecord(run);
        pendingFilters[i] = nullptr;
        while (i + 1 < count) {
            FilterRecord* next = pendingFilters[i + 1];
            if (next == nullptr || next->blockStart != blockStart ||
                next->blockLength != outputSize || next->nextWindow) {
                break;
            }
            vm.SetMemory(0, output, outputSize);
            RunWithPersistentData(*next);
            output = next->program.filteredData;
            outputSize = next->program.filteredDataSize;
            DropRecord(next);
            pendingFilters[++i] = nullptr;
        }
        // Filtered output is the format's own count of bytes: not clipped to destSize.
        channel->WriteUnpacked(output, outputSize);
        writtenSize += outputSize;
        start = (blockStart + blockLength) & kWindowMask;
        avail = (unpPos - start) & kWindowMask;
    }
    WriteArea(start, unpPos);
    flushedPos = unpPos;
}

void Unpacker::ResetFilters() {
    oldFilterLengths.Clear();
    lastFilter = 0;
    for (size_t i = 0; i < filters.Count(); i++) DeleteRecord(filters[i]);
    for (size_t i = 0; i < pendingFilters.Count(); i++) DeleteRecord(pendingFilters[i]);
    filters.Clear();
    pendingFilters.Clear();
    filterBytes = 0;
}

}  // namespace zem
