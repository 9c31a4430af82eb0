/*
 * Runs a frequency response measurement on a slave, one frequency after another, as a state
 * machine that Tick advances. RequestStart only stores the parameters and marks a start as
 * pending; OnStartStop then clamps the range and lets BeginRun prepare the plot and the slave. For
 * each frequency Tick writes the settings, polls until the slave has stopped measuring, and turns
 * its sums into one plot point. FinishRun removes unusable points and saves the plot if the run
 * came from RequestStart. Errors travel as a result code together with the text in status_, which
 * GetStatus and the view both read.
 */
#include "tavi/tools/sweep/sweep_engine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "tavi/core/text/text.h"
#include "tavi/core/util/saturate.h"

namespace tavi::sweep {

namespace {
// Result code for a variable name the slave does not know; it reaches the host through errorCode_.
constexpr int kNotFound = 201;
}  // namespace

SweepEngine::SweepEngine(SweepSlave &slave, SweepView &view, PlotSet &plots)
    : slave_(slave), view_(view), plots_(plots)
{
}

void SweepEngine::SetStatus(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(status_, sizeof status_, format, args);
    va_end(args);
}

// Replaces status_ with the slave's text for the code and hands the same code back, so a caller
// can return it directly.
int SweepEngine::AccessFailed(int result)
{
    slave_.ErrorText(result, status_, sizeof status_);
    return result;
}

// Progress on a logarithmic scale, since the sweep steps in decades. From 1 to 1000 Hz
// percentScale_ is 100 / 3, so 10 Hz gives about 33 percent. The negated comparisons also catch
// NaN.
double SweepEngine::Percent() const
{
    if (!(plots_.fmin > 0) || !(f_ > 0))
        return 0;
    const double p = std::log10(f_ / plots_.fmin) * percentScale_;
    return std::isfinite(p) ? p : 0;
}

// ---- the host's side -------------------------------------------------------

int SweepEngine::RequestStart(const SweepStart &start, const char *listMessage)
{
    if (state_ != kIdle || startPending_) {
        errorCode_ = -1;
        SetStatus("Already in proccess");
        return -1;
    }
    // A long path is refused here because the later copy into outputPath_ would cut it and the
    // files would go to another name. The limit includes the terminating null.
    if (start.outputPath.size() >= kOutputPathSize) {
        errorCode_ = -1;
        SetStatus("Output path too long: %.200s...", start.outputPath.c_str());
        return -1;
    }
    // A list without points is refused with listMessage left as the status. This test must precede
    // the front and back calls below, which need at least one point.
    if (start.pointList) {
        CopyText(status_, sizeof status_, listMessage ? listMessage : "");
        if (start.points.empty())
            return -1;
    }
    pointList_ = start.pointList;
    points_ = start.points;
    pointIndex_ = 0;
    if (pointList_) {
        plots_.fmin = points_.front();
        plots_.fmax = points_.back();
        plots_.step = 0.1;
    } else {
        plots_.fmin = start.fmin;
        plots_.fmax = start.fmax;
        plots_.step = start.step;
    }
    f_ = pointList_ ? points_.front() : plots_.fmin;
    // Equal limits would make the logarithm 0 and the division infinite; a scale of 0 keeps
    // Percent at 0 instead.
    percentScale_ = plots_.fmax > plots_.fmin ? 100 / std::log10(plots_.fmax / plots_.fmin) : 0;
    status_[0] = 0;
    errorCode_ = 0;
    CopyText(comment_, sizeof comment_, start.comment.c_str());
    fields.amplitude = start.amplitude;
    fields.offset = 0;
    CopyText(fields.signal, sizeof fields.signal, start.signal.c_str());
    CopyText(fields.input, sizeof fields.input, start.input.c_str());
    CopyText(fields.output, sizeof fields.output, start.output.c_str());
    fields.slave = start.slave;
    fields.idleTime = start.idleTime;
    fields.dataTime = start.dataTime;
    fields.minCycles = start.minCycles;
    fields.frequency = f_;
    CopyText(outputPath_, sizeof outputPath_, start.outputPath.c_str());
    // The value 2 makes FinishRun save the plot to outputPath_; Tick resets it once the engine is
    // idle with no start pending.
    exportedRun_ = 2;
    // From here GetStatus answers 1 and further requests are refused, until OnStartStop clears the
    // flag.
    startPending_ = true;
    return 0;
}

// Each output pointer may be null. A status buffer must hold kStatusSize bytes. A pending start is
// reported as 1, so the host does not take the wait for the GUI thread as idle.
int SweepEngine::GetStatus(double *frequency, double *percent, int32_t *errorCode, char *status) const
{
    if (errorCode)
        *errorCode = errorCode_;
    if (status)
        CopyText(status, kStatusSize, status_);
    if (frequency)
        *frequency = f_;
    if (percent)
        *percent = Percent();
    return startPending_ ? 1 : state_;
}

// ---- the GUI thread's side ---------------------------------------------------

void SweepEngine::OnStartStop(int wParam)
{
    // The clamp comes before the start, because BeginRun derives its scale, step factor and first
    // frequency from these values.
    plots_.ApplyRange();
    view_.FieldsChanged();
    // 0 starts only an idle engine and 1 stops only a running one; other combinations change
    // nothing in the run, so a repeated stop cannot start a sweep.
    if ((state_ == kIdle && wParam == 0) || (state_ != kIdle && wParam == 1))
        ToggleRun(kRunNew, false);
    // Cleared after the run has begun: while it is set, Tick's idle branch leaves exportedRun_
    // alone. A start that failed also ends the wait here.
    startPending_ = false;
}

// Stops a running sweep, otherwise starts one. A user stop skips FinishRun, so the points measured
// so far stay in the plot and no file is saved.
void SweepEngine::ToggleRun(int kind, bool single)
{
    status_[0] = 0;
    errorCode_ = 0;
    if (state_ != kIdle) {
        state_ = kIdle;
        // The slave's measurement runs on; its sine must not stay in the loop.
        slave_.WriteFloat(fields.slave, "inject_ampl", 0.0);
        view_.UpdateButtons();
        view_.ShowStatus("User stop", kColourPlain);
        return;
    }
    errorCode_ = BeginRun(kind, single);
    if (errorCode_ != 0)
        view_.ShowStatus(status_, kColourError);
}

// Looks up the address of the variable named in field and writes it to the slave's pointer
// variable. The cast passes the 32 address bits on unchanged.
int SweepEngine::WriteAddress(const char *field, const char *variable)
{
    uint32_t address = 0;
    if (!slave_.FindVar(fields.slave, field, &address)) {
        SetStatus("Variable '%s' not found", field);
        return kNotFound;
    }
    const int r = slave_.WriteInt(fields.slave, variable, static_cast<int32_t>(address));
    return r ? AccessFailed(r) : 0;
}

int SweepEngine::BeginRun(int kind, bool single)
{
    single_ = single;
    const int slave = fields.slave;
    boardKind_ = slave_.BoardKind(slave);
    // The names first: a run that cannot start leaves no empty plot behind.
    for (const char *name : {fields.signal, fields.input, fields.output}) {
        uint32_t address;
        if (!slave_.FindVar(slave, name, &address)) {
            SetStatus("Variable '%s' not found", name);
            return kNotFound;
        }
    }
    // Continuing adds to the current plot, but when that index no longer names a plot in use, a
    // new one is made all the same.
    const bool newPlot = kind == kRunNew || !plots_.Valid(plots_.current);
    if (newPlot) {
        plots_.NewPlot();
        ++plots_.runCounter;
        FreqPlot &p = plots_.Current();
        // The number comes from the run counter, not the plot index, so names do not repeat when
        // plots are deleted one by one.
        std::snprintf(p.text.name, sizeof p.text.name, "run%ld", static_cast<long>(plots_.runCounter));
        CopyText(p.text.comment, sizeof p.text.comment, comment_);
        p.text.idleTime = fields.idleTime;
        p.text.dataTime = fields.dataTime;
        p.text.minCycles = fields.minCycles;
        p.text.slave = slave;
        CopyText(p.text.signal, sizeof p.text.signal, fields.signal);
        CopyText(p.text.input, sizeof p.text.input, fields.input);
        CopyText(p.text.output, sizeof p.text.output, fields.output);
        p.text.creationTime = static_cast<int64_t>(std::time(nullptr));
        p.colour = PlotColour(plots_.current);
        view_.PlotsChanged();
    }
    percentScale_ = plots_.fmax > plots_.fmin ? 100 / std::log10(plots_.fmax / plots_.fmin) : 0;
    fs_ = slave_.SampleRate(slave);
    view_.ShowProgress(0, 1, 0, 0);
    // The rate is divided by the frequency to get the period, so zero, negative, NaN and infinite
    // rates end the run here.
    if (!(fs_ > 0) || !std::isfinite(fs_)) {
        SetStatus("No sampling rate of slave %d", slave);
        return -1;
    }
    int r;
    // The chain stops at the first nonzero result, and r then holds that code for the return.
    if ((r = WriteAddress(fields.signal, "inject_addr")) || (r = WriteAddress(fields.input, "in_faddr")) ||
        (r = WriteAddress(fields.output, "out_faddr")))
        return r;
    FreqPlot &p = plots_.Current();
    p.text.amplitude = fields.amplitude;
    if ((r = slave_.WriteFloat(slave, "inject_ampl", fields.amplitude)))
        return AccessFailed(r);
    uint32_t offsetAddress;
    p.text.signalOffset = 0;
    // The offset variable is optional: a slave without it still runs, and the plot then records an
    // offset of 0.
    if (slave_.FindVar(slave, "inject_offs", &offsetAddress)) {
        if ((r = slave_.WriteFloat(slave, "inject_offs", fields.offset)))
            return AccessFailed(r);
        p.text.signalOffset = fields.offset;
    }
    // The step is in decades: 0.1 gives a factor of about 1.259, or ten steps to a tenfold
    // frequency.
    factor_ = std::pow(10.0, plots_.step);
    // A continued or single run begins at the frequency in the fields; a full sweep begins at the
    // first list point or at fmin.
    if (kind == kRunContinue || single)
        f_ = fields.frequency;
    else
        f_ = pointList_ ? points_[pointIndex_ = 0] : plots_.fmin;
    if (!UsableFrequency(f_)) {
        SetStatus("Frequency %g is not usable", f_);
        return -1;
    }
    // Set only after every check and write has succeeded, so a refused start leaves the engine
    // idle.
    state_ = kSetUp;
    view_.UpdateButtons();
    return 0;
}

// Does at most one state's work per call and never waits for the slave; an unfinished measurement
// is looked at again on the next call.
void SweepEngine::Tick()
{
    int r;
    switch (state_) {
    case kIdle:
        // Forgets the export mark, so a later run started by hand is not written to the last
        // request's path. While a start is pending the mark must survive.
        if (!startPending_)
            exportedRun_ = 0;
        return;
    case kSetUp:
        view_.ShowStatus("", kColourPlain);
        errorCode_ = r = SetupFrequency();
        if (r)
            Fail(r);
        else
            state_ = kMeasuring;
        return;
    case kMeasuring: {
        view_.ShowStatus("", kColourPlain);
        bool finished = false;
        errorCode_ = r = PollFrequency(&finished);
        if (r) {
            Fail(r);
            return;
        }
        if (!finished)
            return;
        errorCode_ = r = ComputePoint();
        if (r) {
            Fail(r);
            return;
        }
        bool more;
        if (pointList_) {
            more = ++pointIndex_ < points_.size();
            if (more)
                f_ = points_[pointIndex_];
        } else {
            // The test uses the frequency just measured, so a point at fmax is still taken before
            // the sweep ends.
            more = !(plots_.fmax <= f_ || single_);
            if (more)
                f_ = NextFrequency(f_, factor_, plots_.fmax);
        }
        if (more) {
            state_ = kSetUp;
            return;
        }
        // The state turns idle only after this, so a host polling GetStatus sees the run end with
        // its files written and its final status in place.
        FinishRun();
        state_ = kIdle;
        view_.UpdateButtons();
        return;
    }
    }
}

// Expects status_ to hold the error text already. The plot keeps the points measured before the
// failure.
void SweepEngine::Fail(int result)
{
    errorCode_ = result;
    state_ = kIdle;
    view_.ShowStatus(status_, kColourError);
    view_.UpdateButtons();
}

// Corrects the time fields, converts them to samples for the present frequency and starts the
// slave's measurement.
int SweepEngine::SetupFrequency()
{
    SweepFields &w = fields;
    w.idleTime = std::isfinite(w.idleTime) && w.idleTime > 0 ? w.idleTime : 0;
    w.dataTime = std::isfinite(w.dataTime) && w.dataTime > 0 ? w.dataTime : 0;
    // At least one whole cycle is measured: 2.7 becomes 2, while 0.5 and NaN become 1.
    w.minCycles = std::isfinite(w.minCycles) && w.minCycles >= 1 ? std::trunc(std::min(w.minCycles, 1e9)) : 1;
    // Samples in one period: a rate of 10000 Hz and a frequency of 50 Hz give 200.
    const double period = fs_ / f_;
    idleSamples_ = PeriodsToSamples(fs_, period, w.idleTime, 0);
    dataSamples_ = PeriodsToSamples(fs_, period, w.dataTime, w.minCycles);
    w.frequency = f_;
    view_.FieldsChanged();
    const int slave = w.slave;
    int r;
    // Both times are sent half a period short: 2000 samples with a period of 200 go out as 1900.
    // The write to freqanl comes last, after the values it works with; PollFrequency later reads
    // that variable to see whether the measurement still runs.
    if ((r = slave_.WriteInt(slave, "fstart_time", SaturateToInt32(idleSamples_ - period * 0.5))) ||
        (r = slave_.WriteInt(slave, "sig_time", SaturateToInt32(dataSamples_ - period * 0.5))) ||
        (r = slave_.WriteFloat(slave, "freq", f_)) || (r = slave_.WriteInt(slave, "freqanl", -1)))
        return AccessFailed(r);
    view_.ShowProgress(0, idleSamples_ + dataSamples_, idleSamples_, Percent());
    // The selection returns to the measured plot at each new frequency, even if the user picked
    // another one meanwhile.
    if (plots_.selected != plots_.current) {
        plots_.selected = plots_.current;
        view_.PlotsChanged();
    }
    return 0;
}

int SweepEngine::PollFrequency(bool *finished)
{
    const int slave = fields.slave;
    int32_t idleCount = 0, dataCount = 0, running = 0;
    int r;
    if ((r = slave_.ReadInt(slave, "fstart_count", &idleCount)) || (r = slave_.ReadInt(slave, "sig_count", &dataCount)) ||
        (r = slave_.ReadInt(slave, "freqanl", &running)))
        return AccessFailed(r);
    const int32_t range = idleSamples_ + dataSamples_;
    if (running != 0) {
        *finished = false;
        // Added in 64 bits so two large counts cannot overflow, then clamped so the progress stays
        // within the range. With 1000 idle and 2000 data samples, counts of 1000 and 500 show 1500
        // of 3000.
        const int64_t done = int64_t(idleCount) + dataCount;
        view_.ShowProgress(static_cast<int32_t>(std::clamp<int64_t>(done, 0, range)), range, idleSamples_, Percent());
        return 0;
    }
    int32_t numericError = 0;
    // The error flag is read only once the slave has stopped, and a set flag ends the run before
    // its sums are used.
    if ((r = slave_.ReadInt(slave, "numerr_flag", &numericError)))
        return AccessFailed(r);
    if (numericError != 0) {
        SetStatus("!!! Detect numeric error");
        return -1;
    }
    view_.ShowProgress(range, range, idleSamples_, Percent());
    *finished = true;
    return 0;
}

int SweepEngine::ComputePoint()
{
    const int slave = fields.slave;
    PointValues p;
    int r;
    // Board kind 1 delivers its sums as 64-bit integers; the others deliver 32-bit words, whose
    // calculation also needs the sample count and the amplitude.
    if (boardKind_ == 1) {
        int64_t sums[kSums64] = {};
        float fractions[kFractions64] = {};
        if ((r = slave_.ReadInt64(slave, "in_i_cos", sums, kSums64)) ||
            (r = slave_.ReadFloats(slave, "in_i_cos_f", fractions, kFractions64)))
            return AccessFailed(r);
        p = ComputePoint64(sums, fractions);
    } else {
        uint32_t words[kSums32] = {};
        float fractions[kFractions32] = {};
        int32_t n = 0;
        if ((r = slave_.ReadWords(slave, "in_i_cos", words, kSums32)) ||
            (r = slave_.ReadFloats(slave, "in_i_cos_f", fractions, kFractions32)) ||
            (r = slave_.ReadInt(slave, "sig_count", &n)))
            return AccessFailed(r);
        // The amplitude comes from the plot, where BeginRun stored the value sent to the slave, so
        // editing the field during a run does not distort the result.
        p = ComputePoint32(words, fractions, n, plots_.Current().text.amplitude);
    }
    plots_.Current().AddPoint(f_, p.gain, p.phase, p.m);
    view_.PlotsChanged();
    view_.ShowProgress(0, idleSamples_ + dataSamples_, idleSamples_, Percent());
    return 0;
}

void SweepEngine::FinishRun()
{
    if (plots_.count <= 0)
        return;
    FreqPlot &p = plots_.plots[plots_.count - 1];
    const size_t before = p.Count();
    p.RemoveZeroGainPoints();
    p.RecomputeRanges(plots_.fmin, plots_.fmax);
    if (p.Count() != before)
        view_.PlotsChanged();
    // Tested after the zero-gain points are gone, so a run that measured only such points is
    // dropped and ends with error -1.
    if (p.Count() == 0) {
        plots_.DropLast();
        view_.PlotsChanged();
        SetStatus("Empty plot, deleted");
        errorCode_ = -1;
        view_.ShowStatus(status_, kColourError);
        return;
    }
    int r = 0;
    // The text file is written first, and the binary one only if that worked. A path of "a.txt"
    // gives "a.txt" and "a.txt.fgr".
    if (exportedRun_ == 2) {
        r = p.SaveText(outputPath_, status_, sizeof status_, comment_[0] != 0);
        if (r == 0) {
            const std::string binary = std::string(outputPath_) + ".fgr";
            r = p.SaveBinary(binary.c_str(), true);
            if (r)
                SetStatus("Fail to save file: %s", binary.c_str());
        }
        // The plot takes its name from the path even when saving failed.
        p.NameFromPath(outputPath_);
        if (r == 0)
            SetStatus("Save to: %s + .fgr successfuly", outputPath_);
    } else {
        SetStatus("Frequency analyzing ended successfuly");
    }
    errorCode_ = r;
    view_.ShowStatus(status_, r == 0 ? kColourDone : kColourError);
    view_.PlotsChanged();
}

}  // namespace tavi::sweep
