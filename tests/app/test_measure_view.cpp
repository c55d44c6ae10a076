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

TEST(MeasureView, EarlierMeasurementsComeNewestFirstOncePerFolderSayingHowTheyWereMade) {
    const auto at = [](int day) {
        return std::chrono::system_clock::from_time_t(1735689600 + day * 86400);
    };
    const std::string settings = R"({"seconds": 6, "level_dbfs": -18.000, "smoothing": 6})";
    std::vector<history::Measurement> rows(4);
    rows[0].record = {at(0), "room", "", "mic", settings, "{}", "/m/first"};
    rows[0].breakinHours = 0.0;
    rows[1].record = {at(1), "room", "", "mic", "{}", "{}", ""};  // no files to read
    rows[2].record = {at(2), "room", "Room speakers", "", settings, "{}", "/m/third"};
    rows[2].breakinHours = 12.46;
    // The first folder analysed again later: one entry, the newest.
    rows[3] = rows[0];
    rows[3].record.time = at(3);
    rows[3].breakinHours = 3.0;
    const std::vector<Earlier> earlier = EarlierMeasurements(rows, QLocale::c());
    ASSERT_EQ(earlier.size(), 2u);
    EXPECT_EQ(earlier[0].directory, "/m/first");
    EXPECT_TRUE(earlier[0].label.endsWith(
        QString::fromUtf8(" · room · mic · −18 dBFS · 6 s sweep · after 3.0 h of break-in")))
        << earlier[0].label.toStdString();
    EXPECT_EQ(earlier[1].directory, "/m/third");
    EXPECT_TRUE(earlier[1].label.endsWith(QString::fromUtf8(
        " · Room speakers · default input · −18 dBFS · 6 s sweep · after 12.5 h of break-in")))
        << earlier[1].label.toStdString();
    // The legend's name: the date and the output, which set overlays apart.
    EXPECT_TRUE(earlier[1].name.endsWith(QString::fromUtf8(" · Room speakers")))
        << earlier[1].name.toStdString();
    EXPECT_NE(earlier[0].name, earlier[1].name);
    // The newest that have files, however many come after them without.
    const std::vector<Earlier> newest = EarlierMeasurements(rows, QLocale::c(), 1);
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].directory, "/m/first");
    EXPECT_EQ(BreakinWords(0.049), "before break-in");
    EXPECT_EQ(BreakinWords(0.05), "after 0.1 h of break-in");
}

TEST(MeasureView, VerdictWarningsComeFirst) {
    measure::Verdict verdict;
    verdict.lines = {"Left: heard."};
    verdict.warnings = {"Right: not heard."};
    EXPECT_EQ(VerdictLines(verdict), (QStringList{"Warning: Right: not heard.", "Left: heard."}));
}

}  // namespace
