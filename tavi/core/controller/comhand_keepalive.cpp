// The keep-alive thread: while a medium is open it tells the slaves with
// the copy flag (board kind 1) every 200 ms that a host is active (code 24,
// word 1, no answer), and once with the word 0 when it stops. While a link to
// another library instance exists it sends nothing and still waits.
#include "tavi/core/controller/comhand.h"

#include "tavi/core/procdata/proc_frames.h"

namespace tavi {

namespace {

constexpr DWORD kKeepAlivePeriodMs = 200;
constexpr uint16_t kHostActive = 1;
constexpr uint16_t kHostGone = 0;
// The stop: 5 s for the thread's answer, then its end looked at every 20 ms,
// at most 251 times.
constexpr DWORD kStopRespondMs = 5000;
constexpr DWORD kStopPollMs = 20;
constexpr int kStopPolls = 251;

}  // namespace

void COMHAND::StartKeepAlive()
{
    if (keepAliveThread.Running())
        return;
    keepAliveThread.Start(&COMHAND::KeepAliveBody, this, THREAD_PRIORITY_NORMAL);
}

int COMHAND::StopKeepAlive()
{
    if (!keepAliveThread.Running())
        return 0;
    // A box shown while this thread holds a lock the keep-alive thread wants
    // would wait for nobody: the texts are left out then.
    const bool mayShow = !comLock.HeldByCaller() && !databaseLock.HeldByCaller();
    WorkerThread::StopTexts texts = {nullptr, nullptr, ""};
    if (mayShow) {
        texts.notResponding = "keep gui thread does not respond";
        texts.notDying = "keep gui thread does not want to die";
    }
    return int(keepAliveThread.Stop(texts, kStopRespondMs, kStopPollMs, kStopPolls)) + 1;
}

void COMHAND::KeepAliveBody(WorkerControl &control, void *self)
{
    static_cast<COMHAND *>(self)->KeepAliveThread(control);
}

void COMHAND::KeepAliveThread(WorkerControl &control)
{
    while (!control.StopRequested()) {
        if (mediumHandle.load() != kMediumRemoteNet)
            SendKeepAliveWord(kHostActive);
        keepAliveRounds.fetch_add(1);
        if (control.Sleep(kKeepAlivePeriodMs))
            break;
    }
    if (mediumHandle.load() != kMediumRemoteNet)
        SendKeepAliveWord(kHostGone);
}

// One round: the copy flags are read under the database lock (a reload may
// replace the database between rounds), the frames are sent without it.
void COMHAND::SendKeepAliveWord(uint16_t word)
{
    if (!linkEngine)
        return;
    for (int n = 0; n < kMaxSlaves; ++n) {
        int flags[kMaxSlaves] = {};
        {
            LockGuard db(databaseLock);
            flags[n] = database ? database->CopyFlag(n) : 0;
        }
        const bool remote = mediumHandle.load() == kMediumRemoteNet;
        for (frame::ControllerFrame &f : procdata::KeepAliveRound(flags, remote, word)) {
            queue::RequestSpec spec;
            spec.mode = queue::kModeNoAnswer;
            linkEngine->EnqueueRequest(f, spec, false);
        }
    }
}

}  // namespace tavi
