// The handler's version check: the slaves' attribute blocks read through the
// access layer (with the check's own try limit), the files of the
// configuration folder compared with them, and the results kept per slave.
#include <cstring>

#include "tavi/core/access/access_workers.h"
#include "tavi/core/controller/access_link.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/core/controller/error_boxes.h"
#include "tavi/core/database/sysvars.h"
#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/loader/access_version_reader.h"
#include "tavi/tools/loader/version_check.h"
#include "tavi/tools/version/msg_ver_sl_win.h"

namespace tavi {

// Lives on the heap behind versionResults_. VerifySlaveVersions makes it at the first check that
// reaches its storing step, so readers must allow for a null pointer until then. Access goes
// through versionLock.
struct COMHAND::VersionResults {
    loader::SlaveVersionRecords records[kMaxSlaves];
    int lastReadResult = 0;
};

// Defined here because deleting needs the complete type, which only this file has.
void COMHAND::VersionResultsDeleter::operator()(VersionResults *p) const { delete p; }

namespace {

constexpr int kVersionTries = 3;
constexpr int kNoticeStatistics = 4;
constexpr int kNoticeStatisticsDone = 3;

}  // namespace

// Errors come back in the order they are met: a bad slave number, a closed link, a failed read.
// The value and status are judged only after a successful read.
int COMHAND::ProbeBootMode(int slave)
{
    if (int r = access::CheckSlave(slave))
        return r;
    if (!accessLink)
        return queue::kRefuseClosed;
    uint32_t value = 0;
    uint8_t status = 0;
    const int r = access::ReadSysVar32(*accessLink, slave, kSvBootSt, &value, &status);
    return r ? r : access::BootProbeResult(value, status);
}

int COMHAND::VerifySlaveVersions(int slave, loader::SlaveVersionRecords *records)
{
    if (access::CheckSlave(slave))
        return loader::kVersionsNoSlave;
    loader::SlaveVersionInfo info;
    {
        // The database lock covers only the copying of the slave's data into info. The reads over
        // the link run without it.
        LockGuard db(databaseLock);
        if (database)
            info = loader::VersionInfoFromDatabase(*database, slave);
    }
    if (info.name.empty())
        return loader::kVersionsNoSlave;
    // The check fills its own records outside versionLock. The caller's records are written only
    // at the end, so they stay untouched when there is no such slave.
    auto own = std::make_unique<loader::SlaveVersionRecords>();
    loader::SlaveVersionResult res;
    if (accessLink) {
        loader::AccessVersionReader reader(*accessLink, slave);
        res = loader::CheckSlaveVersions(reader, info, own.get());
    } else {
        // A closed link is reported like a slave that does not answer, with its blocks marked
        // unread. VerifyVersions thus needs no separate case for it.
        loader::ClearVersionRecords(own.get());
        res.result = loader::kVersionsNoAnswer;
        res.errorMask = loader::kVersionBlocksUnread;
        res.lastResult = queue::kRefuseClosed;
    }
    // The flag is only raised here. A check that finds no boot flag leaves an earlier one
    // standing.
    if (res.bootFlag)
        bootFlag[slave].store(1);
    {
        LockGuard lock(versionLock);
        if (!versionResults_)
            versionResults_.reset(new VersionResults());
        versionErrorMask[slave] = int32_t(res.errorMask);
        // Without an answer the difference bits of the last answered check stay, while the error
        // mask is replaced each time. Read both to know whether the bits are current.
        if (res.result != loader::kVersionsNoAnswer)
            versionDiff[slave] = int32_t(res.diffBits);
        versionResults_->lastReadResult = res.lastResult;
    }
    if (records)
        *records = *own;
    return res.result;
}

// Mode 0 restarts the error count and adds to it. Mode 1 leaves the count alone and treats a slave
// without differences like one that differs, so the window opens for it too.
int COMHAND::VerifyVersions(int first, int last, int mode)
{
    if (access::CheckSlave(first) || access::CheckSlave(last))
        return 0;
    // The link's time-outs during the check are counted as they happen: the
    // statistics are not put back afterwards.
    if (mode == 0) {
        LockGuard lock(versionLock);
        versionErrorCount = 0;
    }
    NotifyStatusWindow(kMsgStatusReload, kNoticeStatistics);
    const bool versionWindow = !VersionWindowDisabled();
    const bool boxes = !ErrorBoxesDisabled();
    bool open = false, checked = false;
    {
        // The progress object ends with this block, before OpenFirmWin is called below.
        VersionProgress progress(this);
        auto records = std::make_unique<loader::SlaveVersionRecords>();
        for (int s = first; s <= last; ++s) {
            loader::ClearVersionRecords(records.get());
            progress.ShowSlave(s);
            int r = loader::kVersionsNoAnswer;
            // Only a missing answer is repeated. A slave that stays silent is checked three times,
            // and one that answers at the second try is checked twice.
            for (int t = 0; t < kVersionTries && r == loader::kVersionsNoAnswer; ++t)
                r = VerifySlaveVersions(s, records.get());
            if (r == loader::kVersionsNoSlave)
                continue;
            checked = true;
            // The flag is taken from the shared array, so one raised before this check also opens
            // the window.
            records->bootFlag = bootFlag[s].load();
            if (versionWindow && records->bootFlag)
                open = true;
            LockGuard lock(versionLock);
            if (r == loader::kVersionsNoAnswer) {
                char name[kSlaveNameLen + 1] = {};
                SlaveName(s, name, sizeof name);
                // versionResults_ cannot be null here: VerifySlaveVersions creates it before it
                // can return kVersionsNoAnswer.
                FormatResultText(versionResults_->lastReadResult, nullptr, s, records->resultText,
                                 sizeof records->resultText, this);
                CopyText(records->notRespond, sizeof records->notRespond,
                         FormatString("Slave  %d ( %s )  not respond", s, name).c_str());
                if (mode == 0)
                    ++versionErrorCount;
                if (boxes)
                    open = true;
            } else if (r == loader::kVersionsDiffer || mode == 1) {
                if (mode == 0)
                    ++versionErrorCount;
                if (versionWindow)
                    open = true;
            }
            versionResults_->records[s] = *records;
            NotifyStatusWindow(kMsgStatusReload, kNoticeStatistics);
        }
        NotifyStatusWindow(kMsgStatusReload, kNoticeStatisticsDone);
    }
    // With the version window enabled, a range in which no slave could be checked opens it as
    // well. For example, first 5 and last 3 never enter the loop, so checked stays false.
    if (open || (versionWindow && !checked) || firmWindow.load())
        return OpenFirmWin() == 0 ? 1 : 0;
    return 1;
}

bool COMHAND::VersionRecordsOf(int slave, loader::SlaveVersionRecords *out) const
{
    if (access::CheckSlave(slave) || !out)
        return false;
    LockGuard lock(versionLock);
    // Before the first stored check the caller gets cleared records and still true; false means
    // only a bad slave number or a null pointer.
    if (versionResults_)
        *out = versionResults_->records[slave];
    else
        loader::ClearVersionRecords(out);
    return true;
}

std::string COMHAND::FirmwareBaseName(int kind, int slave) const
{
    if (access::CheckSlave(slave))
        return std::string();
    LockGuard db(databaseLock);
    return database ? loader::FirmwareBaseNameOf(*database, slave, kind) : std::string();
}

int COMHAND::FirmwareErrors() const
{
    bool any = false;
    for (int s = 0; s < kMaxSlaves && !any; ++s)
        any = SlavePresent(s);
    // -100 tells "no slave present" apart from 0, which means no errors were counted.
    if (!any)
        return -100;
    LockGuard lock(versionLock);
    return versionErrorCount;
}

uint32_t COMHAND::VersionDiffOf(int slave) const
{
    if (access::CheckSlave(slave))
        return 0;
    LockGuard lock(versionLock);
    return uint32_t(versionDiff[slave]);
}

uint32_t COMHAND::VersionErrorMaskOf(int slave) const
{
    if (access::CheckSlave(slave))
        return 0;
    LockGuard lock(versionLock);
    return uint32_t(versionErrorMask[slave]);
}

int COMHAND::LastVersionReadResult() const
{
    LockGuard lock(versionLock);
    return versionResults_ ? versionResults_->lastReadResult : 0;
}

}  // namespace tavi
