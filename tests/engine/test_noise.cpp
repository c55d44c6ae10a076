#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "frame_writer.h"
#include "noise.h"
#include "synth.h"
#include "synth_test_util.h"

namespace kalvren {
namespace {

using namespace synthtest;

struct NoiseRequest {
    WaveType wave;
    uint32_t nSeed = 1234;
    uint32_t nFrames = 1000;
    uint32_t nChannels = 0;
    uint32_t nBits = 16;
    double dLevel = 1.0;
};

Bytes Noise(const NoiseRequest& r, KalvrenProgressFn pfnProgress = nullptr) {
    const uint32_t nSlots = r.nChannels == 0 ? 2 : r.nChannels;
    Bytes buffer(static_cast<size_t>(r.nFrames) * nSlots * ContainerBytes(r.nBits));
    EXPECT_EQ(CreateNoiseSeeded(r.nSeed, buffer.data(), static_cast<uint32_t>(buffer.size()),
                                r.nChannels, r.nBits, r.wave, r.dLevel, pfnProgress),
              1);
    return buffer;
}

TEST(NoiseGenerator, DrawsTheCongruentialSequence) {
    // seed' = seed x 196314165 + 907633515 mod 2^32; w = (seed' >> 9) / 2^23 - 0.5.
    const struct {
        uint32_t nSeed;
        uint32_t nTop23[2];
    } cases[] = {{0, {1772721, 5158802}},
                 {1, {2156147, 2681323}},
                 {12345, {3993057, 5551319}},
                 {0xFFFFFFFFU, {1389295, 7636280}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSeed);
        NoiseGenerator generator(c.nSeed);
        for (uint32_t m : c.nTop23) {
            EXPECT_EQ(generator.NextRandom(), static_cast<float>(m / 8388608.0 - 0.5));
        }
    }
}

// The same value built the other way: the float with bits m | 0x40000000 lies in [2, 4);
// minus 3, halved, it is w. Both must agree on every draw, and stay in [-0.5, 0.5).
TEST(NoiseGenerator, UniformValueMatchesItsFloatBitConstruction) {
    NoiseGenerator generator(987654321U);
    uint32_t nSeed = 987654321U;
    for (int k = 0; k < 100000; ++k) {
        nSeed = nSeed * 196314165U + 907633515U;
        const float fBuilt = (std::bit_cast<float>((nSeed >> 9) | 0x40000000U) - 3.0f) * 0.5f;
        const float w = generator.NextRandom();
        ASSERT_EQ(w, fBuilt) << "draw " << k;
        ASSERT_GE(w, -0.5f);
        ASSERT_LT(w, 0.5f);
    }
}

TEST(NoiseGenerator, FirstPinkValueSumsTheFirstRowAndOneMoreDraw) {
    NoiseGenerator pink(777U);
    NoiseGenerator raw(777U);
    const float w = raw.NextRandom();
    const float w2 = raw.NextRandom();
    EXPECT_EQ(pink.NextPink(), (w2 + w) * 0.125f);
    EXPECT_EQ(pink.PinkRow(0), w);
    EXPECT_EQ(pink.PinkSum(), w);
    for (int nRow = 1; nRow < NoiseGenerator::kPinkRows; ++nRow) {
        EXPECT_EQ(pink.PinkRow(nRow), 0.0f) << "row " << nRow;
    }
}

// Value n (counted from 1) renews the row of n's trailing zero bits, modulo 16: row j every
// 2^(j+1) values, and the count 65536 wraps round to row 0.
TEST(NoiseGenerator, PinkRenewsOneRowPerValueByTrailingZeros) {
    NoiseGenerator generator(42U);
    float afBefore[NoiseGenerator::kPinkRows];
    for (uint32_t n = 1; n <= 70000; ++n) {
        for (int j = 0; j < NoiseGenerator::kPinkRows; ++j) {
            afBefore[j] = generator.PinkRow(j);
        }
        generator.NextPink();
        const int nExpected = std::countr_zero(n) % NoiseGenerator::kPinkRows;
        for (int j = 0; j < NoiseGenerator::kPinkRows; ++j) {
            if (j != nExpected) {
                ASSERT_EQ(generator.PinkRow(j), afBefore[j]) << "value " << n << ", row " << j;
            }
        }
        // The renewed row holds a fresh draw (equal to the old one only by a 2^-23 chance).
        ASSERT_NE(generator.PinkRow(nExpected), afBefore[nExpected]) << "value " << n;
    }
}

// The pink and brown generators against a plain transcription of their rules, one draw
// after the other, over runs long enough to include many rejected candidates.
TEST(NoiseGenerator, PinkAndBrownFollowTheirRulesThroughRejections) {
    uint32_t nSeed = 2024U;
    auto draw = [&nSeed] {
        nSeed = nSeed * 196314165U + 907633515U;
        return static_cast<float>(nSeed >> 9) / 8388608.0f - 0.5f;
    };
    NoiseGenerator pink(2024U);
    float afRows[16] = {};
    float fSum = 0.0f;
    int nRejected = 0;
    for (uint32_t n = 1; n <= 1000000; ++n) {
        const int k = std::countr_zero(n) % 16;
        float fCandidate;
        for (;;) {
            const float w = draw();
            fCandidate = fSum + (w - afRows[k]);
            if (fCandidate >= -4.0f && fCandidate <= 4.0f) {
                afRows[k] = w;
                break;
            }
            ++nRejected;
        }
        fSum = fCandidate;
        const float fExpected = (draw() + fSum) * 0.125f;
        ASSERT_EQ(pink.NextPink(), fExpected) << "pink value " << n;
    }
    EXPECT_GT(nRejected, 10);

    nSeed = 77U;
    NoiseGenerator brown(77U);
    float fWalk = 0.0f;
    nRejected = 0;
    for (int n = 0; n < 1000000; ++n) {
        float fCandidate;
        while (!((fCandidate = fWalk + draw()) >= -8.0f && fCandidate <= 8.0f)) {
            ++nRejected;
        }
        fWalk = fCandidate;
        ASSERT_EQ(brown.NextBrown(), fWalk * 0.0625f) << "brown value " << n;
    }
    EXPECT_GT(nRejected, 10);
}

// Long runs reach the walls of both bounded sums, so the redraws are exercised; no value
// may leave its range, and the pink sum must stay the sum of its rows.
TEST(NoiseGenerator, ValuesStayWithinTheirBounds) {
    NoiseGenerator white(1U), pink(2U), brown(3U);
    float fPinkMax = 0.0f, fBrownMax = 0.0f;
    for (int k = 0; k < 1000000; ++k) {
        const float fWhite = white.NextWhite();
        ASSERT_TRUE(fWhite >= -0.5f && fWhite < 0.5f) << fWhite;
        const float fPink = pink.NextPink();
        ASSERT_TRUE(fPink >= -0.5625f && fPink <= 0.5625f) << fPink;
        ASSERT_TRUE(pink.PinkSum() >= -4.0f && pink.PinkSum() <= 4.0f) << pink.PinkSum();
        const float fBrown = brown.NextBrown();
        ASSERT_TRUE(fBrown >= -0.5f && fBrown <= 0.5f) << fBrown;
        ASSERT_EQ(fBrown, brown.BrownSum() * 0.0625f);
        fPinkMax = std::max(fPinkMax, std::fabs(pink.PinkSum()));
        fBrownMax = std::max(fBrownMax, std::fabs(brown.BrownSum()));
    }
    EXPECT_GT(fPinkMax, 3.9f);
    EXPECT_GT(fBrownMax, 7.9f);
    double dRows = 0.0;
    for (int j = 0; j < NoiseGenerator::kPinkRows; ++j) {
        dRows += pink.PinkRow(j);
    }
    EXPECT_NEAR(pink.PinkSum(), dRows, 1e-3);
}

TEST(CreateNoise, SamplesStayWithinTheirPeaksAtFullLevel) {
    const struct {
        WaveType wave;
        int nPeak;
    } cases[] = {{kWhite, 16383}, {kPink, 18431}, {kBrown, 16383}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CodeOf(c.wave));
        const Bytes buffer = Noise({c.wave, 99, 441000, 1});
        int nMax = 0;
        for (size_t i = 0; i < buffer.size() / 2; ++i) {
            nMax = std::max(nMax, std::abs(static_cast<int>(Sample16(buffer, i))));
        }
        EXPECT_LE(nMax, c.nPeak);
        EXPECT_GT(nMax, c.nPeak / 2);
    }
}

TEST(CreateNoise, FirstFramesAreTheGeneratorsFirstValues) {
    const struct {
        WaveType wave;
        float (NoiseGenerator::*pNext)();
    } cases[] = {{kWhite, &NoiseGenerator::NextWhite},
                 {kPink, &NoiseGenerator::NextPink},
                 {kBrown, &NoiseGenerator::NextBrown}};
    for (const auto& c : cases) {
        SCOPED_TRACE(CodeOf(c.wave));
        NoiseGenerator generator(555U);
        const double u = (generator.*c.pNext)();
        const double u2 = (generator.*c.pNext)();
        const Bytes buffer = Noise({c.wave, 555U, 2, 0, 16, 0.5});
        EXPECT_EQ(Sample16(buffer, 0), static_cast<int16_t>(u * 32767 * 0.5));
        EXPECT_EQ(Sample16(buffer, 2), static_cast<int16_t>(u2 * 32767 * 0.5));
    }
}

// One value per frame, written to every channel: the channels differ only by the
// opposite-phase sign.
TEST(CreateNoise, ChannelsCarryOneValuePerFrame) {
    for (WaveType wave : {kWhite, kPink, kBrown}) {
        SCOPED_TRACE(CodeOf(wave));
        const Bytes opposite = Noise({wave, 7, 5000, 0});
        const Bytes stereo = Noise({wave, 7, 5000, 2});
        for (size_t t = 0; t < 5000; ++t) {
            ASSERT_EQ(Sample16(opposite, 2 * t + 1), -Sample16(opposite, 2 * t)) << t;
            ASSERT_EQ(Sample16(stereo, 2 * t + 1), Sample16(stereo, 2 * t)) << t;
            ASSERT_EQ(Sample16(stereo, 2 * t), Sample16(opposite, 2 * t)) << t;
        }
    }
}

TEST(CreateNoise, SeedAloneDecidesTheSequence) {
    for (WaveType wave : {kWhite, kPink, kBrown}) {
        SCOPED_TRACE(CodeOf(wave));
        EXPECT_EQ(Noise({wave, 1700000000U}), Noise({wave, 1700000000U}));
        EXPECT_NE(Noise({wave, 1700000000U}), Noise({wave, 1700000001U}));
    }
    // The rate is not read: the same values at every rate.
    Bytes a(4000), b(4000);
    CreateNoise(a.data(), 4000, 11025, 0, 16, kPink, 1.0, nullptr);
    CreateNoise(b.data(), 4000, 192000, 0, 16, kPink, 1.0, nullptr);
    if (a != b) {
        // Only a second boundary between the two calls may tell them apart.
        CreateNoise(a.data(), 4000, 11025, 0, 16, kPink, 1.0, nullptr);
        CreateNoise(b.data(), 4000, 192000, 0, 16, kPink, 1.0, nullptr);
    }
    EXPECT_EQ(a, b);
}

// CreateNoise takes its seed from the clock in whole seconds: within one second it is the
// seeded noise of that second.
TEST(CreateNoise, IsSeededFromTheClockInWholeSeconds) {
    for (int nAttempt = 0; nAttempt < 3; ++nAttempt) {
        Bytes fromClock(8000);
        const std::time_t nBefore = std::time(nullptr);
        ASSERT_EQ(CreateNoise(fromClock.data(), 8000, 44100, 0, 16, kPink, 1.0, nullptr), 1);
        if (std::time(nullptr) != nBefore) {
            continue;
        }
        EXPECT_EQ(fromClock, Noise({kPink, static_cast<uint32_t>(nBefore), 2000}));
        return;
    }
    FAIL() << "the clock kept changing second during every attempt";
}

TEST(CreateNoise, ReportsProgressPerFrameUpToTheSampleCount) {
    ProgressLog log;
    Noise({kPink, 1, 300, 0}, &ProgressLog::Record);
    log.ExpectOnePerFrame(300, 2);
}

TEST(CreateNoise, RefusesUnknownDepthsAndSilencesUnknownTypes) {
    const uint32_t nBadDepths[] = {0, 12, 15, 64};
    for (uint32_t nBits : nBadDepths) {
        SCOPED_TRACE(nBits);
        Bytes buffer(64, 0xAA);
        EXPECT_EQ(CreateNoise(buffer.data(), 62, 44100, 0, nBits, kPink, 1.0, nullptr), 0);
        EXPECT_EQ(buffer, Bytes(64, 0xAA));
    }
    // A wave type that is no noise, and an exported code that names no wave at all.
    EXPECT_EQ(Noise({kSine, 1, 100, 0, 8}), Bytes(200, 0x80));
    Bytes unnamed(200, 0xAA);
    EXPECT_EQ(CreateNoiseSeeded(1, unnamed.data(), 200, 0, 8, 6U, 1.0, nullptr), 1);
    EXPECT_EQ(unnamed, Bytes(200, 0x80));
}

}  // namespace
}  // namespace kalvren
