// The record engine: arming, trigger, the session's state machine and the
// sampling step with its answer parsing, circular buffer and fall-back FIFO
// read.
#include "tavi/tools/record/record_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "tavi/core/result/result_text.h"
#include "tavi/core/text/text.h"
#include "tavi/tools/record/record_condition.h"
#include "tavi/tools/record/record_engine.h"
#include "tavi/tools/record/record_job_impl.h"

namespace tavi::record {

// Held per thread, so a session thread inside a step posts its status lines while other threads go
// on drawing theirs directly.
thread_local bool tInRecordStep = false;

RecordJob::RecordJob(RecordLink &link, RecordWindowSide &window, int s)
    : session(s), link_(link), window_(window), impl_(new Impl)
{
}

// Deleting needs the complete Impl from record_job_impl.h, so the destructor has to stay in a
// source file that includes it.
RecordJob::~RecordJob() { delete impl_; }

// ---------------------------------------------------------------- status

void RecordJob::StatusLine(int line, char *text, std::size_t size, int32_t *colour) const
{
    // A line out of range gives an empty text and leaves the caller's colour untouched.
    if (line < 0 || line >= kStatusLines) {
        CopyText(text, size, "");
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    CopyText(text, size, status_[line]);
    if (colour)
        *colour = statusColour_[line];
}

// The window calls back here after a posted line is drawn; until the mark is cleared,
// SetStatusLine posts nothing more for that line.
void RecordJob::StatusDrawn(int line)
{
    if (line < 0 || line >= kStatusLines)
        return;
    std::lock_guard<std::mutex> g(lock_);
    statusPending_[line] = false;
}

// Stores the text first and then tells the window. During a session step only the first change is
// posted; later ones just replace the text, so the window draws the newest and its queue does not
// fill up. A colour of -1 keeps the line's present colour.
void RecordJob::SetStatusLine(int line, const char *text, int32_t colour)
{
    if (line < 0 || line >= kStatusLines)
        return;
    bool post = false;
    {
        std::lock_guard<std::mutex> g(lock_);
        CopyText(status_[line], sizeof status_[line], text);
        if (colour != -1)
            statusColour_[line] = colour;
        if (tInRecordStep && !statusPending_[line]) {
            statusPending_[line] = true;
            post = true;
        }
    }
    // The window is called with the lock released: a DrawStatus that fetched its text through
    // StatusLine would otherwise wait for a lock its own thread holds.
    if (!tInRecordStep) {
        window_.DrawStatus(line);
    } else if (post && !window_.PostStatus(line)) {
        // The window took no message, so no StatusDrawn will follow; with the mark left set, the
        // line would not be posted again.
        std::lock_guard<std::mutex> g(lock_);
        statusPending_[line] = false;
    }
}

// Clears the texts only. Colours and pending marks stay, and the caller has to have the lines
// redrawn.
void RecordJob::ClearStatusLines()
{
    std::lock_guard<std::mutex> g(lock_);
    for (auto &l : status_)
        l[0] = 0;
}

std::string RecordJob::ErrorText() const
{
    std::lock_guard<std::mutex> g(lock_);
    return error_;
}

void RecordJob::ClearError()
{
    std::lock_guard<std::mutex> g(lock_);
    error_.clear();
}

// The text is stored before PostError so that the window finds it on arrival. Clearing
// recordingActive here is what lets the failure returns in Arm end the recording without further
// steps.
void RecordJob::ReportError(int code, int type, int slaveNo, const char *name)
{
    char text[kResultTextSize + 64];
    FormatRecordError(code, type, slaveNo, name, link_.SlaveNames(), text, sizeof text);
    {
        std::lock_guard<std::mutex> g(lock_);
        error_ = text;
        error_.append(32, ' ');
    }
    recordingActive = false;
    window_.PostError();
}

// ---------------------------------------------------------------- layout

void RecordJob::SetVariables(const RecVariable *list, int count)
{
    // The list is cut to the capacity of vars, and each name gets a terminator in its last place.
    // The layout must be recomputed after any change, since offsets depend on all variables
    // before.
    varCount = std::clamp(count, 0, kMaxRecVars);
    for (int i = 0; i < varCount; ++i) {
        vars[i] = list[i];
        vars[i].name[kVarNameCapacity] = 0;
    }
    ComputeSampleLayout();
}

// Packs the variables without gaps in list order: widths of 1, 2 and 1 words give offsets 0, 1 and
// 3 and a sample of 4 words. The width depends on the variable's own slave, so the slave's data is
// fetched for each one.
void RecordJob::ComputeSampleLayout()
{
    int words = 0;
    for (int i = 0; i < varCount; ++i) {
        RecVariable &v = vars[i];
        const RecSlaveInfo info = link_.SlaveInfo(v.slave);
        v.offset = words;
        v.words = VariableWords(v.address, v.clip16, info.coreType, info.page0, info.boardKind);
        v.isFloat = !v.isState && !v.clip16 && (v.address & kFloatAddressBit) != 0;
        words += v.words;
    }
    wordsPerSample = words;
}

void RecordJob::UpdateTiming()
{
    // The limits are written back into options, so Arm sends and allocates with the corrected
    // values.
    options.samples = std::max(options.samples, kMinSamples);
    options.rate = std::max(options.rate, kMinRate);
    const int s = varCount > 0 ? vars[0].slave : slave;
    fr = link_.SampleRate(s);
    // Written as a negation so that a NaN also takes the fallback; fr is the divisor of dt. Rate 2
    // at 20000 Hz gives a dt of 0.0001 s.
    if (!(fr > 0))
        fr = 20000.0;
    dt = options.rate / fr;
    char hz[64], ms[64], frText[64], length[64];
    FormatTimingLabels(dt, fr, options.samples, hz, ms, frText, length, sizeof hz);
    window_.SetTimingLabels(hz, ms, frText, length);
}

// ---------------------------------------------------------------- arming

int RecordJob::Arm()
{
    Impl &m = *impl_;
    // A rearm keeps the controller's set-up and the statistics, and resets only the buffer
    // position and the counters. Returns 0 when armed, 1 when refused and 2 when this session is
    // already recording.
    const bool fresh = !rearm;
    if (fresh) {
        // The busy check comes first: a second Start while this session
        // records must neither touch the slave nor lose a stop just asked.
        if (window_.StateWord() != kRecIdle) {
            if (!recordingActive || apiStarted) {
                ReportError(0, kErrAlreadyActive, slave, "");
                return 1;
            }
            return 2;
        }
        if (window_.RefreshVariables() != 0 && apiStarted)
            return 1;
        if (varCount > 0)
            slave = vars[0].slave;
        // The addresses go out as one array to one slave, so a list that mixes slaves cannot be
        // recorded.
        for (int i = 1; i < varCount; ++i)
            if (vars[i].slave != slave) {
                ReportError(0, kErrMixedSlaves, slave, "");
                return 1;
            }
        const RecSlaveInfo info = link_.SlaveInfo(slave);
        wordsPerAnswer = info.coreType >= 12 ? 60 : 125;
        uint32_t act = 0;
        int r = link_.ReadSysVar32(slave, kSysRtrsAct, &act);
        if (r == 0 && act != 0)
            r = link_.WriteSysVar32(slave, kSysRfifoFull, 1);
        // One result covers both accesses: the write is tried only after a good read, and a
        // nonzero act picks the name to report.
        if (r != 0) {
            window_.SetCaption(kIdleCaption);
            ReportError(r, kErrResult, slave, act != 0 ? "rfifo_full" : "rtrs_act");
            return 1;
        }
    }
    ClearStatusLines();
    if (fresh)
        for (int i = 0; i < kStatusLines; ++i)
            window_.DrawStatus(i);
    // A rearm leaves the flag alone, so a stop asked for between two records still counts.
    if (fresh)
        userStop = false;
    ClearError();

    // Taken before armedRate is overwritten below; a rearm compares it to decide whether the rate
    // must be sent again.
    const int32_t previousRate = m.armedRate;
    recordingActive = true;
    UpdateTiming();
    m.armedRate = options.rate;
    window_.SetControlsEnabled(false);
    window_.PausePollingForRecord();

    if (fresh) {
        if (varCount == 0) {
            ReportError(0, kErrNoVariables, slave, "");
            return 1;
        }
        uint32_t addresses[kMaxRecVars];
        const bool clipOffered = link_.OffersClip16();
        // A clipped variable keeps its address word and gets the top bit, so 0x345 is sent as
        // 0x80000345. The others are cut to 24 bits, which turns 0x20000345 into 0x345.
        for (int i = 0; i < varCount; ++i)
            addresses[i] = vars[i].clip16 && clipOffered ? (vars[i].address | 0x80000000u)
                                                         : (vars[i].address & 0xFFFFFFu);
        const int r = link_.WriteSysArray(slave, kSysRvarAddr, addresses, varCount);
        if (r != 0) {
            window_.SetCaption(kIdleCaption);
            ReportError(r, kErrResult, slave, "rvar_addr");
            return 1;
        }
    }
    totalWordsRead = 0;
    if (fresh) {
        stats = FifoStats{};
        m.consecutiveFailures = 0;
        window_.SetCaption("Recording");
        const RecSlaveInfo info = link_.SlaveInfo(slave);
        m.boardKind = info.boardKind;
        m.rpTrs = info.rpTrs;
        m.rpFifo = info.rpFifo;
        m.fifoLength = info.recBufLength;
        m.trigModeDefined = info.hasTrigMode;
        m.rnumvarAddress = info.rnumvar;
        m.syncLabel = kUndefinedAddress;
        // A failed lookup may still have written to syncLabel, so the undefined mark is put back.
        if (options.sync && !link_.FindLabel(slave, "RecordSync", &m.syncLabel))
            m.syncLabel = kUndefinedAddress;
        // A FIFO of no words cannot be re-read (and would divide by zero).
        m.fifoAvailable = info.recBufLength > 0 && info.recBufAddress != kUndefinedAddress &&
                          info.rpTrs != kUndefinedAddress && info.rpFifo != kUndefinedAddress;
        m.fifoBase = static_cast<uint32_t>(info.recBufAddress) & 0xFFFFFFu;

        const struct {
            int index;
            uint32_t value;
            const char *name;
        } writes[] = {{kSysRtrsAct, 0xFFFFFFFFu, "rtrs_act"},
                      {kSysRnumvar, static_cast<uint32_t>(varCount), "rnumvar"},
                      {kSysRtf, static_cast<uint32_t>(options.rate), "rtf"}};
        for (const auto &w : writes) {
            const int r = link_.WriteSysVar32(slave, w.index, w.value);
            if (r != 0) {
                window_.SetCaption(kIdleCaption);
                ReportError(r, kErrResult, slave, w.name);
                return 1;
            }
        }
    } else if (options.rate != previousRate) {
        const int r = link_.WriteSysVar32(slave, kSysRtf, static_cast<uint32_t>(options.rate));
        if (r != 0) {
            window_.SetCaption(kIdleCaption);
            ReportError(r, kErrResult, slave, "rtf");
            return 1;
        }
    }

    const std::size_t words = static_cast<std::size_t>(wordsPerSample) *
                              static_cast<std::size_t>(options.samples);
    samplesRecorded = 0;
    wordsWritten = 0;
    totalSamples = 0;
    samplesStored = 0;
    statusSamples = 0;
    wrapped = false;
    try {
        // A buffer of the right size is reused with its old contents, since the counters say what
        // is valid. Otherwise the old block is freed first, so the two need not fit in memory
        // together, and a failed allocation leaves an empty buffer that the next Arm tries to fill
        // again.
        if (buffer.size() != words) {
            std::vector<uint16_t>().swap(buffer);
            buffer.assign(words, 0);
        }
    } catch (const std::bad_alloc &) {
        ReportError(0, kErrAlloc, slave, "");
        return 1;
    }
    writePos = 0;
    m.answers = 0;
    m.wordsReceived = 0;
    m.displayCounter = 0;
    m.stop.counter = 0;
    window_.SetProgress(0);
    // The state changes only after everything above is reset, and the signal comes last, so a
    // thread woken by it finds the set-up complete.
    window_.SetStateWord(kRecStart);
    window_.SignalAcquisition();
    return 0;
}

// Only sets the flag; nothing is stopped within this call.
void RecordJob::RequestStop() { userStop = true; }

// Gives 2 while a record is active or the state is not idle, then 0 or 3 by saveResult. samples
// may be null.
int RecordJob::GetStatus(int32_t *samples) const
{
    if (samples)
        *samples = statusSamples;
    if (recordingActive || window_.StateWord() != kRecIdle)
        return 2;
    return saveResult ? 0 : 3;
}

}  // namespace tavi::record
