#include "deconvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>
#include <vector>

namespace measure {
namespace {

// FFTW's planner keeps global state: only the execute functions may run on several threads
// at once, so planning and destroying plans take this lock.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

enum class Kind { kForward, kForwardF, kInverseF };

// Plans made once per process and kind and size, then run on any buffer of that size by
// FFTW's new-array execute functions (every buffer here comes from fftw_malloc, so the
// alignment matches). Making a plan computes its twiddle factors, a sine and cosine a
// point, and walks FFTW's solvers: for the deconvolution's size that costs more than the
// transforms, so a reanalysis plans each size once and bralo's later analyses not at all.
// A handful of sizes is kept; beyond that the cache starts again, as the sizes then belong
// to other settings.
struct PlanCache {
    struct Entry {
        Kind kind;
        size_t size;
        void* plan;
    };
    std::vector<Entry> entries;

    void Clear() {
        for (const Entry& e : entries) {
            if (e.kind == Kind::kForward)
                fftw_destroy_plan(static_cast<fftw_plan>(e.plan));
            else
                fftwf_destroy_plan(static_cast<fftwf_plan>(e.plan));
        }
        entries.clear();
    }
    // At the process's end the plans go, and the planners' own tables with them, so that
    // a leak checker sees nothing held.
    ~PlanCache() {
        Clear();
        fftw_cleanup();
        fftwf_cleanup();
    }
};

void* CachedPlan(Kind kind, size_t size) {
    static PlanCache cache;
    constexpr size_t kMostPlans = 8;
    std::lock_guard guard(PlannerLock());
    for (const PlanCache::Entry& e : cache.entries) {
        if (e.kind == kind && e.size == size)
            return e.plan;
    }
    if (cache.entries.size() >= kMostPlans)
        cache.Clear();
    // FFTW_ESTIMATE: measuring would cost far more than the transforms it saves time on,
    // and gives plans that differ from run to run. It leaves the buffer untouched.
    const int n = static_cast<int>(size);
    void* plan = nullptr;
    if (kind == Kind::kForward) {
        auto* buffer = static_cast<double*>(fftw_malloc(sizeof(double) * 2 * (size / 2 + 1)));
        if (buffer)
            plan = fftw_plan_dft_r2c_1d(n, buffer, reinterpret_cast<fftw_complex*>(buffer),
                                        FFTW_ESTIMATE);
        fftw_free(buffer);
    } else {
        auto* buffer = static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * (size / 2 + 1)));
        if (buffer && kind == Kind::kForwardF)
            plan = fftwf_plan_dft_r2c_1d(n, buffer, reinterpret_cast<fftwf_complex*>(buffer),
                                         FFTW_ESTIMATE);
        else if (buffer)
            plan = fftwf_plan_dft_c2r_1d(n, reinterpret_cast<fftwf_complex*>(buffer), buffer,
                                         FFTW_ESTIMATE);
        fftwf_free(buffer);
    }
    if (plan)
        cache.entries.push_back({kind, size, plan});
    return plan;
}

float* AllocateInPlaceF(size_t size) {
    return static_cast<float*>(fftwf_malloc(sizeof(float) * 2 * (size / 2 + 1)));
}

// An in-place real transform's buffer: N reals, room for N / 2 + 1 complex bins.
double* AllocateInPlace(size_t size) {
    return static_cast<double*>(fftw_malloc(sizeof(double) * 2 * (size / 2 + 1)));
}

// Fills the buffer with `samples`, zeros after them.
void Load(float* data, size_t size, std::span<const float> samples) {
    const size_t count = std::min(samples.size(), size);
    std::memcpy(data, samples.data(), sizeof(float) * count);
    std::memset(data + count, 0, sizeof(float) * (2 * (size / 2 + 1) - count));
}

// Raised cosine from 0 at x <= 0 to 1 at x >= 1.
double Ramp(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * x);
}

}  // namespace

void FftwFree::operator()(double* p) const {
    fftw_free(p);
}

void FftwFree::operator()(float* p) const {
    fftwf_free(p);
}

size_t GoodFftSize(size_t atLeast) {
    size_t best = SIZE_MAX;
    for (size_t odd : {1, 3, 5}) {
        size_t n = 2 * odd;
        while (n < atLeast)
            n *= 2;
        best = std::min(best, n);
    }
    return best;
}

double HarmonicLeadFrames(int k, int64_t sweepFrames, double f0, double f1) {
    return static_cast<double>(sweepFrames) * std::log(static_cast<double>(k)) / std::log(f1 / f0);
}

bool Deconvolve(std::span<const float> sweep, std::span<const float> capture, double rate,
                double f0, double f1, Deconvolved* out, std::string* error) {
    if (sweep.empty() || capture.empty()) {
        *error = "nothing to deconvolve: the sweep or the recording is empty";
        return false;
    }
    const size_t n = GoodFftSize(std::max(capture.size(), sweep.size()));
    if (n > static_cast<size_t>(INT32_MAX)) {
        *error = "the recording is too long to analyse";
        return false;
    }
    std::unique_ptr<float[], FftwFree> y(AllocateInPlaceF(n));
    std::unique_ptr<float[], FftwFree> x(AllocateInPlaceF(n));
    if (!y || !x) {
        *error = "not enough memory to analyse the recording";
        return false;
    }
    auto forward = static_cast<fftwf_plan>(CachedPlan(Kind::kForwardF, n));
    auto inverse = static_cast<fftwf_plan>(CachedPlan(Kind::kInverseF, n));
    if (!forward || !inverse) {
        *error = "the FFT library could not plan the transforms";
        return false;
    }
    Load(y.get(), n, capture);
    Load(x.get(), n, sweep);
    fftwf_execute_dft_r2c(forward, y.get(), reinterpret_cast<fftwf_complex*>(y.get()));
    fftwf_execute_dft_r2c(forward, x.get(), reinterpret_cast<fftwf_complex*>(x.get()));

    auto* spectrumY = reinterpret_cast<std::complex<float>*>(y.get());
    const auto* spectrumX = reinterpret_cast<const std::complex<float>*>(x.get());
    const size_t bins = n / 2 + 1;
    const double binHz = rate / static_cast<double>(n);

    // c of |X|² ≈ c/f, from the band clear of the ripple at the sweep's two ends.
    const auto firstBin = static_cast<size_t>(std::ceil(f0 * std::exp2(1.0 / 3.0) / binHz));
    const auto lastBin =
        std::min(bins - 1, static_cast<size_t>(std::floor(f1 * std::exp2(-1.0 / 3.0) / binHz)));
    double sum = 0.0;
    for (size_t i = firstBin; i <= lastBin; ++i)
        sum += std::norm(std::complex<double>(spectrumX[i])) * static_cast<double>(i) * binHz;
    const double c = lastBin >= firstBin ? sum / static_cast<double>(lastBin - firstBin + 1) : 1.0;
    const double logBelow = std::log(c / f0);
    const double logAbove = std::log(c / f1);
    const double logInBand = std::log(kInBandRegularization);

    // 1/N: FFTW's inverse leaves the size as a factor.
    const double scale = 1.0 / static_cast<double>(n);
    for (size_t i = 0; i < bins; ++i) {
        const double hz = std::max(static_cast<double>(i) * binHz, 0.5 * binHz);
        // In band, kInBandRegularization x c/f; beyond, rising in log to the edge's c/f0 or
        // c/f1 over kRegularizationRampOctaves.
        double epsilon = kInBandRegularization * c / hz;
        if (hz < f0 || hz > f1) {
            const double logInside = logInBand + std::log(c / hz);
            const double s =
                Ramp(std::log2(hz < f0 ? f0 / hz : hz / f1) / kRegularizationRampOctaves);
            epsilon = std::exp((1.0 - s) * logInside + s * (hz < f0 ? logBelow : logAbove));
        }
        const std::complex<double> xi = spectrumX[i];
        const std::complex<double> yi = spectrumY[i];
        spectrumY[i] =
            std::complex<float>(yi * std::conj(xi) * (scale / (std::norm(xi) + epsilon)));
    }
    x.reset();
    fftwf_execute_dft_c2r(inverse, reinterpret_cast<fftwf_complex*>(y.get()), y.get());
    out->data_ = std::move(y);
    out->size_ = n;
    return true;
}

RealTransform RealSpectrum(size_t size, const std::function<void(double*)>& fill) {
    RealTransform transform;
    transform.buffer.reset(AllocateInPlace(size));
    if (!transform.buffer)
        return {};
    auto forward = static_cast<fftw_plan>(CachedPlan(Kind::kForward, size));
    if (!forward)
        return {};
    double* data = transform.buffer.get();
    std::fill(data, data + 2 * (size / 2 + 1), 0.0);
    fill(data);
    fftw_execute_dft_r2c(forward, data, reinterpret_cast<fftw_complex*>(data));
    transform.bins = size / 2 + 1;
    return transform;
}

}  // namespace measure
