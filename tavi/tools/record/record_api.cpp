/*
 * Starts one recording over several slaves from a list of variable names. StartRecordByNames has
 * PlanApiNames split the names by slave, gives each slave a session of its own counted from 0,
 * fills the sessions' jobs and passes a bit mask of them to StartGroup, which checks the whole
 * group before it starts any member. Session 0 must already be open: its job is the group's master
 * and keeps the state of the call, such as the busy flag and the map from slave to session. The
 * three functions return 0 for success and 1 for failure.
 */
#include "tavi/tools/record/record_api.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tavi/core/text/text.h"

namespace tavi::record {

namespace {

// Both values are passed as long, so a format may use up to two %ld and nothing else. The text is
// cut at 199 characters.
std::string Printf(const char *format, long a, long b = 0)
{
    char text[200];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

}  // namespace

// Keeps the names in the caller's order, duplicates included, and lists each slave once in
// ascending order: "5^a", "2^b", "5^c" gives three names and the slaves 2, 5. After a refusal
// `out` may hold the names before the bad one.
int PlanApiNames(const char *const *names, int count, std::vector<ApiName> *out,
                 std::vector<int> *slavesInOrder, std::string *error)
{
    out->clear();
    slavesInOrder->clear();
    bool used[kMaxSlaves] = {};
    for (int k = 0; k < count; ++k) {
        const char *text = names && names[k] ? names[k] : "";
        ApiName n;
        const char *caret = std::strchr(text, '^');
        if (caret) {
            // Anything but a plain number before '^' is out of range too.
            char *end = nullptr;
            const long slave = std::strtol(text, &end, 10);
            // strtol would skip blanks and take a sign, so the first character must itself be a
            // digit: " 3^x" and "+3^x" are refused, as is "3a^x", where the number ends before the
            // caret.
            const bool number = end != text && end == caret && std::isdigit(static_cast<unsigned char>(text[0]));
            if (!number || slave < 0 || slave >= kMaxSlaves) {
                char msg[300];
                std::snprintf(msg, sizeof msg, "slave id=%ld is out of range 0..%ld in variable %s",
                              number ? slave : -1L, static_cast<long>(kMaxSlaves - 1), text);
                *error = msg;
                return 1;
            }
            n.slave = static_cast<int>(slave);
            n.name = caret + 1;
        } else {
            n.name = text;
        }
        if (n.name.size() > static_cast<std::size_t>(kVarNameCapacity) + 10)
            n.name.resize(kVarNameCapacity + 10);
        used[n.slave] = true;
        out->push_back(n);
    }
    for (int s = 0; s < kMaxSlaves; ++s)
        if (used[s])
            slavesInOrder->push_back(s);
    // The limit is on different slaves, not on names, because each slave takes up one session.
    if (slavesInOrder->size() > static_cast<std::size_t>(kRecSessions)) {
        *error = Printf("Too mach different slaves, maximum is %ld", kRecSessions);
        return 1;
    }
    return 0;
}

// Works in three passes: check, prepare, start. A refusal in the first leaves every job's options
// untouched and is reported on the master's job. Mask bits of sessions without a job are passed
// over.
int StartGroup(RecordSessionHost &host, int masterSession, bool api, uint32_t mask)
{
    RecordJob *master = host.Job(masterSession);
    if (!master)
        return 1;
    int slaveOf[kRecSessions];
    for (int s = 0; s < kRecSessions; ++s) {
        slaveOf[s] = -1;
        RecordJob *j = (mask >> s) & 1u ? host.Job(s) : nullptr;
        if (!j)
            continue;
        slaveOf[s] = host.SessionSlave(s);
        if (host.StateWord(s) != kRecIdle || j->recordingActive) {
            master->ReportError(s, kErrGroupBusy, slaveOf[s], "");
            return 1;
        }
        // Each member is compared with the lower sessions only, which covers every pair once; the
        // -1 of a skipped session never matches.
        for (int t = 0; t < s; ++t)
            if (slaveOf[t] >= 0 && slaveOf[t] == slaveOf[s]) {
                master->ReportError(0, kErrGroupSameSlave, slaveOf[s], "");
                return 1;
            }
    }
    for (int s = 0; s < kRecSessions; ++s) {
        RecordJob *j = (mask >> s) & 1u ? host.Job(s) : nullptr;
        if (!j)
            continue;
        j->rearm = false;
        j->ended = false;
        j->skip = 0;
        j->master = master;
        j->apiStarted = api;
        host.PrepareGroupMember(s, s == masterSession, master->options.samples,
                                master->options.rate, master->options.circular);
        if (s != masterSession) {
            j->options.samples = master->options.samples;
            j->options.rate = master->options.rate;
            j->options.circular = master->options.circular;
        }
        j->options.startEvent = j->options.stopEvent = false;
        j->options.sync = j->options.trigger = false;
        j->options.multiSession = true;
    }
    // Starting waits until all members are prepared. The result is 0 whatever StartRecord does, so
    // the caller has to read the jobs' error texts.
    for (int s = 0; s < kRecSessions; ++s)
        if ((mask >> s) & 1u && host.Job(s))
            host.StartRecord(s);
    return 0;
}

// `arrays`, when given, runs parallel to `names` and needs `count` entries; a null `file` becomes
// an empty export name.
int StartRecordByNames(RecordSessionHost &host, const char *const *names, int count, int rate,
                       int samples, const char *file, std::string *error, bool append,
                       double *const *arrays)
{
    *error = "Start record ok";
    RecordJob *zero = host.Job(0);
    if (!zero) {
        *error = "Record session is not open";
        return 1;
    }
    // Every return from here on must clear this flag again; early refusals do so through `refuse`.
    zero->apiBusy = true;
    auto refuse = [&](const std::string &text) {
        *error = text;
        zero->apiBusy = false;
        return 1;
    };
    std::vector<ApiName> plan;
    std::vector<int> slaves;
    if (PlanApiNames(names, count, &plan, &slaves, error) != 0)
        return refuse(*error);
    for (int &s : zero->apiSlaveSession)
        s = -1;
    const bool show = host.SessionVisible(0);
    // Slaves 2 and 5 get sessions 0 and 1. Session 0 is never opened here, only switched to its
    // slave if it has another.
    for (std::size_t n = 0; n < slaves.size(); ++n) {
        const int session = static_cast<int>(n), slave = slaves[n];
        if (!host.SlaveDefined(slave))
            return refuse(Printf("Slave %ld is not defined in database", slave));
        if (session > 0 && host.OpenApiSession(session, show) != 0)
            return refuse(Printf("Slave %ld is not defined in database", slave));
        if (!host.Job(session))
            return refuse(Printf("Slave %ld is not defined in database", slave));
        // SelectSlave reports success as 1, unlike OpenApiSession, which returns 0.
        if (host.SessionSlave(session) != slave && host.SelectSlave(session, slave) != 1)
            return refuse(Printf("Slave %ld is not defined in database", slave));
        int names = 0;
        for (const ApiName &a : plan)
            names += a.slave == slave;
        const int rows = host.RowCount(session);
        if (names > rows)
            return refuse(Printf("Slave %ld can record up to  %ld variables", slave, rows));
        zero->apiSlaveSession[slave] = session;
    }
    // Closes sessions this call does not need. With no names the loop begins at 0, and the test on
    // s keeps session 0 open.
    for (int s = static_cast<int>(slaves.size()); s < kRecSessions; ++s)
        if (s > 0 && host.Job(s))
            host.CloseSession(s);

    const bool toArrays = arrays != nullptr;
    uint32_t mask = 0;
    for (std::size_t n = 0; n < slaves.size(); ++n) {
        const int session = static_cast<int>(n), slave = slaves[n];
        RecordJob *j = host.Job(session);
        j->exportFile = file ? file : "";
        j->append = append;
        j->toArrays = toArrays;
        // Old errors must go first, since any text found after the start counts as a failure of
        // this call.
        j->ClearError();
        std::vector<const char *> rows;
        int row = 0;
        // k counts over all names, row within this session: for "5^a", "2^b", "5^c", slave 5's
        // rows 0 and 1 take arrays 0 and 2. The row pointers refer to strings in `plan`, which
        // must stay unchanged meanwhile.
        for (int k = 0; k < static_cast<int>(plan.size()); ++k) {
            if (plan[k].slave != slave)
                continue;
            rows.push_back(plan[k].name.c_str());
            if (row < kMaxRecVars)
                j->arrays[row] = toArrays ? arrays[k] : nullptr;
            ++row;
        }
        // Clears pointers an earlier call with more variables may have left.
        for (; row < kMaxRecVars; ++row)
            j->arrays[row] = nullptr;
        host.SetRows(session, rows.data(), static_cast<int>(rows.size()));
        mask |= 1u << session;
    }
    // Set on session 0 alone; StartGroup copies them to the other members.
    zero->options.samples = samples;
    zero->options.rate = rate;
    zero->options.circular = false;
    host.SetSamplesRate(0, samples, rate, false);
    zero->UpdateTiming();
    zero->apiNameSlaves.clear();
    for (const ApiName &a : plan)
        zero->apiNameSlaves.push_back(a.slave);
    zero->apiSessions = static_cast<int>(slaves.size());
    const int started = StartGroup(host, 0, true, mask);
    for (std::size_t n = 0; n < slaves.size(); ++n) {
        RecordJob *j = host.Job(static_cast<int>(n));
        const std::string e = j ? j->ErrorText() : std::string();
        // One failed session fails the whole call. A refusal by StartGroup is recorded on the
        // master, so its text is used when the session has none.
        if (!e.empty() || started != 0) {
            *error = e.empty() ? zero->ErrorText() : e;
            // The sessions that did start are stopped; the host was told
            // the start failed, so nothing is handed to its arrays or file.
            for (std::size_t m = 0; m < slaves.size(); ++m)
                if (RecordJob *o = host.Job(static_cast<int>(m))) {
                    o->userStop = true;
                    o->apiStarted = false;
                    o->toArrays = false;
                    for (double *&a : o->arrays)
                        a = nullptr;
                }
            zero->saveResult = 0;
            zero->apiBusy = false;
            return 1;
        }
    }
    zero->apiBusy = false;
    return 0;
}

}  // namespace tavi::record
