// The end of a record on the window's thread: the data files and the index,
// the group end with its time alignment, and the results of an API start
// handed to the host.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tavi/core/text/text.h"
#include "tavi/core/util/path_util.h"
#include "tavi/tools/record/record_api.h"
#include "tavi/tools/record/record_engine.h"
#include "tavi/tools/record/record_files.h"
#include "tavi/tools/record/record_job_impl.h"

namespace tavi::record {

// Turns a finished record into data files, an index and, for an API start, arrays or a text
// export. OnRecordFinished sends a job without a master to StoreResults and a group member to
// GroupEnd, where the last member to end aligns the group, stores each member and writes one
// common index. The sample readers find their data through the job's buffer, wrapped, writePos and
// skip, so skip must be set before storing and the buffer kept until the API results are saved.
class RecordResults {
public:
    static int StoreResults(RecordJob &j, int result, std::vector<IndexEntry> *names);
    static bool StoreVariableFile(RecordJob &j, int index, IndexEntry *entry);
    static void SaveApiResults(RecordJob &j, int32_t samples);
    static bool CopyToArrays(RecordJob &j, int32_t samples);
    static bool ExportText(RecordJob &j, int32_t samples);
    static void GroupEnd(RecordJob &j, int result);
    static std::vector<RecordJob *> GroupOf(RecordJob &j);
    // Swapping with an empty temporary gives the memory back, whereas clear() would keep the
    // capacity.
    static void ReleaseBuffer(RecordJob &j) { std::vector<uint16_t>().swap(j.buffer); }
    static bool ZeroHigh(RecordJob &j, const RecVariable &v);
};

namespace {

// Text already at or over the width is returned uncut. The 16 characters of "Ok,save to array" get
// 24 spaces to reach 40.
std::string Padded(const char *text, std::size_t width = 40)
{
    std::string s = text;
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}

}  // namespace

// Picks the two-word integers at or above page0 on a board whose kind is not 1. It reads words and
// isFloat, so the sample layout must have been computed before.
bool RecordResults::ZeroHigh(RecordJob &j, const RecVariable &v)
{
    if (v.words != 2 || v.isFloat || v.isState)
        return false;
    const RecSlaveInfo info = j.link_.SlaveInfo(v.slave);
    // An undefined page0 is negative and is ruled out before the cast to unsigned. Only the low 24
    // bits of the address word are compared: 0x01009000 counts as 0x9000, which lies above a page0
    // of 0x8000.
    return info.page0 >= 0 && (v.address & 0xFFFFFFu) >= static_cast<uint32_t>(info.page0) &&
           info.boardKind != 1;
}

bool RecordResults::StoreVariableFile(RecordJob &j, int index, IndexEntry *entry)
{
    const RecVariable &v = j.vars[index];
    std::vector<uint16_t> words;
    try {
        // The gathered copy can be large, so running out of memory is reported as a failed store
        // and does not leave the window's handler as an exception.
        words = GatherVariable(j.buffer, j.wordsPerSample, j.wrapped, j.writePos, j.samplesStored,
                               j.skip, v, ZeroHigh(j, v));
    } catch (const std::bad_alloc &) {
        j.ReportError(0, kErrAlloc, j.slave, "");
        return false;
    }
    char text[kStatusCapacity + 1];
    if (!j.rearm) {
        std::snprintf(text, sizeof text, "Store data for: '%s'...              ", v.name);
        j.SetStatusLine(2, text, -1);
    }
    // The name depends only on the slave and the one-based row, so the next record of the same
    // slave overwrites this file.
    const std::string file = DataFileName(j.slave, index + 1);
    if (!j.rearm) {
        std::snprintf(text, sizeof text, "Save '%s' to '%s'...                 ", v.name, file.c_str());
        j.SetStatusLine(2, text, -1);
    }
    std::FILE *f = std::fopen(file.c_str(), "wb");
    if (!f) {
        j.ReportError(0, kErrOpenFile, j.slave, file.c_str());
        return false;
    }
    const bool written = words.empty() ||
                         std::fwrite(words.data(), sizeof(uint16_t), words.size(), f) == words.size();
    // Closing flushes what stdio still buffers, so a full disk may show up only here. The close
    // also runs after a short write, so the file never stays open.
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        j.ReportError(0, kErrWriteFile, j.slave, file.c_str());
        return false;
    }
    if (entry) {
        entry->file = file;
        char caption[64];
        std::snprintf(caption, sizeof caption, "%ld^%s", static_cast<long>(v.slave), v.name);
        entry->caption = caption;
        entry->words = v.words;
        entry->isFloat = v.isFloat;
    }
    return true;
}

// Returns the number of variables stored, or 0 on failure. A job without a master clears
// recordingActive itself on each failure; for a group member GroupEnd does that at its end.
int RecordResults::StoreResults(RecordJob &j, int result, std::vector<IndexEntry> *names)
{
    if (!j.rearm) {
        j.window_.SetCaption(kIdleCaption);
        j.window_.SetControlsEnabled(true);
    }
    j.window_.SetProgress(-1);
    char line[kStatusCapacity + 1];
    j.StatusLine(1, line, sizeof line, nullptr);
    // Only kRecFailed stops here. kRecFailedWithData goes on and stores the samples that did
    // arrive.
    if (result == kRecFailed) {
        j.SetStatusLine(1, line, kColourRed);
        if (!j.master)
            j.recordingActive = false;
        return 0;
    }
    j.SetStatusLine(1, line, 0);
    std::vector<IndexEntry> entries;
    for (int i = 0; i < j.varCount; ++i) {
        IndexEntry e;
        if (!StoreVariableFile(j, i, &e)) {
            if (!j.master)
                j.recordingActive = false;
            return 0;
        }
        // An index of a single session needs no slave in the caption, so "2^POS" becomes "POS".
        if (!j.master)
            e.caption = j.vars[i].name;
        entries.push_back(e);
    }
    // Entries are passed on only after all files of the job are written, so a member that fails
    // halfway adds none to the group's index.
    if (names)
        names->insert(names->end(), entries.begin(), entries.end());
    bool handed = false;
    if (!j.master) {
        const int r = WriteRecordIndex(kIndexFileName, j.samplesStored, j.dt, entries);
        if (r != 0) {
            j.ReportError(0, r == 3 ? kErrOpenFile : kErrWriteFile, j.slave, kIndexFileName);
            j.recordingActive = false;
            return 0;
        }
        j.window_.SignalReload();
        if (j.apiStarted) {
            SaveApiResults(j, j.samplesRecorded);
            handed = true;
        }
    }
    // A stop asked for since the record ended also ends the chain of re-arms.
    if (j.rearm && j.userStop)
        j.rearm = false;
    if (!handed && !j.rearm)
        j.SetStatusLine(2, "Data Collection ended successfuly                          ", kColourResult);
    // A re-arm leaves the buffer and recordingActive alone. A job with a master also keeps both
    // here, because GroupEnd may still export from the buffer.
    if (!handed && j.rearm) {
        j.Arm();
    } else if (!j.master) {
        ReleaseBuffer(j);
        j.recordingActive = false;
    }
    return j.varCount;
}

std::vector<RecordJob *> RecordResults::GroupOf(RecordJob &j)
{
    std::vector<RecordJob *> group;
    if (!j.host_)
        return {&j};
    for (int s = 0; s < kRecSessions; ++s) {
        // The test for a master matters: jobs recording alone all have a null master and would
        // otherwise be taken for one group.
        RecordJob *other = j.host_->Job(s);
        if (other && (other == &j || (j.master && other->master == j.master)))
            group.push_back(other);
    }
    return group;
}

// Runs once for each member that ends. Every call notes that member's outcome and asks those still
// recording to stop; only the call that finds nobody left running goes on to align and store.
void RecordResults::GroupEnd(RecordJob &j, int result)
{
    j.hasData = result;
    j.ended = true;
    j.startTime = 0;
    if (j.link_.EthercatMaster() && result != kRecFailed) {
        uint32_t t = 0;
        const int r = j.link_.ReadSysVar32(j.slave, kSysRecStartT, &t);
        if (r != 0) {
            // Without its start time the member cannot be aligned, so its data is given up.
            j.hasData = 0;
            j.ReportError(r, kErrResult, j.slave, "rec_start_t");
        } else {
            j.startTime = static_cast<int32_t>(t);
        }
    }
    const std::vector<RecordJob *> group = GroupOf(j);
    for (RecordJob *m : group)
        if (m->recordingActive)
            m->userStop = true;
    j.window_.SetStateWord(kRecIdle);
    // The last member to end does the rest. A member that never started
    // (its arming failed) has nothing to wait for.
    for (RecordJob *m : group) {
        const bool running = m->recordingActive || (j.host_ && j.host_->StateWord(m->session) != kRecIdle);
        if (!m->ended && running)
            return;
    }

    RecordJob *master = j.master;
    std::vector<AlignMember> align(group.size());
    for (std::size_t k = 0; k < group.size(); ++k) {
        RecordJob &m = *group[k];
        align[k].hasData = m.hasData != 0;
        align[k].startTime = m.startTime;
        align[k].wrappedCircular = m.wrapped && m.options.circular;
        align[k].totalReceived = m.totalSamples;
        align[k].wanted = m.options.samples;
    }
    AlignGroup(align, master->options.rate);
    for (std::size_t k = 0; k < group.size(); ++k) {
        RecordJob &m = *group[k];
        // Has to be set before StoreResults, which leaves out this many samples at the front of
        // each variable.
        m.skip = align[k].skip;
        if (align[k].dropped) {
            m.hasData = 0;
            const std::string rate = std::to_string(master->options.rate);
            m.ReportError(align[k].offset, kErrTimeOffset, m.slave, rate.c_str());
        }
    }
    std::vector<IndexEntry> entries;
    // -1 means that no member has stored anything yet. The group keeps the shortest usable length:
    // 1000 samples with 20 skipped and 990 with none give 980.
    int64_t n = -1;
    for (RecordJob *m : group) {
        const std::size_t before = entries.size();
        // A dropped member has hasData 0, which equals kRecFailed, so it takes the failure path
        // and writes no files.
        const int stored = StoreResults(*m, m->hasData, &entries);
        if (stored > 0 && entries.size() > before) {
            const int64_t usable = static_cast<int64_t>(m->samplesStored) - m->skip;
            n = n < 0 ? usable : std::min(n, usable);
        }
    }
    const int32_t samples = static_cast<int32_t>(std::max<int64_t>(0, n));
    const int r = WriteRecordIndex(kIndexFileName, samples, j.dt, entries);
    if (r != 0) {
        j.ReportError(0, r == 3 ? kErrOpenFile : kErrWriteFile, j.slave, kIndexFileName);
        j.saveResult = 0;
    } else if (j.apiStarted && !master->apiBusy) {
        SaveApiResults(j, samples);
    }
    j.window_.SignalReload();
    ReleaseBuffer(j);
    // The master pointers are cleared last, because CopyToArrays calls GroupOf again and finds the
    // members through them. All members get the same save result and sample count, whichever
    // session is asked for its status.
    for (RecordJob *m : group) {
        m->saveResult = j.saveResult;
        m->statusSamples = samples;
        m->master = nullptr;
        m->recordingActive = false;
    }
}

void RecordJob::OnRecordFinished(int result)
{
    if (!master) {
        RecordResults::StoreResults(*this, result, nullptr);
        // While rearm is set, StoreResults may already have armed the next record, and its state
        // word must not be overwritten with idle.
        if (!rearm)
            window_.SetStateWord(kRecIdle);
        return;
    }
    RecordResults::GroupEnd(*this, result);
}

// Sets saveResult to 1 only when everything asked for was written: the arrays, or both the text
// file and its package. With no samples it stays at 0 and no target is touched.
void RecordResults::SaveApiResults(RecordJob &j, int32_t samples)
{
    if (samples < 1) {
        j.saveResult = 0;
        return;
    }
    char text[kStatusCapacity + 1];
    if (j.toArrays) {
        const bool ok = CopyToArrays(j, samples);
        j.SetStatusLine(2, Padded(ok ? "Ok,save to array" : "Fail, save to array").c_str(),
                        ok ? kColourResult : kColourRed);
        j.saveResult = ok ? 1 : 0;
        return;
    }
    bool ok = ExportText(j, samples);
    std::snprintf(text, sizeof text, ok ? "Ok, => %s" : "Fail, => %s", j.exportFile.c_str());
    j.SetStatusLine(2, Padded(text).c_str(), ok ? kColourResult : kColourRed);
    if (ok) {
        char package[kMaxPathText + 1];
        // ReplaceExtension edits its buffer in place, so it gets a copy and exportFile keeps its
        // own extension, such as data.txt beside data.gpp.
        CopyText(package, sizeof package, j.exportFile.c_str());
        std::string error;
        bool memory = false;
        if (!ReplaceExtension(package, sizeof package, ".gpp")) {
            ok = false;
        } else if (WriteRecordPackage(package, "", &error, &memory) != 0) {
            if (memory)
                j.link_.ShowMemoryError(error.c_str());
            else
                j.link_.ShowOsError(error.c_str());
            ok = false;
        }
    }
    j.saveResult = ok ? 1 : 0;
}

namespace {

// The host's k-th name: its session's job and its row there.
struct HostVariable {
    RecordJob *job = nullptr;
    int row = 0;
};

// Names of one slave take that slave's rows in turn: slaves 1, 2, 1 give rows 0, 0, 1. A name
// without a usable session still gets an entry with a null job, so the columns stay in the host's
// order.
std::vector<HostVariable> HostOrder(RecordSessionHost *host, RecordJob &zero)
{
    std::vector<HostVariable> out;
    int rowOfSlave[kMaxSlaves] = {};
    for (int slave : zero.apiNameSlaves) {
        HostVariable v;
        if (slave >= 0 && slave < kMaxSlaves && host) {
            const int s = zero.apiSlaveSession[slave];
            v.job = s >= 0 && s < kRecSessions ? host->Job(s) : nullptr;
            v.row = rowOfSlave[slave]++;
        }
        out.push_back(v);
    }
    return out;
}

}  // namespace

bool RecordResults::CopyToArrays(RecordJob &j, int32_t samples)
{
    for (RecordJob *m : GroupOf(j)) {
        for (int r = 0; r < m->varCount; ++r) {
            double *out = m->arrays[r];
            // A null pointer marks a row that has no array to fill. Any other array must hold at
            // least samples doubles.
            if (!out)
                continue;
            const RecVariable &v = m->vars[r];
            for (int32_t i = 0; i < samples; ++i) {
                const std::size_t at = SampleIndex(m->buffer.size(), m->wordsPerSample, m->wrapped,
                                                   m->writePos, static_cast<int64_t>(i) + m->skip);
                // A sample that would reach past the buffer ends the copy as failed; values copied
                // before it remain in the arrays.
                if (at + static_cast<std::size_t>(m->wordsPerSample) > m->buffer.size())
                    return false;
                out[i] = DecodeSample(&m->buffer[at], v);
            }
        }
    }
    return true;
}

bool RecordResults::ExportText(RecordJob &j, int32_t samples)
{
    // The name order and the slave-to-session table are kept on session 0's job, whichever job
    // ended last.
    RecordJob *zero = j.host_ ? j.host_->Job(0) : &j;
    if (!zero)
        return false;
    const std::vector<HostVariable> order = HostOrder(j.host_, *zero);
    // Appending adds a new heading line and its rows after the old content, since the heading is
    // written on every call.
    std::FILE *f = std::fopen(j.exportFile.c_str(), j.append ? "ab" : "wb");
    if (!f) {
        char text[kMaxPathText + 64];
        std::snprintf(text, sizeof text, "Fail to open file '%s'", j.exportFile.c_str());
        j.link_.ShowOsError(text);
        return false;
    }
    bool ok = true;
    std::vector<std::string> cells{"Time(sec)"};
    for (const HostVariable &h : order) {
        if (!h.job || h.row >= h.job->varCount) {
            cells.emplace_back("?");
            continue;
        }
        const RecVariable &v = h.job->vars[h.row];
        char name[64];
        if (zero->apiSessions >= 2)
            std::snprintf(name, sizeof name, "%ld^%s", static_cast<long>(v.slave), v.name);
        else
            CopyText(name, sizeof name, v.name);
        cells.emplace_back(name);
    }
    std::string line = FormatTextLine(cells);
    ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    for (int32_t i = 0; ok && i < samples; ++i) {
        cells.clear();
        char time[64];
        // Time counts from the first exported sample: with a dt of 0.0005 the row for i = 3 reads
        // 0.001500.
        std::snprintf(time, sizeof time, "%0.6f", j.dt * i);
        cells.emplace_back(time);
        for (const HostVariable &h : order) {
            if (!h.job || h.row >= h.job->varCount) {
                cells.emplace_back("");
                continue;
            }
            RecordJob &m = *h.job;
            const std::size_t at = SampleIndex(m.buffer.size(), m.wordsPerSample, m.wrapped,
                                               m.writePos, static_cast<int64_t>(i) + m.skip);
            // Here a sample outside the buffer leaves an empty cell, which keeps the later columns
            // in place, and the export goes on.
            if (at + static_cast<std::size_t>(m.wordsPerSample) > m.buffer.size()) {
                cells.emplace_back("");
                continue;
            }
            cells.push_back(FormatTextCell(&m.buffer[at], m.vars[h.row]));
        }
        line = FormatTextLine(cells);
        ok = std::fwrite(line.data(), 1, line.size(), f) == line.size();
    }
    if (std::fclose(f) != 0)
        ok = false;
    return ok;
}

}  // namespace tavi::record
