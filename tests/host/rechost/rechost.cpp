// Runs the record engine of one session over a controller's link to the
// slave simulator, without a record window, and answers the commands of its
// standard input with one line each (after a first line "READY"):
//
//   rechost CONFIGFOLDER COMPORT OUTFOLDER
//     setcom TIMEOUT PAUSE RETRIES   setComPar on COMPORT, 115200 baud, RS232: "R"
//     open                           openPort: "R"
//     rec SAMPLES RATE CIRCULAR STOPSTEPS NAME...
//                                    records the variables of slave 0 (STOPSTEPS > 0:
//                                    the user stop after that many steps) and stores
//                                    the data files and the index in OUTFOLDER:
//                                    "RESULT STORED TOTAL SRERR RCV RCVFAIL" or "arm R"
//     quit
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#define TAVI_BUILD
#include "tavi.h"
#include "tavi/core/controller/comhand.h"
#include "tavi/tools/record/record_link.h"
#include "tavi/tools/record/record_session.h"
#include "tests/host/common/static_host.h"

using namespace tavi;
using namespace tavi::record;

namespace {

// The session window's part, without a window.
class Side : public RecordWindowSide {
public:
    RecordJob *job = nullptr;
    std::vector<RecVariable> vars;
    std::atomic<int32_t> state{0};
    int finished = -1;

    int32_t StateWord() override { return state; }
    void SetStateWord(int32_t s) override { state = s; }
    void SignalAcquisition() override {}
    bool WaitStateChange(uint32_t ms) override
    {
        Sleep(ms);
        return false;
    }
    int RefreshVariables() override
    {
        job->SetVariables(vars.data(), static_cast<int>(vars.size()));
        return 0;
    }
    void SetControlsEnabled(bool) override {}
    void SetCaption(const char *) override {}
    void SetTimingLabels(const char *, const char *, const char *, const char *) override {}
    bool PostStatus(int line) override
    {
        job->StatusDrawn(line);
        return true;
    }
    void DrawStatus(int) override {}
    void SetProgress(int) override {}
    void PostFinished(int result) override { finished = result; }
    void PostError() override {}
    void PostEnded() override {}
    void PausePollingForRecord() override {}
    void RunUpdVars() override {}
    void SignalReload() override {}
    bool Visible() override { return false; }
};

std::string Record(COMHAND &com, const std::vector<std::string> &a)
{
    ControllerRecordLink link(com);
    Side side;
    RecordJob job(link, side, 8);
    side.job = &job;
    job.options.samples = std::atoi(a[1].c_str());
    job.options.rate = std::atoi(a[2].c_str());
    job.options.circular = std::atoi(a[3].c_str()) != 0;
    const int stopSteps = std::atoi(a[4].c_str());
    for (std::size_t i = 5; i < a.size(); ++i) {
        RecLookup found;
        if (!link.FindVariable(0, a[i].c_str(), &found))
            return "unknown " + a[i];
        RecVariable v;
        v.address = static_cast<uint32_t>(found.address);
        v.slave = 0;
        snprintf(v.name, sizeof v.name, "%s", a[i].c_str());
        side.vars.push_back(v);
    }
    if (job.Arm() != 0)
        return "arm " + job.ErrorText();
    const DWORD start = GetTickCount();
    for (int steps = 0; side.state != kRecEnded; ++steps) {
        if (stopSteps > 0 && steps == stopSteps)
            job.RequestStop();
        if (GetTickCount() - start > 60000)
            job.RequestStop();
        job.Step();
    }
    job.OnRecordFinished(side.finished);
    char line[200];
    snprintf(line, sizeof line, "%d %ld %ld %ld %ld %ld", side.finished, static_cast<long>(job.samplesStored),
             static_cast<long>(job.totalSamples), static_cast<long>(job.stats.srerr),
             static_cast<long>(job.stats.rcv), static_cast<long>(job.stats.rcvfail));
    return line;
}

}  // namespace

int main(int argc, char **argv)
{
    void *h = nullptr;
    COMHAND *com = static_host::OpenController(argc, argv, 4, "rechost CONFIGFOLDER COMPORT OUTFOLDER", &h);
    if (!com)
        return 2;
    // The files of a record go to the current folder: this host's is the test's.
    SetCurrentDirectoryA(argv[3]);
    const int port = std::atoi(argv[2]);
    static_host::CommandLoop([&](const std::vector<std::string> &a) -> std::string {
        char out[64];
        if (a[0] == "setcom" && a.size() == 4) {
            snprintf(out, sizeof out, "%d",
                     setComPar(port, 8, 1, 0, 0, 0, 0, 0, std::atoi(a[1].c_str()), std::atoi(a[2].c_str()),
                               std::atoi(a[3].c_str()), h));
            return out;
        }
        if (a[0] == "open") {
            snprintf(out, sizeof out, "%d", openPort(h));
            return out;
        }
        if (a[0] == "rec" && a.size() >= 6)
            return Record(*com, a);
        return "?";
    });
    deleteRVX(h, 1);
    return 0;
}
