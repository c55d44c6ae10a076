// A quick sine for synthesizers whose bytes are defined by the C library's sin().
//
// The stored sample is sin() scaled, then truncated or rounded to the depth, so a sine a
// hair away from the C library's almost always stores the same sample. ApproxSine is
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

// The argument reduction below is exact while |x| / (pi/2) needs at most 20 bits.
inline constexpr double kApproxSineLimit = 1.6e6;

// sin(x) for |x| < kApproxSineLimit. x is reduced to r in [-pi/4, pi/4] in quarter turns,
// with pi/2 in three parts of 33 bits each (so that k times each part is exact), and sin r
// or cos r comes from their minimax polynomials on that interval.
[[gnu::always_inline]] inline double ApproxSine(double x) {
    constexpr double kTwoOverPi = 6.36619772367581382433e-01;
    constexpr double kHalfPi1 = 1.57079632673412561417e+00;
    constexpr double kHalfPi2 = 6.07710050630396597660e-11;
    constexpr double kHalfPi3 = 2.02226624871116645580e-21;
    // Adding and taking away 1.5 x 2^52 rounds to the nearest whole number.
    constexpr double kRounder = 6755399441055744.0;
    const double k = (x * kTwoOverPi + kRounder) - kRounder;
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double z = r * r;
    double s;
    const auto nQuarter = static_cast<uint32_t>(static_cast<int64_t>(k));
    if ((nQuarter & 1U) == 0) {
        s = r + r * z *
                    (-1.66666666666666324348e-01 +
                     z * (8.33333333332248946124e-03 +
                          z * (-1.98412698298579493134e-04 +
                               z * (2.75573137070700676789e-06 +
                                    z * (-2.50507602534068634195e-08 +
                                         z * 1.58969099521155010221e-10)))));
    } else {
        s = 1.0 - 0.5 * z +
            z * z *
                (4.16666666666666019037e-02 +
                 z * (-1.38888888888741095749e-03 +
                      z * (2.48015872894767294178e-05 +
                           z * (-2.75573143513906633035e-07 +
                                z * (2.08757232129817482790e-09 +
                                     z * -1.13596475577881948265e-11)))));
    }
    return (nQuarter & 2U) == 0 ? s : -s;
}

// Whether u and w store the same frame at this depth and level.
[[gnu::always_inline]] inline bool StoresAlike(uint32_t nBits, double u, double w, double dLevel) {
    const EncodedFrame a = EncodeFrame(nBits, u, dLevel);
    const EncodedFrame b = EncodeFrame(nBits, w, dLevel);
    return a.nPositive == b.nPositive && a.nNegative == b.nNegative;
}

// wave(std::sin(x)), with the sine from ApproxSine where that provably stores the same
// frame. `wave` must never decrease as the sine grows, and EncodeFrame never decreases as
// its value grows (for a negative level, never increases): every step of it scales,
// rounds, truncates or saturates. So when the two ends of the interval the C library's
// sine must lie in store the same frame, every sine inside it does too.
template <class Wave>
[[gnu::always_inline]] inline double WaveOfSine(double x, uint32_t nBits, double dLevel,
                                                const Wave& wave) {
    if (std::fabs(x) < kApproxSineLimit) {
        const double s = ApproxSine(x);
        if (StoresAlike(nBits, wave(s - kApproxSineError), wave(s + kApproxSineError), dLevel)) {
            return wave(s);
        }
    }
    return wave(std::sin(x));
}

}  // namespace kalvren
