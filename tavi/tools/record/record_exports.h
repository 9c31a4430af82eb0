// The workers of the record exports over the controller's sessions. The
// exports themselves open session 0 (hidden) and call these with the
// controller's RecordSessionHost; a start runs on the thread of the session
// windows through RecordSessionHost::RunInGui.
#pragma once

#include "tavi/tools/record/record_session.h"

namespace tavi::record {

// Longest error text handed to the host (terminator included).
constexpr std::size_t kRecordErrorTextSize = 300;

// StartRecordData: count 1..144 names, each variable a run of samples
// doubles in buffer. 0 started, 1 refused with the text in errorText (may
// be null). The buffer must stay valid until GetRecdordStatus no longer
// returns 2.
int StartRecordDataWorker(RecordSessionHost &host, const char *const *names, int count, int rate,
                          int samples, double *buffer, char *errorText);
// StartRecordDataN: the names text split at blanks and commas.
int StartRecordDataNWorker(RecordSessionHost &host, const char *namesText, int rate, int samples,
                           double *buffer, char *errorText);
// StartRecordFileN: a text table in fileName plus its ".gpp" package.
int StartRecordFileNWorker(RecordSessionHost &host, const char *namesText, int rate, int samples,
                           const char *fileName, char *errorText, int append);
// StopRecord: the user stop of session 0; -1 without session 0. This and
// the status run on the windows' thread (RunInGui).
int StopRecordWorker(RecordSessionHost &host);
// GetRecdordStatus: 2 recording, 3 last result not saved, 0 saved; -1
// without session 0. samples (may be null) receives the sample count.
int GetRecordStatusWorker(RecordSessionHost &host, int *samples);

}  // namespace tavi::record
