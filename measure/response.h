// From a windowed impulse response to a frequency response on a log grid, raw and
// fractional-octave smoothed.
//
// Grid: kGridPointsPerOctave points an octave from the sweep's start to its end, twice
// as fine as the finest smoothing (1/48 octave).
//
// Window: a stretch of the deconvolved signal from `before` frames ahead of the main peak
// to `after` frames past it. Its rise is half a Hann window over all of `before`; its
// fall is half a Hann window over the last kWindowFallFraction of `after`; it is flat in
// between, from the peak on. The spectrum is taken with the peak at time 0, so the phase
// is relative to the arrival.
//
// Smoothing 1/N octave: at each grid frequency f, the mean of |H|² over the transform's
// bins from f·2^(-1/2N) to f·2^(1/2N) (each bin weighted alike), and for the phase the
// angle of the mean of H over the same bins. A band holding fewer than two bins (below
// about 40 Hz at 1/48 octave) takes the value interpolated at f instead.
#pragma once

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

#include "deconvolution.h"

namespace measure {

inline constexpr int kGridPointsPerOctave = 96;
inline constexpr double kWindowFallFraction = 0.2;

struct Response {
    std::vector<double> frequency;  // Hz, the log grid
    std::vector<double> db;         // 20·log10 |H|; 0 dB: the capture equals the stimulus
    std::vector<double> phaseDeg;   // -180 to 180, relative to the main peak
};

// kGridPointsPerOctave points an octave from f0 up to f1 (the last one at or below f1).
std::vector<double> LogGrid(double f0, double f1);

// The window's weights for `before` frames ahead of the peak, the peak, and `after`
// frames past it (before + after + 1 values).
std::vector<double> WindowShape(int64_t before, int64_t after);

// The spectrum of a response window and the fractional-octave averages over it.
class Spectrum {
  public:
    Spectrum() = default;
    // `windowed` holds `before` frames ahead of the peak, the peak, then the rest; it is
    // transformed with the peak at time 0, zero-padded to at least twice its length (and
    // 2^15 points) so that linear interpolation between bins follows the response closely.
    Spectrum(std::span<const double> windowed, int64_t before, double rate);

    std::span<std::complex<double>> bins() { return transform_.spectrum(); }
    double binHz() const { return binHz_; }

    // Call after changing bins() (a calibration): rebuilds the running sums.
    void Prepare();

    // H at `hz`, interpolated between bins.
    std::complex<double> At(double hz) const;
    // Mean |H|² over the 1/n-octave band around `hz`.
    double BandPower(double hz, int n) const;
    // Mean H over the same band.
    std::complex<double> BandMean(double hz, int n) const;

    // The raw response (n == 0) or the 1/n-octave smoothed one on `grid`.
    Response OnGrid(const std::vector<double>& grid, int n) const;

  private:
    bool Band(double hz, int n, size_t* first, size_t* last) const;

    RealTransform transform_;
    std::span<const std::complex<double>> bins_;
    double binHz_ = 1.0;
    // Running sums from bin 0: sumPower_[i] = |H_0|² + ... + |H_{i-1}|².
    std::vector<double> sumPower_;
};

}  // namespace measure
