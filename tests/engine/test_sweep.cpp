#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "frame_writer.h"
#include "parallel.h"
#include "synth.h"
#include "synth_test_util.h"

namespace kalvren {
namespace {

using namespace synthtest;

enum class Kind { kLinear, kExp, kLog };

const char* NameOf(Kind kind) {
    return kind == Kind::kLinear ? "linear" : kind == Kind::kExp ? "exp" : "log";
}

struct SweepRequest {
    Kind kind;
    WaveType wave;
    double f0;
    double f1;
    uint32_t nFrames = 4800;
    uint32_t nRate = 48000;
    uint32_t nChannels = 1;
    uint32_t nBits = 16;
    double dLevel = 1.0;
};

Bytes Sweep(const SweepRequest& r, KalvrenProgressFn pfnProgress = nullptr) {
    const uint32_t nSlots = r.nChannels == 0 ? 2 : r.nChannels;
    Bytes buffer(static_cast<size_t>(r.nFrames) * nSlots * ContainerBytes(r.nBits) + 2, 0xAA);
    const auto nLength = static_cast<uint32_t>(buffer.size() - 2);
    switch (r.kind) {
        case Kind::kLinear:
            CreateLinearSweep(buffer.data(), nLength, r.nRate, r.nChannels, r.nBits, r.wave, r.f0,
                              r.f1, r.dLevel, pfnProgress);
            break;
        case Kind::kExp:
            CreateExpSweep(buffer.data(), nLength, r.nRate, r.nChannels, r.nBits, r.wave, r.f0,
                           r.f1, r.dLevel, pfnProgress);
            break;
        case Kind::kLog:
            CreateLogSweep(buffer.data(), nLength, r.nRate, r.nChannels, r.nBits, r.wave, r.f0,
                           r.f1, r.dLevel, pfnProgress);
            break;
    }
    EXPECT_EQ(buffer[nLength], 0xAA);
    EXPECT_EQ(buffer[nLength + 1], 0xAA);
    buffer.resize(nLength);
    return buffer;
}

TEST(SweepFrequency, WorkedFramesOfTheTwentySecondSweeps) {
    const double D = 960000.0;  // 20 s at 48000 Hz
    const double K = ExpSweepRatio(20.0, 20000.0, D);
    const struct {
        const char* pszName;
        double dActual;
        double dExpected;
        double dTolerance;
    } cases[] = {
        {"linear, frame 0", LinearSweepFrequency(20.0, 20000.0, D, 0), 20.0, 0.0},
        {"linear, frame D/2", LinearSweepFrequency(20.0, 20000.0, D, 480000), 10010.0, 0.0},
        {"linear, last frame", LinearSweepFrequency(20.0, 20000.0, D, 959999), 19999.979, 5e-4},
        {"linear falling, last frame", LinearSweepFrequency(1000.0, 100.0, D, 959999), 100.0009375,
         1e-9},
        {"exp, frame 0", ExpSweepFrequency(20.0, K, 0), 21.0, 0.0},
        {"exp, frame D/2", ExpSweepFrequency(20.0, K, 480000), 161.35, 5e-3},
        {"exp, last frame", ExpSweepFrequency(20.0, K, 959999), 19999.79, 5e-3},
        {"exp, f0 = f1: ratio", ExpSweepRatio(440.0, 440.0, D), 0.0, 0.0},
        {"exp, f0 = f1: frame 0", ExpSweepFrequency(440.0, 0.0, 0), 441.0, 0.0},
        {"exp, f0 = f1: frame 1", ExpSweepFrequency(440.0, 0.0, 1), 440.0, 0.0},
        {"exp, 1 Hz apart: ratio", ExpSweepRatio(440.0, 441.0, D), 1.0, 0.0},
        {"exp, 1 Hz apart: last frame",
         ExpSweepFrequency(440.0, ExpSweepRatio(440.0, 441.0, D), 959999), 441.0, 0.0},
        // f0 x (f1 / f0)^(t / D): 20 x 1000^(1/2) at the middle, where the exponential
        // sweep is only at 161 Hz.
        {"log, frame 0", LogSweepFrequency(20.0, 1000.0, D, 0), 20.0, 0.0},
        {"log, frame D/4", LogSweepFrequency(20.0, 1000.0, D, 240000), 112.468, 5e-4},
        {"log, frame D/2", LogSweepFrequency(20.0, 1000.0, D, 480000), 632.456, 5e-4},
        {"log, last frame", LogSweepFrequency(20.0, 1000.0, D, 959999), 19999.856, 5e-4},
        {"log falling, frame D/2", LogSweepFrequency(1000.0, 0.1, D, 480000), 316.228, 5e-4},
        {"log, f0 = f1", LogSweepFrequency(440.0, 1.0, D, 480000), 440.0, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_NEAR(c.dActual, c.dExpected, c.dTolerance);
    }
}

struct FrameValue {
    uint32_t nSample;
    int16_t nValue;
};

struct SweepCase {
    const char* pszName;
    SweepRequest request;
    std::vector<FrameValue> samples;
};

TEST(CreateSweep, StoresTheWorkedSamples) {
    const SweepCase cases[] = {
        // sin(2 pi 20 / 48000) x 32767 = 85.8: the phase is advanced before the sine.
        {"linear sine from 20 Hz", {Kind::kLinear, kSine, 20.0, 20000.0}, {{0, 85}}},
        // The exponential sweep starts 1 Hz above f0: sin(2 pi 21 / 48000) x 32767 = 90.07.
        {"exp sine from 20 Hz", {Kind::kExp, kSine, 20.0, 20000.0}, {{0, 90}}},
        {"linear square from 20 Hz", {Kind::kLinear, kSquare, 20.0, 20000.0}, {{0, 32767}}},
        {"exp square from 20 Hz", {Kind::kExp, kSquare, 20.0, 20000.0}, {{0, 32767}}},
        {"linear falling sweep is stored forward",
         {Kind::kLinear, kSine, 1000.0, 100.0},
         {{0, 4276}}},
        // Generated upwards from 101 Hz and stored backwards: the last stored frame is the
        // first one computed, its first channel inverted.
        {"exp falling, opposite phase",
         {Kind::kExp, kSine, 1000.0, 100.0, 4800, 48000, 0},
         {{9598, -433}, {9599, 433}}},
        // Equal frequencies are no falling sweep: stored forward, from f0 + 1 Hz on.
        {"exp f0 = f1", {Kind::kExp, kSine, 440.0, 440.0}, {{0, 1890}, {1, 3770}}},
        // A quarter of the rate advances the phase by pi/2 per frame.
        {"linear f0 = f1 keeps the sweep's phase rule",
         {Kind::kLinear, kSine, 12000.0, 12000.0},
         {{0, 32767}, {1, 0}, {2, -32767}, {3, 0}, {4, 32767}}},
        {"level 1/4",
         {Kind::kLinear, kSine, 12000.0, 12000.0, 16, 48000, 1, 16, 0.25},
         {{0, 8191}}},
        // The logarithmic sweep starts at f0 itself, as the linear one does.
        {"log sine from 20 Hz", {Kind::kLog, kSine, 20.0, 20000.0}, {{0, 85}}},
        {"log square from 20 Hz", {Kind::kLog, kSquare, 20.0, 20000.0}, {{0, 32767}}},
        {"log falling sweep is stored forward", {Kind::kLog, kSine, 1000.0, 100.0}, {{0, 4276}}},
        {"log f0 = f1 keeps the sweep's phase rule",
         {Kind::kLog, kSine, 12000.0, 12000.0},
         {{0, 32767}, {1, 0}, {2, -32767}, {3, 0}}},
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Bytes buffer = Sweep(c.request);
        for (const FrameValue& s : c.samples) {
            SCOPED_TRACE(testing::Message() << "sample " << s.nSample);
            EXPECT_EQ(Sample16(buffer, s.nSample), s.nValue);
        }
    }
}

// A falling exponential sweep is the rising one stored backwards, sample by sample, so that
// with opposite phase each stored frame carries its inverted channel first.
TEST(CreateSweep, FallingExpSweepIsTheRisingOneReversed) {
    const struct {
        WaveType wave;
        uint32_t nChannels;
        uint32_t nBits;
        uint32_t nFrames;
    } cases[] = {{kSine, 0, 16, 4800},
                 {kSquare, 1, 8, 4801},
                 {kTriangle, 3, 24, 2000},
                 {kSine, 0, 32, 3000},
                 {kSine, 0, 16, 70001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "wave " << CodeOf(c.wave) << ", " << c.nChannels
                                        << " ch, " << c.nBits << " bits");
        const Bytes rising =
            Sweep({Kind::kExp, c.wave, 100.0, 1000.0, c.nFrames, 48000, c.nChannels, c.nBits});
        const Bytes falling =
            Sweep({Kind::kExp, c.wave, 1000.0, 100.0, c.nFrames, 48000, c.nChannels, c.nBits});
        const size_t nBytes = ContainerBytes(c.nBits);
        const size_t nSamples = rising.size() / nBytes;
        ASSERT_EQ(falling.size(), rising.size());
        for (size_t i = 0; i < nSamples; ++i) {
            ASSERT_EQ(std::memcmp(falling.data() + i * nBytes,
                                  rising.data() + (nSamples - 1 - i) * nBytes, nBytes),
                      0)
                << "sample " << i;
        }
    }
}

// With both frequencies equal, a linear triangle sweep is the fixed tone's triangle, and an
// exponential one 1 Hz apart is the fixed triangle 1 Hz above.
TEST(CreateSweep, ConstantTriangleSweepsAreTheFixedTriangle) {
    const struct {
        Kind kind;
        double f0;
        double f1;
        double dTone;
    } cases[] = {{Kind::kLinear, 441.0, 441.0, 441.0},
                 {Kind::kLinear, 1000.0, 1000.0, 1000.0},
                 {Kind::kExp, 440.0, 441.0, 441.0},
                 {Kind::kLog, 441.0, 441.0, 441.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dTone);
        const Bytes sweep = Sweep({c.kind, kTriangle, c.f0, c.f1, 960, 48000, 0, 16, 0.5});
        Bytes tone(sweep.size());
        CreateTone(tone.data(), static_cast<uint32_t>(tone.size()), 48000, 0, 16, kTriangle,
                   c.dTone, 0.5, nullptr);
        EXPECT_EQ(sweep, tone);
    }
}

// Frames whose frequency leaves (0, rate] have no whole frame per period: the triangle is
// silent there instead of dividing by zero.
TEST(CreateSweep, TriangleOutsideTheRateIsSilence) {
    const struct {
        const char* pszName;
        SweepRequest request;
        std::vector<FrameValue> samples;
    } cases[] = {
        {"linear from 0 Hz", {Kind::kLinear, kTriangle, 0.0, 1000.0}, {{0, 0}, {4799, -30009}}},
        {"linear through negative frequencies",
         {Kind::kLinear, kTriangle, -1000.0, 0.0},
         {{0, 0}, {2400, 0}, {4799, 0}}},
        {"linear above the rate",
         {Kind::kLinear, kTriangle, 60000.0, 50000.0},
         {{0, 0}, {4799, 0}}},
        {"exp above the rate", {Kind::kExp, kTriangle, 48000.0, 60000.0}, {{0, 0}, {4799, 0}}},
        {"exp from -1 Hz: frame 0 at 0 Hz",
         {Kind::kExp, kTriangle, -1.0, 1000.0},
         {{0, 0}, {4799, -29851}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        const Bytes buffer = Sweep(c.request);
        for (const FrameValue& s : c.samples) {
            SCOPED_TRACE(testing::Message() << "sample " << s.nSample);
            EXPECT_EQ(Sample16(buffer, s.nSample), s.nValue);
        }
    }
}

TEST(CreateSweep, EmptyBufferOrUnknownDepthWritesNothing) {
    for (Kind kind : {Kind::kLinear, Kind::kExp, Kind::kLog}) {
        SCOPED_TRACE(NameOf(kind));
        Bytes buffer(64, 0xAA);
        const uint32_t nLengths[] = {0, 62};
        const uint32_t nBits[] = {16, 12};
        for (int k = 0; k < 2; ++k) {
            if (kind == Kind::kLinear) {
                CreateLinearSweep(buffer.data(), nLengths[k], 48000, 2, nBits[k], kSine, 20.0,
                                  20000.0, 1.0, nullptr);
            } else if (kind == Kind::kExp) {
                CreateExpSweep(buffer.data(), nLengths[k], 48000, 2, nBits[k], kSine, 2000.0, 20.0,
                               1.0, nullptr);
            } else {
                CreateLogSweep(buffer.data(), nLengths[k], 48000, 2, nBits[k], kSine, 20.0, 20000.0,
                               1.0, nullptr);
            }
            EXPECT_EQ(buffer, Bytes(64, 0xAA));
        }
    }
}

// Where the sweep is halfway through its time, the frequency heard (counted from the
// sine's zero crossings over a tenth of a second) is the worked one: the logarithmic sweep
// is at the geometric middle of 20 and 20000 Hz, the engine's exponential one far below.
TEST(CreateSweep, TheHalfwayFrequencyIsHeard) {
    const struct {
        Kind kind;
        double dHertz;
    } cases[] = {{Kind::kLog, 632.456}, {Kind::kExp, 161.35}, {Kind::kLinear, 10010.0}};
    constexpr uint32_t kRate = 48000;
    constexpr uint32_t kWindow = kRate / 10;
    for (const auto& c : cases) {
        SCOPED_TRACE(NameOf(c.kind));
        const Bytes buffer = Sweep({c.kind, kSine, 20.0, 20000.0, 20 * kRate, kRate, 1, 16, 1.0});
        // Upward zero crossings, placed between their frames by the straight line between
        // them; whole periods lie between the first and the last.
        std::vector<double> crossings;
        for (uint32_t t = 10 * kRate - kWindow / 2; t < 10 * kRate + kWindow / 2; ++t) {
            const double a = Sample16(buffer, t), b = Sample16(buffer, t + 1);
            if (a < 0 && b >= 0)
                crossings.push_back(t + a / (a - b));
        }
        ASSERT_GE(crossings.size(), 10u);
        const double dPeriods = static_cast<double>(crossings.size() - 1);
        const double dHeard = dPeriods * kRate / (crossings.back() - crossings.front());
        // The sweep moves by under 2 % across the window, evenly about its middle.
        EXPECT_NEAR(dHeard, c.dHertz, c.dHertz * 0.005);
    }
}

// A geometric sweep cannot start at, end at or pass through 0 Hz: such a request stores
// silence (and reports every frame), instead of NaN frequencies.
TEST(CreateSweep, LogSweepThroughZeroHertzIsSilence) {
    const struct {
        double f0, f1;
        uint32_t nBits;
    } cases[] = {{0.0, 1000.0, 16}, {1000.0, 0.0, 8}, {-20.0, 20000.0, 24}, {20.0, -1.0, 32}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.f0 << " to " << c.f1 << " Hz");
        ProgressLog log;
        for (WaveType wave : {kSine, kSquare, kTriangle}) {
            const Bytes buffer =
                Sweep({Kind::kLog, wave, c.f0, c.f1, 480, 48000, 2, c.nBits}, &ProgressLog::Record);
            EXPECT_EQ(buffer, Bytes(buffer.size(), c.nBits == 8 ? 0x80 : 0x00));
        }
        ASSERT_EQ(log.reports.size(), 3u * 480);
        EXPECT_EQ(log.reports.back(), 960u);
    }
}

TEST(CreateSweep, ReversedSweepStillReportsSamplesWrittenInOrder) {
    ProgressLog log;
    Sweep({Kind::kExp, kSine, 1000.0, 100.0, 50, 48000, 0}, &ProgressLog::Record);
    log.ExpectOnePerFrame(50, 2);
}

// Without a progress callback a long sweep computes its frequencies and sines on two threads,
// with the quick sine, and only sums the phase serially; with one it runs frame by frame on
// std::sin. The bytes must match, also across the phase chunks and with odd frame counts.
TEST(CreateSweep, TwoThreadsWriteTheSameBytesAsOne) {
    const SweepRequest requests[] = {
        {Kind::kExp, kSine, 20.0, 20000.0, kParallelMinFrames + 4097, 44100, 1, 8, 1.0},
        {Kind::kExp, kSine, 20.0, 20000.0, 132301, 44100, 0, 16, 1.0},
        {Kind::kLinear, kSine, 20.0, 20000.0, 2 * kParallelMinFrames, 48000, 2, 16, 0.5},
        {Kind::kExp, kSquare, 15000.0, 30.0, 70001, 48000, 0, 8, 1.0},
        {Kind::kLinear, kSquare, 10000.0, 200.0, 65537, 96000, 3, 24, 0.25},
        {Kind::kExp, kTriangle, 5000.0, 50.0, 40000, 48000, 0, 32, 1.0},
        {Kind::kLinear, kTriangle, 50.0, 5000.0, 20001, 22050, 1, 20, 1.0},
        // The program's 20 s sweep, and levels that flip or overdrive the samples.
        {Kind::kExp, kSine, 20.0, 20000.0, 960000, 48000, 2, 16, 0.25},
        {Kind::kLinear, kSine, 20.0, 20000.0, 100000, 48000, 1, 24, -0.5},
        {Kind::kExp, kSine, 100.0, 10000.0, 100000, 96000, 1, 32, 1.5},
        {Kind::kLinear, kSquare, 20.0, 20000.0, 100000, 44100, 1, 20, 1.5},
        {Kind::kLog, kSine, 20.0, 20000.0, 960000, 48000, 2, 16, 0.25},
        {Kind::kLog, kSquare, 12000.0, 40.0, 70001, 48000, 0, 24, 1.0},
        {Kind::kLog, kTriangle, 50.0, 5000.0, 40000, 44100, 3, 8, 0.5},
    };
    for (const SweepRequest& r : requests) {
        SCOPED_TRACE(testing::Message() << NameOf(r.kind) << ", wave " << CodeOf(r.wave) << ", "
                                        << r.nFrames << " frames");
        ASSERT_GE(r.nFrames, kParallelMinFrames);
        EXPECT_EQ(Sweep(r), Sweep(r, &IgnoreProgress));
    }
}

}  // namespace
}  // namespace kalvren
