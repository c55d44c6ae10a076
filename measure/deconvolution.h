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
// k-th harmonic ahead of it by HarmonicLeadFrames (T·ln k / ln(f1/f0)). N is at least the
// capture's length plus the sweep's (then rounded up to a size of factors 2, 3 and 5), so
// the responses ahead of a sweep near the capture's start wrap around to d's end without
// meeting anything: index n of d is frame n of the capture, and n ≥ N − sweep frames
// stands for n − N.
//
// ε(f): a log sweep's energy falls as 1/f (|X|² ≈ c/f), so ε follows the same slope.
// Between f0 and f1 it is kInBandRegularization of c/f, 40 dB down: the division is exact
// to 0.0004 dB there even in the ripple near the sweep's ends. Beyond the swept band,
// where the sweep put (almost) no energy, ε rises over half an octave to the sweep's
// energy at the band's edge (c/f0 below, c/f1 above), so noise out there is amplified no
// more than at the edge instead of by the 1/|X| of a spectrum that falls to nothing.
//
// The transforms run in double precision: the deconvolved noise floor of a quiet room
// sits 100 dB or more below the response's peak, where single precision's rounding over
// a million points (about 1e-7 x log2 N of the peak) would start to show.
#pragma once

#include <complex>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace measure {

inline constexpr double kInBandRegularization = 1e-4;
// Octaves over which ε rises beyond each end of the sweep.
inline constexpr double kRegularizationRampOctaves = 0.5;

// The smallest size of factors 2, 3 and 5 alone that is at least `atLeast`: FFTW's
// quickest lengths.
size_t GoodFftSize(size_t atLeast);

// Frames by which the k-th harmonic's response lands ahead of the linear one for a sweep
// of `sweepFrames` frames from f0 to f1 Hz: sweepFrames x ln k / ln(f1/f0). Fractional.
double HarmonicLeadFrames(int k, int64_t sweepFrames, double f0, double f1);

// Hands a buffer back to fftw_free.
struct FftwFree {
    void operator()(double* p) const;
};

// The deconvolved signal d: N doubles, read circularly.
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
    const double* data() const { return data_.get(); }

  private:
    friend bool Deconvolve(std::span<const float>, std::span<const float>, double, double, double,
                           Deconvolved*, std::string*);
    std::unique_ptr<double[], FftwFree> data_;
    size_t size_ = 0;
};

// d for `capture` (mono, at `rate` Hz) and the `sweep` from f0 to f1 Hz that the stimulus
// played. False with a reason when a buffer is empty or memory runs out.
bool Deconvolve(std::span<const float> sweep, std::span<const float> capture, double rate,
                double f0, double f1, Deconvolved* out, std::string* error);

// The spectrum of `samples` zero-padded to `size` points (an even size): size / 2 + 1
// bins, bin i at i x rate / size.
std::vector<std::complex<double>> RealSpectrum(std::span<const double> samples, size_t size);

}  // namespace measure
