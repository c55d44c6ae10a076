// The measurement window's decisions without a window: where a measurement goes, the
// earlier ones offered for comparison, the curves and the dB range the plot shows.
#include <gtest/gtest.h>

#include <cmath>

#include "measure_view.h"

namespace {

using namespace measure_view;

TEST(MeasureView, MeasurementsGoBesideTheHistoryInDirectoriesThatSortByTime) {
    const QString root =
        MeasurementsRoot("/home/u/.local/share/corvane-speaker-tool/history.sqlite3");
    EXPECT_EQ(root, "/home/u/.local/share/corvane-speaker-tool/measurements");
    EXPECT_EQ(MeasurementsRoot(""), "");
    const QDateTime when(QDate(2025, 3, 4), QTime(9, 6, 5));
    EXPECT_EQ(MeasurementDirectory(root, when), root + "/2025-03-04_09-06-05");
}

TEST(MeasureView, EarlierMeasurementsComeNewestFirstSayingBeforeOrAfterBreakIn) {
    const auto at = [](int day) {
        return std::chrono::system_clock::from_time_t(1735689600 + day * 86400);
    };
    std::vector<history::Measurement> rows(3);
    rows[0].record = {at(0), "room", "", "mic", "{}", "{}", "/m/first"};
    rows[0].breakinHours = 0.0;
    rows[1].record = {at(1), "room", "", "mic", "{}", "{}", ""};  // no files to read
    rows[2].record = {at(2), "room", "", "mic", "{}", "{}", "/m/third"};
    rows[2].breakinHours = 12.46;
    const std::vector<Earlier> earlier = EarlierMeasurements(rows, QLocale::c());
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[0].directory, "/m/third");
    EXPECT_TRUE(earlier[0].label.endsWith(", after 12.5 h of break-in"))
        << earlier[0].label.toStdString();
    EXPECT_EQ(earlier[1].directory, "/m/first");
    EXPECT_TRUE(earlier[1].label.endsWith(", before break-in")) << earlier[1].label.toStdString();
    // The newest that have files, however many come after them without.
    const std::vector<Earlier> newest = EarlierMeasurements(rows, QLocale::c(), 1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].directory, "/m/third");
    rows[2].record.directory.clear();
    const std::vector<Earlier> withFiles = EarlierMeasurements(rows, QLocale::c(), 1);
    ASSERT_EQ(withFiles.size(), 1u);
    EXPECT_EQ(withFiles[0].directory, "/m/first");
    EXPECT_EQ(BreakinWords(0.049), "before break-in");
    EXPECT_EQ(BreakinWords(0.05), "after 0.1 h of break-in");
}

measure::ChannelResult Heard(measure::Channel side, std::vector<double> hz,
                             std::vector<double> db) {
    measure::ChannelResult channel;
    channel.channel = side;
    channel.heard = true;
    channel.smoothed.frequency = hz;
    channel.smoothed.db = db;
    channel.smoothed.phaseDeg.assign(hz.size(), 0.0);
    channel.distortion.frequency = hz;
    for (auto& percent : channel.distortion.percent)
        percent.assign(hz.size(), 0.1);
    return channel;
}

TEST(MeasureView, CurvesHoldTheBandAndLeaveOutWhatWasNotHeard) {
    measure::Analysis analysis;
    analysis.ok = true;
    analysis.channels.push_back(
        Heard(measure::Channel::kLeft, {10, 20, 1000, 20000, 22000}, {-1, -2, NAN, -4, -5}));
    analysis.channels.push_back(Heard(measure::Channel::kRight, {20, 100}, {0, 0}));
    analysis.channels.back().heard = false;

    const std::vector<Curve> plain = Curves(analysis, {});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].name, "Left");
    EXPECT_EQ(plain[0].legend, "Left");
    EXPECT_EQ(plain[0].points, (QList<QPointF>{{20, -2}, {20000, -4}}));

    const std::vector<Curve> all =
        Curves(analysis, {true, true}, QStringLiteral("1 Jan 2025, after 2.0 h of break-in"));
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].name, "Left · 1 Jan 2025, after 2.0 h of break-in");
    EXPECT_EQ(all[0].legend, "Left · after 2.0 h of break-in");
    EXPECT_TRUE(all[0].earlier);
    EXPECT_EQ(all[1].quantity, Quantity::kPhase);
    EXPECT_EQ(all[2].quantity, Quantity::kDistortion);
    EXPECT_EQ(all[2].harmonic, 2);
    EXPECT_EQ(all[3].harmonic, 3);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_TRUE(all[i].legend.isEmpty()) << all[i].name.toStdString();
}

TEST(MeasureView, TheDbRangeHoldsEveryMagnitudeInSixDbSteps) {
    const struct {
        const char* name;
        std::vector<double> db;
        double low, high;
    } cases[] = {
        {"nothing plotted", {}, -36, 0},
        {"flat: at least 36 dB tall", {-3, -3}, -30, 6},
        {"wide", {-40, 10}, -48, 18},
        {"on a step", {-12, 6}, -24, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Curve curve;
        for (size_t i = 0; i < c.db.size(); ++i)
            curve.points.append(QPointF(100.0 * (i + 1), c.db[i]));
        Curve phase;
        phase.quantity = Quantity::kPhase;
        phase.points = {QPointF(100, 170)};  // never widens the dB axis
        const DbRange range = MagnitudeRange({curve, phase});
        EXPECT_EQ(range.low, c.low);
        EXPECT_EQ(range.high, c.high);
    }
}

TEST(MeasureView, VerdictWarningsComeFirst) {
    measure::Verdict verdict;
    verdict.lines = {"Left: heard."};
    verdict.warnings = {"Right: not heard."};
    EXPECT_EQ(VerdictLines(verdict), (QStringList{"Warning: Right: not heard.", "Left: heard."}));
}

}  // namespace
