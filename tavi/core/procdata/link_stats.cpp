/*
 * Counts link events and decides when a window should be told about them. Status events go through
 * NoticeFlags, where a claimed flag blocks further notices until it is released; traffic events
 * use their own pending flags plus a minimum gap shared by all indexes. The two classes have
 * separate locks, and CountStatus drops its own before it claims a flag.
 */
#include "tavi/core/procdata/link_stats.h"

namespace tavi::procdata {

// Maps messages 2024 to 2026 to rows 0 to 2; -1 keeps a bad message or code from indexing the
// array.
int NoticeFlags::Slot(int message, int code)
{
    if (message < 2024 || message > 2026 || code < 0 || code >= kStatusCodes)
        return -1;
    return message - 2024;
}

bool NoticeFlags::Claim(int message, int code)
{
    int s = Slot(message, code);
    if (s < 0)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    if (flags_[s][code])
        return false;
    flags_[s][code] = true;
    return true;
}

void NoticeFlags::Release(int message, int code)
{
    int s = Slot(message, code);
    if (s < 0)
        return;
    std::lock_guard<std::mutex> g(lock_);
    flags_[s][code] = false;
}

bool NoticeFlags::Pending(int message, int code) const
{
    int s = Slot(message, code);
    if (s < 0)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    return flags_[s][code];
}

bool LinkStatistics::CountStatus(int code, bool windowShown)
{
    if (code < 0 || code >= kStatusCodes)
        return false;
    if (code != kStatReloaded) {
        std::lock_guard<std::mutex> g(lock_);
        ++status_[code];
    }
    // The window is tested first, so a hidden one leaves no flag set that nothing would release.
    return windowShown && statusNotices_.Claim(2024, code);
}

uint64_t LinkStatistics::Status(int code) const
{
    if (code < 0 || code >= kStatusCodes)
        return 0;
    std::lock_guard<std::mutex> g(lock_);
    return status_[code];
}

void LinkStatistics::ClearStatus()
{
    std::lock_guard<std::mutex> g(lock_);
    for (uint64_t &c : status_)
        c = 0;
}

bool LinkStatistics::CountTraffic(int index, int frameL, uint32_t nowMs, bool windowOpen)
{
    if (index < 0 || index >= kTrafficCount)
        return false;
    std::lock_guard<std::mutex> g(lock_);
    // A frame with L 13 adds (13 - 4) / 3 = 3. An L of 4 or less adds 0, as a negative number
    // would turn huge when made unsigned.
    if (index == kTrafficPackedReads)
        traffic_[index] += uint64_t(frameL > 4 ? (frameL - 4) / 3 : 0);
    else
        ++traffic_[index];
    if (!windowOpen)
        return false;
    // The unsigned difference stays right when the tick wraps: from 0xfffffff0 to 0x10 is 32 ms.
    // Until the first notice, lastNoticeMs_ holds no real time, so noticed_ is asked first.
    if (noticed_ && uint32_t(nowMs - lastNoticeMs_) <= kTrafficNoticeGapMs)
        return false;
    noticed_ = true;
    lastNoticeMs_ = nowMs;
    if (trafficPending_[index])
        return false;
    trafficPending_[index] = true;
    return true;
}

uint64_t LinkStatistics::Traffic(int index) const
{
    if (index < 0 || index >= kTrafficCount)
        return 0;
    std::lock_guard<std::mutex> g(lock_);
    return traffic_[index];
}

void LinkStatistics::TrafficHandled(int index)
{
    if (index < 0 || index >= kTrafficCount)
        return;
    std::lock_guard<std::mutex> g(lock_);
    trafficPending_[index] = false;
}

int PrintIdBufferSize(int prIdbufSize, int aprIdbufSize, int prlDataSize, int protocolLevel,
                      bool *missingReport)
{
    if (missingReport)
        *missingReport = false;
    int size = 20;
    // A defined size of 0 counts as found and is returned as 0; only a negative one moves on to
    // the next source.
    if (prIdbufSize >= 0)
        size = prIdbufSize;
    else if (aprIdbufSize >= 0)
        size = aprIdbufSize;
    else if (protocolLevel >= 16)
        size = prlDataSize > 0 ? prlDataSize / 9 : 0;
    else if (missingReport)
        *missingReport = true;
    if (size > 256)
        size = 256;
    return size;
}

}  // namespace tavi::procdata
