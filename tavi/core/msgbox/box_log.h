// The Windows-free half of the message-box gateway: which button a box
// answers when nobody can click it, and the line that records it.
#pragma once
#include <cstddef>

namespace tavi {

// The button a box of this style gives when its default button is taken:
// the button chosen by the default-button bits (first button when they point
// past the last one). Values are the system's button ids (IDOK = 1 ...).
int DefaultBoxAnswer(unsigned style);

// The answer of a logged box when the test script of TAVI_MSGBOX_ANSWER
// names its caption: "CAPTION=ID" entries separated by '|' (ID a button id,
// e.g. 6 for Yes). Other boxes, and a script without the caption, give the
// default button. script may be null.
int ScriptedBoxAnswer(const char *script, const char *caption, unsigned style);

// One log line: caption, text and style separated by tabs, ending in a line
// feed. Line feeds, carriage returns and tabs of caption and text are written
// as \n, \r and \t (a backslash as \\), so a box is always one line.
// The line is cut to size - 1 (but keeps its line feed). Returns its length.
std::size_t FormatBoxLogLine(char *out, std::size_t size, const char *caption, const char *text, unsigned style);

}  // namespace tavi
