// The quick powers are the C library's own: every one is either proven to be the double
// std::pow returns or taken from std::pow itself.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ratio_powers.h"
#include "synth.h"

namespace kalvren {
namespace {

struct PowerRun {
    std::string name;
    double dRatio;
    double t0;
    uint32_t nCount;
};

// Powers t0, t0 + 1, ... in calls of nBlock, as a sweep's blocks ask for them; the first
// power that differs from std::pow in any bit is reported.
void ExpectSameAsPow(const PowerRun& run, uint32_t nBlock) {
    const RatioPowers powers(run.dRatio);
    std::vector<double> quick(nBlock);
    for (uint32_t nDone = 0; nDone < run.nCount; nDone += nBlock) {
        const uint32_t nCount = std::min(nBlock, run.nCount - nDone);
        const double t = run.t0 + nDone;
        powers.Fill(t, nCount, quick.data());
        for (uint32_t i = 0; i < nCount; ++i) {
            const double expected = std::pow(run.dRatio, t + i);
            if (std::bit_cast<uint64_t>(quick[i]) != std::bit_cast<uint64_t>(expected)) {
                ADD_FAILURE() << run.name << ": K^" << t + i << " is " << quick[i]
                              << ", std::pow says " << expected;
                return;
            }
        }
    }
}

TEST(RatioPowers, EveryPowerIsTheCLibrarysPow) {
    const double kSweep = ExpSweepRatio(20.0, 20000.0, 960000.0);
    const double kLong = ExpSweepRatio(1.0, 24000.0, 4294967296.0);
    const PowerRun runs[] = {
        // Every frame of the program's 20 s sweep, through a dozen binades.
        {"20 s sweep at 48 kHz", kSweep, 0.0, 960000},
        // A run off the table's grid and longer than the table.
        {"from an odd frame", kSweep, 123457.0, 5000},
        // The last frames of a sweep over 2^32 frames: t0 built from many squares.
        {"end of a 2^32-frame sweep", kLong, 4294967296.0 - 20000, 20000},
        // Straddling the limit, then past it: std::pow throughout.
        {"across the limit", kSweep, kRatioPowersLimit - 300, 600},
        // K = 1 (f1 - f0 = 1 Hz): every power 1, a power of two, which the quick path
        // leaves to std::pow.
        {"K = 1", ExpSweepRatio(440.0, 441.0, 960000.0), 0.0, 2000},
        // K = 0 (f0 = f1): 1, then 0.
        {"K = 0", ExpSweepRatio(440.0, 440.0, 960000.0), 0.0, 1000},
        // Powers of two, then past the largest double.
        {"K = 2", 2.0, 1000.0, 100},
        {"K below 1", 0.999, 0.0, 3000},
        {"K = 1.5, into the subnormals", 1.0 / 1.5, 1700.0, 200},
    };
    for (const PowerRun& run : runs) {
        ExpectSameAsPow(run, 512);
    }
    // Runs of any length: a sweep's first and last blocks are short.
    ExpectSameAsPow({"odd blocks", kSweep, 7.0, 20000}, 333);
    ExpectSameAsPow({"one at a time", kSweep, 959000.0, 1000}, 1);
}

// Ratios of every sweep a user may ask for, at random frames up to the limit: the margin
// the quick path leaves for the C library's error is where a different pow would show.
TEST(RatioPowers, RandomRatiosAndFramesMatchPow) {
    std::mt19937_64 random(20261215);
    std::uniform_real_distribution<double> logRatio(1e-12, 1e-3);
    std::uniform_real_distribution<double> frame(0.0, kRatioPowersLimit - 512);
    for (int n = 0; n < 400; ++n) {
        const double k = std::exp(logRatio(random));
        // A frame whose power is still a finite double.
        const double tMax = std::min(kRatioPowersLimit - 512, 700.0 / std::log(k));
        const double t0 = std::floor(std::fmod(frame(random), tMax));
        ExpectSameAsPow({"K = " + std::to_string(k) + " from " + std::to_string(t0), k, t0, 512},
                        512);
    }
}

}  // namespace
}  // namespace kalvren
