#include "tavi/core/programs/process.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/sync/lock.h"
#include "tavi/core/sync/worker_thread.h"
#include "tavi/core/util/path_util.h"

namespace tavi {

namespace {

// What the watcher thread owns: the run's word and its own duplicate of the
// process handle (freed by the thread when it ends).
struct WatchContext {
    std::shared_ptr<ProcessWord> run;
    HANDLE process;
};

// Waits on the program in steps, until it ended, the word was emptied by
// someone else, or the watcher is stopped; then empties the word.
void WatchProgram(WorkerControl &control, void *p)
{
    WatchContext *context = static_cast<WatchContext *>(p);
    const HANDLE objects[2] = {context->process, control.WakeEvent()};
    while (!control.StopRequested() && context->run->process.load() != nullptr) {
        const DWORD r = WaitForMultipleObjects(2, objects, FALSE, kWatchStepMs);
        if (r != WAIT_TIMEOUT && r != WAIT_OBJECT_0 + 1)
            break;   // the program ended (or the handle cannot be waited on)
    }
    if (HANDLE h = context->run->process.exchange(nullptr))
        CloseHandle(h);
    CloseHandle(context->process);
    delete context;
}

// Every watcher of the process, for the unload.
struct WatcherList {
    RecursiveLock lock;
    std::vector<std::weak_ptr<ProgramWatcher>> watchers;
};

WatcherList &Watchers()
{
    static WatcherList *list = new WatcherList;   // never freed: watchers may outlive static destruction
    return *list;
}

}  // namespace

// One run's watcher thread, shared by its entry and the process's list.
class ProgramWatcher {
public:
    explicit ProgramWatcher(std::shared_ptr<ProcessWord> run) : run_(std::move(run)) {}

    bool Start(HANDLE process)
    {
        WatchContext *context = new WatchContext{run_, process};
        if (thread_.Start(&WatchProgram, context))
            return true;
        delete context;
        return false;
    }

    bool WaitEnded(DWORD ms) const { return thread_.WaitForEnd(ms); }

    // Ends the thread (it wakes at once), waiting at most about limitMs
    // for it; it is forgotten in every case.
    void Stop(DWORD limitMs)
    {
        LockGuard guard(lock_);
        thread_.Stop(WorkerThread::StopTexts{nullptr, nullptr, nullptr}, limitMs, 20, int(limitMs / 20) + 1);
    }

    // Lets go of the program (it runs on) and ends the thread.
    void LetGo(DWORD limitMs)
    {
        if (HANDLE h = run_->process.exchange(nullptr))
            CloseHandle(h);
        Stop(limitMs);
    }

private:
    std::shared_ptr<ProcessWord> run_;
    RecursiveLock lock_;
    WorkerThread thread_;
};

namespace {

void CloseWatcher(ProgramProcess &entry)
{
    if (entry.watcher)
        entry.watcher->Stop(kProgramStopWaitMs);
    entry.watcher.reset();
}

void ReportStartFailure(const std::string &commandLine, DWORD error)
{
    std::string text = "Fail to run '" + commandLine + "'";
    SetLastError(error);
    ShowOsError(text.c_str(), MB_OK);
}

bool IsFile(const std::string &path)
{
    const DWORD a = GetFileAttributesA(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

bool TryFolder(const std::string &folder, const std::string &name, std::string &out)
{
    if (folder.empty() || !IsAbsolutePath(folder.c_str()))
        return false;
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/')
        path += '\\';
    path += name;
    if (!IsFile(path))
        return false;
    out = path;
    return true;
}

std::string LibraryFolder()
{
    HMODULE self = nullptr;
    GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCSTR>(&LibraryFolder), &self);
    char path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameA(self, path, sizeof path);
    if (n == 0 || n >= sizeof path)
        return std::string();
    char *slash = std::strrchr(path, '\\');
    if (slash)
        slash[1] = '\0';
    return path;
}

}  // namespace

ProgramProcess::~ProgramProcess() { Forget(); }

void ProgramProcess::Forget()
{
    if (run)
        if (HANDLE h = run->process.exchange(nullptr))
            CloseHandle(h);
    run.reset();
    CloseWatcher(*this);
}

void StopProgramWatchers()
{
    std::vector<std::shared_ptr<ProgramWatcher>> live;
    {
        WatcherList &list = Watchers();
        LockGuard guard(list.lock);
        for (const std::weak_ptr<ProgramWatcher> &w : list.watchers)
            if (std::shared_ptr<ProgramWatcher> p = w.lock())
                live.push_back(std::move(p));
        list.watchers.clear();
    }
    for (const std::shared_ptr<ProgramWatcher> &w : live)
        w->LetGo(2 * kProgramStopWaitMs);
}

int StartProgram(const ProgramLaunch &launch, const char *folder, DWORD startupFlags, ProgramProcess &entry,
                 UINT message, DWORD *failure)
{
    if (entry.Running()) {
        if (message != 0)
            PostThreadMessageA(entry.threadId, message, WPARAM(GetCurrentThreadId()), 0);
        return 0;
    }
    CloseWatcher(entry);   // the watcher of an earlier run has ended
    entry.run.reset();
    std::vector<char> commandLine(launch.commandLine.begin(), launch.commandLine.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = startupFlags;
    PROCESS_INFORMATION pi = {};
    // The program is named by its full path: no other folder is searched.
    if (launch.program.empty() ||
        !CreateProcessA(launch.program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                        nullptr, (folder && *folder) ? folder : nullptr, &startup, &pi)) {
        const DWORD error = launch.program.empty() ? DWORD(ERROR_FILE_NOT_FOUND) : GetLastError();
        entry.processId = -1;
        entry.threadId = 0;
        if (failure) {
            *failure = error;
            return 0;
        }
        ReportStartFailure(launch.commandLine.empty() ? launch.program : launch.commandLine, error);
        return 0;
    }
    CloseHandle(pi.hThread);
    entry.run = std::make_shared<ProcessWord>();
    entry.run->process.store(pi.hProcess);
    entry.processId = long(pi.dwProcessId);
    entry.threadId = pi.dwThreadId;
    HANDLE own = nullptr;
    if (DuplicateHandle(GetCurrentProcess(), pi.hProcess, GetCurrentProcess(), &own, SYNCHRONIZE, FALSE, 0)) {
        auto watcher = std::make_shared<ProgramWatcher>(entry.run);
        if (watcher->Start(own)) {
            entry.watcher = watcher;
            WatcherList &list = Watchers();
            LockGuard guard(list.lock);
            auto gone = [](const std::weak_ptr<ProgramWatcher> &w) { return w.expired(); };
            list.watchers.erase(std::remove_if(list.watchers.begin(), list.watchers.end(), gone),
                                list.watchers.end());
            list.watchers.push_back(watcher);
        } else {
            CloseHandle(own);
        }
    }
    return 1;
}

int StopProgram(ProgramProcess &entry, UINT message)
{
    if (!entry.Running()) {
        CloseWatcher(entry);
        return 0;
    }
    if (message != 0)
        PostThreadMessageA(entry.threadId, message, 0, 0);
    if (entry.watcher && entry.watcher->WaitEnded(kProgramStopWaitMs)) {
        CloseWatcher(entry);
        return 0;
    }
    // The program ignores its stop: the entry lets go of it and it runs on.
    if (HANDLE h = entry.run->process.exchange(nullptr))
        CloseHandle(h);
    CloseWatcher(entry);
    return -1;
}

bool ProgramFolder(char (&folder)[kSettingSize])
{
    folder[0] = '\0';
    return ReadSetting("Environment", "HXP_PATH", folder) == 1 && folder[0] != '\0';
}

bool FindProgram(const char *name, const char *firstFolder, std::string &out)
{
    out.clear();
    std::string file;
    if (!ProgramPath(name, file))
        return false;
    if (file.find_first_of("\\/:") != std::string::npos) {
        if (!IsFile(file))
            return false;
        out = file;
        return true;
    }
    if (firstFolder && TryFolder(firstFolder, file, out))
        return true;
    if (TryFolder(LibraryFolder(), file, out))
        return true;
    char pathList[32767];
    const DWORD n = GetEnvironmentVariableA("PATH", pathList, sizeof pathList);
    if (n == 0 || n >= sizeof pathList)
        return false;
    std::string list(pathList);
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(';', start);
        if (end == std::string::npos)
            end = list.size();
        if (TryFolder(list.substr(start, end - start), file, out))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace tavi
