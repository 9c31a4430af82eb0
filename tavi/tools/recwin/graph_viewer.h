// The outside graph viewer that the record windows start ("curvelo"): one
// per process, shared by every controller. A viewer that runs already is
// brought to the front through "GFocusEvent"; after each stored record the
// library signals "GReloadEvent"; closing all sessions asks it to end (2033).
#pragma once
#include <string>

#include "tavi/core/programs/program_lines.h"

namespace tavi {

constexpr unsigned kMsgGraphViewerStop = 2033;

// The viewer's command line: the quoted folder + "curvelo", then a blank and
// the argument when it is not empty, then " Process_id=" and the thread id.
// folder may lack its closing backslash. False when the path is refused.
bool BuildGraphViewerLaunch(const char *folder, const char *argument, unsigned long threadId,
                            ProgramLaunch &out);

#ifdef _WIN32
// 1 when the viewer ran already (brought to the front), 0 after starting
// it (or when it could not be started: reported).
int StartGraphViewer(const char *argument);
// Asks a running viewer to end; waits for it within bounds.
void StopGraphViewer();
#endif

}  // namespace tavi
