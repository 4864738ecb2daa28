// What the module's dialogs share for the whole run besides FrontEndState: the context the
// main routine made, the start dialog window and the flags of its flow, the text panels and
// the password the user typed.
#pragma once

#include <windows.h>

#include <cstddef>

namespace zem {

class TextPanel;
struct ModuleContext;

constexpr size_t kTypedPasswordCapacity = 128;

struct DialogState {
    ModuleContext* context = nullptr;  // set by the main routine before any dialog runs
    HWND mainWindow = nullptr;         // the start dialog while it exists
    bool extracting = false;           // the Install sequence is running
    bool closeOnly = false;            // the run is over with errors; OK reads "Close"
    bool finishedEarly = false;        // a fatal error has ended the run
    bool logStarted = false;           // the message log has replaced the panel text
    HANDLE elevatedChild = nullptr;
    TextPanel* startPanel = nullptr;
    TextPanel* licensePanel = nullptr;
    char typedPassword[kTypedPasswordCapacity] = {};  // wiped at exit
};

DialogState& GetDialogState();
// The main routine's context (the dialogs run only after it is set).
ModuleContext& Context();

// Lets at most one pending window message run: removed, translated and dispatched.
void PumpMessage();
// The same from the extraction's progress points, which come thousands of times a second: it
// looks at the queue only when some milliseconds have passed since it last did.
void PumpMessageAtProgress();

}  // namespace zem
