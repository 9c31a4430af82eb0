// The controller's history logger: start, stop and save with the file's
// path from the settings and the database folder, the progress message to
// the status window, and the outside history viewer.
#include "tavi/core/controller/comhand.h"

#include <cstring>
#include <vector>

#include "tavi/core/history/history_path.h"
#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/programs/process.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/settings.h"

namespace tavi {

namespace {

constexpr UINT kMsgHistoryProgress = 2027;  // to the status window: records written, final flag
constexpr UINT kMsgHistoryViewer = 3025;    // to the viewer's thread

}  // namespace

// What the recorder tells: called with the recorder's lock held, so it
// only posts.
class HistoryPoster : public HistoryEvents {
public:
    explicit HistoryPoster(COMHAND &com) : com_(com) {}
    void OnProgress(uint32_t written, bool final) override
    {
        if (HWND w = com_.historyStatusWindow.load())
            PostMessageA(w, kMsgHistoryProgress, WPARAM(written), final ? 1 : 0);
    }
    // Only in continuous mode, which writes to disk as it goes.
    void OnFileComplete() override { com_.TellHistoryViewer(0, 1); }

private:
    COMHAND &com_;
};

int COMHAND::StartHistoryRecorder()
{
    if (history.Running())
        return 1;
    {
        LockGuard guard(viewerLock_);
        if (!historyEvents_)
            historyEvents_.reset(new HistoryPoster(*this));
    }
    char programFolder[kSettingSize];
    const bool haveProgramFolder = ProgramFolder(programFolder);
    char databaseFolder[kFolderSize] = {};
    {
        LockGuard db(databaseLock);
        if (database)
            CopyText(databaseFolder, sizeof databaseFolder, database->Folder());
    }
    const int result = history.Start(haveProgramFolder ? programFolder : nullptr, databaseFolder,
                                     pcuByte ? int(pcuByte) : -1, &historyClock_, historyEvents_.get());
    if (HWND w = statusWindow.load())
        PostMessageA(w, HistoryStateMessage(), 0, 0);
    return result;
}

int COMHAND::StopHistoryRecorder()
{
    int result;
    bool onDisk;
    {
        LockGuard guard(comLock);
        onDisk = history.UpdateOnDisk();
        result = history.Stop();  // saves first
    }
    TellHistoryViewer(0, onDisk ? 1 : 0);  // as after a save
    if (HWND w = statusWindow.load())
        PostMessageA(w, HistoryStateMessage(), 0, 0);
    return result;
}

int COMHAND::SaveHistory()
{
    int result;
    bool onDisk;
    {
        LockGuard guard(comLock);
        result = history.Save();
        onDisk = history.UpdateOnDisk();
    }
    TellHistoryViewer(0, onDisk ? 1 : 0);
    return result;
}

void COMHAND::TellHistoryViewer(WPARAM wParam, LPARAM lParam)
{
    LockGuard guard(viewerLock_);
    if (viewer_.Running())
        PostThreadMessageA(viewer_.threadId, kMsgHistoryViewer, wParam, lParam);
}

void COMHAND::CloseHistoryViewer()
{
    LockGuard guard(viewerLock_);
    StopProgram(viewer_, kMsgProgramStop);
}

int COMHAND::StartHistoryViewer()
{
    // What the command line needs is read first: viewerLock_ is a leaf lock
    // (the recorder takes it while it holds its own).
    char programFolder[kSettingSize];
    const bool haveProgramFolder = ProgramFolder(programFolder);
    char databaseFolder[kFolderSize];
    char cnfFile[kFolderSize];
    DatabaseNames(databaseFolder, cnfFile);
    HistoryViewerLaunch launch;
    const bool launchable = BuildHistoryViewerLaunch(haveProgramFolder ? programFolder : nullptr, databaseFolder,
                                                     cnfFile, history.Params().fileName, launch);
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    {
        LockGuard guard(viewerLock_);
        if (launchable) {
            ProgramLaunch program;
            program.program = launch.program;
            program.commandLine = launch.commandLine;
            const bool told = viewer_.Running();   // it gets 3025 with this thread's id instead
            if (StartProgram(program, launch.folder, STARTF_USESTDHANDLES, viewer_, kMsgHistoryViewer, &error))
                return 1;
            if (told)
                return 0;
        } else if (viewer_.Running()) {
            PostThreadMessageA(viewer_.threadId, kMsgHistoryViewer, WPARAM(GetCurrentThreadId()), 0);
            return 0;
        }
    }
    // The box comes after the lock is left: traffic never waits for it.
    char caption[kHistoryPathSize + 32];
    CopyText(caption, sizeof caption, "Fail to run '");
    AppendText(caption, sizeof caption, launchable ? launch.program : "chronvue.exe");
    AppendText(caption, sizeof caption, "'");
    SetLastError(error);
    ShowOsError(caption, MB_OK);
    return 0;
}

}  // namespace tavi
