// The history recorder: every request frame a controller queues, every
// answer and unsolicited frame its readers receive, link errors and state bit
// changes become 36-byte records in a ring allocated once at the start.
//
// Memory mode: the ring (at least 8192 records, else the maximum size) is
// written to the history file by Save, oldest first, and emptied.
// Continuous mode: the file is created at once with the count 0; pending
// records are appended in blocks of at least the lines per update until the
// file holds the maximum number of records; then the file is closed and
// later records stay in the ring only.
//
// Locking: the recorder has its own mutex, a leaf lock. Every public member
// takes it, so the request queue (under the communication lock) and the
// reader threads may call it at the same time without any further lock.
// The HistoryEvents are called with that mutex held: they must only post
// (never send) a message, and must not call back into the recorder.
#pragma once
#include "tavi/core/history/history_record.h"
#include "tavi/core/history/history_path.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

namespace tavi {

// Local time for the records' stamps.
class HistoryClock {
public:
    virtual ~HistoryClock() = default;
    virtual HistoryTimeStamp Now() = 0;
};

// Local time of the system clock, ticks from a steady counter.
class SystemHistoryClock : public HistoryClock {
public:
    HistoryTimeStamp Now() override;
};

// What the recorder tells its controller (continuous mode only).
class HistoryEvents {
public:
    virtual ~HistoryEvents() = default;
    // Records now in the file; final: the file was closed and takes no more
    // (the status window's progress message).
    virtual void OnProgress(uint32_t written, bool final) = 0;
    // The file holds the maximum and was flushed to disk: tell a running
    // history viewer (as after a save).
    virtual void OnFileComplete() = 0;
};

struct HistoryRecorderConfig {
    const char *path = nullptr;     // composed history file path (ComposeHistoryPath)
    int32_t maximum = 2000000;      // records a history file may hold
    int32_t linesPerUpdate = 1000;  // continuous mode: records per append
    bool updateOnDisk = true;       // continuous mode
    int pcuStartByte = -1;          // start byte of the controller's PCU frames, -1 without
};

// Result codes of Create and Save.
constexpr int kHistoryOk = 0;
constexpr int kHistoryNoMemory = -1;   // the ring could not be allocated
constexpr int kHistoryNoFile = -2;     // the history file cannot be created, or is not open
constexpr int kHistoryWriteFailed = -3;

struct HistoryRecorderStatus {
    bool continuous;
    bool fileOpen;          // continuous mode: the file is open and takes records
    uint32_t written;       // records in the file (memory mode: by the last save)
    uint32_t maximum;
    uint32_t capacity;      // records the ring holds
    uint32_t linesPerUpdate;
    uint32_t inRing;        // records in the ring (memory mode) or not yet in the file (continuous)
};

class HistoryRecorder {
public:
    // Ring allocation, replaceable for tests: allocates count records with
    // new[] (the recorder frees them with delete[]) or returns null.
    using RingAllocator = HistoryRecord *(*)(std::size_t count);

    // Makes a recorder with its ring; in continuous mode creates the file
    // and writes its header (a file that cannot be created leaves a recorder
    // that records into its ring only, as the failure is silent). Returns
    // kHistoryOk, or kHistoryNoMemory with out left empty: there is never a
    // recorder without a ring. clock and events (may be null) must outlive
    // the recorder.
    static int Create(const HistoryRecorderConfig &config, HistoryClock *clock, HistoryEvents *events,
                      std::unique_ptr<HistoryRecorder> &out, RingAllocator allocate = nullptr);

    ~HistoryRecorder();  // closes the file; writes nothing (the controller saves first)
    HistoryRecorder(const HistoryRecorder &) = delete;
    HistoryRecorder &operator=(const HistoryRecorder &) = delete;

    // A frame that the request queue sends (length: bytes available in
    // frame). ringPosition: the request's entry in the slave's request ring
    // (for frames sent without an entry, the slave's enqueue index then).
    // With sequence numbering on, the id takes the start byte instead.
    // Returns the record's position in the history ring (for MarkRequest),
    // -1 when nothing was recorded.
    int RecordRequest(int slave, int ringPosition, uint32_t tag, uint32_t mode, const unsigned char *frame,
                      std::size_t length, bool sequenceNumbering);

    // A received frame (errorCode 0) or a link error (errorCode not 0; frame
    // may be null then). slave, ringPosition and tag name the slave's oldest
    // pending request, as for RecordRequest. Process updates ('3') and PCU
    // frames are not recorded. Returns the position used, or -1.
    int RecordAnswer(uint32_t errorCode, int slave, int ringPosition, uint32_t tag, const unsigned char *frame,
                     std::size_t length, bool sequenceNumbering);

    // A state bit change: address = the state number, value = the new bit.
    int RecordStateChange(int slave, uint32_t address, uint32_t value);

    // The request records of requests that end without their answer: the
    // low byte of the first word (the request's mode) becomes 2 when the
    // answer came after all (a late answer), 1 otherwise.
    // MarkRequest marks the request record at a position RecordRequest
    // returned: 2 with the flag, else 1. A position that holds no request
    // waiting for an answer is ignored. A mark reaches the file only while
    // the record is not yet written (continuous mode writes as it goes).
    void MarkRequest(int position, bool flag);
    // The answer recorded at a position RecordAnswer returned came late: the
    // request record it answers (found by its id, as RecordAnswer found it)
    // is marked 2. Nothing when it answers no recorded request.
    void MarkLateAnswer(int answerPosition);

    // Memory mode: writes the ring to a new file and empties it (a file that
    // cannot be created or written leaves the ring as it was). Continuous
    // mode: appends what is pending and flushes the file to disk.
    int Save();

    HistoryRecorderStatus Status() const;
    bool Continuous() const { return continuous_; }
    const char *Path() const { return path_; }

private:
    HistoryRecorder() = default;
    int Append(const HistoryRecord &record, bool stamp);
    void Flush(uint32_t n);
    bool WriteRange(uint32_t first, uint32_t count);
    void CloseFile();
    uint32_t Pending() const;
    // The newest request record with the id that waits for an answer, among
    // the records older than position `before` (write_: all); -1 for none.
    int FindRequest(int16_t id, uint32_t before) const;
    bool HoldsRecord(int position) const;

    mutable std::mutex mutex_;
    HistoryClock *clock_ = nullptr;
    HistoryEvents *events_ = nullptr;
    std::unique_ptr<HistoryRecord[]> ring_;
    uint32_t capacity_ = 0;
    uint32_t lines_ = 0;
    uint32_t write_ = 0;
    uint32_t read_ = 0;
    bool wrapped_ = false;
    int lastMessageByte_ = -1;
    std::FILE *file_ = nullptr;
    bool continuous_ = false;
    bool pathOk_ = false;
    bool failed_ = false;           // continuous mode: a write failed and the file was closed
    bool savedUnchanged_ = false;   // memory mode: the file holds a save and nothing was recorded since
    uint32_t written_ = 0;
    uint32_t maximum_ = 0;
    int pcuStartByte_ = -1;
    char path_[kHistoryPathSize] = {};
};

}  // namespace tavi
