/*
 * Owns one controller's history settings and at most one recorder, and forwards traffic to that
 * recorder while it exists. Start builds a recorder from the limited settings and installs it;
 * Stop saves and removes it. control_ serialises these two and is taken before mutex_, which
 * guards the recorder pointer for all callers.
 */
#include "tavi/core/history/history_logger.h"

namespace tavi {

HistoryLogger::HistoryLogger()
{
    SetHistoryDefaults(params_);
}

bool HistoryLogger::SetParams(const char *fileName, int32_t maximum, int32_t linesPerUpdate, int32_t updateOnDisk)
{
    // The name goes first because it is the one setting that can be refused. The numbers are
    // stored as given and limited only by Start.
    if (!SetHistoryFileName(params_, fileName))
        return false;
    params_.maximum = maximum;
    params_.linesPerUpdate = linesPerUpdate;
    params_.updateOnDisk = updateOnDisk;
    return true;
}

int HistoryLogger::Start(const char *programFolder, const char *databaseFolder, int pcuStartByte,
                         HistoryClock *clock, HistoryEvents *events)
{
    // Held for the whole start, so the answer from Running stays true until the new recorder is
    // installed. mutex_ cannot be held here, as Running locks it and it is not recursive.
    std::lock_guard<std::mutex> control(control_);
    if (Running())
        return 1;
    // Changes the stored settings too: a maximum of 500 becomes 1000, and 5 lines become 10.
    LimitHistoryParams(params_);
    char path[kHistoryPathSize];
    // A name that gives no path leaves a recorder without file, as a file
    // that cannot be created does.
    ComposeHistoryPath(path, sizeof path, params_.fileName, programFolder, databaseFolder);
    HistoryRecorderConfig config;
    config.path = path;
    config.maximum = params_.maximum;
    config.linesPerUpdate = params_.linesPerUpdate;
    config.updateOnDisk = params_.updateOnDisk != 0;
    config.pcuStartByte = pcuStartByte;
    // Built in a local without mutex_, so traffic calls meanwhile return -1 at once instead of
    // waiting for the allocation.
    std::unique_ptr<HistoryRecorder> made;
    if (HistoryRecorder::Create(config, clock, events, made) != kHistoryOk)
        return -1;
    std::lock_guard<std::mutex> lock(mutex_);
    recorder_ = std::move(made);
    return 0;
}

int HistoryLogger::Stop()
{
    std::lock_guard<std::mutex> control(control_);
    std::unique_ptr<HistoryRecorder> gone;
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!recorder_)
            return 0;
        // Saving and detaching under one lock keeps a record from slipping in between the last
        // save and the removal.
        result = recorder_->Save();
        gone = std::move(recorder_);
    }
    // control_ is still held while gone is destroyed, so a new start cannot open the file before
    // the old recorder has let go of it.
    return result;  // gone closes its file here, outside the lock
}

int HistoryLogger::Save()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_ ? recorder_->Save() : kHistoryNoRecorder;
}

bool HistoryLogger::Running() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_ != nullptr;
}

bool HistoryLogger::UpdateOnDisk() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Asks the recorder and not params_, since the settings may have been changed after the start.
    return recorder_ && recorder_->Continuous();
}

bool HistoryLogger::Status(HistoryRecorderStatus &out) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recorder_)
        return false;
    out = recorder_->Status();
    return true;
}

int HistoryLogger::RecordRequest(int slave, int ringPosition, uint32_t tag, uint32_t mode, const unsigned char *frame,
                                 std::size_t length, bool sequenceNumbering)
{
    // Held through the forwarded call, so Stop cannot delete the recorder in the middle of it; the
    // other forwarding members do the same.
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_ ? recorder_->RecordRequest(slave, ringPosition, tag, mode, frame, length, sequenceNumbering)
                     : -1;
}

int HistoryLogger::RecordAnswer(uint32_t errorCode, int slave, int ringPosition, uint32_t tag,
                                const unsigned char *frame, std::size_t length, bool sequenceNumbering)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_ ? recorder_->RecordAnswer(errorCode, slave, ringPosition, tag, frame, length, sequenceNumbering)
                     : -1;
}

int HistoryLogger::RecordStateChange(int slave, uint32_t address, uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return recorder_ ? recorder_->RecordStateChange(slave, address, value) : -1;
}

void HistoryLogger::MarkRequest(int position, bool flag)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recorder_)
        recorder_->MarkRequest(position, flag);
}

void HistoryLogger::MarkLateAnswer(int answerPosition)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (recorder_)
        recorder_->MarkLateAnswer(answerPosition);
}

}  // namespace tavi
