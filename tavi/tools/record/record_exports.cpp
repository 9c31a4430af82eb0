/*
 * Checks the arguments of a host call, packs them into a call record and hands that to RunInGui,
 * so that the sessions are used on the thread of their windows. The starts differ in where the
 * names come from and where the samples go, but meet in Start, which refuses a bad count before
 * anything runs. Stop and status take the same path with a smaller record. Session 0 has to be
 * open by then: without it a start is refused and the other two return -1.
 */
#include "tavi/tools/record/record_exports.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tavi/core/text/text.h"
#include "tavi/core/util/text_util.h"
#include "tavi/tools/record/record_api.h"

namespace tavi::record {

namespace {

constexpr int kApiNameLength = 40;

// Arguments and outcome of one start, passed through a void pointer. It borrows its pointers and
// lives on the stack of Start, so RunInGui may return only once RunStart is done. The result
// begins as refused, so leaving early needs only a text. Start fills the fields by position, which
// fixes their order.
struct StartCall {
    RecordSessionHost *host;
    const char *const *names;
    int count, rate, samples;
    const char *file;
    bool append;
    double *const *arrays;
    std::string error;
    int result = 1;
};

void RunStart(void *arg)
{
    auto *c = static_cast<StartCall *>(arg);
    if (!c->host->Job(0)) {
        c->error = "Record session is not open";
        return;
    }
    c->result = StartRecordByNames(*c->host, c->names, c->count, c->rate, c->samples, c->file,
                                   &c->error, c->append, c->arrays);
}

int Start(RecordSessionHost &host, const char *const *names, int count, int rate, int samples,
          const char *file, bool append, double *buffer, char *errorText)
{
    auto fail = [&](const char *text) {
        if (errorText)
            CopyText(errorText, kRecordErrorTextSize, text);
        return 1;
    };
    if (count < 1 || count > kMaxApiNames) {
        char text[80];
        std::snprintf(text, sizeof text, "Nuber of maximum variables out of Range 1...%ld",
                      static_cast<long>(kMaxApiNames));
        return fail(text);
    }
    // Raised before the arrays are laid out, so that the layout and the worker use the same run
    // length.
    if (samples < 1)
        samples = 1;
    // One run per name: 3 names of 100 samples begin at buffer + 0, + 100 and + 200. The product
    // is taken in size_t, as it could overflow an int.
    std::vector<double *> arrays;
    if (buffer)
        for (int i = 0; i < count; ++i)
            arrays.push_back(buffer + static_cast<std::size_t>(i) * static_cast<std::size_t>(samples));
    StartCall call{&host, names, count, rate, samples, file, append, buffer ? arrays.data() : nullptr, {}};
    host.RunInGui(RunStart, &call);
    // Copied after a success as well, so a text from an earlier call does not stay behind.
    if (errorText)
        CopyText(errorText, kRecordErrorTextSize, call.error.c_str());
    return call.result;
}

int StartSplit(RecordSessionHost &host, const char *text, int rate, int samples, const char *file,
               bool append, double *buffer, char *errorText)
{
    const std::size_t size = (text ? std::strlen(text) : 0) + kMaxApiNames + 2;
    std::vector<char> storage(size);
    char *names[kMaxApiNames];
    const int count = SplitNames(storage.data(), storage.size(), text ? text : "", names, kMaxApiNames,
                                 kApiNameLength);
    // The storage has to live until Start returns, as the names were split into it.
    return Start(host, names, count, rate, samples, file, append, buffer, errorText);
}

}  // namespace

int StartRecordDataWorker(RecordSessionHost &host, const char *const *names, int count, int rate,
                          int samples, double *buffer, char *errorText)
{
    if (!names || !buffer) {
        if (errorText)
            CopyText(errorText, kRecordErrorTextSize, "No variable names or buffer");
        return 1;
    }
    return Start(host, names, count, rate, samples, "", false, buffer, errorText);
}

int StartRecordDataNWorker(RecordSessionHost &host, const char *namesText, int rate, int samples,
                           double *buffer, char *errorText)
{
    // Only the buffer is checked here: null names become an empty text in StartSplit.
    if (!buffer) {
        if (errorText)
            CopyText(errorText, kRecordErrorTextSize, "No variable names or buffer");
        return 1;
    }
    return StartSplit(host, namesText, rate, samples, "", false, buffer, errorText);
}

int StartRecordFileNWorker(RecordSessionHost &host, const char *namesText, int rate, int samples,
                           const char *fileName, char *errorText, int append)
{
    if (!fileName || !fileName[0]) {
        if (errorText)
            CopyText(errorText, kRecordErrorTextSize, "No file name");
        return 1;
    }
    // The null buffer makes Start pass null arrays, which marks this as a start to a file.
    return StartSplit(host, namesText, rate, samples, fileName, append != 0, nullptr, errorText);
}

namespace {

// The stop and the status read session 0's window on its own thread, where
// it cannot go while they run.
struct StatusCall {
    RecordSessionHost *host;
    int result = -1;
    int32_t samples = 0;
};

void RunStop(void *arg)
{
    auto *c = static_cast<StatusCall *>(arg);
    RecordJob *zero = c->host->Job(0);
    if (!zero)
        return;
    // The 0 returned says that the stop was requested; how the recording stands is for
    // GetRecordStatusWorker to tell.
    zero->RequestStop();
    c->host->PostFocus(0);
    c->result = 0;
}

void RunStatus(void *arg)
{
    auto *c = static_cast<StatusCall *>(arg);
    if (RecordJob *zero = c->host->Job(0))
        c->result = zero->GetStatus(&c->samples);
}

}  // namespace

int StopRecordWorker(RecordSessionHost &host)
{
    StatusCall call{&host};
    host.RunInGui(RunStop, &call);
    return call.result;
}

int GetRecordStatusWorker(RecordSessionHost &host, int *samples)
{
    StatusCall call{&host};
    host.RunInGui(RunStatus, &call);
    // With -1 there is no count to report, so the host gets 0 and not whatever its variable held
    // before.
    if (samples)
        *samples = call.result == -1 ? 0 : call.samples;
    return call.result;
}

}  // namespace tavi::record
