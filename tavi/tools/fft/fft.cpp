// Transform of real samples scaled by 2/n (see fft.h).
//
// Layout of the work: an even n is packed as n/2 complex values
// z[t] = x[2t] + i x[2t+1] (the sample array read as pairs), transformed at
// half size and unpacked into the n bins; an odd n is transformed as n
// complex values with zero imaginary parts. The complex transform is an
// iterative self-sorting (Stockham) mixed-radix transform over the prime
// factors of its size, radix 4 for pairs of twos, with the twiddles of
// every pass computed once per run and read in order. A size with a prime
// factor above kMaxRadix goes through a chirp convolution (Bluestein) of a
// power-of-two-based length instead, so a large prime size costs a few
// transforms of about twice its size rather than n^2 products.
#include "tavi/tools/fft/fft.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

namespace tavi {

int64_t SmallestFactor(int64_t a)
{
    if (a <= 1)
        return 1;
    if (a % 2 == 0)
        return 2;
    for (int64_t d = 3; d <= a / d; d += 2) {
        if (a % d == 0)
            return d;
    }
    return a;
}

int64_t FftSteps(int64_t a)
{
    // p * FftSteps(a / p) + (p - 1) * a unrolled: every prime factor p
    // adds (p - 1) * a. Counts beyond 64 bits stay at the largest value.
    const int64_t most = std::numeric_limits<int64_t>::max();
    int64_t steps = 0;
    const int64_t n = a;
    while (a > 1) {
        const int64_t p = SmallestFactor(a);
        if (p - 1 > (most - steps) / n)
            return most;
        steps += (p - 1) * n;
        a /= p;
    }
    return steps;
}

void FftMagnitudePhase(const FftComplex *bins, int64_t n, double *magnitude, double *phase)
{
    for (int64_t k = 0; k < n; ++k) {
        if (magnitude)
            magnitude[k] = std::hypot(bins[k].re, bins[k].im);
        if (phase)
            phase[k] = std::atan2(bins[k].im, bins[k].re);
    }
}

namespace {

using C = FftComplex;

constexpr double kPi = 3.14159265358979323846;
// Largest prime handled as a radix of its own; larger ones go through the
// chirp convolution.
constexpr int kMaxRadix = 61;
// Progress is reported after about this many values have been combined.
constexpr size_t kBlockValues = size_t(1) << 13;

inline C Mul(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
inline C Add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
inline C Sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
inline C Conj(C a) { return {a.re, -a.im}; }

// e^(-2 pi i k / n), the angle folded into [-pi, pi] first.
C UnitRoot(uint64_t k, uint64_t n)
{
    k %= n;
    double num = double(k);
    if (2 * k > n)
        num -= double(n);
    const double angle = -2.0 * kPi * (num / double(n));
    return {std::cos(angle), std::sin(angle)};
}

// a * b mod m without overflow (a, b < m).
uint64_t MulMod(uint64_t a, uint64_t b, uint64_t m)
{
    if (a < (uint64_t(1) << 32) && b < (uint64_t(1) << 32))
        return (a * b) % m;
    uint64_t r = 0;
    a %= m;
    for (; b; b >>= 1) {
        if (b & 1)
            r = (r >= m - a) ? r - (m - a) : r + a;
        a = (a >= m - a) ? a - (m - a) : a + a;
    }
    return r;
}

// e^(-2 pi i k / n) for 0 <= k < n from two tables of about sqrt(n)
// entries each: w(k) = w(k mod b) * w(b * (k / b)).
class RootTable {
public:
    void Init(size_t n)
    {
        n_ = n;
        b_ = 1;
        while (b_ * b_ < n)
            ++b_;
        low_.resize(b_);
        high_.resize(n / b_ + 1);
        for (size_t i = 0; i < b_; ++i)
            low_[i] = UnitRoot(i, n);
        for (size_t i = 0; i < high_.size(); ++i)
            high_[i] = UnitRoot(uint64_t(i) * b_, n);
    }
    C operator()(size_t k) const { return Mul(low_[k % b_], high_[k / b_]); }

private:
    size_t n_ = 1, b_ = 1;
    std::vector<C> low_, high_;
};

// Converts combined values into FftSteps units for the monitor and asks
// for a stop every ten blocks.
class Progress {
public:
    Progress(FftMonitor *monitor, int64_t totalSteps, double totalUnits)
        : monitor_(monitor), total_(totalSteps), units_(totalUnits > 0 ? totalUnits : 1) {}
    bool Active() const { return monitor_ != nullptr; }
    // Returns true when the run is to stop.
    bool Add(double units)
    {
        if (!monitor_)
            return false;
        done_ += units;
        const double share = double(total_) * (done_ / units_);
        int64_t steps = share >= double(total_) ? total_ : int64_t(share);
        steps = std::min(std::max(steps, last_), total_);
        last_ = steps;
        monitor_->Progress(steps);
        if (++blocks_ >= 10) {
            blocks_ = 0;
            return monitor_->StopRequested();
        }
        return false;
    }
    void Finish()
    {
        if (monitor_ && last_ != total_) {
            last_ = total_;
            monitor_->Progress(total_);
        }
    }

private:
    FftMonitor *monitor_;
    int64_t total_;
    double units_;
    double done_ = 0;
    int64_t last_ = 0;
    int blocks_ = 0;
};

// One pass of the self-sorting transform. Before it, row a (0 <= a < L,
// rowLength = mq * p values) holds the size-L transforms of the
// subsequences of stride rowLength, at frequency a; the pass combines p
// rows' worth of columns into rows of mq values:
//   out[(a + L s) mq + b] = sum over r of W^(s r)_p W^(a r)_(L p) in[a mq p + r mq + b].
struct Stage {
    int p;
    size_t L;
    size_t mq;
    size_t twiddle;   // offset of row a = 0 in the twiddle array; row a has p - 1 entries
    size_t trig;      // offset of the cos/sin table of a generic radix
};

template <bool Tw>
inline void Gather(const C *src, size_t mq, size_t b, const C *tw, int p, C *c)
{
    c[0] = src[b];
    for (int r = 1; r < p; ++r)
        c[r] = Tw ? Mul(src[r * mq + b], tw[r - 1]) : src[r * mq + b];
}

template <bool Tw>
void Kernel2(const C *src, C *dst, size_t mq, size_t os, const C *tw, const double *, int)
{
    for (size_t b = 0; b < mq; ++b) {
        const C c0 = src[b];
        const C c1 = Tw ? Mul(src[mq + b], tw[0]) : src[mq + b];
        dst[b] = Add(c0, c1);
        dst[os + b] = Sub(c0, c1);
    }
}

template <bool Tw>
void Kernel3(const C *src, C *dst, size_t mq, size_t os, const C *tw, const double *, int)
{
    const double h = 0.86602540378443864676;  // sin(2 pi / 3)
    for (size_t b = 0; b < mq; ++b) {
        const C c0 = src[b];
        C c1 = src[mq + b], c2 = src[2 * mq + b];
        if (Tw) {
            c1 = Mul(c1, tw[0]);
            c2 = Mul(c2, tw[1]);
        }
        const C t = Add(c1, c2), d = Sub(c1, c2);
        const C m = {c0.re - 0.5 * t.re, c0.im - 0.5 * t.im};
        dst[b] = Add(c0, t);
        dst[os + b] = {m.re + h * d.im, m.im - h * d.re};
        dst[2 * os + b] = {m.re - h * d.im, m.im + h * d.re};
    }
}

template <bool Tw>
void Kernel4(const C *src, C *dst, size_t mq, size_t os, const C *tw, const double *, int)
{
    for (size_t b = 0; b < mq; ++b) {
        const C c0 = src[b];
        C c1 = src[mq + b], c2 = src[2 * mq + b], c3 = src[3 * mq + b];
        if (Tw) {
            c1 = Mul(c1, tw[0]);
            c2 = Mul(c2, tw[1]);
            c3 = Mul(c3, tw[2]);
        }
        const C t0 = Add(c0, c2), t1 = Sub(c0, c2), t2 = Add(c1, c3), t3 = Sub(c1, c3);
        dst[b] = Add(t0, t2);
        dst[2 * os + b] = Sub(t0, t2);
        dst[os + b] = {t1.re + t3.im, t1.im - t3.re};      // t1 - i t3
        dst[3 * os + b] = {t1.re - t3.im, t1.im + t3.re};  // t1 + i t3
    }
}

// Any odd p: the terms r and p - r share cos and sin, so
// Y[s] = A - iB and Y[p - s] = A + iB with
// A = c0 + sum (c_r + c_(p-r)) cos(2 pi r s / p),
// B = sum (c_r - c_(p-r)) sin(2 pi r s / p).
// Columns from..to-1 of a row of mq columns.
template <bool Tw>
void OddColumnRange(const C *src, C *dst, size_t mq, size_t from, size_t to, size_t os, const C *tw,
                    const double *trig, int p)
{
    const double *cosT = trig, *sinT = trig + p;
    const int half = (p - 1) / 2;
    C c[kMaxRadix], u[kMaxRadix / 2 + 1], v[kMaxRadix / 2 + 1];
    for (size_t b = from; b < to; ++b) {
        Gather<Tw>(src, mq, b, tw, p, c);
        C y0 = c[0];
        for (int r = 1; r <= half; ++r) {
            u[r] = Add(c[r], c[p - r]);
            v[r] = Sub(c[r], c[p - r]);
            y0 = Add(y0, u[r]);
        }
        dst[b] = y0;
        for (int s = 1; s <= half; ++s) {
            C a = c[0], bs = {0, 0};
            int idx = 0;
            for (int r = 1; r <= half; ++r) {
                idx += s;
                if (idx >= p)
                    idx -= p;
                a.re += u[r].re * cosT[idx];
                a.im += u[r].im * cosT[idx];
                bs.re += v[r].re * sinT[idx];
                bs.im += v[r].im * sinT[idx];
            }
            dst[s * os + b] = {a.re + bs.im, a.im - bs.re};
            dst[(p - s) * os + b] = {a.re - bs.im, a.im + bs.re};
        }
    }
}

template <bool Tw>
void KernelOdd(const C *src, C *dst, size_t mq, size_t os, const C *tw, const double *trig, int p)
{
    OddColumnRange<Tw>(src, dst, mq, 0, mq, os, tw, trig, p);
}

// The same for columns taken kColumns at a time: every product of the
// inner loops uses one cos or sin for all columns, which the compiler turns
// into vector instructions. Used for whole blocks of columns; the rest of
// a row goes through KernelOdd.
constexpr size_t kColumns = 16;

template <bool Tw>
void KernelOddColumns(const C *src, C *dst, size_t mq, size_t os, const C *tw, const double *trig, int p)
{
    const double *cosT = trig, *sinT = trig + p;
    const int half = (p - 1) / 2;
    C u[kMaxRadix / 2 + 1][kColumns], v[kMaxRadix / 2 + 1][kColumns];
    C a[kColumns], bs[kColumns];
    const size_t whole = mq - mq % kColumns;
    for (size_t b0 = 0; b0 < whole; b0 += kColumns) {
        for (size_t i = 0; i < kColumns; ++i)
            a[i] = src[b0 + i];
        for (int r = 1; r <= half; ++r) {
            const C *sr = src + size_t(r) * mq + b0, *sm = src + size_t(p - r) * mq + b0;
            const C wr = Tw ? tw[r - 1] : C{1, 0}, wm = Tw ? tw[p - r - 1] : C{1, 0};
            for (size_t i = 0; i < kColumns; ++i) {
                const C cr = Tw ? Mul(sr[i], wr) : sr[i];
                const C cm = Tw ? Mul(sm[i], wm) : sm[i];
                u[r][i] = Add(cr, cm);
                v[r][i] = Sub(cr, cm);
                a[i] = Add(a[i], u[r][i]);
            }
        }
        for (size_t i = 0; i < kColumns; ++i)
            dst[b0 + i] = a[i];
        for (int s = 1; s <= half; ++s) {
            for (size_t i = 0; i < kColumns; ++i) {
                a[i] = src[b0 + i];
                bs[i] = {0, 0};
            }
            int idx = 0;
            for (int r = 1; r <= half; ++r) {
                idx += s;
                if (idx >= p)
                    idx -= p;
                const double cs = cosT[idx], sn = sinT[idx];
                for (size_t i = 0; i < kColumns; ++i) {
                    a[i].re += u[r][i].re * cs;
                    a[i].im += u[r][i].im * cs;
                    bs[i].re += v[r][i].re * sn;
                    bs[i].im += v[r][i].im * sn;
                }
            }
            C *ys = dst + size_t(s) * os + b0, *ym = dst + size_t(p - s) * os + b0;
            for (size_t i = 0; i < kColumns; ++i) {
                ys[i] = {a[i].re + bs[i].im, a[i].im - bs[i].re};
                ym[i] = {a[i].re - bs[i].im, a[i].im + bs[i].re};
            }
        }
    }
    if (whole < mq)
        OddColumnRange<Tw>(src, dst, mq, whole, mq, os, tw, trig, p);
}

using KernelFn = void (*)(const C *, C *, size_t, size_t, const C *, const double *, int);

// Complex transform of one size (no scaling).
class ComplexFft {
public:
    // Throws std::bad_alloc when memory runs out.
    void Init(size_t n);
    // Progress units one Execute reports.
    double Units() const { return units_; }
    // Transforms data (n values), using work (n values, may be overwritten).
    // Returns where the result is (data or work), or null when stopped.
    C *Execute(C *data, C *work, Progress &progress) const;

private:
    bool RunStage(const Stage &st, const C *in, C *out, Progress &progress) const;
    C *ExecuteChirp(C *data, Progress &progress) const;

    size_t n_ = 1;
    double units_ = 0;
    std::vector<Stage> stages_;
    std::vector<C> twiddles_;
    std::vector<double> trig_;
    // Chirp convolution, for sizes with a large prime factor.
    bool chirp_ = false;
    size_t m_ = 0;
    std::unique_ptr<ComplexFft> inner_;
    std::vector<C> chirpTable_, filter_;
    mutable std::vector<C> convA_, convB_;
};

void ComplexFft::Init(size_t n)
{
    n_ = n;
    std::vector<int> radices;
    size_t rest = n;
    while (rest % 4 == 0) {
        radices.push_back(4);
        rest /= 4;
    }
    if (rest % 2 == 0) {
        radices.insert(radices.begin(), 2);
        rest /= 2;
    }
    // Odd primes first, largest first: the costly radices then work on
    // long rows of columns.
    std::vector<int> odd;
    while (rest > 1) {
        const int64_t p = SmallestFactor(int64_t(rest));
        if (p > kMaxRadix) {
            chirp_ = true;
            break;
        }
        odd.insert(odd.begin(), int(p));
        rest /= size_t(p);
    }
    radices.insert(radices.begin(), odd.begin(), odd.end());

    if (chirp_) {
        // Convolution length: the smallest 2^a, 3 * 2^a or 5 * 2^a not below 2n - 1.
        const size_t need = 2 * n - 1;
        size_t best = 0;
        for (size_t base : {size_t(1), size_t(3), size_t(5)}) {
            size_t m = base;
            while (m < need)
                m *= 2;
            if (best == 0 || m < best)
                best = m;
        }
        m_ = best;
        inner_.reset(new ComplexFft);
        inner_->Init(m_);
        chirpTable_.resize(n);
        const uint64_t twoN = 2 * uint64_t(n);
        for (size_t t = 0; t < n; ++t) {
            // e^(-pi i t^2 / n) = e^(-2 pi i (t^2 mod 2n) / 2n), reduced exactly.
            const uint64_t k = MulMod(uint64_t(t), uint64_t(t), twoN);
            chirpTable_[t] = UnitRoot(k, twoN);
        }
        convA_.assign(m_, C{0, 0});
        convB_.assign(m_, C{0, 0});
        convA_[0] = Conj(chirpTable_[0]);
        for (size_t j = 1; j < n; ++j)
            convA_[j] = convA_[m_ - j] = Conj(chirpTable_[j]);
        Progress none(nullptr, 0, 1);
        const C *spectrum = inner_->Execute(convA_.data(), convB_.data(), none);
        filter_.resize(m_);
        const double scale = 1.0 / double(m_);
        for (size_t k = 0; k < m_; ++k)
            filter_[k] = {spectrum[k].re * scale, spectrum[k].im * scale};
        units_ = 2 * inner_->Units();
        return;
    }

    RootTable roots;
    roots.Init(n);
    size_t L = 1, twiddleCount = 0, trigCount = 0;
    for (int p : radices) {
        Stage st;
        st.p = p;
        st.L = L;
        st.mq = n / (L * size_t(p));
        st.twiddle = twiddleCount;
        st.trig = trigCount;
        twiddleCount += L * size_t(p - 1);
        if (p > 4)
            trigCount += 2 * size_t(p);
        stages_.push_back(st);
        L *= size_t(p);
        units_ += double(n) * double(p - 1);
    }
    twiddles_.resize(twiddleCount);
    trig_.resize(trigCount);
    for (const Stage &st : stages_) {
        const size_t stride = n / (st.L * size_t(st.p));
        C *row = twiddles_.data() + st.twiddle;
        for (size_t a = 0; a < st.L; ++a)
            for (int r = 1; r < st.p; ++r)
                *row++ = roots(a * size_t(r) * stride);
        if (st.p > 4) {
            double *cosT = trig_.data() + st.trig, *sinT = cosT + st.p;
            for (int k = 0; k < st.p; ++k) {
                const C w = UnitRoot(uint64_t(k), uint64_t(st.p));
                cosT[k] = w.re;
                sinT[k] = -w.im;
            }
        }
    }
}

// Runs the rows of one pass; First (row 0, whose twiddles are all 1) and
// Rest are template arguments so that they are inlined into the row loop,
// which matters for the last passes, whose rows are a few columns long.
template <KernelFn First, KernelFn Rest>
bool RunRows(const Stage &st, const C *in, C *out, const C *tw, const double *trig, Progress &progress)
{
    const size_t p = size_t(st.p), mq = st.mq, rowLength = mq * p, os = st.L * mq;
    size_t pending = 0;
    for (size_t a = 0; a < st.L; ++a) {
        if (a == 0)
            First(in, out, mq, os, tw, trig, st.p);
        else
            Rest(in + a * rowLength, out + a * mq, mq, os, tw + a * (p - 1), trig, st.p);
        if (progress.Active()) {
            pending += rowLength;
            if (pending >= kBlockValues) {
                if (progress.Add(double(pending) * double(p - 1)))
                    return false;
                pending = 0;
            }
        }
    }
    return !(pending && progress.Add(double(pending) * double(p - 1)));
}

bool ComplexFft::RunStage(const Stage &st, const C *in, C *out, Progress &progress) const
{
    const C *tw = twiddles_.data() + st.twiddle;
    const double *trig = trig_.empty() ? nullptr : trig_.data() + st.trig;
    switch (st.p) {
    case 2:
        return RunRows<Kernel2<false>, Kernel2<true>>(st, in, out, tw, trig, progress);
    case 3:
        return RunRows<Kernel3<false>, Kernel3<true>>(st, in, out, tw, trig, progress);
    case 4:
        return RunRows<Kernel4<false>, Kernel4<true>>(st, in, out, tw, trig, progress);
    default:
        if (st.mq >= kColumns)
            return RunRows<KernelOddColumns<false>, KernelOddColumns<true>>(st, in, out, tw, trig, progress);
        return RunRows<KernelOdd<false>, KernelOdd<true>>(st, in, out, tw, trig, progress);
    }
}

C *ComplexFft::Execute(C *data, C *work, Progress &progress) const
{
    if (chirp_)
        return ExecuteChirp(data, progress);
    C *in = data, *out = work;
    for (const Stage &st : stages_) {
        if (!RunStage(st, in, out, progress))
            return nullptr;
        std::swap(in, out);
    }
    return in;
}

// X[k] = c[k] * sum over t of (x[t] c[t]) conj(c[k - t]) with
// c[t] = e^(-pi i t^2 / n): a cyclic convolution of length m, done by
// transforms of length m (the inverse one through conjugation).
C *ComplexFft::ExecuteChirp(C *data, Progress &progress) const
{
    C *a = convA_.data();
    for (size_t t = 0; t < n_; ++t)
        a[t] = Mul(data[t], chirpTable_[t]);
    std::fill(a + n_, a + m_, C{0, 0});
    C *spectrum = inner_->Execute(a, convB_.data(), progress);
    if (!spectrum)
        return nullptr;
    for (size_t k = 0; k < m_; ++k)
        spectrum[k] = Conj(Mul(spectrum[k], filter_[k]));
    C *other = spectrum == a ? convB_.data() : a;
    C *conv = inner_->Execute(spectrum, other, progress);
    if (!conv)
        return nullptr;
    for (size_t k = 0; k < n_; ++k)
        data[k] = Mul(chirpTable_[k], Conj(conv[k]));
    return data;
}

// Bins of n = 2h real samples from the half-size transform z of the pairs:
// with E = (Z[k] + conj Z[h-k]) / 2 and O = (Z[k] - conj Z[h-k]) / 2i,
// X[k] = E + w^k O and X[h-k] = conj(E - w^k O), w = e^(-2 pi i / n);
// X[n-k] = conj X[k]. z may be out itself or its upper half.
void UnpackReal(const C *z, C *out, size_t n, const RootTable &w, double scale)
{
    const size_t h = n / 2;
    const C z0 = z[0];
    out[0] = {(z0.re + z0.im) * scale, 0};
    out[h] = {(z0.re - z0.im) * scale, 0};
    for (size_t k = 1; k <= h - k; ++k) {
        const C zk = z[k], zm = z[h - k];
        const C e = {0.5 * (zk.re + zm.re), 0.5 * (zk.im - zm.im)};
        const C o = {0.5 * (zk.im + zm.im), -0.5 * (zk.re - zm.re)};
        const C t = Mul(w(k), o);
        out[k] = {(e.re + t.re) * scale, (e.im + t.im) * scale};
        out[h - k] = {(e.re - t.re) * scale, -(e.im - t.im) * scale};
    }
    for (size_t k = 1; k < h; ++k)
        out[n - k] = Conj(out[k]);
}

}  // namespace

int FftTransform(const double *x, FftComplex *out, int64_t n, FftMonitor *monitor)
{
    if (n < 1 || !x || !out)
        return kFftBadLength;
    // The chirp convolution needs arrays of up to 10n values: lengths whose
    // arrays could not even be addressed cannot be had.
    const uint64_t limit = uint64_t(std::numeric_limits<std::ptrdiff_t>::max()) / (16 * 16);
    if (uint64_t(n) > limit)
        return kFftNoMemory;
    const size_t N = size_t(n);
    Progress progress(monitor, FftSteps(n), 1);
    if (N == 1) {
        out[0] = {2.0 * x[0], 0.0};
        progress.Finish();
        return kFftDone;
    }
    const double scale = 2.0 / double(N);
    try {
        if (N % 2 == 0) {
            const size_t h = N / 2;
            ComplexFft plan;
            plan.Init(h);
            RootTable w;
            w.Init(N);
            progress = Progress(monitor, FftSteps(n), plan.Units() + double(h));
            std::memcpy(static_cast<void *>(out), x, N * sizeof(double));
            const C *z = plan.Execute(out, out + h, progress);
            if (!z)
                return kFftStopped;
            UnpackReal(z, out, N, w, scale);
        } else {
            ComplexFft plan;
            plan.Init(N);
            std::vector<C> work(N);
            progress = Progress(monitor, FftSteps(n), plan.Units());
            for (size_t t = 0; t < N; ++t)
                out[t] = {x[t], 0.0};
            const C *z = plan.Execute(out, work.data(), progress);
            if (!z)
                return kFftStopped;
            // A real input has X[0] real and X[n - k] = conj X[k]; keep
            // that exact rather than up to rounding.
            out[0] = {z[0].re * scale, 0.0};
            for (size_t k = 1; k <= N - k; ++k) {
                out[k] = {z[k].re * scale, z[k].im * scale};
                out[N - k] = Conj(out[k]);
            }
        }
    } catch (const std::bad_alloc &) {
        return kFftNoMemory;
    } catch (const std::length_error &) {
        return kFftNoMemory;
    }
    progress.Finish();
    return kFftDone;
}

}  // namespace tavi
