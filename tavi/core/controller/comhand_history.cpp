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

bool COMHAND::ViewerRunning()
{
    if (!viewer_.hProcess)
        return false;
    if (WaitForSingleObject(viewer_.hProcess, 0) == WAIT_TIMEOUT)
        return true;
    CloseHandle(viewer_.hProcess);
    viewer_.hProcess = nullptr;
    viewer_.dwThreadId = 0;
    return false;
}

void COMHAND::TellHistoryViewer(WPARAM wParam, LPARAM lParam)
{
    LockGuard guard(viewerLock_);
    if (ViewerRunning())
        PostThreadMessageA(viewer_.dwThreadId, kMsgHistoryViewer, wParam, lParam);
}

void COMHAND::CloseHistoryViewer()
{
    LockGuard guard(viewerLock_);
    if (viewer_.hProcess)
        CloseHandle(viewer_.hProcess);
    viewer_ = PROCESS_INFORMATION{};
}

int COMHAND::StartHistoryViewer()
{
    // What the command line needs is read first: viewerLock_ is a leaf lock
    // (the recorder takes it while it holds its own).
    char programFolder[kSettingSize];
    const bool haveProgramFolder = ProgramFolder(programFolder);
    char databaseFolder[kFolderSize] = {};
    char cnfFile[kFolderSize] = {};
    {
        LockGuard db(databaseLock);
        if (database) {
            CopyText(databaseFolder, sizeof databaseFolder, database->Folder());
            database->GetCnfFileName(cnfFile, sizeof cnfFile);
        }
    }
    HistoryViewerLaunch launch;
    const bool launchable = BuildHistoryViewerLaunch(haveProgramFolder ? programFolder : nullptr, databaseFolder,
                                                     cnfFile, history.Params().fileName, launch);
    DWORD error = ERROR_FILENAME_EXCED_RANGE;
    {
        LockGuard guard(viewerLock_);
        if (ViewerRunning()) {
            PostThreadMessageA(viewer_.dwThreadId, kMsgHistoryViewer, WPARAM(GetCurrentThreadId()), 0);
            return 0;
        }
        if (launchable) {
            std::vector<char> commandLine(launch.commandLine.begin(), launch.commandLine.end());
            commandLine.push_back('\0');
            STARTUPINFOA startup = {};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            PROCESS_INFORMATION pi = {};
            // The program is named by its full path: no other folder is searched.
            if (CreateProcessA(launch.program, commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                               nullptr, launch.folder, &startup, &pi)) {
                CloseHandle(pi.hThread);
                pi.hThread = nullptr;
                viewer_ = pi;
                return 1;
            }
            error = GetLastError();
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
