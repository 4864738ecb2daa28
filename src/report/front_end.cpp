// The front end in force and the process-wide front-end state. Until a real front end is
// set, a silent one answers "no" or "cancel" to every question and shows nothing.
#include "report/front_end.h"

#include "report/messages.h"

namespace zem {

namespace {

class SilentFrontEnd final : public FrontEnd {
public:
    void AppendLogLine(const char*, bool, uint32_t, const char*) override {}
    bool AskRetryWrite(const char*, const char*) override { return false; }
    void EndAfterFatalError() override {}
    void PumpMessage() override {}
    void ShowProgress(int64_t, int64_t, int64_t, int64_t) override {}
    ReplaceAnswer AskReplace(char*, size_t, uint32_t, uint32_t) override { return kReplaceNo; }
    bool AskPassword(PasswordKind, const char*, char* password, size_t capacity) override {
        if (capacity > 0) password[0] = 0;
        return false;
    }
    bool AskNextVolume(char*, size_t) override { return false; }
};

SilentFrontEnd silentFrontEnd;
FrontEnd* currentFrontEnd = &silentFrontEnd;

}  // namespace

FrontEndState& GetFrontEndState() {
    static FrontEndState state;
    return state;
}

FrontEnd& CurrentFrontEnd() {
    return *currentFrontEnd;
}

void SetFrontEnd(FrontEnd* frontEnd) {
    currentFrontEnd = frontEnd != nullptr ? frontEnd : &silentFrontEnd;
}

bool ShowEntryStatus(const char* name, bool skipping) {
    LogLine(skipping ? kMsgSkipping : kMsgExtracting, name);
    CurrentFrontEnd().PumpMessage();
    return GetFrontEndState().abortState == 0;
}

}  // namespace zem
