// K^t for runs of whole numbers t, the very doubles std::pow(K, t) returns, several times
// quicker: an exponential sweep needs one power of its ratio for every frame.
//
// Each power is first computed in double-double arithmetic (a value hi + lo carried to
// about 100 bits), as K^t0 from the ratio's squares times K^i from a table, which puts it
// within 2^-64 of K^t, relatively, for every t below kRatioPowersLimit. The C library's
// pow is within 0.54 ulp of K^t (glibc since 2.28 and musl, whose pow states that bound;
// earlier glibc rounds correctly). So when hi + lo lies within 0.45 ulp of the double hi,
// K^t lies within 0.46 ulp of it, every other double is more than 0.54 ulp from K^t, and
// pow must return hi. Elsewhere, about one power in ten, std::pow itself gives the power.
#pragma once

#include <array>
#include <cstdint>

namespace kalvren {

// Powers of t from this on come from std::pow alone: the double-double error grows with
// t and stays far inside the margin below it.
inline constexpr int kRatioPowersLimitBits = 36;
inline constexpr double kRatioPowersLimit =
    static_cast<double>(uint64_t{1} << kRatioPowersLimitBits);

class RatioPowers {
  public:
    explicit RatioPowers(double dRatio);

    // std::pow(K, t0 + i) into pOut[i] for i < nCount; t0 must be a whole number.
    void Fill(double t0, uint32_t nCount, double* pOut) const;

    // A double-double: hi + lo, |lo| at most half an ulp of hi. hi1 + hi2 is hi split
    // into two halves of 26 bits, so that products of such halves are exact.
    struct Wide {
        double hi;
        double lo;
        double hi1;
        double hi2;
    };

  private:
    static constexpr uint32_t kTableBits = 9;
    static constexpr uint32_t kTableSize = 1U << kTableBits;

    // The quick path for t0 + i, i < nCount <= kTableSize: the powers it is sure of, and
    // NaN for the others.
    void FillSure(double t0, uint32_t nCount, double* pOut) const;

    double m_dRatio;
    // K^i for i < kTableSize, a part of each in its own array so that a loop over them
    // reads whole vectors.
    struct Table {
        std::array<double, kTableSize> hi;
        std::array<double, kTableSize> lo;
        std::array<double, kTableSize> hi1;
        std::array<double, kTableSize> hi2;
    } m_table;
    // K^(2^j), for every bit of t.
    std::array<Wide, kRatioPowersLimitBits> m_squares;
};

}  // namespace kalvren
