#include "approx_sine.h"

#include <bit>

namespace kalvren {

namespace {

constexpr double kTwoOverPi = 6.36619772367581382433e-01;
// pi/2 in three parts of 33 bits each, so that k times each part is exact.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050630396597660e-11;
constexpr double kHalfPi3 = 2.02226624871116645580e-21;
// Adding and taking away 1.5 x 2^52 rounds to the nearest whole number k, and leaves k in
// the low bits of the sum's mantissa.
constexpr double kRounder = 6755399441055744.0;

// x is reduced to r in [-pi/4, pi/4] in quarter turns k (exact while |k| needs at most 20
// bits: kApproxSineLimit), and sin r or cos r comes from their minimax polynomials on
// that interval. The loop has no branch, so that it runs on whole vectors: both
// polynomials for every argument, the quadrant's chosen with masks. The values are the
// same however wide the vectors: no multiply and add is fused into one rounding.
[[gnu::always_inline]] inline void SineLoop(const double* pX, uint32_t nCount, double* pOut) {
    for (uint32_t i = 0; i < nCount; ++i) {
        const double x = pX[i];
        const double kr = x * kTwoOverPi + kRounder;
        const double k = kr - kRounder;
        const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
        const double z = r * r;
        const double dSin = r + r * z *
                                    (-1.66666666666666324348e-01 +
                                     z * (8.33333333332248946124e-03 +
                                          z * (-1.98412698298579493134e-04 +
                                               z * (2.75573137070700676789e-06 +
                                                    z * (-2.50507602534068634195e-08 +
                                                         z * 1.58969099521155010221e-10)))));
        const double dCos = 1.0 - 0.5 * z +
                            z * z *
                                (4.16666666666666019037e-02 +
                                 z * (-1.38888888888741095749e-03 +
                                      z * (2.48015872894767294178e-05 +
                                           z * (-2.75573143513906633035e-07 +
                                                z * (2.08757232129817482790e-09 +
                                                     z * -1.13596475577881948265e-11)))));
        const uint64_t nQuarter = std::bit_cast<uint64_t>(kr);
        const uint64_t nCosMask = 0 - (nQuarter & 1U);
        const uint64_t nSign = (nQuarter & 2U) << 62;
        pOut[i] = std::bit_cast<double>(((std::bit_cast<uint64_t>(dSin) & ~nCosMask) |
                                         (std::bit_cast<uint64_t>(dCos) & nCosMask)) ^
                                        nSign);
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// The loop on AVX2's four doubles where the processor has them. Chosen at each call
// rather than through an ifunc, which ThreadSanitizer's start-up does not survive.
[[gnu::target("avx2")]] void SineLoopAvx2(const double* pX, uint32_t nCount, double* pOut) {
    SineLoop(pX, nCount, pOut);
}
#endif

}  // namespace

void ApproxSines(const double* pX, uint32_t nCount, double* pOut) {
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
        SineLoopAvx2(pX, nCount, pOut);
        return;
    }
#endif
    SineLoop(pX, nCount, pOut);
}

}  // namespace kalvren
