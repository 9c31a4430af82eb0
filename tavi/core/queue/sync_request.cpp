#include "tavi/core/queue/sync_request.h"

#include "tavi/core/queue/request_queue.h"

namespace tavi::queue {

SlaveErrors::ShortCut SlaveErrors::Check(int slave, bool rs485, int pendingProbes) const
{
    ShortCut s;
    const int32_t error = Get(slave);
    if (error == 0 || rs485)
        return s;
    s.answerAtOnce = true;
    s.error = error;
    s.queueProbe = pendingProbes < kMaxPendingProbes;
    return s;
}

void SlaveErrors::StoreOutcome(int slave, int refusal, int32_t resultWord)
{
    // A request the queue refused, or ended because the line closed under
    // it (153 in the result word), says nothing about the slave.
    if (IsQueueRefusal(refusal) || IsQueueRefusal(resultWord))
        return;
    Set(slave, resultWord);
}

void SlaveErrors::OnProbeAnswer(int slave, int linkResult)
{
    if (linkResult == 0)
        Set(slave, 0);
}

bool SlaveErrors::OnMediumOpened()
{
    if (openedOnce_.exchange(true))
        return false;
    for (auto &e : errors_)
        e.store(0);
    return true;
}

SyncResult RunSyncRequest(SyncPorts &ports, SlaveErrors &errors, int slave, bool rs485,
                          int retries, int32_t *resultWord)
{
    SyncResult r;
    int32_t local = 0;
    int32_t &word = resultWord ? *resultWord : local;

    const SlaveErrors::ShortCut cut = errors.Check(slave, rs485, rs485 ? 0 : ports.PendingProbes());
    if (cut.answerAtOnce) {
        if (cut.queueProbe)
            ports.QueueProbe();
        word = cut.error;
        r.shortCut = true;
        return r;
    }

    if (retries < 1)
        retries = 1;
    word = kLinkNoAnswer;
    bool reachedLine = false;   // a try went out and ended with its link result
    while (word != 0 && r.tries < retries) {
        ++r.tries;
        ports.AcquirePermit();
        const int refusal = ports.Enqueue(&word);
        if (refusal > 0) {
            ports.ReleasePermit();
            if (refusal == kRefuseReloadBusy && r.tries < retries) {
                ports.RetryPause();
                continue;
            }
            if (refusal == kRefuseReloadBusy && reachedLine)
                break;   // the link recovers from the last try's failure: that failure is the outcome
            errors.StoreOutcome(slave, refusal, word);
            r.returned = refusal;
            return r;
        }
        if (!ports.WaitAnswer(kSyncWaitMs)) {
            ports.OnTimeout();
            word = kLinkNoAnswer;  // the detach wrote it already; keep it certain
            ports.ReleasePermit();
            break;
        }
        ports.ReleasePermit();
        reachedLine = true;
        if ((word & kRelayedBit) && r.tries < retries)
            ports.RetryPause();
    }
    errors.StoreOutcome(slave, 0, word);
    return r;
}

}  // namespace tavi::queue
