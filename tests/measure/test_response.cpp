// The stimulus's layout and the response's smoothing, as plain functions.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "deconvolution.h"
#include "response.h"
#include "stimulus.h"

namespace measure {
namespace {

// Runs the layout and the rendered samples together for both channels and for each one alone, so
// the offsets that BuildLayout reports are also the ones LayStimulus must honour.
TEST(Stimulus, LaysEachSweepIntoItsChannelAfterTheLeadInAndGap) {
    struct Case {
        ChannelChoice choice;
        std::vector<Channel> order;
    };
    for (const Case& c : {Case{ChannelChoice::kBoth, {Channel::kLeft, Channel::kRight}},
                          Case{ChannelChoice::kLeft, {Channel::kLeft}},
                          Case{ChannelChoice::kRight, {Channel::kRight}}}) {
        SCOPED_TRACE(ChannelChoiceName(c.choice));
        Settings s;
        // A low rate keeps the arithmetic short: one second is 8000 frames, and endHz of 3000
        // stays below half the rate, 4000.
        s.rate = 8000;
        s.endHz = 3000;
        s.seconds = 1.0;
        s.channels = c.choice;
        const StimulusLayout layout = BuildLayout(s);
        // This has to be an ASSERT, since the lines below index sweeps by the expected count.
        ASSERT_EQ(layout.sweeps.size(), c.order.size());
        EXPECT_EQ(layout.sweepFrames, 8000);
        EXPECT_EQ(layout.gapFrames, 8000);
        EXPECT_EQ(layout.sweeps[0].offset, 2000);  // 0.25 s
        if (c.order.size() == 2) {
            EXPECT_EQ(layout.sweeps[1].offset, 2000 + 8000 + 8000);
        }
        // A gap follows the last sweep too: 18000 + 8000 + 8000 = 34000 frames for both channels,
        // 18000 for one.
        EXPECT_EQ(layout.totalFrames, layout.sweeps.back().offset + 8000 + 8000);

        std::vector<float> sweep(8000);
        // The ramp starts at 1, so no sweep sample equals silence and no two are alike; a shift of
        // even one frame shows up in the comparison.
        for (size_t i = 0; i < sweep.size(); ++i)
            sweep[i] = static_cast<float>(i + 1);
        const std::vector<float> stimulus = LayStimulus(sweep, layout);
        ASSERT_EQ(stimulus.size(), static_cast<size_t>(2 * layout.totalFrames));
        // Every sample is the sweep's where a placement puts it, silence elsewhere.
        std::vector<float> want(stimulus.size(), 0.0f);
        for (size_t k = 0; k < c.order.size(); ++k) {
            EXPECT_EQ(layout.sweeps[k].channel, c.order[k]);
            const size_t channel = c.order[k] == Channel::kLeft ? 0 : 1;
            // Frames are interleaved left then right, so the right sweep at offset 18000 has its
            // first sample at index 2 * 18000 + 1 = 36001.
            for (size_t i = 0; i < sweep.size(); ++i)
                want[2 * (static_cast<size_t>(layout.sweeps[k].offset) + i) + channel] = sweep[i];
        }
        EXPECT_EQ(stimulus, want);
        // A sweep whose length differs from the layout's sweepFrames, here one frame short, yields
        // an empty stimulus.
        EXPECT_TRUE(LayStimulus(std::vector<float>(7999), layout).empty());
    }
}

TEST(Stimulus, SmoothingIsOneOverOneToFortyEight) {
    struct Case {
        const char* text;
        int n;  // 0: refused
    };
    // A bare denominator such as "24" is accepted, but a fraction must have numerator 1, a whole
    // denominator and nothing after it, not even a space.
    for (const Case& c : {Case{"1/6", 6}, Case{"1/1", 1}, Case{"1/48", 48}, Case{"24", 24},
                          Case{"1/0", 0}, Case{"1/49", 0}, Case{"1/3.5", 0}, Case{"", 0},
                          Case{"1/", 0}, Case{"2/6", 0}, Case{"1/-6", 0}, Case{"1/6 ", 0}}) {
        SCOPED_TRACE(c.text);
        // Starting at -1 makes a parse that reports success without storing a value fail the
        // comparison below.
        int n = -1;
        std::string error;
        EXPECT_EQ(ParseSmoothing(c.text, &n, &error), c.n != 0);
        if (c.n != 0) {
            EXPECT_EQ(n, c.n);
        } else {
            EXPECT_NE(error.find("1/1 to 1/48"), std::string::npos);
        }
    }
}

TEST(Stimulus, SettingsOutsideWhatCanBeAnalysedAreRefused) {
    struct Case {
        const char* name;
        void (*change)(Settings&);
        const char* reason;  // nullptr: accepted
    };
    // Each case changes one field of a default Settings, so the expected reasons also depend on
    // the defaults of the other fields.
    for (const Case& c : {
             Case{"defaults", [](Settings&) {}, nullptr},
             Case{"level above full scale", [](Settings& s) { s.levelDb = 0.5; }, "0 dBFS"},
             Case{"end at the rate's half", [](Settings& s) { s.endHz = 24000; }, "half the rate"},
             Case{"less than an octave", [](Settings& s) { s.startHz = 15000; }, "an octave"},
             Case{"sweep too short", [](Settings& s) { s.seconds = 0.5; }, "between"},
             Case{"smoothing 1/96", [](Settings& s) { s.smoothing = 96; }, "1/48"},
         }) {
        SCOPED_TRACE(c.name);
        Settings s;
        c.change(s);
        const std::string error = CheckSettings(s);
        if (c.reason) {
            EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        } else {
            EXPECT_EQ(error, "");
        }
    }
}

// A response and its echo 4 ms later: |H|² = 2 + 2 cos(2π f · 4 ms), notches every
// 250 Hz from 125 Hz. Power smoothing over a band of P periods gives their mean, 2
// (+3.01 dB), give or take 2/(πP), where the raw response still shows the notches.
TEST(Response, SmoothingAveragesPowerOverTheFractionalOctave) {
    constexpr double kRate = 48000;
    constexpr double kPeriodHz = 250;
    // Tap 192 at 48000 Hz is 192 / 48000 = 4 ms after tap 0, which needs 193 entries.
    std::vector<double> echo(193, 0.0);
    echo[0] = 1.0;
    echo[192] = 1.0;
    const Spectrum spectrum(echo, 0, kRate);
    const std::vector<double> grid = LogGrid(20.0, 20000.0);
    EXPECT_EQ(grid.size(),
              static_cast<size_t>(std::floor(kGridPointsPerOctave * std::log2(1000.0))) + 1);
    // Both frequencies sit on notches: 125 + 6 * 250 = 1625 and 125 + 10 * 250 = 2625. An exact
    // null gives minus infinity, which still passes.
    for (double notch : {1625.0, 2625.0})
        EXPECT_LT(20.0 * std::log10(std::abs(spectrum.At(notch))), -30.0) << notch;
    for (int n : {1, 3, 6, 12}) {
        SCOPED_TRACE("1/" + std::to_string(n));
        const Response smooth = spectrum.OnGrid(grid, n);
        // Width of a 1/n octave band as a fraction of its centre, about 0.707 for n = 1 and 0.058
        // for n = 12.
        const double bandwidth = std::exp2(0.5 / n) - std::exp2(-0.5 / n);
        int checked = 0;
        for (size_t i = 0; i < grid.size(); ++i) {
            const double periods = grid[i] * bandwidth / kPeriodHz;
            // Bands under three notch periods average too unevenly to check. For n = 1 checking
            // starts near 1061 Hz, for n = 12 only near 12980 Hz.
            if (periods < 3.0)
                continue;
            // At three periods the slack is about 0.21, a tolerance of roughly 0.85 dB, and it
            // tightens as the band widens.
            const double slack = 2.0 / (std::numbers::pi * periods);
            EXPECT_NEAR(smooth.db[i], 10.0 * std::log10(2.0), 10.0 * std::log10(1.0 + slack) + 0.01)
                << grid[i];
            ++checked;
        }
        // Keeps the test from passing merely because nearly every grid point was skipped.
        EXPECT_GT(checked, 50);
    }
    // Narrower than a notch, the notches come through.
    const Response fine = spectrum.OnGrid(grid, 48);
    double lowest = 0.0;
    for (size_t i = 0; i < grid.size(); ++i) {
        // This octave holds the notches at 1125, 1375, 1625 and 1875 Hz, where a 1/48 octave band
        // is only about 14 to 29 Hz wide.
        if (grid[i] > 1000 && grid[i] < 2000)
            lowest = std::min(lowest, fine.db[i]);
    }
    EXPECT_LT(lowest, -10.0);
}

TEST(Response, WindowRisesOverTheLeadAndFallsOverTheLastFifth) {
    // The arguments are samples before and after the peak, which adds one itself: 10 + 1 + 100 =
    // 111, with the peak at index 10.
    const std::vector<double> w = WindowShape(10, 100);
    ASSERT_EQ(w.size(), 111u);
    EXPECT_EQ(w[0], 0.0);
    EXPECT_NEAR(w[5], 0.5, 1e-12);
    for (size_t i = 10; i <= 90; ++i)
        EXPECT_EQ(w[i], 1.0) << i;
    // The last fifth of 100 is 20 samples, indices 91 to 110, and even the final one stays above
    // zero.
    for (size_t i = 91; i < w.size(); ++i) {
        EXPECT_LT(w[i], w[i - 1]) << i;
        EXPECT_GT(w[i], 0.0) << i;
    }
}

TEST(Deconvolution, FftSizesArePowersOfTwoTimesOneThreeOrFive) {
    struct Case {
        size_t atLeast, size;
    };
    // At most one factor of 3 or 5 is used, so 1000 = 8 * 125 goes up to 1024, while 1025 gives 5
    // * 256 and 1281 gives 3 * 512. Results are even: 5 becomes 6, and 1 becomes 2.
    for (const Case& c : {Case{1, 2}, Case{5, 6}, Case{7, 8}, Case{1000, 1024}, Case{1025, 1280},
                          Case{1281, 1536}, Case{736800, 786432}, Case{786433, 1048576}}) {
        EXPECT_EQ(GoodFftSize(c.atLeast), c.size) << c.atLeast;
    }
}

}  // namespace
}  // namespace measure
