// The message log: lines appended to the start dialog's text area, error lines in red bold.
// The first line takes the text area over from the panel text for the rest of the run.
#pragma once

namespace zem {

void AppendLogText(const char* text, bool isError);

}  // namespace zem
