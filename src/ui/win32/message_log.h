// The message log: lines appended to the start dialog's text area, error lines in red bold.
// The first line takes the text area over from the panel text for the rest of the run.
#pragma once

namespace zem {

void AppendLogText(const char* text, bool isError);

// Puts the caret at the end of the log, without a selection: the dialog selects the whole
// text of its focused text area whenever it is activated again (after a message box).
void ShowLogEnd();

// While nobody can see the log (an installation with the dialog hidden), its lines are kept
// in memory instead of going one by one into the text area, where each costs a round of
// window-system calls. ReleaseLogLines puts them in, in their order and colours, before the
// log can be seen.
void HoldLogLines();
void ReleaseLogLines();

}  // namespace zem
