// The frequency sweep: a state machine stepped by the analyzer window's
// timer (0 idle, 1 set up the current frequency, 2 measuring) that sets each
// frequency up in the slave, polls it, turns its correlation sums into a
// point of the current plot and steps to the next frequency, logarithmically
// or through a point list; the end of a run with the files of a run started
// by the host.
//
// The engine is not locked: its owner (the analyzer window) takes its lock
// around every call, on the GUI thread for the steps and on the host's
// thread for RequestStart and GetStatus, which only exchange values.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tavi/tools/sweep/plot_set.h"
#include "tavi/tools/sweep/sweep_math.h"
#include "tavi/tools/sweep/sweep_slave.h"

namespace tavi::sweep {

enum SweepState : int32_t { kIdle = 0, kSetUp = 1, kMeasuring = 2 };
enum RunKind : int { kRunSingle = 0, kRunNew = 1, kRunContinue = 2 };

constexpr uint32_t kColourError = 255;
constexpr uint32_t kColourDone = 0x6400;
constexpr uint32_t kColourPlain = 0;
constexpr std::size_t kStatusSize = 252;
constexpr std::size_t kOutputPathSize = 300;
constexpr std::size_t kCommentSize = 5000;
constexpr std::size_t kNameSize = 120;   // an experiment field's text

// What the window shows in its fields, as numbers (the fields' texts are
// made from these; an edited text is read back into them).
// The frequency range and step are the view's (PlotSet).
struct SweepFields {
    double frequency = kDefaultFmin;  // "Fr."
    double amplitude = 0, offset = 0;
    char signal[kNameSize] = {}, input[kNameSize] = {}, output[kNameSize] = {};
    double idleTime = 0.1, dataTime = 0.1, minCycles = 1;
    int32_t slave = 0;
};

// A start asked for by the host.
struct SweepStart {
    double fmin = 0, fmax = 0, step = 0, amplitude = 0;
    std::string signal, input, output;
    int32_t slave = 0, minCycles = 1;
    double idleTime = 0, dataTime = 0;
    std::string comment, outputPath;
    bool pointList = false;
    std::vector<double> points;  // the point list's frequencies
};

// What the window does for the engine (all on the GUI thread).
class SweepView {
public:
    virtual ~SweepView() = default;
    virtual void ShowStatus(const char *text, uint32_t colour) {}
    virtual void UpdateButtons() {}
    // The plot count, the selection or a plot's points changed.
    virtual void PlotsChanged() {}
    // The fields' values changed (a host start, corrected timings, "Fr.").
    virtual void FieldsChanged() {}
    // Per-frequency bar (value of range, marker) and the overall percent.
    virtual void ShowProgress(int32_t value, int32_t range, int32_t marker, double percent) {}
};

class SweepEngine {
public:
    SweepEngine(SweepSlave &slave, SweepView &view, PlotSet &plots);

    SweepFields fields;

    // ---- the host's side (any thread, under the owner's lock)
    // Refused (-1, "Already in proccess") while a sweep runs or a start is
    // pending, and (-1) for a point list without points or an output path
    // longer than 299 characters; else the parameters are stored for the
    // start message, the start is pending and the result is 0.
    int RequestStart(const SweepStart &start, const char *listMessage = nullptr);
    // 1 while a start is pending, else the state; each output may be null.
    int GetStatus(double *frequency, double *percent, int32_t *errorCode, char *status) const;

    // ---- the GUI thread's side
    // The start/stop message: wParam 0 starts when idle, 1 stops when
    // running; a pending host start is applied to the fields first.
    void OnStartStop(int wParam);
    // Start, Stop, Continue, Single: a running sweep stops, else a run of
    // that kind begins.
    void ToggleRun(int kind, bool single);
    // One step of the state machine (the 10 ms timer).
    void Tick();

    SweepState State() const { return state_; }
    bool StartPending() const { return startPending_; }
    // 2 from a host start until the first idle tick after its run.
    int32_t ExportedRun() const { return exportedRun_; }
    int32_t ErrorCode() const { return errorCode_; }
    const char *Status() const { return status_; }
    double Frequency() const { return f_; }
    bool PointListMode() const { return pointList_; }
    void ClearPointList() { pointList_ = false; }
    const char *OutputPath() const { return outputPath_; }
    int32_t IdleSamples() const { return idleSamples_; }
    int32_t DataSamples() const { return dataSamples_; }
    double SampleRate() const { return fs_; }

private:
    int BeginRun(int kind, bool single);
    int SetupFrequency();
    int PollFrequency(bool *finished);
    int ComputePoint();
    void FinishRun();
    void Fail(int result);
    void SetStatus(const char *format, ...);
    int AccessFailed(int result);
    double Percent() const;
    int WriteAddress(const char *field, const char *variable);

    SweepSlave &slave_;
    SweepView &view_;
    PlotSet &plots_;

    SweepState state_ = kIdle;
    bool startPending_ = false;
    int32_t exportedRun_ = 0;
    bool single_ = false;
    int boardKind_ = 0;
    double f_ = kDefaultFmin;
    double factor_ = 1;
    double percentScale_ = 1;
    double fs_ = 0;
    int32_t idleSamples_ = 0, dataSamples_ = 0;
    bool pointList_ = false;
    std::vector<double> points_;
    size_t pointIndex_ = 0;
    char comment_[kCommentSize] = {};
    char outputPath_[kOutputPathSize] = {};
    char status_[kStatusSize] = {};
    int32_t errorCode_ = 0;
    SweepStart pending_;
};

}  // namespace tavi::sweep
