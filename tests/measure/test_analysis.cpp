// The analysis on synthetic captures: the sweep through known paths (filters, delays,
// inversion, harmonics), noise at known ratios, silence and clipping, asserted against the
// paths' analytic responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "analysis.h"
#include "measured_rooms.h"
#include "session.h"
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

// White noise of variance σ² in the capture comes out of the deconvolution with the power
// σ² / |X(f)|² a frame, X the sweep's spectrum: for a log sweep of amplitude A and T s
// from f0 to f1, |X(f)|² = rate² A² T / (4 f ln(f1/f0)) (stationary phase). Windowed as
// the response is (energy Σw²), the floor the analysis reports must be that, within
// 2 dB; the bands where it comes within 10 dB of a flat response are named unreliable, and
// no others.
TEST(Analysis, TheNoiseFloorIsTheInjectedNoisesAndNamesTheBandsItSwamps) {
    const Settings s = ShortSweep();
    const std::vector<double> shape =
        WindowShape(static_cast<int64_t>(kWindowBeforeSeconds * s.rate),
                    static_cast<int64_t>(kWindowAfterSeconds * s.rate));
    double energy = 0.0;
    for (double w : shape)
        energy += w * w;
    const auto expectedDb = [&](double hz, double sigma) {
        const double sweepPower = s.rate * s.rate * kAmplitude * kAmplitude * s.seconds /
                                  (4.0 * hz * std::log(s.endHz / s.startHz));
        return 10.0 * std::log10(energy * sigma * sigma / sweepPower);
    };
    // The noise that brings the floor to 10 dB under a flat response at 5 kHz.
    const double crossingHz = 5000.0;
    const double sigma = std::sqrt(std::pow(10.0, -kReliableSnrDb / 10.0) /
                                   std::pow(10.0, expectedDb(crossingHz, 1.0) / 10.0));
    for (const double scale : {1.0 / 16.0, 1.0}) {
        SCOPED_TRACE(scale);
        CaptureSpec spec;
        spec.stimulusStart = 4800;
        spec.noise = sigma * scale;
        const Measured m = Measure(s, spec);
        ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
        for (const ChannelResult& r : m.analysis.channels) {
            SCOPED_TRACE(ChannelName(r.channel));
            ASSERT_TRUE(r.heard);
            ASSERT_EQ(r.noise.frequency.size(), r.smoothed.frequency.size());
            for (size_t i = 0; i < r.noise.frequency.size(); ++i) {
                const double hz = r.noise.frequency[i];
                if (hz >= 200.0 && hz <= 10000.0) {
                    EXPECT_NEAR(r.noise.db[i], expectedDb(hz, spec.noise), 2.0) << hz << " Hz";
                }
            }
            if (scale < 1.0) {
                EXPECT_TRUE(r.unreliableBands.empty())
                    << r.unreliableBands[0].first << ".." << r.unreliableBands[0].second << " of "
                    << r.unreliableBands.size();
            } else {
                ASSERT_EQ(r.unreliableBands.size(), 1u);
                EXPECT_NEAR(std::log2(r.unreliableBands[0].first / crossingHz), 0.0, 0.5);
                EXPECT_EQ(r.unreliableBands[0].second, s.endHz);
            }
        }
    }
}

// Before anything plays, the input's second of pre-roll rules out a measurement that could
// not be trusted: one that clips already, or a room as loud as a sweep at -18 dBFS.
TEST(Session, APreRollThatClipsOrIsLoudStopsBeforeTheSweep) {
    struct Case {
        const char* name;
        double noiseRms;
        double spike;      // one sample's value on top
        const char* says;  // a phrase of the reason; empty: may play
    } const cases[] = {
        {"silence", 0.0, 0.0, ""},
        {"a quiet room", 0.003, 0.0, ""},
        {"a loud room", 0.15, 0.0, "dBFS of noise before the sweep plays"},
        {"a click that clips", 0.001, 1.0, "already clips before the sweep plays (peak 0.0 dBFS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, c.noiseRms > 0 ? c.noiseRms : 1.0);
        std::vector<float> preRoll(48000);
        for (float& v : preRoll)
            v = c.noiseRms > 0 ? static_cast<float>(std::clamp(gauss(random), -0.9, 0.9)) : 0.0f;
        preRoll[100] += static_cast<float>(c.spike);
        const std::string problem = PreRollProblem(preRoll);
        if (c.says[0] == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
            EXPECT_NE(problem.find("nothing was played"), std::string::npos) << problem;
        }
    }
}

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

// --- rooms built from measured responses ---

// A speaker heard through a measured response (a cabinet's, a hall's), with the
// reflections a test adds for a known truth. Both speakers of a case go through the same
// response, the right one later, or turned over: whatever that response's onset looks
// like, the two direct sounds differ by exactly what was added. The reflections are the
// left speaker's alone (it stands nearer a wall), so timing the strongest arrival instead
// of the direct sound would be off by their delay.
struct RoomCase {
    const char* name;
    const char* file;
    int fileChannel;
    double rightLaterMs;
    bool rightInverted;
    // Reflections of the left speaker: ms after its direct sound, gain against it.
    std::vector<std::pair<double, double>> reflections;
    // Where the strongest arrival then lies (0: the direct sound; negative: a response
    // whose own onset decides it, not asserted).
    double strongestAfterMs;
};

class MeasuredRooms : public ::testing::TestWithParam<RoomCase> {};

TEST_P(MeasuredRooms, TimeTheDirectSoundsAndTellPolarityOnlyOnEvidence) {
    const RoomCase& c = GetParam();
    const test::MeasuredResponse room = test::ReadMeasured(c.file, c.fileChannel);
    if (room.samples.empty())
        GTEST_SKIP() << c.file << " is not in " << test::TestDataDir()
                     << " (scripts/deps.sh --tests puts it there)";
    Settings s = ShortSweep();
    s.rate = static_cast<uint32_t>(room.rate);
    s.endHz = std::min(s.endHz, 0.45 * room.rate);
    const auto frames = [&](double ms) {
        return static_cast<int64_t>(std::llround(ms * s.rate / 1000.0));
    };
    Path right;
    right.impulse = room.samples;
    Path left = right;
    for (const auto& [ms, gain] : c.reflections)
        left.reflections.emplace_back(frames(ms), gain);
    right.delay = frames(c.rightLaterMs);
    right.gain = c.rightInverted ? -1.0 : 1.0;
    CaptureSpec spec;
    spec.stimulusStart = 4800;
    spec.left = left;
    spec.right = right;
    spec.noise = 1e-5;
    const Measured m = Measure(s, spec);
    ASSERT_TRUE(m.analysis.ok) << m.analysis.error;
    ASSERT_TRUE(m.analysis.rightMinusLeftMs.has_value());
    EXPECT_NEAR(*m.analysis.rightMinusLeftMs, 1000.0 * static_cast<double>(right.delay) / s.rate,
                0.05);
    // A speaker's own polarity is the measured response's, which no file states: what
    // holds is that the reflections do not change it and that the right speaker's is the
    // left's, or its opposite when turned over. "Unknown" is always allowed.
    spec.left.reflections.clear();
    spec.right.reflections.clear();
    const Measured plain = Measure(s, spec);
    ASSERT_TRUE(plain.analysis.ok) << plain.analysis.error;
    for (const ChannelResult& r : m.analysis.channels) {
        SCOPED_TRACE(ChannelName(r.channel));
        EXPECT_TRUE(r.heard);
        if (c.strongestAfterMs >= 0.0 && r.channel == Channel::kLeft) {
            EXPECT_NEAR(r.strongestAfterMs, c.strongestAfterMs, 0.2);
        }
        const Polarity alone = Result(plain.analysis, r.channel).polarity;
        if (r.polarity != Polarity::kUnknown && alone != Polarity::kUnknown) {
            EXPECT_EQ(r.polarity, alone) << "confidence " << r.polarityConfidence;
        }
    }
    const Polarity l = Result(m.analysis, Channel::kLeft).polarity;
    const Polarity r = Result(m.analysis, Channel::kRight).polarity;
    if (l != Polarity::kUnknown && r != Polarity::kUnknown) {
        EXPECT_EQ(l != r, c.rightInverted);
    }
    ASSERT_TRUE(m.analysis.rightPolarityOpposite.has_value())
        << "correlation " << m.analysis.pairPolarityConfidence;
    EXPECT_EQ(*m.analysis.rightPolarityOpposite, c.rightInverted);
    EXPECT_GE(m.analysis.pairPolarityConfidence, kCorrelationLeast);
    const Verdict v = Verdicts(s, m.analysis);
    const bool noted = std::any_of(v.lines.begin(), v.lines.end(), [](const std::string& line) {
        return line.find("is louder than it") != std::string::npos;
    });
    const bool louderLater = std::any_of(
        m.analysis.channels.begin(), m.analysis.channels.end(),
        [](const ChannelResult& each) { return each.strongestAfterMs > kReflectionNoteMs; });
    EXPECT_EQ(noted, louderLater);
    if (c.strongestAfterMs >= 0.0) {
        EXPECT_EQ(louderLater, c.strongestAfterMs > kReflectionNoteMs);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Analysis, MeasuredRooms,
    ::testing::Values(
        RoomCase{"cabinet_plain", "Blackat Leon S7.wav", 0, 0.6, false, {}, 0.0},
        RoomCase{
            "cabinet_floor_bounce_louder", "Blackat Leon S7.wav", 0, 0.6, false, {{2.5, 2.0}}, 2.5},
        RoomCase{"cabinet_inverted_cluster_louder",
                 "Engl Retro Tube.wav",
                 0,
                 1.3,
                 true,
                 {{2.0, 0.7}, {2.04, 0.7}, {2.08, 0.7}},
                 2.04},
        RoomCase{"hall", "greathall.wav", 0, 0.6, false, {}, -1.0},
        RoomCase{"hall_inverted_corner_louder", "greathall.wav", 1, 0.8, true, {{6.0, 2.5}}, -1.0}),
    [](const auto& tested) { return std::string(tested.param.name); });

// A gate after the direct sound keeps a reflection out of the response: a floor bounce
// 8 ms later at half the level ripples the long window's response by some ±3 dB, and a
// 5 ms gate leaves it flat (within 0.5 dB) from 2/gate up.
TEST(Analysis, AGateKeepsAReflectionOutOfTheResponse) {
    Settings s = ShortSweep();
    CaptureSpec spec;
    spec.stimulusStart = 4800;
    spec.left.reflections = {{static_cast<int64_t>(0.008 * s.rate), 0.5}};
    spec.right.silent = true;
    spec.noise = 1e-5;
    const auto ripple = [&](const Settings& settings) {
        const Measured m = Measure(settings, spec);
        EXPECT_TRUE(m.analysis.ok) << m.analysis.error;
        const ChannelResult& r = Result(m.analysis, Channel::kLeft);
        double low = 1e9, high = -1e9;
        for (size_t i = 0; i < r.response.frequency.size(); ++i) {
            const double hz = r.response.frequency[i];
            if (hz >= 400.0 && hz <= 16000.0) {
                low = std::min(low, r.response.db[i]);
                high = std::max(high, r.response.db[i]);
            }
        }
        return high - low;
    };
    EXPECT_GT(ripple(s), 5.0);
    s.gateMs = 5.0;
    EXPECT_LT(ripple(s), 1.0);
}

// --- the verdict's words ---

// Every verdict says what it rests on and what to do; nothing not heard reads as heard,
// and a figure below the noise is never given as a signal-to-noise ratio.
TEST(Verdicts, WarnWithTheFigureAndWhatToDo) {
    struct Case {
        const char* name;
        bool heard;
        double snrDb;
        bool clipped;
        double peakDbfs;
        std::vector<std::pair<double, double>> unreliable;
        double strongestAfterMs;
        std::vector<std::string> warnings;  // a phrase of each warning, in order
        std::vector<std::string> lines;     // a phrase of each line, in order
    };
    const std::vector<Case> cases = {
        {"clean", true, 45.0, false, -6.0, {}, 0.0, {}, {"heard, 45.0 dB above the noise"}},
        {"noisy room",
         true,
         19.5,
         false,
         -6.0,
         {},
         0.0,
         {"noisy (signal-to-noise 19.5 dB, under 20 dB)"},
         {"heard"}},
        {"not heard, sound in the input",
         false,
         9.2,
         false,
         -30.0,
         {},
         0.0,
         {"not heard (its response stands only 9.2 dB above the noise, under 18 dB), though "
          "the input heard sound"},
         {}},
        {"not heard under a loud room",
         false,
         -31.6,
         false,
         -20.0,
         {},
         0.0,
         {"does not rise above the noise"},
         {}},
        {"not heard, a silent input",
         false,
         3.0,
         false,
         -96.0,
         {},
         0.0,
         {"not heard, and the input was silent (its peak -96.0 dBFS). Check that the microphone"},
         {}},
        {"clipped",
         true,
         60.0,
         true,
         -0.001,
         {},
         0.0,
         {"clipped (peak 0.0 dBFS). Lower the level"},
         {"heard"}},
        {"unreliable at the top and in a dip",
         true,
         40.0,
         false,
         -6.0,
         {{2245.0, 3564.0}, {11314.0, 20000.0}},
         0.0,
         {"from 2.2 kHz to 3.6 kHz and above 11 kHz the room's noise is within 10 dB of the "
          "speaker"},
         {"heard"}},
        {"a louder reflection",
         true,
         40.0,
         false,
         -6.0,
         {},
         3.0,
         {},
         {"heard", "a reflection 3.0 ms after the direct sound is louder than it"}},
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
        r.peakDbfs = c.peakDbfs;
        r.unreliableBands = c.unreliable;
        r.strongestAfterMs = c.strongestAfterMs;
        r.polarity = Polarity::kNormal;
        a.channels.push_back(r);
        const Verdict v = Verdicts(Settings{}, a);
        ASSERT_EQ(v.warnings.size(), c.warnings.size());
        for (size_t i = 0; i < c.warnings.size(); ++i)
            EXPECT_NE(v.warnings[i].find(c.warnings[i]), std::string::npos) << v.warnings[i];
        ASSERT_EQ(v.lines.size(), c.lines.size());
        for (size_t i = 0; i < c.lines.size(); ++i)
            EXPECT_NE(v.lines[i].find(c.lines[i]), std::string::npos) << v.lines[i];
        for (const std::string& line : v.lines)
            EXPECT_EQ(line.find("-"), std::string::npos) << line;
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
