// One record session's engine: the recorded variables, the sample buffer,
// the answer slots, the conditions and the state machine that the session
// thread runs. The engine talks to the controller only through RecordLink
// and to its window only through RecordWindowSide, so it builds without
// Windows headers and is tested natively with a fake link.
//
// Threads: Arm, OnRecordFinished and the result steps run on the window's
// thread; Step runs on the session thread; the answer slots are filled by
// the medium's reader behind RecordLink. The status lines are shared under
// the job's lock; the user-stop and recording-active flags are atomics.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tavi/tools/record/record_settings.h"

namespace tavi {
class SlaveNameSource;
}

namespace tavi::record {

constexpr int kMaxRecVars = 16;       // variables of one session
constexpr int kRecSessions = 9;       // sessions 0..7 the user's, 8 the library's
constexpr int kMaxSlaves = 32;
constexpr int kAnswerSlots = 3;
constexpr int kAnswerCapacity = 400;  // bytes of one sample answer
constexpr int kStatusLines = 3;
constexpr int kStatusCapacity = 140;  // characters of one status line
constexpr int kVarNameCapacity = 30;  // characters of a recorded name
constexpr int kMaxApiNames = 144;     // names of one API start
constexpr int32_t kUndefinedAddress = -100;

// Session state words.
enum RecState : int32_t {
    kRecIdle = 0,
    kRecStart = 1,        // prepare the conditions
    kRecSampling = 2,
    kRecWaitStart = 3,    // waiting for the start condition
    kRecTrigger = 4,
    kRecEnded = 5,        // waiting for the window to take the result
};

// Window messages of the engine (posted to the session window).
constexpr unsigned kUmRecordFinished = 1724;  // wParam: step result
constexpr unsigned kUmRecordStatus = 1734;    // wParam: status line
constexpr unsigned kUmRecordError = 1744;
constexpr unsigned kUmRecordEnded = 1754;

// Step results of a record.
constexpr int kRecFailed = 0, kRecOk = 1, kRecFailedWithData = 2, kRecContinue = 3;

// Recorder system variables (indexes into the system variable table).
enum RecSysVar : int {
    kSysRecBuf = 7,
    kSysRpTrs = 8,
    kSysRpFifo = 9,
    kSysRtf = 11,
    kSysRtrsAct = 12,
    kSysSampRate = 13,
    kSysRnumvar = 14,
    kSysRvarAddr = 15,
    kSysPp = 24,
    kSysTaskSt = 25,
    kSysTmask = 26,
    kSysPage0 = 30,
    kSysRfifoFull = 47,
    kSysRecClip16 = 50,
    kSysRecTrigMode = 51,
    kSysRecStartT = 71,
};

// Error report types of the recorder (texts in record_errors.h).
enum RecErrorType : int {
    kErrResult = 0,        // the result text of a code for a name and slave
    kErrBusyChannel = 1,
    kErrAlloc = 2,
    kErrOpenFile = 3,
    kErrWriteFile = 4,
    kErrMixedSlaves = 5,
    kErrBootMode = 6,
    kErrAlreadyActive = 8,
    kErrNoSeparator = 9,
    kErrNoRelation = 10,
    kErrSyntax = 11,
    kErrConditionName = 12,
    kErrMasterSlaveMode = 13,
    kErrNoVariables = 14,
    kErrStateValue = 15,
    kErrApiVariable = 16,
    kErrNoClip = 17,
    kErrTimeOffset = 18,
    kErrGroupBusy = 19,
    kErrGroupSameSlave = 20,
    kErrTaskFailed = 700,
};

// One recorded variable, as the window resolves it from a variable row.
struct RecVariable {
    uint32_t address = 0;   // address word as the database gives it (state: status word address)
    int32_t slave = 0;
    int32_t words = 1;      // words per sample (1 or 2), set by the sample layout
    int32_t offset = 0;     // word offset inside a sample, set by the sample layout
    bool isFloat = false;   // set by the sample layout
    bool isState = false;
    int32_t bit = 0;        // state bit number (16 reads as the word's top bit)
    bool clip16 = false;    // the row's "Clip data to 16 bit" box
    char name[kVarNameCapacity + 1] = {};
};

// What the engine needs of a slave, copied from the database under its lock.
struct RecSlaveInfo {
    bool defined = false;          // the slave has a name in the database
    int coreType = 0;
    int boardKind = 0;             // the board kind flag
    int32_t page0 = kUndefinedAddress;
    int32_t recBufAddress = kUndefinedAddress;  // full address word of rec_buf
    int32_t recBufLength = -1;     // its length in words
    int32_t rpTrs = kUndefinedAddress;
    int32_t rpFifo = kUndefinedAddress;
    int32_t rnumvar = kUndefinedAddress;
    bool hasTrigMode = false;      // defines rec_trig_mode
};

// A variable or state found by name for a condition.
struct RecLookup {
    int32_t address = 0;   // address word, or the state number for a state
    uint8_t typeCode = 0;
    bool isState = false;
};

// The controller as the engine sees it. Every call is bounded: a request
// that gets no answer returns a result code, never blocks for ever.
class RecordLink {
public:
    // Database lookups (the implementation takes the database lock).
    virtual RecSlaveInfo SlaveInfo(int slave) = 0;
    virtual bool OffersClip16() = 0;  // slave 0 defines RECCLIP16
    virtual int FirstDefinedSlave() = 0;
    // Sampling frequency Fr of the slave in Hz (may read samp_rate).
    virtual double SampleRate(int slave) = 0;
    // First variable whose name begins with prefix (hidden ones allowed):
    // true with its address word and type code.
    virtual bool FindVariable(int slave, const char *prefix, RecLookup *out) = 0;
    // A state by its full name: true with its number.
    virtual bool FindState(int slave, const char *name, int32_t *number) = 0;
    // The state's current value from the database: 0 ok, else a result code.
    virtual int GetStateValue(int slave, int32_t number, int32_t *value) = 0;
    // The label of a function: true with its address.
    virtual bool FindLabel(int slave, const char *name, int32_t *address) = 0;
    // Slave names for result texts (may be null).
    virtual const SlaveNameSource *SlaveNames() = 0;

    // Synchronous requests: 0 ok, else a result code (261 for an answer with
    // the boot-mode bit, 201 for a system variable the slave lacks).
    virtual int ReadSysVar32(int slave, int index, uint32_t *value) = 0;
    virtual int WriteSysVar32(int slave, int index, uint32_t value) = 0;
    virtual int WriteSysArray(int slave, int index, const uint32_t *values, int count) = 0;
    virtual int ReadLong(int slave, uint32_t addressWord, int32_t *value) = 0;
    virtual int ReadVarDouble(int slave, uint32_t addressWord, double *value) = 0;
    // count 16-bit words from a slave address (short mode block reads).
    virtual int ReadWords(int slave, uint32_t address, uint16_t *words, int count) = 0;
    // Runs RecordSync with the variable count written into rnumvar: the run
    // result (1000 and above success).
    virtual int RunRecordSync(int slave, int32_t rnumvarAddress, int32_t count,
                              int32_t functionAddress) = 0;
    // An unanswered 16-bit write of a system variable: the queue's result.
    virtual int PostSysVar16(int slave, int index, uint16_t value) = 0;

    // Sample requests in answer slots 0..2: queue the request frame (its
    // answer goes into the slot): 0 queued, else the refusal.
    virtual int QueueSample(int slot, const uint8_t *frame, int length) = 0;
    // Waits up to timeoutMs for the slot's answer: true when it came, with
    // the result word (0 ok) and the answer bytes (kAnswerCapacity).
    virtual bool AwaitSample(int slot, uint32_t timeoutMs, int32_t *result, uint8_t *answer) = 0;
    // Forgets what is still queued for the slots (their answers are dropped).
    virtual void CancelSamples() = 0;

    virtual int RetryCount() = 0;
    virtual uint32_t RetryPauseMs() = 0;
    virtual bool EthercatMaster() = 0;  // the controller runs an EtherCAT link
    virtual uint32_t NowMs() = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    // A file failure of the results, shown with the system's error text.
    virtual void ShowOsError(const char *text) = 0;
    // The top-most "memory ERROR" box.
    virtual void ShowMemoryError(const char *text) = 0;

protected:
    ~RecordLink() = default;
};

// The session window as the engine sees it (implemented by the window).
// The Post calls may come from the session thread.
class RecordWindowSide {
public:
    virtual int32_t StateWord() = 0;
    virtual void SetStateWord(int32_t state) = 0;
    virtual void SignalAcquisition() = 0;          // the session's acquisition event
    virtual bool WaitStateChange(uint32_t ms) = 0; // the session's state-change event
    // The window re-reads its rows into the job (RecordJob::SetVariables):
    // 1 refused or an unknown name in an API-started window, else 0.
    virtual int RefreshVariables() = 0;
    virtual void SetControlsEnabled(bool enable) = 0;
    virtual void SetCaption(const char *text) = 0;
    virtual void SetTimingLabels(const char *hz, const char *msec, const char *fr,
                                 const char *length) = 0;
    // Status line changed: posted (UM_RECORD_STATUS) from the session
    // thread, drawn at once elsewhere. The window reads the line with
    // RecordJob::StatusLine and then calls RecordJob::StatusDrawn.
    virtual bool PostStatus(int line) = 0;
    virtual void DrawStatus(int line) = 0;
    virtual void SetProgress(int percent) = 0;     // -1 hides the bar
    virtual void PostFinished(int result) = 0;     // UM_RECORD_FINISHED
    virtual void PostError() = 0;                  // UM_RECORD_ERROR
    virtual void PostEnded() = 0;                  // UM_RECORD_ENDED
    // Polling around a record: paused at arming unless the update-while-
    // recording flag is set or polling was resumed on purpose.
    virtual void PausePollingForRecord() = 0;
    virtual void RunUpdVars() = 0;                 // the "Upd vars" command
    virtual void SignalReload() = 0;               // "GReloadEvent"
    virtual bool Visible() = 0;

protected:
    ~RecordWindowSide() = default;
};

class RecordJob;

// The controller's sessions as the group logic and the exports' workers
// see them (implemented by the controller over its session slots).
class RecordSessionHost {
public:
    // The job of session s, null when it has no window.
    virtual RecordJob *Job(int session) = 0;
    // Opens session s for an API start ("Upd vars" hidden; shown when
    // asked): 0 ok, else a result.
    virtual int OpenApiSession(int session, bool show) = 0;
    virtual void CloseSession(int session) = 0;     // WM_CLOSE
    virtual bool SessionVisible(int session) = 0;
    virtual int32_t StateWord(int session) = 0;
    virtual void SetStateWord(int session, int32_t state) = 0;
    // The window's slave selection: 1 ok, 0 refused.
    virtual int SelectSlave(int session, int slave) = 0;
    virtual int SessionSlave(int session) = 0;
    virtual int RowCount(int session) = 0;
    // Sets the window's row texts (the rest emptied) and repaints it.
    virtual void SetRows(int session, const char *const *texts, int count) = 0;
    // Group setup of a member's boxes: "Start event", "Stop event", "Sync"
    // and "trigger" unchecked; a member that is not the master also takes
    // samples, rate and Circular and gets "Multi session" checked.
    virtual void PrepareGroupMember(int session, bool master, int32_t samples, int32_t rate,
                                    bool circular) = 0;
    // The window's Samples / Rate fields and its Circular box.
    virtual void SetSamplesRate(int session, int32_t samples, int32_t rate, bool circular) = 0;
    // RecWin::StartRecord on the session's window (rows re-read, job armed).
    virtual void StartRecord(int session) = 0;
    // Runs fn(arg) on the thread of the session windows and returns after it.
    virtual void RunInGui(void (*fn)(void *), void *arg) = 0;
    virtual bool SlaveDefined(int slave) = 0;
    // The window's part of a user stop (the focus when it is visible), done
    // on the window's own thread; returns at once.
    virtual void PostFocus(int session) = 0;

protected:
    ~RecordSessionHost() = default;
};

// Options of one record, taken from the window's controls at arming.
struct RecOptions {
    int32_t samples = 50000;
    int32_t rate = 20;
    bool circular = false;
    bool sync = false;           // "Sync" box
    bool trigger = false;        // "trigger" box (hardware)
    bool startEvent = false;
    bool stopEvent = false;
    bool multiSession = false;
    char startCondition[121] = {};
    char stopCondition[121] = {};
};

class RecordJob {
public:
    RecordJob(RecordLink &link, RecordWindowSide &window, int session);
    ~RecordJob();
    RecordJob(const RecordJob &) = delete;
    RecordJob &operator=(const RecordJob &) = delete;

    // The group logic reaches the other sessions through the host.
    void SetHost(RecordSessionHost *host) { host_ = host; }

    // Variables resolved by the window; the sample layout follows.
    void SetVariables(const RecVariable *vars, int count);
    void ComputeSampleLayout();
    // Samples and Rate clamped (written back), dt computed, labels set.
    void UpdateTiming();

    // Arms a record (fresh, or a re-arm after a finished Sync record):
    // 0 armed, 1 refused (reported), 2 busy without report.
    int Arm();
    // One step of the state machine (session thread).
    void Step();
    // The Stop button / StopRecord: the user-stop flag.
    void RequestStop();
    // UM_RECORD_FINISHED on the window's thread: stores the result, or does
    // the group end.
    void OnRecordFinished(int result);
    // 2 while recording, 3 when the last API result was not saved, 0 after
    // a saved one; samples receives the sample count.
    int GetStatus(int32_t *samples) const;

    // Status lines for the window: the text and colour (-1 = unchanged).
    void StatusLine(int line, char *text, std::size_t size, int32_t *colour) const;
    void StatusDrawn(int line);
    void SetStatusLine(int line, const char *text, int32_t colour);
    void ClearStatusLines();
    // The error text of the last report (UM_RECORD_ERROR).
    std::string ErrorText() const;
    void ReportError(int code, int type, int slave, const char *name);
    void ClearError();

    RecOptions options;

    // Recorded variables.
    RecVariable vars[kMaxRecVars];
    int varCount = 0;
    int slave = 0;               // the recorded slave
    int wordsPerSample = 0;
    int wordsPerAnswer = 125;    // words of a full answer by core type
    double dt = 1.0;
    double fr = 20000.0;

    // Flags shared with the window and the session thread.
    std::atomic<bool> userStop{false};
    std::atomic<bool> recordingActive{false};
    std::atomic<bool> rearm{false};
    bool wrapped = false;
    bool apiStarted = false;

    // Results and groups.
    RecordJob *master = nullptr;  // the window that started the group
    int hasData = 0;
    bool ended = false;
    int32_t startTime = 0;        // rec_start_t
    int32_t skip = 0;
    int32_t totalSamples = 0;     // received, overwritten ones included
    int32_t samplesStored = 0;
    std::atomic<int32_t> statusSamples{0};
    int saveResult = 1;
    // API start: the text export's file, append flag, arrays per row.
    std::string exportFile;
    bool append = false;
    bool toArrays = false;
    double *arrays[kMaxRecVars] = {};
    // API start, kept on session 0's job: per name its slave, per slave its
    // session (-1 none); busy while a start is being set up.
    std::vector<int> apiNameSlaves;
    int apiSlaveSession[kMaxSlaves] = {};
    int apiSessions = 0;
    std::atomic<bool> apiBusy{false};

    // Sample buffer and its counts.
    std::vector<uint16_t> buffer;
    std::size_t writePos = 0;
    std::size_t wordsWritten = 0;
    int32_t samplesRecorded = 0;
    uint64_t totalWordsRead = 0;

    // Statistics of the fall-back FIFO read.
    struct FifoStats {
        int32_t srerr = 0, rcv = 0, rcvbig = 0, rcvwrap = 0, rcvfail = 0;
    } stats;

    const int session;

private:
    friend class RecordSteps;
    friend class RecordResults;
    struct Impl;
    RecordLink &link_;
    RecordWindowSide &window_;
    RecordSessionHost *host_ = nullptr;
    Impl *impl_;
    mutable std::mutex lock_;  // status lines and error text
    char status_[kStatusLines][kStatusCapacity + 1] = {};
    int32_t statusColour_[kStatusLines] = {};
    bool statusPending_[kStatusLines] = {};
    std::string error_;
};

}  // namespace tavi::record
