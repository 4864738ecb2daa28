// How the platform layer hands on the failures it cannot return to its caller: a file that
// cannot be opened, created, read, written, sought or closed, and memory that cannot be had.
// The layer knows nothing above it: whoever keeps the run's error state installs a sink.
#pragma once

namespace zem {

class FaultSink {
public:
    // Recorded; the caller goes on.
    virtual void OpenFailed(const char* name) = 0;
    virtual void CreateFailed(const char* name) = 0;
    // True to try the operation again.
    virtual bool RetryRead(const char* name) = 0;
    virtual bool RetryWrite(const char* name) = 0;
    // These end the process.
    [[noreturn]] virtual void ReadFailed(const char* name) = 0;
    [[noreturn]] virtual void WriteFailed(const char* name) = 0;
    [[noreturn]] virtual void SeekFailed(const char* name) = 0;
    [[noreturn]] virtual void CloseFailed(const char* name) = 0;
    [[noreturn]] virtual void OutOfMemory() = 0;

protected:
    ~FaultSink() = default;
};

// The sink in force. Until one is installed, failures that end the process end it with
// exit code 2 and the others are dropped.
FaultSink& Faults();
void SetFaultSink(FaultSink* sink);

}  // namespace zem
