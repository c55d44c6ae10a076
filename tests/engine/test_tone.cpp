#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "frame_writer.h"
#include "noise.h"
#include "parallel.h"
#include "synth.h"
#include "synth_test_util.h"

namespace kalvren {
namespace {

using namespace synthtest;

struct ToneRequest {
    WaveType wave;
    double dFrequency;
    uint32_t nRate = 48000;
    uint32_t nFrames = 48;
    uint32_t nChannels = 1;
    uint32_t nBits = 16;
    double dLevel = 1.0;
};

Bytes Tone(const ToneRequest& r, KalvrenProgressFn pfnProgress = nullptr) {
    const uint32_t nSlots = r.nChannels == 0 ? 2 : r.nChannels;
    Bytes buffer(static_cast<size_t>(r.nFrames) * nSlots * ContainerBytes(r.nBits) + 2, 0xAA);
    CreateTone(buffer.data(), static_cast<uint32_t>(buffer.size() - 2), r.nRate, r.nChannels,
               r.nBits, r.wave, r.dFrequency, r.dLevel, pfnProgress);
    EXPECT_EQ(buffer[buffer.size() - 2], 0xAA);
    EXPECT_EQ(buffer[buffer.size() - 1], 0xAA);
    return buffer;
}

struct FrameValue {
    uint32_t nFrame;
    int16_t nSample;
};

struct ToneCase {
    const char* pszName;
    ToneRequest request;
    std::vector<FrameValue> frames;
};

TEST(CreateTone, StoresTheWorkedSamplesOfEachShape) {
    const ToneCase cases[] = {
        {"sine 1000 Hz at level 1/4: 0, then the crest 8191 at frame 12",
         {kSine, 1000.0, 48000, 48, 1, 16, 0.25},
         {{0, 0}, {12, 8191}, {36, -8191}}},
        {"sine 1000 Hz at level 1: the first step", {kSine, 1000.0}, {{1, 4276}}},
        // cos(w t) stays positive up to the rounded quarter period at frame 12.
        {"square: a quarter period high, then low",
         {kSquare, 1000.0},
         {{0, 32767}, {12, 32767}, {13, -32767}, {36, -32767}, {37, 32767}}},
        {"square at level 1/2", {kSquare, 1000.0, 48000, 48, 1, 16, 0.5}, {{0, 16383}}},
        {"triangle 1000 Hz: -1, 0, +1, 0, -0.9167",
         {kTriangle, 1000.0, 48000, 96},
         {{0, -32767},
          {12, 0},
          {24, 32767},
          {36, 0},
          {47, -30036},
          {48, -32767},
          {60, 0},
          {95, -30036}}},
        {"half the rate: sine residues truncate to 0",
         {kSine, 24000.0},
         {{0, 0}, {1, 0}, {2, 0}, {47, 0}}},
        {"half the rate: square alternates",
         {kSquare, 24000.0},
         {{0, 32767}, {1, -32767}, {2, 32767}, {47, -32767}}},
        {"half the rate: triangle alternates -1, +1",
         {kTriangle, 24000.0},
         {{0, -32767}, {1, 32767}, {2, -32767}, {47, 32767}}},
        {"frequency 0: sine is silence", {kSine, 0.0}, {{0, 0}, {25, 0}, {47, 0}}},
        {"frequency 0: square is a constant +1", {kSquare, 0.0}, {{0, 32767}, {47, 32767}}},
        // cos(NaN) is neither above nor below zero.
        {"square, undefined frequency: the zero line",
         {kSquare, std::numeric_limits<double>::quiet_NaN()},
         {{0, 0}, {47, 0}}},
        {"frequency equal to the rate: the triangle stays at -1",
         {kTriangle, 48000.0},
         {{0, -32767}, {47, -32767}}},
    };
    for (const ToneCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Bytes buffer = Tone(c.request);
        for (const FrameValue& f : c.frames) {
            SCOPED_TRACE(testing::Message() << "frame " << f.nFrame);
            EXPECT_EQ(Sample16(buffer, f.nFrame), f.nSample);
        }
    }
}

TEST(CreateTone, TriangleValuesToFourPlaces) {
    // At 32 bits and level 2 the stored float is u itself.
    const Bytes buffer = Tone({kTriangle, 1000.0, 48000, 48, 1, 32, 2.0});
    const struct {
        uint32_t nFrame;
        double u;
    } expected[] = {{0, -1.0}, {6, -0.5}, {12, 0.0}, {24, 1.0}, {36, 0.0}, {47, -0.9167}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.nFrame);
        EXPECT_NEAR(SampleFloat(buffer, e.nFrame), e.u, 5e-5);
    }
}

// 441 Hz at 48000 Hz: P = 108.84 frames, but the period restarts every N = 108 frames.
TEST(CreateTone, TrianglePeriodIsAWholeNumberOfFrames) {
    const Bytes buffer = Tone({kTriangle, 441.0, 48000, 400});
    for (uint32_t t = 0; t + 108 < 400; ++t) {
        ASSERT_EQ(Sample16(buffer, t), Sample16(buffer, t + 108)) << "frame " << t;
    }
    // The turn sits at the real half period H = 54.42: frame 54 still rises, 55 falls.
    EXPECT_LT(Sample16(buffer, 53), Sample16(buffer, 54));
    EXPECT_GT(Sample16(buffer, 54), Sample16(buffer, 55));
}

// A triangle needs at least one frame per period; any frequency that gives less, or none,
// must not divide by zero and stores the zero line.
TEST(CreateTone, TriangleWithoutAWholeFramePerPeriodIsSilence) {
    const double dFrequencies[] = {0.0,
                                   -0.0,
                                   -1000.0,
                                   48001.0,
                                   1e300,
                                   std::numeric_limits<double>::infinity(),
                                   -std::numeric_limits<double>::infinity(),
                                   std::numeric_limits<double>::quiet_NaN()};
    for (double dFrequency : dFrequencies) {
        for (uint32_t nBits : {8U, 16U}) {
            SCOPED_TRACE(testing::Message() << dFrequency << " Hz, " << nBits << " bits");
            const Bytes buffer = Tone({kTriangle, dFrequency, 48000, 64, 0, nBits, 0.5});
            const uint8_t nSilence = nBits == 8 ? 0x80 : 0x00;
            EXPECT_EQ(Bytes(buffer.begin(), buffer.end() - 2), Bytes(buffer.size() - 2, nSilence));
        }
    }
}

// The triangle's rule itself, for frequencies whose period is far longer than a buffer.
TEST(CreateTone, TriangleWithAVeryLongPeriodRisesFromItsStart) {
    EXPECT_DOUBLE_EQ(TriangleValue(48000.0, 1e-9, 0), -1.0);
    EXPECT_GT(TriangleValue(48000.0, 1e-9, 4000000000U), -1.0);
    EXPECT_LT(TriangleValue(48000.0, 1e-9, 4000000000U), 0.0);
    EXPECT_DOUBLE_EQ(TriangleValue(48000.0, 1e-320, 123), -1.0);
}

TEST(CreateTone, EmptyBufferIsLeftUntouched) {
    uint8_t nGuard = 0xAA;
    CreateTone(&nGuard, 0, 48000, 2, 16, kSine, 1000.0, 1.0, nullptr);
    EXPECT_EQ(nGuard, 0xAA);
}

TEST(CreateTone, UnknownDepthWritesNothing) {
    Bytes buffer(64, 0xAA);
    CreateTone(buffer.data(), 62, 48000, 2, 12, kSine, 1000.0, 1.0, nullptr);
    EXPECT_EQ(buffer, Bytes(64, 0xAA));
}

TEST(CreateTone, OppositePhaseInvertsTheSecondChannel) {
    for (WaveType wave : {kSine, kSquare, kTriangle}) {
        SCOPED_TRACE(CodeOf(wave));
        const Bytes opposite = Tone({wave, 440.0, 48000, 480, 0, 16, 0.5});
        const Bytes mono = Tone({wave, 440.0, 48000, 480, 1, 16, 0.5});
        for (uint32_t t = 0; t < 480; ++t) {
            ASSERT_EQ(Sample16(opposite, 2 * t), Sample16(mono, t)) << "frame " << t;
            ASSERT_EQ(Sample16(opposite, 2 * t + 1), -Sample16(mono, t)) << "frame " << t;
        }
    }
}

TEST(CreateTone, ReportsProgressPerFrameUpToTheSampleCount) {
    ProgressLog log;
    Tone({kSine, 1000.0, 48000, 100, 0, 8, 1.0}, &ProgressLog::Record);
    log.ExpectOnePerFrame(100, 2);
}

// Without a progress callback a long tone is written by two threads; with one it is
// written frame by frame. Both must give exactly the same bytes.
TEST(CreateTone, TwoThreadsWriteTheSameBytesAsOne) {
    const ToneRequest requests[] = {
        {kSine, 1000.0, 48000, 96000, 2, 16, 1.0},    {kSine, 997.0, 44100, 88201, 0, 24, 0.5},
        {kSquare, 440.0, 48000, 96000, 0, 8, 0.25},   {kSquare, 30.0, 22050, 44099, 3, 20, 1.0},
        {kTriangle, 441.0, 48000, 96000, 0, 32, 1.0}, {kTriangle, 19.5, 96000, 65537, 1, 16, 1.0},
    };
    for (const ToneRequest& r : requests) {
        SCOPED_TRACE(testing::Message() << "wave " << CodeOf(r.wave) << ", " << r.dFrequency
                                        << " Hz, " << r.nFrames << " frames");
        ASSERT_GE(r.nFrames, kParallelMinFrames);
        EXPECT_EQ(Tone(r), Tone(r, &IgnoreProgress));
    }
}

// Callers that hold the exported integer code reach the same synthesizers: a code makes
// exactly what its named type makes, bytes and progress alike, and a code that names no
// wave stores the value 0 in every frame, in the synthesizer's own order. Opposite-phase
// floats at a negative level show that order: the zero at -0.5 is stored as -0.0 and its
// inverted twin as +0.0.
TEST(ExportedWaveCodes, MakeWhatTheirNamedTypesMake) {
    constexpr uint32_t kFrames = kParallelMinFrames + 1001;
    constexpr uint32_t kLength = kFrames * 2 * 4;
    using ByCode = void (*)(Bytes&, uint32_t, KalvrenProgressFn);
    using ByName = void (*)(Bytes&, WaveType, KalvrenProgressFn);
    struct Synthesizer {
        const char* pszName;
        ByCode byCode;
        ByName byName;
        bool bReversed;
    };
    // One call per synthesizer, made once with the code and once with the named type.
    auto row = [](const char* pszName, auto make, bool bReversed) {
        return Synthesizer{pszName, make, make, bReversed};
    };
    const Synthesizer synthesizers[] = {
        row(
            "tone",
            [](Bytes& b, auto wave, KalvrenProgressFn p) {
                CreateTone(b.data(), kLength, 48000, 0, 32, wave, 1000.0, -0.5, p);
            },
            false),
        row(
            "linear sweep",
            [](Bytes& b, auto wave, KalvrenProgressFn p) {
                CreateLinearSweep(b.data(), kLength, 48000, 0, 32, wave, 5000.0, 100.0, -0.5, p);
            },
            false),
        row(
            "rising exp sweep",
            [](Bytes& b, auto wave, KalvrenProgressFn p) {
                CreateExpSweep(b.data(), kLength, 48000, 0, 32, wave, 100.0, 5000.0, -0.5, p);
            },
            false),
        row(
            "falling exp sweep",
            [](Bytes& b, auto wave, KalvrenProgressFn p) {
                CreateExpSweep(b.data(), kLength, 48000, 0, 32, wave, 5000.0, 100.0, -0.5, p);
            },
            true),
        row(
            "seeded noise",
            [](Bytes& b, auto wave, KalvrenProgressFn p) {
                EXPECT_EQ(CreateNoiseSeeded(77, b.data(), kLength, 0, 32, wave, -0.5, p), 1);
            },
            false),
    };
    // The zero frames: -0.0 on the samples a forward store gives the sign +1.
    auto zeroFrames = [](bool bReversed) {
        Bytes expected(kLength, 0x00);
        for (uint32_t i = bReversed ? 1 : 0; i < kFrames * 2; i += 2) {
            expected[4 * i + 3] = 0x80;
        }
        return expected;
    };
    const uint32_t codes[] = {0, 1, 2, 3, 4, 5, 6, 0xFFFFFFFFU, 0x80000000U};
    for (const auto& s : synthesizers) {
        for (uint32_t code : codes) {
            SCOPED_TRACE(testing::Message() << s.pszName << ", code " << code);
            const std::optional<WaveType> wave = WaveTypeFromCode(static_cast<int>(code));
            Bytes expected = zeroFrames(s.bReversed);
            if (wave) {
                s.byName(expected, *wave, nullptr);
            }
            Bytes made(kLength, 0xAA);
            s.byCode(made, code, nullptr);
            EXPECT_EQ(made, expected);

            ProgressLog log;
            Bytes madeInOrder(kLength, 0xAA);
            s.byCode(madeInOrder, code, &ProgressLog::Record);
            EXPECT_EQ(madeInOrder, expected);
            log.ExpectOnePerFrame(kFrames, 2);
        }
    }
}

}  // namespace
}  // namespace kalvren
