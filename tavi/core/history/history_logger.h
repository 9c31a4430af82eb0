// The history logger of one controller: its settings and, while it runs,
// its recorder. This is what the controller's start, stop, save and view
// requests and its traffic paths talk to.
//
// Locking: the logger has its own mutex guarding the recorder pointer (a
// leaf lock, taken before the recorder's own). Start, Stop and Save may run
// on the GUI-request thread while the request queue and the reader threads
// call the Record members: a recorder is made completely before it is
// installed, and removed before it is deleted, so a feeder never sees half
// of one. Params/SetParams belong to the thread that handles GUI requests.
// HistoryEvents are called with the locks held: post only, never send.
#pragma once
#include "tavi/core/history/history_params.h"
#include "tavi/core/history/history_recorder.h"

#include <memory>
#include <mutex>

namespace tavi {

constexpr int kHistoryNoRecorder = -4;  // Save without a running recorder

class HistoryLogger {
public:
    HistoryLogger();  // default settings

    HistoryParams &Params() { return params_; }
    // Settings given by the host: false (nothing changed) when the name does
    // not fit; a null name keeps the current one.
    bool SetParams(const char *fileName, int32_t maximum, int32_t linesPerUpdate, int32_t updateOnDisk);

    // 1 when a recorder runs already; 0 when one was started; -1 when its
    // ring could not be allocated (no recorder then, so a later start tries
    // again). The limited maximum and lines are stored back in the settings.
    // programFolder: "HXP_PATH" (may be null); databaseFolder: the
    // controller's database folder; both only compose the file's path.
    int Start(const char *programFolder, const char *databaseFolder, int pcuStartByte, HistoryClock *clock,
              HistoryEvents *events);
    // Saves (as Save) and deletes the recorder; 0 when none ran.
    int Stop();
    // The recorder's Save result, or kHistoryNoRecorder. The controller
    // then tells a running history viewer (with UpdateOnDisk()).
    int Save();

    bool Running() const;
    bool UpdateOnDisk() const;  // of the running recorder; false without one
    bool Status(HistoryRecorderStatus &out) const;  // false without a recorder

    // Traffic: forwarded to the running recorder; -1 (nothing recorded)
    // without one. Arguments as HistoryRecorder's.
    int RecordRequest(int slave, int ringPosition, uint32_t tag, uint32_t mode, const unsigned char *frame,
                      std::size_t length, bool sequenceNumbering);
    int RecordAnswer(uint32_t errorCode, int slave, int ringPosition, uint32_t tag, const unsigned char *frame,
                     std::size_t length, bool sequenceNumbering);
    int RecordStateChange(int slave, uint32_t address, uint32_t value);
    void MarkRequest(int position, bool flag);
    void MarkLateAnswer(int answerPosition);

private:
    HistoryParams params_;
    std::mutex control_;  // one start or stop at a time
    mutable std::mutex mutex_;
    std::unique_ptr<HistoryRecorder> recorder_;
};

}  // namespace tavi
