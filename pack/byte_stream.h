// The two ends the archive writer works between: a seekable sink for the archive bytes and
// a source for each entry's data. The writer never touches files itself, so tests write to
// memory and zem plugs in its own file objects.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zem::pack {

// Where the archive goes. Headers are written first with placeholder sizes and rewritten
// once the data behind them is known, so the sink must be able to go back.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // True when all size bytes were written at the current position.
    [[nodiscard]] virtual bool Write(const void* data, size_t size) = 0;
    // Current position from the start of the archive; -1 when unknown.
    [[nodiscard]] virtual int64_t Tell() = 0;
    [[nodiscard]] virtual bool Seek(int64_t position) = 0;
    // Cuts the archive at the current position (drops what a rolled-back entry left).
    [[nodiscard]] virtual bool TruncateHere() = 0;
};

// The data of one entry. Read returns the bytes read, 0 at the end, -1 on failure.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    [[nodiscard]] virtual int64_t Read(void* buffer, size_t size) = 0;
    // Starts reading again from the first byte (an entry that did not compress is read a
    // second time to be stored). False when the source cannot.
    [[nodiscard]] virtual bool Rewind() { return false; }
};

// An archive held in memory (tests, and archives built before they are appended).
class MemorySink : public ByteSink {
public:
    bool Write(const void* data, size_t size) override;
    int64_t Tell() override { return static_cast<int64_t>(position); }
    bool Seek(int64_t newPosition) override;
    bool TruncateHere() override;

    const std::vector<uint8_t>& Bytes() const { return bytes; }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

// Entry data held in memory.
class MemorySource : public ByteSource {
public:
    MemorySource(const void* data, size_t size)
        : start(static_cast<const uint8_t*>(data)), bytes(start), remaining(size), total(size) {}
    int64_t Read(void* buffer, size_t size) override;
    bool Rewind() override;

private:
    const uint8_t* start;
    const uint8_t* bytes;
    size_t remaining;
    size_t total;
};

}  // namespace zem::pack
