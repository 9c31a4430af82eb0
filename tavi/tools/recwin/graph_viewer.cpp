#include "tavi/tools/recwin/graph_viewer.h"

#include <windows.h>

#include "tavi/core/entry/app_state.h"
#include "tavi/core/programs/process.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"

namespace tavi {
namespace {

ProgramProcess &Viewer()
{
    static ProgramProcess viewer;
    return viewer;
}

}  // namespace

int StartGraphViewer(const char *argument)
{
    if (Viewer().Running()) {
        if (HANDLE focus = GraphFocusEvent())
            SetEvent(focus);
        return 1;
    }
    char folder[kSettingSize] = {};
    if (!ProgramFolder(folder)) {
        char db[kSettingSize] = {};
        if (ReadSetting("Environment", "RVX_DB", db) == 1) {
            std::string f = db;
            if (!f.empty() && f.back() != '\\')
                f += '\\';
            f += "toolswin\\zodavu\\";
            CopyText(folder, sizeof folder, f.c_str());
        }
    }
    ProgramLaunch launch;
    if (!BuildGraphViewerLaunch(folder, argument, GetCurrentThreadId(), launch)) {
        // A folder the path cannot be made of (a quote in it, too long): no
        // program runs, and the start is reported as a missing one is.
        launch.program.clear();
        launch.commandLine = std::string(folder) + "curvelo";
    }
    StartProgram(launch, nullptr, STARTF_USESTDHANDLES, Viewer(), kMsgProgramRunning);
    return 0;
}

void StopGraphViewer() { StopProgram(Viewer(), kMsgGraphViewerStop); }

}  // namespace tavi
