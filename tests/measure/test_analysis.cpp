// The analysis on synthetic captures: the sweep through known paths (filters, delays,
// inversion, harmonics), noise at known ratios, silence and clipping, asserted against the
// paths' analytic responses.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "analysis.h"
#include "synthetic.h"

namespace measure {
namespace {

using test::Biquad;
using test::CaptureSpec;
using test::Path;

constexpr double kAmplitude = 0.25;  // the sweep's peak, -12 dBFS

// Two-second sweeps keep the captures short; the windows and the search do not depend on
// the sweep's length.
Settings ShortSweep() {
    Settings s;
    s.seconds = 2.0;
    return s;
}

struct Measured {
    Analysis analysis;
    std::vector<float> capture;
};

Measured Measure(const Settings& s, const CaptureSpec& spec, const Calibration* cal = nullptr) {
    const StimulusLayout layout = BuildLayout(s);
    const std::vector<float> sweep = test::LogSweep(s, kAmplitude);
    Measured m;
    m.capture = test::Capture(sweep, layout, spec);
    m.analysis = Analyze(s, sweep, layout, Recording{m.capture, s.rate, spec.stimulusStart}, cal);
    return m;
}

const ChannelResult& Result(const Analysis& a, Channel c) {
    for (const ChannelResult& r : a.channels) {
        if (r.channel == c)
            return r;
    }
    ADD_FAILURE() << "no result for " << ChannelName(c);
    return a.channels.front();
}

// The largest difference in dB between the raw response and the path's analytic one over
// [low, high] Hz, with the frequency where it lies.
std::pair<double, double> WorstDeviation(const ChannelResult& r, const Path& path, double rate,
                                         double low, double high) {
    double worst = 0.0, at = 0.0;
    for (size_t i = 0; i < r.response.frequency.size(); ++i) {
        const double hz = r.response.frequency[i];
        if (hz < low || hz > high)
            continue;
        const double want = 20.0 * std::log10(std::abs(path.gain * path.filter.At(hz, rate)));
        if (std::abs(r.response.db[i] - want) > std::abs(worst)) {
            worst = r.response.db[i] - want;
            at = hz;
        }
    }
    return {worst, at};
}

// --- responses, timing and polarity through known paths ---

struct PathCase {
    const char* name;
    int64_t stimulusStart;
    Path left, right;
    double rightMinusLeftMs;
    double toleranceMs;
    bool opposite;
};

class KnownPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(KnownPaths, RecoversResponseTimingAndPolarity) {
    const PathCase& c = GetParam();
    const Settings s = ShortSweep();
    CaptureSpec spec;
    spec.stimulusStart = c.stimulusStart;
    spec.left = c.left;
    spec.right = c.right;
    spec.noise = 1e-5;
    const Measured m = Measure(s, spec);
    ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
    ASSERT_EQ(m.analysis.channels.size(), 2u);
    for (Channel ch : {Channel::kLeft, Channel::kRight}) {
        SCOPED_TRACE(ChannelName(ch));
        const ChannelResult& r = Result(m.analysis, ch);
        const Path& path = ch == Channel::kLeft ? c.left : c.right;
        EXPECT_TRUE(r.heard);
        EXPECT_GT(r.snrDb, 60.0);
        const auto [worst, at] = WorstDeviation(r, path, s.rate, 30.0, 16000.0);
        EXPECT_LT(std::abs(worst), 0.5) << "at " << at << " Hz";
        // The arrival is the path's delay plus the capture's offset (the stimulus's
        // start in the capture is given, so the offset itself does not count).
        EXPECT_NEAR(r.arrivalMs, 1000.0 * static_cast<double>(path.delay) / s.rate, 0.05);
        EXPECT_EQ(r.polarity, path.gain > 0 ? Polarity::kNormal : Polarity::kInverted);
        EXPECT_FALSE(r.clipped);
    }
    ASSERT_TRUE(m.analysis.rightMinusLeftMs.has_value());
    EXPECT_NEAR(*m.analysis.rightMinusLeftMs, c.rightMinusLeftMs, c.toleranceMs);
    ASSERT_TRUE(m.analysis.rightPolarityOpposite.has_value());
    EXPECT_EQ(*m.analysis.rightPolarityOpposite, c.opposite);
}

Path Through(Biquad filter, int64_t delay, double gain = 1.0) {
    Path p;
    p.filter = filter;
    p.delay = delay;
    p.gain = gain;
    return p;
}

const double kRate = kDefaultRate;
const Biquad kPresence = Biquad::Peaking(1000.0, 6.0, 1.4, kRate);
const Biquad kRoomMode = Biquad::Peaking(60.0, -8.0, 2.0, kRate);
const Biquad kTreble = Biquad::Peaking(8000.0, 4.0, 0.7, kRate);

INSTANTIATE_TEST_SUITE_P(
    Analysis, KnownPaths,
    ::testing::Values(PathCase{"filters_and_distances", 4800, Through(kPresence, 150),
                               Through(kRoomMode, 190), 40.0 / 48.0, 0.05, false},
                      // The capture one frame late, then one second late: only the arrivals move.
                      PathCase{"capture_one_frame_late", 4801, Through(kTreble, 100),
                               Through(kPresence, 130), 30.0 / 48.0, 0.05, false},
                      PathCase{"capture_one_second_late", 48000, Through(kPresence, 100),
                               Through(kTreble, 130), 30.0 / 48.0, 0.05, false},
                      // One frame apart: a tolerance below half a frame, or 0 would pass.
                      PathCase{"right_one_frame_later", 0, Through(kPresence, 200),
                               Through(kPresence, 201), 1.0 / 48.0, 0.005, false},
                      PathCase{"right_earlier", 2400, Through(kRoomMode, 400),
                               Through(kRoomMode, 96), -304.0 / 48.0, 0.05, false},
                      PathCase{"right_inverted_and_quieter", 2400, Through(kTreble, 120),
                               Through(kTreble, 120, -0.5), 0.0, 0.005, true}),
    [](const auto& param) { return std::string(param.param.name); });

// --- harmonic distortion from a memoryless nonlinearity ---

struct HarmonicCase {
    const char* name;
    double square, cube;
};

class Harmonics : public ::testing::TestWithParam<HarmonicCase> {};

TEST_P(Harmonics, MatchAnalyticPercentages) {
    const HarmonicCase& c = GetParam();
    const Settings s = ShortSweep();
    CaptureSpec spec;
    spec.left.square = spec.right.square = c.square;
    spec.left.cube = spec.right.cube = c.cube;
    spec.left.delay = spec.right.delay = 200;
    spec.noise = 1e-6;
    const Measured m = Measure(s, spec);
    ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
    // x = A sin: x² holds A²/2 at 2f; x³ holds A³/4 at 3f and adds 3A³/4 at f.
    const double a = kAmplitude;
    const double fundamental = a + 0.75 * c.cube * a * a * a;
    const double want[] = {100.0 * 0.5 * c.square * a * a / fundamental,
                           100.0 * 0.25 * c.cube * a * a * a / fundamental};
    for (const ChannelResult& r : m.analysis.channels) {
        SCOPED_TRACE(ChannelName(r.channel));
        ASSERT_TRUE(r.heard);
        for (size_t h = 0; h < 2; ++h) {
            SCOPED_TRACE("harmonic " + std::to_string(kHarmonics[h]));
            const std::vector<double>& percent = r.distortion.percent[h];
            // Up to 5 kHz: a digital x² folds the harmonics of 12 kHz and up back below
            // the rate's half, where no loudspeaker would put them.
            for (size_t i = 0; i < percent.size(); ++i) {
                const double hz = r.distortion.frequency[i];
                if (hz < 100.0 || hz > 5000.0)
                    continue;
                if (want[h] > 0) {
                    EXPECT_NEAR(20.0 * std::log10(percent[i] / want[h]), 0.0, 2.0) << hz << " Hz";
                } else {
                    // The other harmonic stays far below the one the path makes.
                    EXPECT_LT(percent[i], 0.05 * std::max(want[0], want[1])) << hz << " Hz";
                }
            }
        }
        // Beyond the sweep there is nothing to report.
        const size_t last = r.distortion.frequency.size() - 1;
        EXPECT_TRUE(std::isnan(r.distortion.percent[0][last]));
    }
}

INSTANTIATE_TEST_SUITE_P(Analysis, Harmonics,
                         ::testing::Values(HarmonicCase{"second_1_percent", 0.08, 0.0},
                                           HarmonicCase{"second_10_percent", 0.8, 0.0},
                                           HarmonicCase{"third_half_percent", 0.0, 0.32},
                                           HarmonicCase{"third_3_percent", 0.0, 2.0}),
                         [](const auto& param) { return std::string(param.param.name); });

// --- noise, silence, clipping ---

TEST(Analysis, SignalToNoiseFollowsTheNoiseAndDecidesHeard) {
    const Settings s = ShortSweep();
    CaptureSpec spec;
    spec.left.delay = spec.right.delay = 150;
    // The ratio at a reference noise; every other noise level is chosen from it, the
    // ratio moving 20 dB per decade of noise.
    constexpr double kReferenceNoise = 1e-4;
    spec.noise = kReferenceNoise;
    const Measured reference = Measure(s, spec);
    ASSERT_TRUE(reference.analysis.ok) << reference.analysis.error;
    const double referenceSnr = Result(reference.analysis, Channel::kLeft).snrDb;
    ASSERT_GT(referenceSnr, 50.0);
    struct Case {
        double snrDb;
        bool heard;
    };
    for (const Case& c : {Case{40.0, true}, Case{26.0, true}, Case{8.0, false}}) {
        SCOPED_TRACE("SNR " + std::to_string(c.snrDb));
        spec.noise = kReferenceNoise * std::pow(10.0, (referenceSnr - c.snrDb) / 20.0);
        spec.seed = static_cast<uint32_t>(c.snrDb);
        const Measured m = Measure(s, spec);
        ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
        for (const ChannelResult& r : m.analysis.channels) {
            SCOPED_TRACE(ChannelName(r.channel));
            // At 8 dB the noise's own peak stands as high as the response's.
            if (c.heard) {
                EXPECT_NEAR(r.snrDb, c.snrDb, 1.5);
            }
            EXPECT_EQ(r.heard, c.heard);
            EXPECT_EQ(r.response.frequency.empty(), !c.heard);
        }
        EXPECT_EQ(m.analysis.rightMinusLeftMs.has_value(), c.heard);
    }
}

TEST(Analysis, NoiseAloneOrSilenceIsNotHeard) {
    const Settings s = ShortSweep();
    struct Case {
        const char* name;
        double noise;
        bool leftSilent, rightSilent;
    };
    for (const Case& c : {Case{"room noise, microphone far off", 1e-3, true, true},
                          Case{"digital silence, input muted", 0.0, true, true},
                          Case{"right speaker off", 1e-4, false, true}}) {
        SCOPED_TRACE(c.name);
        CaptureSpec spec;
        spec.noise = c.noise;
        spec.left.silent = c.leftSilent;
        spec.right.silent = c.rightSilent;
        for (uint32_t seed : {1u, 2u, 3u}) {
            spec.seed = seed;
            const Measured m = Measure(s, spec);
            ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
            for (const ChannelResult& r : m.analysis.channels) {
                const bool silent = r.channel == Channel::kLeft ? c.leftSilent : c.rightSilent;
                EXPECT_EQ(r.heard, !silent) << ChannelName(r.channel) << " snr " << r.snrDb;
                if (silent) {
                    EXPECT_LT(r.snrDb, kHeardSnrDb - 2.0);
                    EXPECT_TRUE(r.response.frequency.empty());
                    EXPECT_TRUE(r.impulse.empty());
                    EXPECT_EQ(r.polarity, Polarity::kUnknown);
                }
            }
            EXPECT_FALSE(m.analysis.rightMinusLeftMs.has_value());
            EXPECT_FALSE(m.analysis.rightPolarityOpposite.has_value());
        }
    }
}

TEST(Analysis, ClippingIsFlaggedPerChannelAndTheResultKept) {
    const Settings s = ShortSweep();
    CaptureSpec spec;
    spec.left.gain = 3.0;   // 0.75 peaks: clean
    spec.right.gain = 6.0;  // 1.5 peaks clipped at full scale
    spec.clipAt = 1.0;
    spec.noise = 1e-5;
    const Measured m = Measure(s, spec);
    ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
    const ChannelResult& left = Result(m.analysis, Channel::kLeft);
    const ChannelResult& right = Result(m.analysis, Channel::kRight);
    EXPECT_FALSE(left.clipped);
    EXPECT_NEAR(left.peakDbfs, 20.0 * std::log10(0.75), 0.05);
    EXPECT_TRUE(right.clipped);
    EXPECT_NEAR(right.peakDbfs, 0.0, 0.01);
    EXPECT_TRUE(right.heard);
    EXPECT_FALSE(right.smoothed.frequency.empty());
    // Clipping a sine squares it off: odd harmonics, the 3rd well above a percent.
    const auto& third = right.distortion.percent[1];
    EXPECT_GT(third[third.size() / 4], 1.0);
}

// --- the placement verdict ---

TEST(Analysis, NearSpeakerArrivesFirstAndLoudest) {
    const Settings base = ShortSweep();
    struct Case {
        const char* name;
        Near near;
        double rightGain;
        int64_t rightDelay;
        NearVerdict want;
    };
    // The left speaker at 100 frames and full level throughout.
    for (const Case& c :
         {Case{"in front of the left", Near::kLeft, 0.5, 180, NearVerdict::kAsPlaced},
          Case{"in front of the right", Near::kRight, 0.5, 180, NearVerdict::kSwapped},
          Case{"right one nearer", Near::kRight, 2.0, 60, NearVerdict::kAsPlaced},
          Case{"later but louder", Near::kLeft, 2.0, 180, NearVerdict::kUnclear}}) {
        SCOPED_TRACE(c.name);
        Settings s = base;
        s.near = c.near;
        CaptureSpec spec;
        spec.left.delay = 100;
        spec.right.delay = c.rightDelay;
        spec.right.gain = c.rightGain;
        spec.noise = 1e-5;
        const Measured m = Measure(s, spec);
        ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
        EXPECT_EQ(m.analysis.near, c.want);
        const Verdict v = Verdicts(s, m.analysis);
        bool saysSwapped = false;
        for (const std::string& w : v.warnings)
            saysSwapped = saysSwapped || w.find("left and right look swapped") != std::string::npos;
        EXPECT_EQ(saysSwapped, c.want == NearVerdict::kSwapped);
    }
}

// --- input it cannot analyse ---

TEST(Analysis, RefusesInputItCannotAnalyse) {
    const Settings s = ShortSweep();
    const StimulusLayout layout = BuildLayout(s);
    const std::vector<float> sweep = test::LogSweep(s, kAmplitude);
    const std::vector<float> capture = test::Capture(sweep, layout, CaptureSpec{});
    const std::span<const float> all(capture);
    struct Case {
        const char* name;
        Recording recording;
        std::span<const float> sweep;
        const char* reason;
    };
    const int64_t lastSweepEnd = layout.sweeps.back().offset + layout.sweepFrames;
    for (const Case& c : {
             Case{"capture cut inside the right sweep",
                  Recording{all.first(static_cast<size_t>(lastSweepEnd - 1)), s.rate, 0}, sweep,
                  "ends before the last sweep"},
             Case{"another rate", Recording{all, 44100, 0}, sweep, "rate"},
             Case{"a shorter sweep", Recording{all, s.rate, 0},
                  std::span<const float>(sweep).first(1000), "sweep"},
             Case{"stimulus before the capture", Recording{all, s.rate, -20000}, sweep,
                  "starts after"},
         }) {
        SCOPED_TRACE(c.name);
        const Analysis a = Analyze(s, c.sweep, layout, c.recording, nullptr);
        EXPECT_FALSE(a.ok);
        EXPECT_NE(a.error.find(c.reason), std::string::npos) << a.error;
        EXPECT_TRUE(a.channels.empty());
    }
    // One channel alone has no gap to take the noise floor from: the capture must go on
    // past its response.
    Settings one = s;
    one.channels = ChannelChoice::kLeft;
    const StimulusLayout oneLayout = BuildLayout(one);
    const int64_t sweepEnd = oneLayout.sweeps.back().offset + oneLayout.sweepFrames;
    const Analysis a =
        Analyze(one, sweep, oneLayout,
                Recording{all.first(static_cast<size_t>(sweepEnd + 4800)), s.rate, 0}, nullptr);
    EXPECT_FALSE(a.ok);
    EXPECT_NE(a.error.find("noise floor"), std::string::npos) << a.error;
}

// --- the verdict's words ---

TEST(Verdicts, WarnWithTheFigureAndWhatToDo) {
    struct Case {
        const char* name;
        bool heard;
        double snrDb;
        bool clipped;
        std::vector<std::string> warnings;  // a phrase of each warning, in order
    };
    const std::vector<Case> cases = {
        {"clean", true, 45.0, false, {}},
        {"noisy room", true, 19.5, false, {"noisy (signal-to-noise 19.5 dB, under 20 dB)"}},
        {"not heard", false, 9.2, false, {"not heard (signal-to-noise 9.2 dB, under 18 dB)"}},
        {"clipped", true, 60.0, true, {"clipped (peak 0.0 dBFS). Lower the level"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Analysis a;
        a.ok = true;
        ChannelResult r;
        r.channel = Channel::kRight;
        r.heard = c.heard;
        r.snrDb = c.snrDb;
        r.clipped = c.clipped;
        r.peakDbfs = c.clipped ? -0.001 : -6.0;
        r.polarity = Polarity::kNormal;
        a.channels.push_back(r);
        const Verdict v = Verdicts(Settings{}, a);
        ASSERT_EQ(v.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE(v.warnings[i].find(c.warnings[i]), std::string::npos) << v.warnings[i];
        // A channel not heard gets no line as if it had been.
        EXPECT_EQ(v.lines.size(), c.heard ? 1u : 0u);
    }
}

TEST(Verdicts, BetweenTheChannels) {
    Analysis a;
    a.ok = true;
    a.rightMinusLeftMs = 1.5;
    a.rightPolarityOpposite = true;
    const Verdict v = Verdicts(Settings{}, a);
    ASSERT_EQ(v.lines.size(), 2u);
    EXPECT_EQ(v.lines[0],
              "Timing: the right speaker arrives 1.50 ms later than the left (51.5 cm more path).");
    EXPECT_NE(v.lines[1].find("the right speaker's polarity is opposite to the left's"),
              std::string::npos);
}

}  // namespace
}  // namespace measure
