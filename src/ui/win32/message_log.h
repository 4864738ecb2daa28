// The message log: lines appended to the start dialog's text area, error lines in red bold.
// The first line takes the text area over from the panel text for the rest of the run.
#pragma once

namespace zem {

void AppendLogText(const char* text, bool isError);

// Puts the caret at the end of the log, without a selection: the dialog selects the whole
// text of its focused text area whenever it is activated again (after a message box).
void ShowLogEnd();

}  // namespace zem
