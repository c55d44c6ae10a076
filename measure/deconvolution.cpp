#include "deconvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numbers>

namespace measure {
namespace {

// FFTW's planner keeps global state: only fftw_execute may run on several threads at once,
// so planning and destroying plans take this lock. (bralo analyses on a worker thread
// while nothing else in the process uses FFTW.)
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

struct Plan {
    fftw_plan plan = nullptr;
    Plan() = default;
    explicit Plan(fftw_plan p) : plan(p) {}
    Plan(const Plan&) = delete;
    Plan& operator=(const Plan&) = delete;
    ~Plan() {
        if (plan) {
            std::lock_guard guard(PlannerLock());
            fftw_destroy_plan(plan);
        }
    }
};

struct PlanF {
    fftwf_plan plan = nullptr;
    PlanF() = default;
    explicit PlanF(fftwf_plan p) : plan(p) {}
    PlanF(const PlanF&) = delete;
    PlanF& operator=(const PlanF&) = delete;
    ~PlanF() {
        if (plan) {
            std::lock_guard guard(PlannerLock());
            fftwf_destroy_plan(plan);
        }
    }
};

// FFTW_ESTIMATE: measuring plans would cost far more than the three transforms it saves
// time on, and gives plans that differ from run to run.
Plan ForwardInPlace(double* data, size_t size) {
    std::lock_guard guard(PlannerLock());
    return Plan(fftw_plan_dft_r2c_1d(static_cast<int>(size), data,
                                     reinterpret_cast<fftw_complex*>(data), FFTW_ESTIMATE));
}

PlanF ForwardInPlaceF(float* data, size_t size) {
    std::lock_guard guard(PlannerLock());
    return PlanF(fftwf_plan_dft_r2c_1d(static_cast<int>(size), data,
                                       reinterpret_cast<fftwf_complex*>(data), FFTW_ESTIMATE));
}

PlanF InverseInPlaceF(float* data, size_t size) {
    std::lock_guard guard(PlannerLock());
    return PlanF(fftwf_plan_dft_c2r_1d(
        static_cast<int>(size), reinterpret_cast<fftwf_complex*>(data), data, FFTW_ESTIMATE));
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
    for (size_t p2 = 1; p2 < best; p2 *= 2) {
        for (size_t p3 = p2; p3 < best; p3 *= 3) {
            size_t n = p3;
            while (n < atLeast)
                n *= 5;
            best = std::min(best, n);
            if (p3 >= atLeast)
                break;
        }
        if (p2 >= atLeast)
            break;
    }
    // FFTW's real transforms want an even size here (N / 2 + 1 bins and a Nyquist bin).
    return best % 2 == 0 ? best : GoodFftSize(best + 1);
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
    // One forward plan for both transforms (the buffers are alike in size and alignment):
    // planning computes the transform's twiddle factors, a sine and cosine per point.
    PlanF forward = ForwardInPlaceF(y.get(), n);
    PlanF inverse = InverseInPlaceF(y.get(), n);
    if (!forward.plan || !inverse.plan) {
        *error = "the FFT library could not plan the transforms";
        return false;
    }
    Load(y.get(), n, capture);
    Load(x.get(), n, sweep);
    fftwf_execute(forward.plan);
    fftwf_execute_dft_r2c(forward.plan, x.get(), reinterpret_cast<fftwf_complex*>(x.get()));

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
    fftwf_execute(inverse.plan);
    out->data_ = std::move(y);
    out->size_ = n;
    return true;
}

std::vector<std::complex<double>> RealSpectrum(std::span<const double> samples, size_t size) {
    std::unique_ptr<double[], FftwFree> buffer(AllocateInPlace(size));
    if (!buffer)
        return {};
    const size_t count = std::min(samples.size(), size);
    std::copy_n(samples.begin(), count, buffer.get());
    std::fill(buffer.get() + count, buffer.get() + 2 * (size / 2 + 1), 0.0);
    Plan forward = ForwardInPlace(buffer.get(), size);
    if (!forward.plan)
        return {};
    fftw_execute(forward.plan);
    const auto* bins = reinterpret_cast<const std::complex<double>*>(buffer.get());
    return std::vector<std::complex<double>>(bins, bins + size / 2 + 1);
}

}  // namespace measure
