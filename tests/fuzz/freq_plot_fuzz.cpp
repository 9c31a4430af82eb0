// The ".fgr" plot file: read back, written again, read once more and
// exported as text. A file that reads must survive the round trip whole.
#include "tests/fuzz/fuzz_support.h"

#include "tavi/tools/freqplot/freq_plot.h"

#include <cstdio>
#include <cstring>
#include <memory>

// Loads the input through a scratch file and checks that a refused load leaves no points, while an
// accepted one keeps them bounded and in order. The saved copy is compared by point count and text
// block, not point by point. The range, phase and removal calls change the plot, so they come
// after that comparison.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size)
{
    fuzz::Scratch &scratch = fuzz::Scratch::Get();
    scratch.Fresh();
    if (!scratch.Write("in.fgr", data, size))
        return 0;
    auto plot = std::make_unique<tavi::FreqPlot>();
    const int r = plot->LoadBinary(scratch.Path("in.fgr").c_str());
    FUZZ_CHECK(r == 0 || r == 1);
    if (r != 0) {
        FUZZ_CHECK(plot->Count() == 0);
        return 0;
    }
    FUZZ_CHECK(plot->Count() <= tavi::kFgrMaxPoints);
    // Equal neighbours pass: 10, 10, 20 is accepted and 20, 10 stops the run.
    for (std::size_t i = 1; i < plot->Count(); ++i)
        FUZZ_CHECK(plot->Point(i - 1).frequency <= plot->Point(i).frequency);

    const std::string again = scratch.Path("again.fgr");
    if (plot->SaveBinary(again.c_str(), false) == 0) {
        auto back = std::make_unique<tavi::FreqPlot>();
        FUZZ_CHECK(back->LoadBinary(again.c_str()) == 0);
        FUZZ_CHECK(back->Count() == plot->Count());
        FUZZ_CHECK(std::memcmp(&back->text, &plot->text, sizeof plot->text) == 0);
    }
    char message[64] = {};
    plot->SaveText(scratch.Path("out.txt").c_str(), message, sizeof message, true);
    FUZZ_CHECK(std::memchr(message, '\0', sizeof message) != nullptr);
    plot->RecomputeRanges(0, 1e300);
    plot->ShiftPhase(90);
    plot->RemoveZeroGainPoints();
    return 0;
}
