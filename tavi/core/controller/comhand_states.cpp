// The slaves' states as the controller keeps them: unsolicited state frames
// ('D' to 'G'), state-list answers and message-poll state changes store
// groups of 16 state bits in the database; watched edges go to the host
// (OnStateEvent, then AfterStateEvent) and every stored change to the
// history logger. After a link opens or recovers the slaves are asked to
// report all their states.
//
// Everything here but RequestStates from a host thread runs on the reader
// thread inside comLock: the database lock is held only around the table
// work, never while queueing a frame (comLock comes first) or while the host
// is called, and nothing here waits for another thread or shows a box.
#include <algorithm>
#include <vector>

#include "tavi/core/controller/comhand.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/frame/frame_codec.h"
#include "tavi/core/net/net_protocol.h"
#include "tavi/core/procdata/link_stats.h"
#include "tavi/core/procdata/proc_frames.h"
#include "tavi/core/statebits/state_bits.h"

namespace tavi {
namespace {

// Message request words: the state list of a slave.
constexpr uint16_t kStateListRequest = 0x1000;

}  // namespace

void COMHAND::OnStateFrame()
{
    const std::size_t size = std::size_t(frameBuffer[1]) + 1;
    const bool remoteNet = mediumHandle.load() == kMediumRemoteNet;
    procdata::StateFrameInfo info;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        const RvxDatabase &d = *database;
        procdata::SlaveFacts facts{[&d](int s) { return d.StateWordCount(s); },
                                   [&d](int s) { return d.ProtocolLevel(s); }};
        if (!procdata::DecodeStateFrame(frameBuffer, size, facts, remoteNet, &info))
            return;
    }
    if (info.countAckRequest)
        CountStatus(procdata::kStatStateAckRequest);
    if (info.acknowledge && linkEngine) {
        frame::ControllerFrame ack;
        frame::BuildMessageRequestFrame(ack, info.ackSlave, info.ackValue);
        queue::RequestSpec spec;
        spec.mode = queue::kModeNoAnswer;
        linkEngine->EnqueueRequest(ack, spec, true);
    }
    for (const procdata::StateUpdate &u : info.updates)
        SetStateBits(u.slave, u.group, u.bits);
}

void COMHAND::SetStateBits(int slave, int word, uint16_t bits)
{
    if (slave < 0 || slave >= kMaxSlaves || word < 0)
        return;
    // On RS485 the slaves send no state frames of their own that the
    // reader could pass on: the clients get the new bits as an 'E' frame.
    if (localNetSocket_.load() && Settings().medium == kMediumRs485) {
        uint8_t e[net::kStateFrameESize];
        net::BuildStateFrameE(slave, word, bits, e);
        ForwardToLocalNet(e, sizeof e);
    }
    std::vector<statebits::StateChange> changes;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        int stateCount = 0;
        int bitCount = 0;
        const RvxState *states = database->GetStateTable(slave, &stateCount);
        RvxStateBits *stored = database->GetStateBits(slave, &bitCount);
        if (!states || !stored)
            return;
        if (RvxSlaveData *data = database->SlaveData(slave)) {
            if (word < int(data->stateWordMarks.size()))
                data->stateWordMarks[std::size_t(word)] = 0;
        }
        const int count = std::min({stateCount, bitCount, database->StateBitCount(slave)});
        changes = statebits::ApplyStateGroup(stored, states, count, word, bits);
    }
    for (Event &e : stateChangeEvents)
        e.Set();
    if (changes.empty())
        return;
    // On RS485 the message poller's answers already show the changes.
    const bool record = Settings().medium != kMediumRs485;
    for (const statebits::StateChange &c : changes) {
        if (record)
            history.RecordStateChange(slave, uint32_t(c.number), uint32_t(c.bit));
        if (c.report) {
            OnStateEvent(c.type, c.value);
            AfterStateEvent(slave);
        }
    }
}

void COMHAND::RequestStates(int first, int last)
{
    if (!linkEngine || noLinkYet)
        return;
    first = std::max(first, 0);
    last = std::min(last, kMaxSlaves - 1);
    if (first > last)
        return;
    const bool stateRecovery = Settings().stateRecovery != 0;

    // What to send is read under the database lock; the frames are queued
    // after it is left (comLock, which queueing takes, comes first).
    struct Ask {
        int slave;
        int32_t listEnable;   // address of lst_en, or kNoAddress
    };
    std::vector<Ask> asks;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        for (int s = first; s <= last; ++s) {
            if (!database->Slave(s).present)
                continue;
            // A slave whose last request failed is asked once it answers a
            // probe again: an answered request to a silent slave ends in a
            // time-out, whose recovery would ask it again, and the line
            // would never leave its recoveries.
            if (linkEngine->Errors().Get(s) != 0) {
                statesOwed.fetch_or(1u << s);
                continue;
            }
            statesOwed.fetch_and(~(1u << s));
            const SysVarEntry lstEn = database->SysVar(s, kSvLstEn);
            if (lstEn.address != kNoAddress)
                asks.push_back({s, lstEn.address});
            else if (database->ProtocolLevel(s) >= 16 && stateRecovery)
                asks.push_back({s, kNoAddress});
        }
    }
    for (const Ask &a : asks) {
        frame::ControllerFrame f;
        queue::RequestSpec spec;
        if (a.listEnable != kNoAddress) {
            // The slave reports all its states when lst_en is set to -1.
            frame::BuildWrite32Frame(f, uint32_t(a.listEnable), a.slave, 0xFFFFFFFFu, true);
            spec.mode = queue::kModeWrite;   // answered; nobody waits for it
        } else {
            frame::BuildMessageRequestFrame(f, a.slave, kStateListRequest);
            spec.mode = queue::kModeStateList;
        }
        linkEngine->EnqueueRequest(f, spec, true);
    }
}

void COMHAND::OnStateListAnswer()
{
    const int slave = frameBuffer[2] & frame::kSlaveMask;
    const std::size_t size = std::size_t(frameBuffer[1]) + 1;
    int groups;
    {
        LockGuard db(databaseLock);
        if (!database)
            return;
        groups = database->StateWordCount(slave);
    }
    std::vector<uint16_t> words;
    int error = 0;
    const int n = statebits::DecodeStateList(frameBuffer, size, groups, &words, &error);
    if (n == -1) {
        ClearSlaveStates(slave);
        OnStateReadError(slave, error);
        return;
    }
    for (int i = 0; i < n; ++i)
        SetStateBits(slave, i, words[std::size_t(i)]);
}

void COMHAND::ClearSlaveStates(int slave)
{
    if (slave < -1 || slave >= kMaxSlaves)
        return;
    const int first = slave < 0 ? 0 : slave;
    const int last = slave < 0 ? kMaxSlaves - 1 : slave;
    LockGuard db(databaseLock);
    if (!database)
        return;
    for (int s = first; s <= last; ++s) {
        int count = 0;
        RvxStateBits *bits = database->GetStateBits(s, &count);
        statebits::ClearStateBits(bits, count);
    }
}

void COMHAND::OnSlaveAnswersAgain(int slave)
{
    if (slave < 0 || slave >= kMaxSlaves)
        return;
    const uint32_t bit = 1u << slave;
    if (statesOwed.fetch_and(~bit) & bit)
        RequestStates(slave, slave);
    if (repeatOwed.fetch_and(~bit) & bit)
        RequestMsgRepeat(slave, slave + 1);
}

void COMHAND::RequestAllStates()
{
    OnLinkOpened();
    RequestStates(0, kMaxSlaves - 1);
}

}  // namespace tavi
