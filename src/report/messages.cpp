// Numbered texts in eight rotating slots, the safe %s formatting of those texts and the
// message log lines that go to the front end. LoadText applies the text override installed
// by the loader of the message overrides.
#include "report/messages.h"

#include <cstring>

#include "platform/os_file.h"
#include "platform/string_table.h"
#include "platform/text.h"
#include "report/front_end.h"

namespace zem {

namespace {

constexpr size_t kLogLineSize = 1024;
constexpr size_t kReportSize = 4096;

char textSlots[kTextSlotCount][kTextSlotSize];
size_t nextSlot = 0;

TextOverrideFn textOverride = nullptr;

// Appends n bytes at *out while room remains (one byte stays for the terminator).
void AppendBounded(char* buffer, size_t capacity, size_t* out, const char* s, size_t n) {
    size_t room = capacity - 1 - *out;
    if (n > room) n = room;
    std::memcpy(buffer + *out, s, n);
    *out += n;
}

void AppendErrorLine(const char* text, uint32_t id, const char* arg) {
    CurrentFrontEnd().AppendLogLine(text, true, id, arg);
    GetFrontEndState().loggedErrors++;
}

}  // namespace

const char* LoadText(uint32_t id) {
    char* slot = textSlots[nextSlot];
    nextSlot = (nextSlot + 1) % kTextSlotCount;
    if (!LoadPlatformString(id, slot, kTextSlotSize)) slot[0] = 0;
    if (textOverride != nullptr) textOverride(slot, kTextSlotSize);
    return slot;
}

void SetTextOverride(TextOverrideFn fn) {
    textOverride = fn;
}

size_t FormatWithArg(char* buffer, size_t capacity, const char* text, const char* arg) {
    if (capacity == 0) return 0;
    size_t out = 0;
    bool argUsed = false;
    for (const char* p = text; *p != 0; p++) {
        if (p[0] == '%' && p[1] == 's') {
            const char* value = argUsed || arg == nullptr ? "" : arg;
            argUsed = true;
            AppendBounded(buffer, capacity, &out, value, std::strlen(value));
            p++;
        } else if (p[0] == '%' && p[1] == '%') {
            AppendBounded(buffer, capacity, &out, "%", 1);
            p++;
        } else {
            AppendBounded(buffer, capacity, &out, p, 1);
        }
    }
    buffer[out] = 0;
    return out;
}

void LogLine(uint32_t id, const char* arg) {
    char line[kLogLineSize];
    FormatWithArg(line, sizeof line, LoadText(id), arg);
    CurrentFrontEnd().AppendLogLine(line, false, id, arg);
}

void LogErrorLine(uint32_t id, const char* arg) {
    if (id == kMsgNone) {
        GetFrontEndState().loggedErrors++;
        return;
    }
    const char* text = LoadText(id);
    if (text[0] == 0) return;
    char line[kLogLineSize];
    FormatWithArg(line, sizeof line, text, arg);
    AppendErrorLine(line, id, arg);
}

void ReportError(uint32_t id, const char* arg) {
    if (GetFrontEndState().abortState != 0) return;
    const char* text = LoadText(id);
    if (text[0] == 0) return;
    uint32_t lastError = OsGetLastError();
    char report[kReportSize];
    FormatWithArg(report, sizeof report, text, arg);
    // The log takes lines of kLogLineSize bytes, like a line formatted there directly.
    report[kLogLineSize - 1] = 0;
    AppendErrorLine(report, id, arg);
    if (lastError != 0) OsSetLastError(lastError);
}

}  // namespace zem
