// The fault sink in force, and the bare one used before the process installs its own.
#include "platform/fault_sink.h"

#include <cstdlib>

namespace zem {

namespace {

// Sink in force until SetFaultSink installs another: open and create failures are ignored, and
// every fatal fault ends the process with status 2.
class BareSink final : public FaultSink {
public:
    void OpenFailed(const char*) override {}
    void CreateFailed(const char*) override {}
    // Returning false makes DiskFile::Read and Write go straight on to ReadFailed or WriteFailed
    // instead of looping.
    bool RetryRead(const char*) override { return false; }
    bool RetryWrite(const char*) override { return false; }
    // std::_Exit runs no destructors or exit handlers, so registered files are not closed through
    // DiskFile::CloseAllFiles.
    [[noreturn]] void ReadFailed(const char*) override { std::_Exit(kFatal); }
    [[noreturn]] void WriteFailed(const char*) override { std::_Exit(kFatal); }
    [[noreturn]] void SeekFailed(const char*) override { std::_Exit(kFatal); }
    [[noreturn]] void CloseFailed(const char*) override { std::_Exit(kFatal); }
    [[noreturn]] void OutOfMemory() override { std::_Exit(kFatal); }

private:
    static constexpr int kFatal = 2;
};

BareSink bareSink;
FaultSink* currentSink = &bareSink;

}  // namespace

FaultSink& Faults() {
    return *currentSink;
}

void SetFaultSink(FaultSink* sink) {
    // Null reinstalls the bare sink, so Faults() always has a sink to return.
    currentSink = sink != nullptr ? sink : &bareSink;
}

}  // namespace zem
