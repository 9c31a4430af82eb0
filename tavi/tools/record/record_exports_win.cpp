// The record exports: starts by names into the host's arrays or a text
// table, the stop and the status, all on record session 0.
#define TAVI_BUILD
#include "tavi.h"

#include "tavi/core/controller/comhand.h"
#include "tavi/core/guireq/gui_request.h"
#include "tavi/core/registry/controller_registry.h"
#include "tavi/tools/recwin/record_work.h"
#include "tavi/core/text/text.h"
#include "tavi/tools/record/record_exports.h"
#include "tavi/tools/recwin/rec_win.h"

using namespace tavi;

namespace {

COMHAND *AsComhand(Controller *c) { return c ? dynamic_cast<COMHAND *>(c) : nullptr; }

// Session 0 opened hidden for a start; its host, or null (error text set).
record::RecordSessionHost *OpenForStart(COMHAND *com, char *errorText)
{
    if (!com) {
        if (errorText)
            CopyText(errorText, record::kRecordErrorTextSize, "No controller");
        return nullptr;
    }
    InstallRecordWork();
    RunInGuiThread(GuiOpenRecord, com, 0);
    return &com->RecordHost();
}

// Without the library's GUI thread the session windows belong to the host's
// thread, and a host that only polls the status runs no message loop: the
// messages that end a record would wait for ever. The status call hands them
// to the windows of this thread; it takes no other message of the host's.
void DeliverOwnRecordMessages(COMHAND *com)
{
    for (int s = 0; s < COMHAND::kRecordSessions; ++s) {
        HWND hwnd = com->RecordWindowHandle(s);
        if (!hwnd || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
            continue;
        MSG m;
        while (PeekMessageA(&m, hwnd, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
}

}  // namespace

extern "C" int __cdecl StartRecordData(const char **names, int count, int rate, int samples, double *buffer,
                                       char *errorText, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    record::RecordSessionHost *host = OpenForStart(AsComhand(ref.get()), errorText);
    return host ? record::StartRecordDataWorker(*host, names, count, rate, samples, buffer, errorText) : 1;
}

extern "C" int __cdecl StartRecordDataN(const char *names, int rate, int samples, double *buffer,
                                        char *errorText, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    record::RecordSessionHost *host = OpenForStart(AsComhand(ref.get()), errorText);
    return host ? record::StartRecordDataNWorker(*host, names, rate, samples, buffer, errorText) : 1;
}

extern "C" int __cdecl StartRecordFileN(const char *names, int rate, int samples, char *fileName,
                                        char *errorText, int append, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    record::RecordSessionHost *host = OpenForStart(AsComhand(ref.get()), errorText);
    return host ? record::StartRecordFileNWorker(*host, names, rate, samples, fileName, errorText, append) : 1;
}

extern "C" int __cdecl StopRecord(void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = AsComhand(ref.get());
    return com ? record::StopRecordWorker(com->RecordHost()) : -1;
}

extern "C" int __cdecl GetRecdordStatus(int *samples, void *handle)
{
    ControllerRef ref = Controllers().Acquire(handle);
    COMHAND *com = AsComhand(ref.get());
    if (!com) {
        if (samples)
            *samples = 0;
        return -1;
    }
    DeliverOwnRecordMessages(com);
    return record::GetRecordStatusWorker(com->RecordHost(), samples);
}
