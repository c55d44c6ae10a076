// A quick sine for synthesizers whose bytes are defined by the C library's sin().
//
// The stored sample is sin() scaled, then truncated or rounded to the depth, so a sine a
// hair away from the C library's almost always stores the same sample. ApproxSines is
// within kApproxSineError of std::sin for |x| < kApproxSineLimit, and a synthesizer uses
// it only where every sine that close stores the same frame (StoresAlike); elsewhere, and
// beyond the limit, it calls std::sin. The bytes are the same either way.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame_writer.h"

namespace kalvren {

// Far above the approximation's real distance from std::sin (a few 1e-16: both are within
// about an ulp of the true sine) and far below any sample step, so that StoresAlike fails
// only for a handful of frames in millions.
inline constexpr double kApproxSineError = 1e-12;

// ApproxSines' argument reduction is exact while |x| / (pi/2) needs at most 20 bits.
inline constexpr double kApproxSineLimit = 1.6e6;

// sin(pX[i]) into pOut[i] for i < nCount, within kApproxSineError where |pX[i]| is below
// kApproxSineLimit (elsewhere a value of no meaning), on whole vectors where the processor
// has them.
void ApproxSines(const double* pX, uint32_t nCount, double* pOut);

// Whether u and w store the same frame at this depth and level.
[[gnu::always_inline]] inline bool StoresAlike(uint32_t nBits, double u, double w, double dLevel) {
    const EncodedFrame a = EncodeFrame(nBits, u, dLevel);
    const EncodedFrame b = EncodeFrame(nBits, w, dLevel);
    return a.nPositive == b.nPositive && a.nNegative == b.nNegative;
}

// wave(std::sin(x)), given x's quick sine s from ApproxSines (s is not read when |x| is beyond
// kApproxSineLimit): wave(s) where that provably stores the same frame. `wave` must never
// decrease as the sine grows, and EncodeFrame never decreases as its value grows (for a
// negative level, never increases): every step of it scales, rounds, truncates or
// saturates. So when the two ends of the interval the C library's sine must lie in store
// the same frame, every sine inside it does too.
template <class Wave>
[[gnu::always_inline]] inline double WaveOfApproxSine(double x, double s, uint32_t nBits,
                                                      double dLevel, const Wave& wave) {
    if (std::fabs(x) < kApproxSineLimit &&
        StoresAlike(nBits, wave(s - kApproxSineError), wave(s + kApproxSineError), dLevel)) {
        return wave(s);
    }
    return wave(std::sin(x));
}

}  // namespace kalvren
