// The quick sine stores exactly what std::sin stores: it is close to the C library's sine
// everywhere it is used, and where that closeness is not enough to decide a sample it
// gives way to std::sin.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "approx_sine.h"

namespace kalvren {
namespace {

constexpr double kHalfPi = 1.5707963267948966;

// Arguments where a sine is hardest to get right: random ones over the whole range, and
// those next to the multiples of pi/2 where the reduced argument cancels to almost nothing.
std::vector<double> Arguments() {
    std::vector<double> xs;
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> anywhere(-kApproxSineLimit, kApproxSineLimit);
    std::uniform_real_distribution<double> nearZero(-10.0, 10.0);
    for (int i = 0; i < 1000000; ++i) {
        xs.push_back(anywhere(random));
        xs.push_back(nearZero(random));
    }
    for (int64_t k = -1000000; k <= 1000000; k += 997) {
        double x = static_cast<double>(k) * kHalfPi;
        for (int step = 0; step < 3; ++step) {
            xs.push_back(x);
            xs.push_back(-x);
            x = std::nextafter(x, HUGE_VAL);
        }
    }
    return xs;
}

// The quick sine of one argument.
double QuickSine(double x) {
    double s = 0.0;
    ApproxSines(&x, 1, &s);
    return s;
}

TEST(ApproxSine, StaysWithinAFewUlpOfTheCLibrarysSine) {
    const std::vector<double> xs = Arguments();
    std::vector<double> sines(xs.size());
    ApproxSines(xs.data(), static_cast<uint32_t>(xs.size()), sines.data());
    double worst = 0.0;
    for (size_t i = 0; i < xs.size(); ++i) {
        worst = std::max(worst, std::fabs(sines[i] - std::sin(xs[i])));
    }
    // A thousandth of the distance the synthesizers allow for.
    EXPECT_LT(worst, kApproxSineError / 1000);
}

// The loop's vector body and its one-at-a-time remainder give the very same doubles, in
// calls of any length.
TEST(ApproxSine, SinesAreTheSameInCallsOfAnyLength) {
    const std::vector<double> xs = Arguments();
    std::vector<double> sines(xs.size());
    for (size_t nDone = 0; nDone < xs.size(); nDone += 509) {
        const auto nCount = static_cast<uint32_t>(std::min<size_t>(509, xs.size() - nDone));
        ApproxSines(xs.data() + nDone, nCount, sines.data() + nDone);
    }
    for (size_t i = 0; i < xs.size(); i += 7) {
        ASSERT_EQ(std::bit_cast<uint64_t>(QuickSine(xs[i])), std::bit_cast<uint64_t>(sines[i]))
            << "x = " << xs[i];
    }
}

// Arguments whose sine sits on the edge between two stored samples at this depth and level,
// and their neighbours an ulp or two away, in the first turn and a thousand turns out.
// Integer depths truncate sine x peak x level, so the edges are the whole numbers; a float
// rounds, so its edges are the midpoints between two floats.
std::vector<double> EdgeArguments(uint32_t nBits, double dPeak, double dLevel) {
    std::vector<double> edges;  // sines
    const double scale = dPeak * std::fabs(dLevel);
    if (nBits == 32) {
        for (float f = 0.001f; f < 0.5f; f *= 1.01f) {
            const double mid = (f + static_cast<double>(std::nextafter(f, 1.0f))) / 2;
            edges.push_back(mid / scale);
            edges.push_back(-mid / scale);
        }
    } else {
        const double step = std::max(1.0, std::floor(scale / 2000));
        for (double m = -std::floor(scale); m <= scale; m += step) {
            edges.push_back(m / scale);
        }
    }
    std::vector<double> xs;
    for (const double u : edges) {
        if (!(std::fabs(u) <= 1.0)) {
            continue;
        }
        for (const double turns : {0.0, 1000.0}) {
            double x = std::asin(u) + 4 * kHalfPi * turns;
            for (int n = 0; n < 2; ++n) {
                x = std::nextafter(x, -HUGE_VAL);
            }
            for (int n = 0; n < 5; ++n, x = std::nextafter(x, HUGE_VAL)) {
                xs.push_back(x);
            }
        }
    }
    return xs;
}

// What a synthesizer stores for the phase x: its block's quick sine, then
// WaveOfApproxSine.
template <class Wave>
double QuickWave(double x, uint32_t nBits, double dLevel, const Wave& wave) {
    return WaveOfApproxSine(x, QuickSine(x), nBits, dLevel, wave);
}

// Right on the edge a sine one ulp off stores the neighbouring sample, and the quick sine is
// now and then one ulp off: there the C library's sine must decide.
TEST(ApproxSine, QuickWaveStoresWhatStdSinStoresEvenOnASampleEdge) {
    struct Depth {
        uint32_t nBits;
        double dPeak;
    } const depths[] = {{8, 127.0}, {16, 32767.0}, {20, 524287.0}, {24, 8388607.0}, {32, 0.5}};
    auto sine = [](double s) { return s; };
    auto square = [](double s) { return s > 0 ? 1.0 : -1.0; };
    size_t offByOne = 0;
    for (const Depth& d : depths) {
        for (const double level : {1.0, 0.25, 0.125, -0.5, 1.5}) {
            SCOPED_TRACE(testing::Message() << d.nBits << " bits, level " << level);
            for (const double x : EdgeArguments(d.nBits, d.dPeak, level)) {
                const EncodedFrame exact = EncodeFrame(d.nBits, std::sin(x), level);
                const EncodedFrame quick =
                    EncodeFrame(d.nBits, QuickWave(x, d.nBits, level, sine), level);
                ASSERT_EQ(exact.nPositive, quick.nPositive) << "x = " << x;
                ASSERT_EQ(exact.nNegative, quick.nNegative) << "x = " << x;
                const EncodedFrame exactSquare = EncodeFrame(d.nBits, square(std::sin(x)), level);
                const EncodedFrame quickSquare =
                    EncodeFrame(d.nBits, QuickWave(x, d.nBits, level, square), level);
                ASSERT_EQ(exactSquare.nPositive, quickSquare.nPositive) << "x = " << x;
                const EncodedFrame approximate = EncodeFrame(d.nBits, QuickSine(x), level);
                offByOne += approximate.nPositive != exact.nPositive ? 1 : 0;
            }
        }
    }
    // The cases do reach frames that the approximate sine alone would store wrongly.
    EXPECT_GT(offByOne, 100u);
}

// Beyond the limit, and for what is not a number, the C library's sine is used as it is.
TEST(ApproxSine, QuickWaveOutsideTheLimitIsStdSin) {
    auto sine = [](double s) { return s; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double x : {kApproxSineLimit, -kApproxSineLimit * 3, 1e300, nan, inf}) {
        const double expected = std::sin(x);
        const double got = QuickWave(x, 32, 1.0, sine);
        if (std::isnan(expected)) {
            EXPECT_TRUE(std::isnan(got));
        } else {
            EXPECT_EQ(expected, got) << x;
        }
    }
}

}  // namespace
}  // namespace kalvren
