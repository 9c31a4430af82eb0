// Outside programs: start one (or tell a running one), watch it until it
// ends, ask it to stop. A program is never ended by force.
//
// Each run has a process word of its own, shared by the entry and the run's
// watcher thread: whoever takes the handle out of it (the watcher when the
// program ends, StopProgram when the program ignores its stop) closes it.
// The entry holds the run's watcher, so what it waits on is never a thread
// handle that was closed and given to something else. The process keeps a
// list of every watcher, so that the library's unload can end them all
// before its code goes away.
#pragma once
#include <atomic>
#include <memory>

#include <windows.h>

#include "tavi/core/programs/program_lines.h"
#include "tavi/core/util/settings.h"

namespace tavi {

struct ProcessWord {
    std::atomic<HANDLE> process{nullptr};
};

class ProgramWatcher;

struct ProgramProcess {
    ProgramProcess() = default;
    ~ProgramProcess();
    ProgramProcess(const ProgramProcess &) = delete;
    ProgramProcess &operator=(const ProgramProcess &) = delete;

    std::shared_ptr<ProcessWord> run;   // the current run (null before the first start)
    std::shared_ptr<ProgramWatcher> watcher;   // the run's watcher thread
    long processId = -1;                // -1 after a failed start
    DWORD threadId = 0;                 // the program's main thread

    bool Running() const { return run && run->process.load() != nullptr; }
    // Lets go of the program without stopping it: the watcher ends within
    // one step and nothing refers to this entry any more.
    void Forget();
};

// The watcher's step: it looks whether the program ended this often.
constexpr DWORD kWatchStepMs = 200;
// StopProgram's two waits for the watcher.
constexpr DWORD kProgramStopWaitMs = 500;
// Thread messages of the tool chain.
constexpr UINT kMsgProgramRunning = 3025;   // wParam: the thread id of the caller
constexpr UINT kMsgProgramStop = 3024;

// Starts launch in folder (current directory of the program) unless the
// entry runs a program already: that one gets message (when not 0) with the
// calling thread's id, and the result is 0. startupFlags go into the
// program's start-up information. A program that cannot be started is
// reported ("Fail to run '%s'" with the system's text) and gives 0; a
// started one 1. With failure given, a failed start is not reported but
// its system error stored there (for a caller that reports it after
// leaving its locks).
int StartProgram(const ProgramLaunch &launch, const char *folder, DWORD startupFlags, ProgramProcess &entry,
                 UINT message, DWORD *failure = nullptr);

// Asks the entry's program to end (message when not 0, parameters 0) and
// waits for its watcher: 0 when it ended (or none ran), -1 when it did not
// end in time (the entry is then free, the program left running).
int StopProgram(ProgramProcess &entry, UINT message);

// Lets go of every program the process started (they run on) and ends
// their watcher threads, each within a bound: the library's unload step, so
// that no watcher runs the library's code once it is unmapped.
void StopProgramWatchers();

// The program folder of the tool chain ("HXP_PATH"); false when unset.
bool ProgramFolder(char (&folder)[kSettingSize]);

// The path of a program given by name alone (no folder): looked up in
// firstFolder (may be null), the library's own folder and the absolute
// folders of the search path, never in the current folder. A name with a
// folder is taken as it is. False when no such file exists.
bool FindProgram(const char *name, const char *firstFolder, std::string &out);

}  // namespace tavi
