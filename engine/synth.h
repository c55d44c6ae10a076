// Synthesizers: each fills a whole signal buffer through the FrameWriter. The argument
// order is the engine's common head (buffer, length, rate, channels, bits, wave type),
// the synthesizer's own doubles, then the level and the progress callback.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "codes.h"
#include "frame_writer.h"
#include "kalvren.h"

namespace kalvren {

// A frame's number in its signal. A signal made stretch by stretch (SignalStretches) may
// run past 2^32 frames; within the engine's 32-bit buffers it never does.
using FrameIndex = int64_t;

// Fixed-frequency sine, square or triangle at `frequency` Hz. A noise type stores the
// value 0 in every frame.
void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                WaveType wave, double frequency, double level, KalvrenProgressFn progress);

// Sine, square or triangle whose frequency moves linearly from f0 to f1 over the buffer. A
// noise type stores the value 0 in every frame.
void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, WaveType wave, double f0, double f1, double level,
                       KalvrenProgressFn progress);

// Sine, square or triangle whose frequency moves exponentially from f0 to f1; a falling
// sweep is computed upwards and stored in reversed order (ExpSweepOrder). A noise type
// stores the value 0 in every frame.
void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress);

// Sine, square or triangle whose frequency itself grows (or falls) geometrically from f0 to
// f1 over the buffer, stored forward: the sweep measurement tools call logarithmic. Both
// frequencies must be above 0 Hz; otherwise every frame stores the value 0. A noise type
// stores the value 0 in every frame.
void CreateLogSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, WaveType wave, double f0, double f1, double level,
                    KalvrenProgressFn progress);

// White, pink or brown noise seeded from the clock in whole seconds; any other wave type
// stores the value 0 in every frame. Returns 1, or 0 for a depth the FrameWriter does not
// know (nothing written).
int CreateNoise(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                WaveType wave, double level, KalvrenProgressFn progress);

// The same synthesizers for callers that hold an exported nWaveType code (kalvren.h). A
// code that names a wave type makes exactly what that type makes; a code that names none
// makes CreateZeroFrames in the synthesizer's order.
void CreateTone(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                uint32_t waveType, double frequency, double level, KalvrenProgressFn progress);
void CreateLinearSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                       uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                       KalvrenProgressFn progress);
void CreateExpSweep(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels,
                    uint32_t bits, uint32_t waveType, double f0, double f1, double level,
                    KalvrenProgressFn progress);
int CreateNoise(uint8_t* buffer, uint32_t length, uint32_t rate, uint32_t channels, uint32_t bits,
                uint32_t waveType, double level, KalvrenProgressFn progress);

// What a synthesizer makes of a wave it does not have: every frame stored from the value 0
// at `level`, in `order`, with progress. Returns 1, or 0 for a depth the FrameWriter does
// not know (nothing written).
int CreateZeroFrames(uint8_t* buffer, uint32_t length, uint32_t channels, uint32_t bits,
                     double level, KalvrenProgressFn progress, StoreOrder order);

// The order an exponential sweep from f0 to f1 is stored in: a falling one is computed
// rising from the lower frequency and stored backwards.
inline StoreOrder ExpSweepOrder(double f0, double f1) {
    return f0 > f1 ? StoreOrder::kReversed : StoreOrder::kForward;
}

// A signal made stretch by stretch into buffers of the caller's, for a file written while
// it is made: the synthesizer's state (the running phase, the noise generator) goes on
// from one stretch to the next, so the stretches together hold exactly the bytes the
// whole-buffer synthesizer stores for the same request, in the same order.
class SignalStretches {
  public:
    virtual ~SignalStretches() = default;
    // Fills `nFrames` whole frames of `buffer` (nFrames x the frame's bytes) with the
    // signal's next frames, in stored order. Every call but the last one must take the
    // stretch length the stretches were made for.
    virtual void Next(uint8_t* buffer, uint32_t nFrames) = 0;
};

// The stretch makers behind it, one for each synthesizer; each writes its stretches
// through the same per-frame loop as its whole-buffer synthesizer.
std::unique_ptr<SignalStretches> MakeToneStretches(uint32_t rate, uint32_t channels, uint32_t bits,
                                                   WaveType wave, double frequency, double level);
std::unique_ptr<SignalStretches> MakeSweepStretches(uint32_t rate, uint32_t channels, uint32_t bits,
                                                    WaveType wave, SweepMode mode, double f0,
                                                    double f1, double level, FrameIndex nFrames,
                                                    uint32_t nStretchFrames);
std::unique_ptr<SignalStretches> MakeNoiseStretches(uint32_t nSeed, uint32_t channels,
                                                    uint32_t bits, WaveType wave, double level);

// Building blocks the synthesizers share; each is the exact arithmetic of one frame.

inline constexpr double kTwoPi = 6.283185307179586;

// The triangle at m frames into its period, whose turn is at dHalf.
inline double TriangleAt(double m, double dHalf) {
    if (m < dHalf) {
        return 2 * m / dHalf - 1;
    }
    return 1 - 2 * (m - dHalf) / dHalf;
}

// Triangle of frequency f at frame t. The period P = rate / f is real, but it restarts at
// every multiple of N = trunc(P) whole frames while the turn sits at the real H = P / 2:
//
//   +1 |   /\    /\   |
//      |  /  \  /  \  |
//   -1 | /    \/    \ |
//        0  H  N     2N
//
// A frequency with no whole frame per period (f <= 0, f > rate, NaN) gives silence (0).
inline double TriangleValue(double dRate, double dFrequency, FrameIndex t) {
    const double dPeriod = dRate / dFrequency;
    if (!(dFrequency > 0.0) || !(dPeriod >= 1.0)) {
        return 0.0;
    }
    const double dHalf = dPeriod / 2;
    // A period beyond the largest frame index never restarts inside a signal. The
    // remainder takes the quicker 32-bit division wherever both numbers fit it.
    if (dPeriod >= 9223372036854775807.0) {
        return TriangleAt(static_cast<double>(t), dHalf);
    }
    const auto nPeriod = static_cast<FrameIndex>(dPeriod);
    const FrameIndex nInPeriod = (t | nPeriod) <= FrameIndex{UINT32_MAX}
                                     ? static_cast<uint32_t>(t) % static_cast<uint32_t>(nPeriod)
                                     : t % nPeriod;
    return TriangleAt(static_cast<double>(nInPeriod), dHalf);
}

// The sweeps' frequencies take the frame number t as a double, which holds every frame
// index exactly (below 2^53): a caller may then form t as a double sum, which vectorizes,
// where a 64-bit integer's conversion does not.

// Frequency of frame t of a linear sweep over D frames: f0 + (t x (f1 - f0)) / D.
inline double LinearSweepFrequency(double f0, double f1, double dFrames, double t) {
    return f0 + (t * (f1 - f0)) / dFrames;
}

// Ratio K of an exponential sweep from f0 up to f1 over D frames: 10^(log10(f1 - f0) / D),
// so that K^t grows from 1 at frame 0 to f1 - f0 at frame D.
inline double ExpSweepRatio(double f0, double f1, double dFrames) {
    return std::pow(10.0, std::log10(f1 - f0) / dFrames);
}

// Frequency of frame t of an exponential sweep, evaluated afresh: f0 + K^t.
inline double ExpSweepFrequency(double f0, double dRatio, double t) {
    return f0 + std::pow(dRatio, t);
}

// Whether a logarithmic sweep from f0 to f1 has a frequency in every frame: no geometric
// sweep starts at, ends at or passes through 0 Hz.
inline bool LogSweepHasFrequencies(double f0, double f1) {
    return f0 > 0.0 && f1 > 0.0;
}

// Frequency of frame t of a logarithmic sweep over D frames from f0 with the ratio
// f1 / f0: f0 x (f1 / f0)^(t / D), computed in that order. Frame 0 has exactly f0; the
// last frame (t = D - 1) is one frame's step short of f1.
inline double LogSweepFrequency(double f0, double dRatio, double dFrames, double t) {
    return f0 * std::pow(dRatio, t / dFrames);
}

}  // namespace kalvren
