// The measurement window's views without a window: the axes' ticks, the views' data from
// synthetic analyses (the direct sound's delay, the noise floor, the unreliable bands,
// the harmonics' sum, the decay), the export names, and every piece of text the layout
// places measured against the space it is given at 100 %, 150 % and 200 %.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <numbers>
#include <set>

#include "decay_map.h"
#include "measure_export.h"
#include "measure_figures.h"
#include "plot_axis.h"
#include "plot_colours.h"
#include "plot_fit.h"
#include "plot_layout.h"
#include "plot_paint.h"

namespace {

using namespace measure_figures;
// At this rate a millisecond is 48 samples, so the sample offsets used below read as times: 48 is
// 1 ms, 96 is 2 ms and 2400 is 50 ms.
constexpr uint32_t kRate = 48000;

// The step expected is the smallest of 1, 2 or 5 times a power of ten whose multiples inside the
// range fit the count. From −36 to 0 with at most 7, a step of 5 would give eight ticks (−35 to
// 0), so 10 is taken and gives four, starting at −30 because the range's own end is no multiple.
// From −120 to 20 a step of 20 gives exactly the eight allowed.
TEST(PlotAxis, LinearTicksStayWithinTheirCountOnOneTwoFiveSteps) {
    const struct {
        double low, high;
        int most;
        double step;
        const char* first;
        const char* last;
    } cases[] = {
        {-36, 0, 7, 10, "−30", "0"},
        {-120, 20, 8, 20, "−120", "20"},
        {-120, 20, 3, 50, "−100", "0"},
        // One number of decimals along an axis, the step's.
        {0, 1, 6, 0.2, "0.0", "1.0"},
        {-1, 1, 5, 0.5, "−1.0", "1.0"},
        {0, 0.35, 4, 0.1, "0.0", "0.3"},
        {0, 0.35, 3, 0.2, "0.0", "0.2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.low << ".." << c.high << " at most " << c.most);
        const std::vector<plot::Tick> ticks = plot::LinearTicks(c.low, c.high, c.most);
        // Fatal, because the step is read from the first two ticks.
        ASSERT_GE(ticks.size(), 2u);
        EXPECT_LE(static_cast<int>(ticks.size()), c.most);
        EXPECT_DOUBLE_EQ(ticks[1].value - ticks[0].value, c.step);
        // The labels carry the typographic minus sign, not the ASCII hyphen, so the expected text
        // has to be decoded as UTF-8 to match.
        EXPECT_EQ(ticks.front().label, QString::fromUtf8(c.first));
        EXPECT_EQ(ticks.back().label, QString::fromUtf8(c.last));
    }
}

TEST(PlotAxis, FrequencyTicksLabelFewerMantissasWhenRoomIsShort) {
    // A tick without a label is a bare grid line. Dropping those leaves the labelled ones, which
    // is the part that the room available changes.
    const auto labels = [](int most) {
        QStringList out;
        for (const plot::Tick& t : plot::FrequencyTicks(20, 20000, most)) {
            if (!t.label.isEmpty())
                out << t.label;
        }
        return out;
    };
    EXPECT_EQ(labels(20),
              (QStringList{"20", "50", "100", "200", "500", "1k", "2k", "5k", "10k", "20k"}));
    // Ten labels at 1, 2 and 5 do not fit into four places, so the decades alone are named. With
    // two places even those three are too many and every other decade is named.
    EXPECT_EQ(labels(4), (QStringList{"100", "1k", "10k"}));
    EXPECT_EQ(labels(2), (QStringList{"100", "10k"}));
    // The grid keeps every line of each decade whatever is labelled.
    EXPECT_EQ(plot::FrequencyTicks(20, 20000, 2).size(),
              plot::FrequencyTicks(20, 20000, 20).size());
}

// A channel heard with a flat response and the fields the analysis fills.
measure::ChannelResult Channel(measure::Channel side, double db) {
    measure::ChannelResult ch;
    ch.channel = side;
    ch.heard = true;
    // The grid goes past both ends of the 20 Hz to 20 kHz band on purpose, so a view that forgot
    // to cut its curves would show points outside the plot.
    ch.smoothed.frequency = measure::LogGrid(10, 24000);
    ch.smoothed.db.assign(ch.smoothed.frequency.size(), db);
    ch.smoothed.phaseDeg.assign(ch.smoothed.frequency.size(), 0.0);
    ch.distortion.frequency = ch.smoothed.frequency;
    // Each harmonic needs one value per frequency, since the curves are read by a shared index.
    // Tests that care about the amounts overwrite this 1 %.
    for (auto& percent : ch.distortion.percent)
        percent.assign(ch.smoothed.frequency.size(), 1.0);
    return ch;
}

// The left speaker is at index 0 and the right at 1, and the tests below rely on that order.
// Response values are relative to the sweep, so with the default level the left curve is drawn at
// −28 dBFS; a test that passes a level of 0 gets its own numbers back unchanged.
Measured OneMeasurement(const QString& name = {}, double levelDb = -18) {
    Measured m;
    m.settings.rate = kRate;
    m.settings.levelDb = levelDb;
    m.analysis.ok = true;
    m.analysis.channels = {Channel(measure::Channel::kLeft, -10),
                           Channel(measure::Channel::kRight, -12)};
    m.name = name;
    return m;
}

TEST(MeasureFigures, ResponseIsInDbfsWithTheNoiseShadedAndUnreliableBandsHatched) {
    std::vector<Measured> shown{OneMeasurement(), OneMeasurement(QStringLiteral("1 Mar · room"))};
    // A reference into the vector, valid as long as no measurement or channel is added or removed.
    measure::ChannelResult& left = shown[0].analysis.channels[0];
    left.noise.frequency = left.smoothed.frequency;
    left.noise.db.assign(left.noise.frequency.size(), -70);
    left.unreliableBands = {{20, 45}, {16000, 20000}};
    const plot::View view = ResponseView(shown);
    ASSERT_EQ(view.figures.size(), 1u);
    const plot::Figure& f = view.figures[0];
    // Two measurements of two speakers, ordered by measurement first and speaker second: index 1
    // is the first one's right speaker and index 2 the second one's left.
    ASSERT_EQ(f.series.size(), 4u);
    EXPECT_EQ(f.series[0].name, "Left");
    EXPECT_EQ(f.series[2].name, "Left · 1 Mar · room");
    // The sweep's level added back: −10 dB of the sweep at −18 dBFS is −28 dBFS.
    EXPECT_DOUBLE_EQ(f.series[0].points[10].y(), -28.0);
    EXPECT_GE(f.series[0].points.front().x(), kLowHz);
    EXPECT_LE(f.series[0].points.back().x(), kHighHz);
    // Only the first measurement's left channel was given a noise curve, so there is one area to
    // shade. The floor is shifted by the sweep's level like the response: −70 − 18 = −88.
    ASSERT_EQ(f.shades.size(), 1u);
    EXPECT_DOUBLE_EQ(f.shades[0].top[10].y(), -88.0);
    EXPECT_LE(f.y.low, -88.0);
    ASSERT_EQ(f.hatches.size(), 2u);
    EXPECT_EQ(f.hatches[1].low, 16000);
    // Colour per measurement, dash per speaker: no two curves alike.
    std::set<std::pair<QRgb, int>> looks;
    // Two colours times two dashes give four different pairs. Had two curves shared both, the set
    // would come out smaller than the list of series.
    for (const plot::Series& s : f.series)
        looks.insert({s.colour.rgb(), static_cast<int>(s.dash)});
    EXPECT_EQ(looks.size(), f.series.size());
    // With an overlay the legend names each speaker's dash and each measurement's colour
    // once, then the floor and the hatching.
    QStringList legend;
    for (const plot::LegendEntry& e : view.legend)
        legend << e.text;
    EXPECT_EQ(legend, (QStringList{"Left speaker", "Right speaker", "This measurement",
                                   "1 Mar · room", "Noise floor (shaded)",
                                   "Hatched: under 10 dB above the noise, not reliable"}));
    // Entries 0 and 1 stand for the speakers, 2 and 3 for the measurements, so the dashes are
    // compared with the first measurement's two curves and the colour with the second one's first
    // curve.
    EXPECT_EQ(view.legend[0].dash, f.series[0].dash);
    EXPECT_EQ(view.legend[1].dash, f.series[1].dash);
    EXPECT_EQ(view.legend[3].colour, f.series[2].colour);
    // Alone, each curve is an entry of its own.
    const plot::View alone = ResponseView(std::span(shown).first(1));
    EXPECT_EQ(alone.legend[0].text, "Left");
    EXPECT_EQ(alone.legend[1].text, "Right");
}

TEST(MeasureFigures, ResponseHoldsTheBandAndLeavesOutWhatWasNotHeard) {
    std::vector<Measured> shown{OneMeasurement({}, 0)};
    measure::ChannelResult& left = shown[0].analysis.channels[0];
    // 10 and 22000 Hz lie outside the band and go, while 20 and 20000 Hz lie exactly on its edges
    // and stay. The NaN at 1000 Hz must survive as a point: if it were dropped, the line would be
    // drawn straight across the gap.
    left.smoothed = {{10, 20, 1000, 20000, 22000}, {-1, -2, NAN, -4, -5}, {0, 0, 0, 0, 0}};
    // The channel still holds a full response, so it is this flag alone that keeps its curve out.
    shown[0].analysis.channels[1].heard = false;
    const plot::View view = ResponseView(shown);
    ASSERT_EQ(view.figures[0].series.size(), 1u);
    const QList<QPointF>& points = view.figures[0].series[0].points;
    ASSERT_EQ(points.size(), 3);
    EXPECT_EQ(points[0], QPointF(20, -2));
    EXPECT_TRUE(std::isnan(points[1].y()));  // the line breaks there
    EXPECT_EQ(points[2], QPointF(20000, -4));
}

// Both ends are multiples of 6 and keep some space from the curve: a top of 10 is too close to 12
// and goes to 18, while −3 may end at 0. In the step case the top of 6 goes to 12 and the 36 dB
// minimum puts the bottom at −24. A floor of −70 pulls the bottom to −78, but one at −150 stops at
// 6 − 120 = −126.
TEST(MeasureFigures, TheDbAxisHoldsTheCurvesInSixDbStepsAndTheFloorUpTo120DbBelow) {
    const struct {
        const char* name;
        std::vector<double> db;
        double floor;  // NaN: none
        double low, high;
    } cases[] = {
        {"nothing plotted", {}, NAN, -60, 0},
        {"flat: at least 36 dB tall", {-3, -3}, NAN, -36, 0},
        {"wide", {-40, 10}, NAN, -48, 18},
        {"on a step", {-12, 6}, NAN, -24, 12},
        {"a floor shown under the curve", {-10, 0}, -70, -78, 6},
        {"a floor far below: cut at 120 dB under the top", {-10, 0}, -150, -126, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Measured> shown{OneMeasurement({}, 0)};
        // The right channel's flat −12 dB would otherwise take part in the range. This comes
        // before the reference below is taken, as resizing could invalidate it.
        shown[0].analysis.channels.resize(1);
        measure::ChannelResult& ch = shown[0].analysis.channels[0];
        ch.smoothed = {{}, c.db, {}};
        for (size_t i = 0; i < c.db.size(); ++i)
            ch.smoothed.frequency.push_back(100.0 * (i + 1));
        ch.smoothed.phaseDeg.assign(c.db.size(), 0.0);
        if (!std::isnan(c.floor))
            ch.noise = {ch.smoothed.frequency, std::vector<double>(c.db.size(), c.floor), {}};
        // The empty case means no measurement at all, not one with empty curves. The channel
        // reference above must not be used after this.
        if (c.db.empty())
            shown.clear();
        const plot::Axis y = ResponseView(shown).figures[0].y;
        EXPECT_EQ(y.low, c.low);
        EXPECT_EQ(y.high, c.high);
    }
}

TEST(MeasureFigures, OverlayColoursComeFromADistinctPalette) {
    std::set<QRgb> colours;
    // A colour that occurs twice in the palette is stored once, which makes the set smaller than
    // the palette.
    for (int i = 0; i < plot::kPaletteSize; ++i)
        colours.insert(plot::MeasurementColour(i).rgb());
    EXPECT_EQ(static_cast<int>(colours.size()), plot::kPaletteSize);
    EXPECT_NE(plot::SpeakerDash(measure::Channel::kLeft),
              plot::SpeakerDash(measure::Channel::kRight));
}

TEST(MeasureFigures, UnwrappingJoinsTheTurnsAndGroupDelayReadsAPureDelay) {
    const std::vector<double> hz = measure::LogGrid(20, 20000);
    const double delay = 0.0025;  // s
    std::vector<double> wrapped;
    // A pure delay of 2.5 ms turns the phase by −0.9° per Hz, which is 50 full turns by 20 kHz.
    // The remainder folds this into −180° to 180°, as a measured phase would be.
    for (const double f : hz)
        wrapped.push_back(std::remainder(-360.0 * f * delay, 360.0));
    const std::vector<double> unwrapped = Unwrap(hz, wrapped);
    // Unwrapping can only choose the right turn if neighbours differ by less than half a turn. At
    // 0.9° per Hz that holds while grid points are less than 200 Hz apart.
    for (size_t i = 1; i < hz.size(); ++i)
        ASSERT_LT(std::abs(unwrapped[i] - unwrapped[i - 1]), 180.0) << hz[i];
    const std::vector<double> ms = GroupDelayMs(hz, unwrapped);
    // Group delay is the negative slope over 360: 0.9 / 360 = 0.0025 s. The two end points have a
    // neighbour on one side only and are left out; of the rest a sample is enough.
    for (size_t i = 1; i + 1 < hz.size(); i += 97)
        EXPECT_NEAR(ms[i], 2.5, 1e-6) << hz[i];
}

TEST(MeasureFigures, PhaseTakesOutTheDirectSoundsDelayAndLeavesOutUnreliableBands) {
    std::vector<Measured> shown{OneMeasurement()};
    measure::ChannelResult& left = shown[0].analysis.channels[0];
    // The direct sound 2 ms ahead of the strongest arrival, which the spectrum's time
    // zero is: a clean speaker's phase is then a pure advance of 2 ms.
    left.impulsePeak = 3000;
    // 96 samples are the 2 ms that the phase below is built from; the view has to derive the delay
    // from these two positions. If one number changes, so must the other.
    left.impulseDirect = 3000 - 96;
    for (size_t i = 0; i < left.smoothed.frequency.size(); ++i)
        left.smoothed.phaseDeg[i] =
            std::remainder(360.0 * left.smoothed.frequency[i] * 0.002, 360.0);
    left.unreliableBands = {{20, 40}};
    // Once the 2 ms are taken out, the phase is 0° and the group delay is 0 ms, so one expected
    // value serves both modes.
    for (const PhaseMode mode : {PhaseMode::kPhase, PhaseMode::kGroupDelay}) {
        SCOPED_TRACE(static_cast<int>(mode));
        const plot::View view = PhaseView(shown, mode);
        const plot::Series& s = view.figures[0].series[0];
        int checked = 0;
        for (const QPointF& p : s.points) {
            // Points inside the unreliable band must be present as NaN. Those just above it, up to
            // 45 Hz, and those near the top of the band are not checked.
            if (p.x() <= 40) {
                EXPECT_TRUE(std::isnan(p.y())) << p.x();
            } else if (p.x() > 45 && p.x() < 19000) {
                EXPECT_NEAR(p.y(), 0.0, 1e-6) << p.x();
                ++checked;
            }
        }
        // Without this count, a view with no points, or with NaN throughout the hatched part and
        // nothing after it, would pass.
        EXPECT_GT(checked, 800);
    }
    // A flat phase sits in the middle of its axis.
    const plot::Axis y = PhaseView(shown, PhaseMode::kPhase).figures[0].y;
    EXPECT_EQ(y.low, -180.0);
    EXPECT_EQ(y.high, 180.0);
}

TEST(MeasureFigures, ImpulseViewPutsBothSpeakersOnOneTimeAxisWithTheirMarks) {
    std::vector<Measured> shown{OneMeasurement()};
    shown[0].analysis.gateMs = 5.0;
    for (measure::ChannelResult& ch : shown[0].analysis.channels) {
        ch.impulse.assign(kRate / 10, 0.0f);
        ch.impulsePeak = 2400;         // 50 ms into the window
        // The strongest sample is drawn at the arrival time, so the direct sound falls 1 ms before
        // it: 4 − 1 = 3 ms on the left and 7 − 1 = 6 ms on the right. The gate is counted from the
        // direct sound, 3 + 5 = 8 ms.
        ch.impulseDirect = 2400 - 48;  // 1 ms ahead: a louder reflection follows it
        ch.impulse[2400 - 48] = 0.5f;
        ch.impulse[2400] = ch.channel == measure::Channel::kLeft ? 1.0f : -0.8f;
    }
    shown[0].analysis.channels[0].arrivalMs = 4.0;
    shown[0].analysis.channels[1].arrivalMs = 7.0;
    const plot::View view = ImpulseView(shown);
    ASSERT_EQ(view.figures.size(), 2u);
    const plot::Figure& wave = view.figures[0];
    // A missing marker gives NaN, which equals nothing, so the comparison fails instead of reading
    // a marker that is not there.
    const auto markerAt = [&](const QString& prefix) -> double {
        for (const plot::Marker& m : wave.markers) {
            if (m.label.startsWith(prefix))
                return m.x;
        }
        return NAN;
    };
    EXPECT_DOUBLE_EQ(markerAt("Left direct sound"), 3.0);
    EXPECT_DOUBLE_EQ(markerAt("Right direct sound"), 6.0);
    EXPECT_DOUBLE_EQ(markerAt("Left strongest"), 4.0);
    EXPECT_DOUBLE_EQ(markerAt("Left gate"), 8.0);
    // Each speaker's strongest sample where its arrival is, scaled to the loudest of both.
    for (const auto& [name, ms, value] :
         {std::tuple{"Left impulse", 4.0, 1.0}, std::tuple{"Right impulse", 7.0, -0.8}}) {
        SCOPED_TRACE(name);
        const plot::Series* s = nullptr;
        for (const plot::Series& one : wave.series)
            s = one.name == name ? &one : s;
        ASSERT_NE(s, nullptr);
        // Compared by magnitude, because the right speaker's strongest sample is negative and a
        // plain maximum would miss it.
        const auto peak = std::max_element(s->points.begin(), s->points.end(), [](auto a, auto b) {
            return std::abs(a.y()) < std::abs(b.y());
        });
        EXPECT_NEAR(peak->x(), ms, 1e-9);
        EXPECT_FLOAT_EQ(static_cast<float>(peak->y()), static_cast<float>(value));
    }
    // The energy-time curve in dB of the loudest: the right one 1.9 dB down.
    const plot::Figure& energy = view.figures[1];
    double rightTop = -INFINITY;
    for (const QPointF& p : energy.series[1].points)
        rightTop = std::max(rightTop, p.y());
    EXPECT_NEAR(rightTop, 20 * std::log10(0.8), 0.01);
    EXPECT_EQ(energy.markers.size(), wave.markers.size());
    // One time axis: the two plots line up whatever their numbers' widths.
    QImage image(600, 400, QImage::Format_ARGB32);
    const plot::ViewLayout layout = plot::LayOut(view, QRectF(0, 0, 600, 400),
                                                 plot::PlotFonts(QGuiApplication::font()), &image);
    EXPECT_EQ(layout.figures[0].plot.left(), layout.figures[1].plot.left());
    EXPECT_EQ(layout.figures[0].plot.right(), layout.figures[1].plot.right());
}

TEST(MeasureFigures, DistortionShowsH2H3AndTheirSumNamedAsSuch) {
    std::vector<Measured> shown{OneMeasurement()};
    for (measure::ChannelResult& ch : shown[0].analysis.channels) {
        ch.distortion.percent[0].assign(ch.distortion.frequency.size(), 3.0);
        ch.distortion.percent[1].assign(ch.distortion.frequency.size(), 4.0);
    }
    const plot::View percent = DistortionView(shown, DistortionUnit::kPercent);
    const plot::View db = DistortionView(shown, DistortionUnit::kDb);
    const plot::Series& sum = percent.figures[0].series[2];
    EXPECT_EQ(sum.name, "Left H2 + H3");
    // The harmonics add as powers: √(3² + 4²) = 5 %, where a plain sum would give 7 %. In dB, 3 %
    // is the ratio 0.03, about −30.5 dB.
    EXPECT_DOUBLE_EQ(sum.points[5].y(), 5.0);
    EXPECT_NEAR(db.figures[0].series[0].points[5].y(), 20 * std::log10(0.03), 1e-9);
    EXPECT_TRUE(percent.figures[0].note.contains(QString::fromUtf8("−18 dBFS")));
    EXPECT_TRUE(percent.figures[0].note.contains("not the total harmonic distortion"));
    EXPECT_GE(percent.figures[0].y.high, 5.0);
}

TEST(MeasureFigures, DecayFollowsTheImpulseResponsesOwnFall) {
    // A 1 kHz ring falling 8.69 dB each 20 ms: from 40 ms on, what is left is the same ring
    // 17.4 dB down.
    measure::ChannelResult ch = Channel(measure::Channel::kLeft, 0);
    const int64_t direct = 2400;
    ch.impulseWindowed.assign(kRate / 2, 0.0f);
    for (size_t i = direct; i < ch.impulseWindowed.size(); ++i) {
        const double t = static_cast<double>(i - direct) / kRate;
        // The amplitude falls by a factor of e every 20 ms, which is 8.69 dB. After 40 ms that
        // makes two such steps, −17.4 dB, and after 100 ms five, −43.4 dB.
        ch.impulseWindowed[i] =
            static_cast<float>(std::exp(-t / 0.02) * std::sin(2 * std::numbers::pi * 1000 * t));
    }
    ch.impulseDirect = direct;
    // A quarter of a 1 kHz period is 12 samples, where the sine reaches its first and highest
    // crest.
    ch.impulsePeak = direct + 12;
    const decay::Map map = decay::CumulativeDecay(ch, kRate, 6);
    // 120 steps over 300 ms, plus the row at 0 ms. The levels are stored row after row, one row
    // per time, which the lookup below relies on.
    ASSERT_EQ(map.ms.size(), 121u);
    ASSERT_EQ(map.db.size(), map.ms.size() * map.hz.size());
    const auto at = [&](double ms, double hz) {
        const size_t row = static_cast<size_t>(std::lround(ms / decay::kStepMs));
        size_t column = 0;
        for (size_t c = 0; c < map.hz.size(); ++c) {
            // Nearness is judged by the ratio of the frequencies, as suits columns spaced
            // logarithmically; the requested frequency need not be a column of its own.
            if (std::abs(std::log(map.hz[c] / hz)) < std::abs(std::log(map.hz[column] / hz)))
                column = c;
        }
        return static_cast<double>(map.db[row * map.hz.size() + column]);
    };
    EXPECT_NEAR(at(0, 1000), 0.0, 0.5);
    EXPECT_NEAR(at(40, 1000), -17.4, 1.0);
    EXPECT_NEAR(at(100, 1000), -43.4, 1.5);
    // As a colour map over 0 to 300 ms.
    std::vector<Measured> shown{OneMeasurement()};
    shown[0].analysis.channels = {ch};
    // Maps go by the same index as the channels. With the left channel alone, asking for the right
    // one finds no map and the figure is left without one.
    shown[0].decay = {map};
    const plot::View view = DecayView(shown, measure::Channel::kLeft);
    ASSERT_TRUE(view.figures[0].map.has_value());
    EXPECT_EQ(view.figures[0].y.high, 300.0);
    EXPECT_FALSE(DecayView(shown, measure::Channel::kRight).figures[0].map.has_value());
}

TEST(MeasureExport, DefaultNamesAreFreeSoASecondExportNeverFailsForItsName) {
    std::set<QString> taken = {"/p/2025-03-14_09-26-53 response.png",
                               "/p/2025-03-14_09-26-53 response (2).png",
                               "/d/2025-03-14_09-26-53 text"};
    // The existing paths are a set in memory, so the test neither reads nor writes the disk.
    const auto exists = [&](const QString& path) { return taken.count(path) > 0; };
    // The name starts with the last part of the measurement's directory. The plain name and (2)
    // are both taken, so counting goes on to (3), placed before the extension.
    EXPECT_EQ(
        measure_export::DefaultPath("/p", "/m/2025-03-14_09-26-53", "response", "png", exists),
        "/p/2025-03-14_09-26-53 response (3).png");
    // An empty extension adds no dot, as the text export is named like a directory.
    EXPECT_EQ(measure_export::DefaultPath("/d", "/m/2025-03-14_09-26-53", "text", "", exists),
              "/d/2025-03-14_09-26-53 text (2)");
    EXPECT_EQ(measure_export::DefaultPath("/d", "/m/2025-03-15_10-00-00", "text", "", exists),
              "/d/2025-03-15_10-00-00 text");
    EXPECT_EQ(
        measure_export::PictureTitle("Response", "Room speakers", "14/03/2025 09:26", 6, -18, 6),
        QString::fromUtf8("Response · Room speakers · 14/03/2025 09:26 · 6 s sweep at "
                          "−18 dBFS · 1/6 octave smoothing"));
}

// Data as extreme as the tool makes: −120 dB floors, +20 dB peaks and more, six overlays
// with long names, distortion from 0.001 % to 100 %, phase over many turns.
std::vector<Measured> Extreme() {
    std::vector<Measured> shown;
    for (int i = 0; i < 7; ++i) {
        // The first measurement has no name and acts as the current one; the other six are
        // overlays with names long enough to strain the legend.
        Measured m = OneMeasurement(
            i == 0 ? QString()
                   : QStringLiteral("%1/12/2025 23:59 · Built-in Audio Analog Stereo (headphones "
                                    "jack, rear panel)")
                         .arg(i + 20));
        for (measure::ChannelResult& ch : m.analysis.channels) {
            const size_t n = ch.smoothed.frequency.size();
            for (size_t k = 0; k < n; ++k) {
                const double t = static_cast<double>(k) / n;
                // With the sweep's −18 dB added, the curve runs from −120 dBFS to almost +20, and
                // the noise set below lies at −158, beyond what the axis will follow.
                ch.smoothed.db[k] = -102.0 + 140.0 * t;
                // 37° per grid point is a full turn in fewer than ten points, so the unwrapped
                // phase and its axis numbers grow large.
                ch.smoothed.phaseDeg[k] = std::remainder(k * 37.0, 360.0);
                ch.distortion.percent[0][k] = 0.001 * std::pow(1e5, t);
            }
            ch.noise.frequency = ch.smoothed.frequency;
            ch.noise.db.assign(ch.noise.frequency.size(), -140.0);
            ch.unreliableBands = {{20, 60}, {12000, 20000}};
            ch.impulse.assign(kRate / 2, 0.0f);
            ch.impulse[2400] = 1.0f;
            ch.impulsePeak = 2400;
            ch.impulseDirect = 2300;
        }
        m.analysis.gateMs = 4.7;
        m.analysis.rightMinusLeftMs = -0.37;
        shown.push_back(std::move(m));
    }
    decay::Map map;
    for (int c = 0; c <= 240; ++c)
        map.hz.push_back(20 * std::pow(1000.0, c / 240.0));
    for (int r = 0; r <= 120; ++r)
        map.ms.push_back(r * 2.5);
    // The levels are constant because only the texts around the map are tested; what counts is
    // that the size is rows times columns.
    map.db.assign(map.hz.size() * map.ms.size(), -30.0f);
    shown[0].decay = {map, map};
    return shown;
}

TEST(PlotLayout, EveryViewsTextFitsAtEachScaleWithExtremeData) {
    const std::vector<Measured> shown = Extreme();
    const std::pair<const char*, plot::View> views[] = {
        {"response", ResponseView(shown)},
        {"phase", PhaseView(shown, PhaseMode::kPhase)},
        {"group delay", PhaseView(shown, PhaseMode::kGroupDelay)},
        {"impulse", ImpulseView(shown)},
        {"distortion dB", DistortionView(shown, DistortionUnit::kDb)},
        {"distortion %", DistortionView(shown, DistortionUnit::kPercent)},
        {"decay", DecayView(shown, measure::Channel::kLeft)},
    };
    const plot::Fonts fonts = plot::PlotFonts(QGuiApplication::font());
    for (const double scale : {1.0, 1.5, 2.0}) {
        for (const QSize size : {QSize(520, 380), QSize(900, 560)}) {
            // The image is sized in device pixels and the ratio lets everything else stay in
            // logical units: 520x380 at 150 % is an image of 780x570, laid out as 520x380.
            QImage image(size * scale, QImage::Format_ARGB32);
            image.setDevicePixelRatio(scale);
            for (const auto& [name, view] : views) {
                SCOPED_TRACE(testing::Message() << name << " at " << scale * 100 << " %, "
                                                << size.width() << "x" << size.height());
                testfx::ExpectEveryLabelFits(view, QRectF(QPointF(0, 0), size), fonts, &image);
                // The image is shared by all views at this size and a new one has undefined
                // contents, so it is cleared before each painting.
                image.fill(Qt::white);
                QPainter painter(&image);
                // No pixels are compared. Painting is run so that the drawing code also meets the
                // extreme data at each scale.
                plot::PaintView(painter, view, QRectF(QPointF(0, 0), size), fonts);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Lets the tests run without a display, yet keeps a platform chosen by the caller. It has to
    // be set before the application object, which reads it when constructed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The tests ask for the application's font and paint text, both of which need this object, so
    // it is created before they run and lives until they end.
    QGuiApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
