// A slave for the sweep engine's tests: it holds a discrete second-order
// low-pass between the injected sine and its output, measures in virtual
// time when the engine starts a measurement (X = sum x cos, Y = -sum x sin
// over the data phase), and reports it finished after a number of polls.
// Every access is logged; single accesses can be made to fail.
#pragma once
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tavi/tools/sweep/sweep_slave.h"

namespace tavi::sweep::testing {

// Shared with the engine's test, which turns Hz into radians per sample with it.
constexpr double kPi = 3.14159265358979323846;

// Coefficients of y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2, where x1 and y1 are one sample old.
// Measure runs this recursion and Response evaluates the same coefficients, so the test's expected
// values come from the very filter that was measured.
struct Biquad {
    double b[3], a[3];  // a[0] = 1
    // Bilinear transform of wn^2 / (s^2 + 2 zeta wn s + wn^2) at fs.
    static Biquad LowPass(double fn, double zeta, double fs)
    {
        // s is replaced by k (1 - 1/z) / (1 + 1/z). Dividing everything by a0 makes a[0] equal 1,
        // and both coefficient sums become 4 wn^2 / a0, which gives a gain of 1 at frequency 0.
        const double wn = 2 * kPi * fn, k = 2 * fs;
        const double a0 = k * k + 2 * zeta * wn * k + wn * wn;
        Biquad q{{wn * wn / a0, 2 * wn * wn / a0, wn * wn / a0},
                 {1, (2 * wn * wn - 2 * k * k) / a0, (k * k - 2 * zeta * wn * k + wn * wn) / a0}};
        return q;
    }
    // omega is in radians per sample, not per second: 1000 Hz at fs 10000 is 2 pi / 10, about
    // 0.628.
    std::complex<double> Response(double omega) const
    {
        const std::complex<double> z1 = std::polar(1.0, -omega), z2 = z1 * z1;
        return (b[0] + b[1] * z1 + b[2] * z2) / (a[0] + a[1] * z1 + a[2] * z2);
    }
};

class FakePlantSlave : public SweepSlave {
public:
    double fs = 10000;
    int boardKind = 1;
    Biquad plant = Biquad::LowPass(200, 0.3, 10000);
    // With 2, freqanl reads -1, -1 and then 0. With 0 the first poll already sees the measurement
    // finished.
    int pollsPerPoint = 2;       // polls that still see freqanl -1
    bool zeroInput = false;      // the input variable sees nothing
    // Counted from 0, so 1 selects the second measurement.
    int numericErrorAt = -1;     // measurement number that reports a numeric error
    // An entry is used up by the access it fails, so the next access to that name works again.
    std::map<std::string, int> failRead, failWrite;   // name -> result of its next access
    // FindVar hands out these addresses, but the reads and writes below go by name. A name left
    // out of the table is one the engine cannot find.
    std::map<std::string, uint32_t> vars = {
        {"u", 0x20000300}, {"y", 0x20000302}, {"inject_addr", 0x200}, {"in_faddr", 0x202}, {"out_faddr", 0x204},
        {"inject_ampl", 0x20000206}, {"fstart_time", 0x208}, {"sig_time", 0x20A}, {"freq", 0x2000020C},
        {"freqanl", 0x20E}, {"fstart_count", 0x210}, {"sig_count", 0x212}, {"numerr_flag", 0x214},
        {"in_i_cos", 0x800000}, {"in_i_cos_f", 0x20000220}};
    std::vector<std::pair<std::string, double>> writes;
    std::vector<double> measuredFrequencies;
    int measurements = 0;
    bool injecting = false;
    double zSum = 0;   // sum of y^2 of the last measurement

    bool FindVar(int slave, const char *name, uint32_t *address) override
    {
        auto it = vars.find(name ? name : "");
        if (slave != 0 || it == vars.end())
            return false;
        *address = it->second;
        return true;
    }
    int BoardKind(int) override { return boardKind; }
    double SampleRate(int) override { return fs; }
    int WriteInt(int slave, const char *name, int32_t value) override { return Write(name, value); }
    // Narrowed to float as a 32-bit variable would hold it. The tests can compare frequencies such
    // as 42.5 exactly because they survive the rounding.
    int WriteFloat(int slave, const char *name, double value) override { return Write(name, float(value)); }
    int ReadInt(int slave, const char *name, int32_t *value) override
    {
        if (int r = Fail(failRead, name))
            return r;
        const std::string n = name;
        if (n == "freqanl") {
            *value = pending_ > 0 ? -1 : 0;
            if (pending_ > 0)
                --pending_;
        } else if (n == "numerr_flag") {
            *value = measurements - 1 == numericErrorAt;
        } else if (n == "sig_count") {
            *value = dataCount_;
        } else if (n == "fstart_count") {
            *value = idleCount_;
        } else {
            *value = int32_t(values_[n]);
        }
        return 0;
    }
    // The name matters here for the injected failure alone; the words are those of the last
    // measurement. The loop stops at the end of words_, leaving the rest of a longer out
    // unchanged.
    int ReadWords(int slave, const char *name, uint32_t *out, int count) override
    {
        if (int r = Fail(failRead, name))
            return r;
        for (int i = 0; i < count && i < 11; ++i)
            out[i] = words_[i];
        return 0;
    }
    int ReadInt64(int slave, const char *name, int64_t *out, int count) override
    {
        if (int r = Fail(failRead, name))
            return r;
        for (int i = 0; i < count && i < 4; ++i)
            out[i] = sums_[i];
        return 0;
    }
    int ReadFloats(int slave, const char *name, float *out, int count) override
    {
        if (int r = Fail(failRead, name))
            return r;
        for (int i = 0; i < count && i < 7; ++i)
            out[i] = boardKind == 1 ? fractions64_[i] : fractions32_[i];
        return 0;
    }
    void ErrorText(int result, char *text, std::size_t size) override { std::snprintf(text, size, "Error %d", result); }

    // Searches from the newest write back. NAN for a name never written equals nothing, so an
    // EXPECT_EQ on it fails.
    double Written(const std::string &name) const
    {
        for (auto it = writes.rbegin(); it != writes.rend(); ++it)
            if (it->first == name)
                return it->second;
        return NAN;
    }

private:
    static int Fail(std::map<std::string, int> &table, const char *name)
    {
        auto it = table.find(name);
        if (it == table.end())
            return 0;
        const int r = it->second;
        table.erase(it);
        return r;
    }
    int Write(const char *name, double value)
    {
        // A failed write is neither logged nor stored, so writes lists just the accesses that took
        // effect.
        if (int r = Fail(failWrite, name))
            return r;
        writes.emplace_back(name, value);
        // Stored before the checks below because Measure takes its settings from values_. The
        // engine must therefore write frequency, amplitude and times before it writes -1 to
        // freqanl; a name not yet written would read as 0.
        values_[name] = value;
        if (std::string(name) == "inject_ampl" && value == 0)
            injecting = false;
        if (std::string(name) == "freqanl" && value == -1)
            Measure();
        return 0;
    }
    // The whole measurement at once: idle ticks, then whole periods.
    void Measure()
    {
        ++measurements;
        injecting = true;
        pending_ = pollsPerPoint;
        const double f = values_["freq"], amplitude = values_["inject_ampl"];
        measuredFrequencies.push_back(f);
        const double period = fs / f;
        // A negative fstart_time means no idle ticks: -5 gives 0.
        const long idle = std::max(0L, long(values_["fstart_time"]));
        // Rounds the data phase up to whole periods: a sig_time of 95 with a period of 10 samples
        // gives 100. Over whole periods the sine and cosine sums do not leak into each other,
        // which the exact comparison with the response needs.
        const long data = long(std::ceil(values_["sig_time"] / period) * period + 0.5);
        double s[4] = {}, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        zSum = 0;
        // The filter starts at rest and runs through the idle ticks too, so its transient decays
        // before summing starts. theta counts from the first idle tick, keeping the reference in
        // phase with the injected sine.
        for (long k = 0; k < idle + data; ++k) {
            const double theta = 2 * kPi * f * k / fs;
            const double x = amplitude * std::sin(theta);
            const double y = plant.b[0] * x + plant.b[1] * x1 + plant.b[2] * x2 - plant.a[1] * y1 - plant.a[2] * y2;
            // The older sample must be saved before the newer one overwrites it.
            x2 = x1, x1 = x, y2 = y1, y1 = y;
            if (k < idle)
                continue;
            const double in = zeroInput ? 0 : x;
            // For an amplitude of 100 over 100 samples the input gives X = 0 and Y = -5000. The
            // output's X + iY divided by the input's is the plant's complex response, since the
            // common factor cancels.
            s[0] += in * std::cos(theta), s[1] -= in * std::sin(theta);
            s[2] += y * std::cos(theta), s[3] -= y * std::sin(theta);
            zSum += y * y;
        }
        idleCount_ = int32_t(idle);
        dataCount_ = int32_t(data);
        // trunc cuts toward zero, so the fraction keeps the sum's sign: -2.7 becomes -2 and -0.7,
        // and adding both parts restores it.
        for (int i = 0; i < 4; ++i)
            sums_[i] = int64_t(std::trunc(s[i]));
        const float frac[4] = {float(s[0] - sums_[0]), float(s[1] - sums_[1]), float(s[2] - sums_[2]),
                               float(s[3] - sums_[3])};
        // 64-bit: F0 F1 (input), F2 unused, F3 F4 (output).
        fractions64_[0] = frac[0], fractions64_[1] = frac[1], fractions64_[2] = 0;
        fractions64_[3] = frac[2], fractions64_[4] = frac[3];
        // 32-bit: words (W2,W0) (W3,W1) (W7,W5) (W8,W6) (W10,W9), Z's fraction F5.
        const int64_t z = int64_t(std::trunc(zSum));
        // Going through uint64_t keeps the two's complement bits of a negative sum: -1 puts
        // 0xFFFFFFFF into both words.
        auto split = [this](int high, int low, int64_t v) {
            words_[high] = uint32_t(uint64_t(v) >> 32);
            words_[low] = uint32_t(uint64_t(v));
        };
        split(2, 0, sums_[0]);
        split(3, 1, sums_[1]);
        split(7, 5, sums_[2]);
        split(8, 6, sums_[3]);
        split(10, 9, z);
        words_[4] = 0;
        for (float &v : fractions32_)
            v = 0;
        fractions32_[0] = frac[0], fractions32_[1] = frac[1], fractions32_[3] = frac[2], fractions32_[4] = frac[3];
        fractions32_[5] = float(zSum - z);
    }

    std::map<std::string, double> values_;
    int pending_ = 0;
    int32_t idleCount_ = 0, dataCount_ = 0;
    int64_t sums_[4] = {};
    uint32_t words_[11] = {};
    float fractions64_[5] = {};
    float fractions32_[7] = {};
};

}  // namespace tavi::sweep::testing
