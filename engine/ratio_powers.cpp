// Built with -ffp-contract=off: a multiply and add fused into one instruction would
// break the exact splits and products below.
#include "ratio_powers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kalvren {

namespace {

using Wide = RatioPowers::Wide;

// hi + lo with hi split by Dekker's method (|hi| below 2^996) into halves of 26 bits.
Wide Split(double hi, double lo) {
    const double c = 134217729.0 * hi;  // 2^27 + 1
    const double hi1 = c - (c - hi);
    return {hi, lo, hi1, hi - hi1};
}

// e with p + e = a x b exactly, where p = fl(a x b) and a1 + a2, b1 + b2 are the halves
// of a and b: every product of halves is exact.
[[gnu::always_inline]] inline double ProductError(double a1, double a2, double b1, double b2,
                                                  double p) {
    return ((a1 * b1 - p) + a1 * b2 + a2 * b1) + a2 * b2;
}

// a x b, to within a relative 2^-100: the exact product of the high parts, the cross
// terms in plain doubles, the product of the low parts (below 2^-104) left out.
Wide Multiply(const Wide& a, const Wide& b) {
    const double p = a.hi * b.hi;
    const double lo = ProductError(a.hi1, a.hi2, b.hi1, b.hi2, p) + (a.hi * b.lo + a.lo * b.hi);
    const double s = p + lo;
    return Split(s, lo - (s - p));
}

}  // namespace

RatioPowers::RatioPowers(double dRatio) : m_dRatio(dRatio), m_table(), m_squares() {
    // K is a double, exact; every power below is one multiplication away from one that
    // is known to within (its exponent) x 2^-100.
    const Wide k = Split(dRatio, 0.0);
    Wide power = Split(1.0, 0.0);
    for (uint32_t i = 0; i < kTableSize; ++i) {
        m_table.hi[i] = power.hi;
        m_table.lo[i] = power.lo;
        m_table.hi1[i] = power.hi1;
        m_table.hi2[i] = power.hi2;
        power = Multiply(power, k);
    }
    m_squares[0] = k;
    for (size_t j = 1; j < m_squares.size(); ++j) {
        m_squares[j] = Multiply(m_squares[j - 1], m_squares[j - 1]);
    }
}

void RatioPowers::FillSure(double t0, uint32_t nCount, double* pOut) const {
    // K^t0 from the squares of K that make up t0 ...
    Wide base = Split(1.0, 0.0);
    auto nBits = static_cast<uint64_t>(t0);
    for (size_t j = 0; nBits != 0; ++j, nBits >>= 1) {
        if ((nBits & 1) != 0) {
            base = Multiply(base, m_squares[j]);
        }
    }
    // ... then times K^i, the product rounded to the double s with s + l the exact sum.
    // Unsure where l leaves too little margin, s is a power of two (its ulp below is
    // half the one above) or not a normal double.
    constexpr double kUnsure = std::numeric_limits<double>::quiet_NaN();
    for (uint32_t i = 0; i < nCount; ++i) {
        const double bh = m_table.hi[i];
        const double p = base.hi * bh;
        const double lo = ProductError(base.hi1, base.hi2, m_table.hi1[i], m_table.hi2[i], p) +
                          (base.hi * m_table.lo[i] + base.lo * bh);
        const double s = p + lo;
        const double l = lo - (s - p);
        const double dBinade =
            std::bit_cast<double>(std::bit_cast<uint64_t>(s) & 0x7FF0000000000000ULL);
        const bool bSure = std::fabs(l) < (0.45 * 0x1p-52) * dBinade && s != dBinade &&
                           s > 0x1p-1000 && s < 0x1p1000;
        pOut[i] = bSure ? s : kUnsure;
    }
}

void RatioPowers::Fill(double t0, uint32_t nCount, double* pOut) const {
    const bool bQuick = m_dRatio > 0.0 && m_dRatio < std::numeric_limits<double>::infinity() &&
                        t0 >= 0.0 && t0 + static_cast<double>(nCount) <= kRatioPowersLimit;
    for (uint32_t nDone = 0; bQuick && nDone < nCount; nDone += kTableSize) {
        FillSure(t0 + static_cast<double>(nDone), std::min(kTableSize, nCount - nDone),
                 pOut + nDone);
    }
    for (uint32_t i = 0; i < nCount; ++i) {
        if (!bQuick || std::isnan(pOut[i])) {
            pOut[i] = std::pow(m_dRatio, t0 + static_cast<double>(i));
        }
    }
}

}  // namespace kalvren
