// The export fftrun: the transform of the host's samples in a temporary FFT
// window on the thread that runs GUI requests, as magnitudes and phases.
#define TAVI_BUILD
#include "tavi.h"

#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "tavi/core/guireq/gui_request.h"
#include "tavi/tools/fft/fft.h"
#include "tavi/tools/fftwin/fft_win.h"

namespace tavi {
namespace {

// One run: a copy of the host's samples (the transform never touches the
// host's array) and room for the bins. Shared by fftrun and its request,
// each holding a reference: a request that a GUI thread still runs while
// the library is being unloaded keeps its buffers.
struct FftJob {
    std::vector<double> samples;
    std::vector<FftComplex> bins;
    bool visible = false;
    int result = -1;
    volatile LONG refs = 2;

    void Release()
    {
        if (InterlockedDecrement(&refs) == 0)
            delete this;
    }
};

int FftRequest(Controller *, std::intptr_t param)
{
    auto *job = reinterpret_cast<FftJob *>(param);
    if (!job)
        return -1;
    job->result = RunFftWindow(job->samples.data(), job->bins.data(), int64_t(job->samples.size()), job->visible);
    const int result = job->result;
    // A request that a GUI thread never finished (the library being
    // unloaded) keeps its own reference and frees the job if it runs.
    job->Release();
    return result;
}

void InstallFftWork()
{
    static std::once_flag once;
    std::call_once(once, [] { SetGuiRequestHandler(GuiFft, FftRequest); });
}

}  // namespace
}  // namespace tavi

using namespace tavi;

extern "C" int __cdecl fftrun(const double *samples, int count, double *magnitudes, double *phases, int show)
{
    if (count < 1 || !samples)
        return -11;
    InstallFftWork();
    FftJob *job = new (std::nothrow) FftJob;
    if (!job)
        return -12;
    try {
        job->samples.assign(samples, samples + count);
    } catch (const std::bad_alloc &) {
        delete job;
        return -12;
    }
    try {
        job->bins.resize(size_t(count));
    } catch (const std::bad_alloc &) {
        delete job;
        return -13;
    }
    job->visible = show != 0;
    int result = kGuiRequestLost;
    RunInGuiThread(GuiFft, nullptr, reinterpret_cast<std::intptr_t>(job), &result);
    if (result == 0)
        FftMagnitudePhase(job->bins.data(), count, magnitudes, phases);
    // A request that a GUI thread never finished (the library being
    // unloaded) keeps its own reference and frees the job if it runs.
    job->Release();
    return result;
}
