// The now-playing line and the words under it: the sweep laws against their closed forms,
// where the play stands in a looping or one-shot signal, and the line for each state.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "breakin_signal.h"
#include "kalvren.h"
#include "now_playing.h"
#include "signal_words.h"

namespace {

using corvane::PlayingSignal;

// A double, so that (kFrames - 1) / kFrames in the table below is a fraction just under 1; with an
// integer type it would be 0.
constexpr double kFrames = 960000;  // 20 s at 48 kHz

// Linear adds equal steps: 20 + 19980 / 2 = 10010 at the middle, and falling it is 20000 - 19980 /
// 4 = 15005 after a quarter. The exp law adds a power that is 1 at time zero, so a rising sweep
// starts at 21 Hz, not 20, and a falling one reaches 21 at frame kFrames - 1. Without a sweep the
// frame and f1 have no effect.
TEST(SweepFrequencyAt, FollowsEachLawFromItsFirstFrameToItsLast) {
    const struct {
        const char* name;
        int sweep;
        double f0, f1, frame, hertz;
    } cases[] = {
        {"linear start", KALVREN_SWEEP_LINEAR, 20, 20000, 0, 20},
        {"linear middle", KALVREN_SWEEP_LINEAR, 20, 20000, kFrames / 2, 10010},
        {"linear falling", KALVREN_SWEEP_LINEAR, 20000, 20, kFrames / 4, 15005},
        {"log start", KALVREN_SWEEP_LOG, 20, 20000, 0, 20},
        // Geometric: half way is the geometric mean.
        {"log middle", KALVREN_SWEEP_LOG, 20, 20000, kFrames / 2, std::sqrt(20.0 * 20000)},
        {"log end", KALVREN_SWEEP_LOG, 20, 20000, kFrames, 20000},
        // f0 + (f1 - f0)^(t / T).
        {"exp start", KALVREN_SWEEP_EXP, 20, 20000, 0, 21},
        {"exp middle", KALVREN_SWEEP_EXP, 20, 20000, kFrames / 2, 20 + std::sqrt(19980.0)},
        {"exp end", KALVREN_SWEEP_EXP, 20, 20000, kFrames, 20000},
        // Falling: the rising sweep from 20 Hz read from its last frame back.
        {"exp falling start", KALVREN_SWEEP_EXP, 20000, 20, 0,
         20 + std::pow(19980.0, (kFrames - 1) / kFrames)},
        {"exp falling end", KALVREN_SWEEP_EXP, 20000, 20, kFrames - 1, 21},
        {"none", KALVREN_SWEEP_NONE, 440, 880, 1000, 440},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The tolerance is relative, a billionth of the expected value: 2e-8 Hz at 20 Hz, 2e-5 Hz
        // at 20 kHz.
        EXPECT_NEAR(c.hertz, corvane::SweepFrequencyAt(c.sweep, c.f0, c.f1, kFrames, c.frame),
                    c.hertz * 1e-9);
    }
}

TEST(SignalOfStartCall, ReadsTheExportsCodes) {
    const auto run = corvane::SignalOfStartCall(corvane::BreakinArguments(0.25, true));
    // The result is an optional; an empty one has to end the test here because the next lines
    // dereference it.
    ASSERT_TRUE(run);
    EXPECT_EQ(KALVREN_WAVE_PINK_NOISE, run->wave);
    EXPECT_EQ(KALVREN_SWEEP_NONE, run->sweep);  // the sweep fields mean nothing to noise
    EXPECT_EQ(44100, run->rate);
    EXPECT_TRUE(run->oppositePhase);
    EXPECT_TRUE(run->loop);

    // 0 and 1 have laws of their own; 7 shows that a code without one is read as exponential and
    // not refused.
    const struct {
        const char* name;
        int sweepMode, sweep;
    } modes[] = {{"fixed", 0, KALVREN_SWEEP_NONE},
                 {"linear", 1, KALVREN_SWEEP_LINEAR},
                 {"exponential", 2, KALVREN_SWEEP_EXP},
                 {"any other code", 7, KALVREN_SWEEP_EXP}};
    for (const auto& m : modes) {
        SCOPED_TRACE(m.name);
        const auto s = corvane::SignalOfStartCall(
            {0, 20, 4, 16, 2, 0, 0.5, m.sweepMode, 1000, 20, 20000, nullptr});
        ASSERT_TRUE(s);
        EXPECT_EQ(m.sweep, s->sweep);
        EXPECT_EQ(48000, s->rate);
        // The length in seconds times the rate: 20 x 48000.
        EXPECT_EQ(960000, corvane::SignalFrames(*s));
    }
    // Unlike a sweep mode, these codes are refused: 9 in the first place, where the accepted calls
    // have 0, and 7 in the third, where they have 4, each give an empty result.
    EXPECT_FALSE(corvane::SignalOfStartCall({9, 2, 4, 16, 2, 0, 0.5, 0, 1000, 20, 20000, nullptr}));
    EXPECT_FALSE(corvane::SignalOfStartCall({0, 2, 7, 16, 2, 0, 0.5, 0, 1000, 20, 20000, nullptr}));
}

TEST(PositionInSignal, WrapsALoopAndHoldsAOneShotAtItsEnd) {
    PlayingSignal s;  // 2 s at 48 kHz
    // The signal has 2 x 48000 = 96000 frames, so its last position is 95999. A loop takes the
    // remainder: 96000 x 3 + 5 gives 5. A one-shot is held between 0 and 95999, which also covers
    // the negative count.
    const struct {
        bool loop;
        int64_t played, position;
    } cases[] = {{true, 0, 0},           {true, 95999, 95999},
                 {true, 96000, 0},       {true, 96000 * 3 + 5, 5},
                 {false, 50000, 50000},  {false, 96000, 95999},
                 {false, 500000, 95999}, {false, -1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "loop " << c.loop << " played " << c.played);
        s.loop = c.loop;
        EXPECT_EQ(c.position, corvane::PositionInSignal(s, c.played));
    }
}

TEST(NowPlayingText, SaysWhatPlaysForEachKindOfSignal) {
    // The signals below set only what differs from the defaults, which the expected lines show: a
    // sine of 1 kHz, 2 s long, at −12.0 dBFS, with sweep ends of 20 Hz and 20 kHz.
    PlayingSignal tone;
    tone.loop = true;
    PlayingSignal once = tone;
    once.loop = false;
    once.level = 1.0;
    PlayingSignal sweep;
    sweep.sweep = KALVREN_SWEEP_LOG;
    sweep.seconds = 20;
    PlayingSignal square = sweep;
    square.wave = KALVREN_WAVE_SQUARE;
    square.sweep = KALVREN_SWEEP_LINEAR;
    square.loop = true;
    square.bits = 32;  // float peaks at half the factor
    // The second argument makes the signal loop. The run loops, yet its line shows the run's
    // remaining time and not "looping"; the level test plays once and counts down its own length.
    const auto run = corvane::SignalOfStartCall(corvane::BreakinArguments(0.25, true));
    const auto test = corvane::SignalOfStartCall(corvane::BreakinArguments(0.125, false));

    // 14 s into a log sweep: 20 x 1000^(14/20) = 2.52 kHz.
    const int64_t at14s = 14 * 48000;
    // A one-shot's time left is rounded up: after 30000 of 96000 frames 1.375 s remain, shown as 2
    // s, so the count never reads 0 while sound is left. The run's time is cut to whole seconds:
    // 9070999 ms is 2:31:10.999, shown as 2:31:10. A looping sweep counts within its round: frame
    // 1440000 is 480000 into the second, so 10 s and 10010 Hz, shown as 10.0 kHz.
    const struct {
        const char* name;
        std::optional<PlayingSignal> signal;
        // The state is decided first: waiting gives its message with or without a signal or run
        // time, and idle gives an empty line even when a signal is known. Playing needs a signal,
        // or the line is empty too.
        int state;
        int64_t played;
        std::optional<int64_t> runLeftMs;
        std::string text;
    } cases[] = {
        {"looping tone",
         tone,
         KALVREN_OUTPUT_PLAYING,
         1000,
         {},
         "Sine 1 kHz \u00b7 \u221212.0 dBFS \u00b7 looping"},
        {"one-shot tone",
         once,
         KALVREN_OUTPUT_PLAYING,
         30000,
         {},
         "Sine 1 kHz \u00b7 0.0 dBFS \u00b7 2 s left"},
        {"its last second",
         once,
         KALVREN_OUTPUT_PLAYING,
         50000,
         {},
         "Sine 1 kHz \u00b7 0.0 dBFS \u00b7 1 s left"},
        {"log sweep",
         sweep,
         KALVREN_OUTPUT_PLAYING,
         at14s,
         {},
         "Sweep 20 Hz \u2192 20 kHz \u00b7 now 2.52 kHz \u00b7 14 s of 20 s \u00b7 \u221212.0 "
         "dBFS \u00b7 once"},
        {"square sweep in its second round",
         square,
         KALVREN_OUTPUT_PLAYING,
         960000 + 480000,
         {},
         "Square sweep 20 Hz \u2192 20 kHz \u00b7 now 10.0 kHz \u00b7 10 s of 20 s \u00b7 "
         "\u221218.1 dBFS \u00b7 looping"},
        {"break-in run", run, KALVREN_OUTPUT_PLAYING, 123456, int64_t{9070999},
         "pink noise, opposite phase \u00b7 \u221212.0 dBFS \u00b7 2:31:10 left"},
        {"level test",
         test,
         KALVREN_OUTPUT_PLAYING,
         44100,
         {},
         "pink noise, opposite phase \u00b7 \u221218.1 dBFS \u00b7 1 s left"},
        {"output lost", run, KALVREN_OUTPUT_WAITING, 123456, int64_t{1000},
         "No sound output: waiting for the sound device\u2026"},
        {"lost, signal unknown",
         std::nullopt,
         KALVREN_OUTPUT_WAITING,
         -1,
         {},
         "No sound output: waiting for the sound device\u2026"},
        {"idle", tone, KALVREN_OUTPUT_IDLE, -1, {}, ""},
        {"playing, signal unknown", std::nullopt, KALVREN_OUTPUT_PLAYING, 1000, {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.text, corvane::NowPlayingText(c.signal, c.state, c.played, c.runLeftMs));
    }
}

TEST(SignalWords, PeaksAndFrequenciesAsTheUserReadsThem) {
    // The text is 20 x log10(factor) to one decimal: 0.125 gives -18.06, shown as −18.1. At 32
    // bits the factor is halved first, so 1.0 reads −6.0. A factor of 0 has no finite logarithm
    // and reads −inf, and 0.99999, a hair below zero, must not come out as "−0.0".
    const struct {
        double factor;
        int bits;
        const char* text;
    } peaks[] = {{1.0, 16, "0.0 dBFS"},         {0.5, 16, "\u22126.0 dBFS"},
                 {0.25, 16, "\u221212.0 dBFS"}, {0.125, 16, "\u221218.1 dBFS"},
                 {1.0, 32, "\u22126.0 dBFS"},   {0.0, 16, "\u2212inf dBFS"},
                 {0.99999, 16, "0.0 dBFS"}};
    for (const auto& p : peaks) {
        SCOPED_TRACE(p.text);
        EXPECT_EQ(p.text, corvane::DbfsText(corvane::DbfsOf(p.factor, p.bits)));
    }
    EXPECT_EQ("Peak level \u22126.0 dBFS", corvane::LevelHint(0.5, 16));
}

}  // namespace
