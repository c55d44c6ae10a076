// Deconvolution of a capture by the sweep it holds, with FFTW.
//
// Method: regularised spectral division over one transform of the whole capture. With X
// the spectrum of the sweep exactly as it was played and Y that of the capture, both
// zero-padded to N points,
//
//     D = Y · conj(X) / (|X|² + ε(f)),      d = inverse transform of D.
//
// Every sweep of the stimulus is the same sweep, so each channel's linear impulse
// response lands in d at its sweep's position in the capture, and the response to the
// k-th harmonic ahead of it by HarmonicLeadFrames (T·ln k / ln(f1/f0)). The transform is
// circular over N points, N the capture's length rounded up to a quick size (GoodFftSize):
// a response and its sweep fit inside the capture, so the division is exact for them,
// and the harmonic responses of a sweep near the capture's start, which come before it,
// wrap round to d's end, past everything else. Index n of d is frame n of the capture;
// n < 0 reads d[N + n].
//
// ε(f): a log sweep's energy falls as 1/f (|X|² ≈ c/f), so ε follows the same slope.
// Between f0 and f1 it is kInBandRegularization of c/f, 40 dB down: the division is exact
// to 0.0004 dB there even in the ripple near the sweep's ends. Beyond the swept band,
// where the sweep put (almost) no energy, ε rises over half an octave to the sweep's
// energy at the band's edge (c/f0 below, c/f1 above), so noise out there is amplified no
// more than at the edge instead of by the 1/|X| of a spectrum that falls to nothing.
// The response is thus trustworthy from about half an octave above f0 (within 0.1 dB at
// 30 Hz for a 20 Hz start); at f0 itself it reads about 1.5 dB low.
//
// The transforms run in single precision, which halves their time and memory: their
// rounding over a million points stays some 120 dB below the response's peak, under the
// noise of any room, and the capture itself is 32-bit float.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace measure {

inline constexpr double kInBandRegularization = 1e-4;
// Octaves over which ε rises beyond each end of the sweep.
inline constexpr double kRegularizationRampOctaves = 0.5;

// The smallest even size of the form 2^a, 3·2^a or 5·2^a that is at least `atLeast`.
// FFTW runs transforms of sizes with several factors of 3 and 5 about as fast, but from
// a cold start (every kalvren measure --reanalyze) it takes several times as long to plan
// them: 48 ms for the inverse transform of 737280 = 2^14·3^2·5 points against 20 ms for
// 786432 = 2^18·3, when the transform itself takes 11 ms.
size_t GoodFftSize(size_t atLeast);

// Frames by which the k-th harmonic's response lands ahead of the linear one for a sweep
// of `sweepFrames` frames from f0 to f1 Hz: sweepFrames x ln k / ln(f1/f0). Fractional.
double HarmonicLeadFrames(int k, int64_t sweepFrames, double f0, double f1);

// Hands a buffer back to fftw_free or fftwf_free.
struct FftwFree {
    void operator()(double* p) const;
    void operator()(float* p) const;
};

// The deconvolved signal d: N floats, read circularly.
class Deconvolved {
  public:
    Deconvolved() = default;
    size_t size() const { return size_; }
    // d at capture frame n, any integer (wrapped into 0..N-1).
    double at(int64_t n) const {
        const auto size = static_cast<int64_t>(size_);
        int64_t i = n % size;
        return data_[static_cast<size_t>(i < 0 ? i + size : i)];
    }
    const float* data() const { return data_.get(); }

  private:
    friend bool Deconvolve(std::span<const float>, std::span<const float>, double, double, double,
                           Deconvolved*, std::string*);
    std::unique_ptr<float[], FftwFree> data_;
    size_t size_ = 0;
};

// d for `capture` (mono, at `rate` Hz) and the `sweep` from f0 to f1 Hz that the stimulus
// played. False with a reason when a buffer is empty or memory runs out.
bool Deconvolve(std::span<const float> sweep, std::span<const float> capture, double rate,
                double f0, double f1, Deconvolved* out, std::string* error);

// The spectrum of a real signal, in FFTW's buffer.
struct RealTransform {
    std::unique_ptr<double[], FftwFree> buffer;
    size_t bins = 0;  // size / 2 + 1; 0 when memory ran out
    std::span<std::complex<double>> spectrum() const {
        return {reinterpret_cast<std::complex<double>*>(buffer.get()), bins};
    }
};

// The spectrum of `size` real samples (an even size) that `fill` writes into the buffer
// it is given, already zeroed: size / 2 + 1 bins, bin i at i x rate / size.
RealTransform RealSpectrum(size_t size, const std::function<void(double*)>& fill);

}  // namespace measure
