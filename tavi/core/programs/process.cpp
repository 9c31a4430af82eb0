#include "tavi/core/programs/process.h"

#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/msgbox/msgbox.h"
#include "tavi/core/util/path_util.h"

namespace tavi {

namespace {

struct WatchContext {
    std::shared_ptr<ProcessWord> run;
    HANDLE process;   // the watcher's own duplicate
};

DWORD WINAPI WatchProgram(void *p)
{
    WatchContext *context = static_cast<WatchContext *>(p);
    while (context->run->process.load() != nullptr)
        if (WaitForSingleObject(context->process, kWatchStepMs) != WAIT_TIMEOUT)
            break;
    if (HANDLE h = context->run->process.exchange(nullptr))
        CloseHandle(h);
    CloseHandle(context->process);
    delete context;
    return 0;
}

void CloseWatcher(ProgramProcess &entry)
{
    if (entry.watcher)
        CloseHandle(entry.watcher);
    entry.watcher = nullptr;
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
    // The watcher sees the empty word within one step; it runs the
    // library's code, so it is given the time to end.
    if (watcher)
        WaitForSingleObject(watcher, 2 * kWatchStepMs + kProgramStopWaitMs);
    CloseWatcher(*this);
}

int StartProgram(const ProgramLaunch &launch, const char *folder, DWORD startupFlags, ProgramProcess &entry,
                 UINT message, DWORD *failure)
{
    if (entry.Running()) {
        if (message != 0)
            PostThreadMessageA(entry.threadId, message, WPARAM(GetCurrentThreadId()), 0);
        return 0;
    }
    CloseWatcher(entry);   // a watcher of an earlier run ends on its own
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
        WatchContext *context = new WatchContext{entry.run, own};
        entry.watcher = CreateThread(nullptr, 0, WatchProgram, context, 0, nullptr);
        if (!entry.watcher) {
            CloseHandle(own);
            delete context;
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
    if (entry.watcher && WaitForSingleObject(entry.watcher, kProgramStopWaitMs) == WAIT_OBJECT_0) {
        CloseWatcher(entry);
        return 0;
    }
    // The program ignores its stop: the entry lets go of it (the watcher
    // sees the empty word within one step) and it runs on.
    if (HANDLE h = entry.run->process.exchange(nullptr))
        CloseHandle(h);
    if (entry.watcher)
        WaitForSingleObject(entry.watcher, kProgramStopWaitMs);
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
