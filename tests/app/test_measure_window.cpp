// The measurement window for real: in a private Xvfb, measuring through the room stand-in
// on a private PipeWire stack (its sink "room" filters each channel, the null sink's
// monitor is the microphone), keeping the measurement in a real history file. The plot's
// data must show each channel's filter where it is, the verdict lines must show, the
// files and the history row must exist; a picture of the window lands in
// measure_output/ for people to look at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "corvane_resources.h"
#include "decimal_comma_locale.h"
#include "history.h"
#include "history_file.h"
#include "kalvren.h"
#include "measure_window.h"
#include "pipewire_server.h"
#include "plot_canvas.h"
#include "room_standin.h"
#include "xvfb_server.h"

namespace {

using testfx::RoomChannel;

constexpr double kRate = 48000;

// The plotted value nearest `hz`.
double At(const QList<QPointF>& points, double hz) {
    const auto nearest = std::min_element(points.begin(), points.end(), [hz](auto a, auto b) {
        return std::abs(std::log(a.x() / hz)) < std::abs(std::log(b.x() / hz));
    });
    return nearest->y();
}

QPointF Extreme(const QList<QPointF>& points, bool highest) {
    const auto less = [](const QPointF& a, const QPointF& b) { return a.y() < b.y(); };
    return highest ? *std::max_element(points.begin(), points.end(), less)
                   : *std::min_element(points.begin(), points.end(), less);
}

QList<QPointF> Finite(const QList<QPointF>& points) {
    QList<QPointF> out;
    for (const QPointF& p : points) {
        if (std::isfinite(p.y()))
            out.append(p);
    }
    return out;
}

// Octaves between two frequencies.
double Octaves(double a, double b) {
    return std::abs(std::log2(a / b));
}

class MeasureWindowInRoom : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!testfx::PipeWireServer::Installed())
            return;
        server_ = new testfx::PipeWireServer;
        ASSERT_EQ(server_->Start(), "");
        left_.peakHz = 1000.0;
        left_.peakDb = 6.0;
        right_.peakHz = 300.0;
        right_.peakDb = -6.0;
        room_ = new testfx::RoomStandIn(*server_, left_, right_);
        ASSERT_EQ(room_->Start(), "");
        server_->ApplyToThisProcess();
    }
    static void TearDownTestSuite() {
        delete room_;
        delete server_;
        room_ = nullptr;
        server_ = nullptr;
    }

    void SetUp() override {
        if (!server_)
            GTEST_SKIP() << "pipewire is not installed";
        setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1);
        window_ = std::make_unique<TMeasureWindow>(&host_);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        ASSERT_TRUE(window_->SelectOutput(QStringLiteral("room")));
        ASSERT_TRUE(window_->SelectInput(QStringLiteral("corvane.monitor")));
        window_->SelectLength(3.0);
    }

    // The window's picture, at the screen's scale, for people to look at.
    void Keep(const char* name) {
        // The chart lays out its axes and legend on the next turn of the event loop.
        QTest::qWait(200);
        QDir().mkpath(QStringLiteral(MEASURE_TEST_OUTPUT_DIR));
        const QString scale = QString::fromLocal8Bit(qgetenv("QT_SCALE_FACTOR"));
        const QString path = QStringLiteral(MEASURE_TEST_OUTPUT_DIR "/%1%2.png")
                                 .arg(QString::fromLatin1(name),
                                      scale.isEmpty() ? QString() : QStringLiteral("-x") + scale);
        EXPECT_TRUE(window_->grab().save(path)) << path.toStdString();
    }

    static inline testfx::PipeWireServer* server_ = nullptr;
    static inline testfx::RoomStandIn* room_ = nullptr;
    static inline RoomChannel left_;
    static inline RoomChannel right_;
    testfx::TempDir data_;
    QWidget host_;
    std::unique_ptr<TMeasureWindow> window_;
};

// One measurement from a click on Measure: the left curve peaks at the left filter's
// 1 kHz, the right one dips at the right filter's 300 Hz, each by the filter's gain
// against the band around it; the verdict shows; the files and the history row are there.
TEST_F(MeasureWindowInRoom, MeasuresBothChannelsAndShowsTheirFilters) {
    window_->Smoothing->setCurrentIndex(
        window_->Smoothing->findText(QStringLiteral("1/24 octave")));
    QSignalSpy finished(window_.get(), &TMeasureWindow::measurementFinished);
    QTest::mouseClick(window_->Measure, Qt::LeftButton);
    EXPECT_FALSE(window_->Measure->isEnabled());
    EXPECT_TRUE(window_->Stop->isEnabled());
    // The window answers while the sweep plays: the progress moves.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Progress->value() > 0; }, 15000));
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_EQ(finished.size(), 1);
    ASSERT_TRUE(finished.at(0).at(0).toBool()) << window_->Status->text().toStdString();

    const plot::Series* left = window_->ResponsePlot->Series(QStringLiteral("Left"));
    const plot::Series* right = window_->ResponsePlot->Series(QStringLiteral("Right"));
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    const QList<QPointF> l = Finite(left->points);
    const QList<QPointF> r = Finite(right->points);
    ASSERT_GT(l.size(), 500);  // 1/24 octave over ten octaves, on the 96-a-octave grid
    EXPECT_NEAR(l.front().x(), 20.0, 1.0);
    EXPECT_NEAR(l.back().x(), 20000.0, 300.0);
    const QPointF peak = Extreme(l, true);
    const QPointF dip = Extreme(r, false);
    EXPECT_LT(Octaves(peak.x(), left_.peakHz), 0.15) << peak.x();
    EXPECT_LT(Octaves(dip.x(), right_.peakHz), 0.15) << dip.x();
    // Against a reference two and a half octaves off, where the filter is near 0 dB: the
    // chain's overall level cancels.
    for (const auto& [points, channel, centre, reference] :
         {std::tuple{l, left_, 1000.0, 5600.0}, std::tuple{r, right_, 300.0, 1700.0}}) {
        SCOPED_TRACE(centre);
        const double expected = testfx::PeakingDb(channel, centre, kRate) -
                                testfx::PeakingDb(channel, reference, kRate);
        EXPECT_NEAR(At(points, centre) - At(points, reference), expected, 1.0);
    }

    EXPECT_TRUE(window_->Verdict->isVisible());
    EXPECT_NE(window_->Verdict->text().indexOf(QStringLiteral("eft")), -1)
        << window_->Verdict->text().toStdString();
    const std::string dir = window_->CurrentDirectory().toStdString();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(std::filesystem::path(dir).parent_path(),
              data_.path() / "data/corvane-speaker-tool/measurements");
    // The history's directory, which the window makes first, is as private as the history
    // makes it.
    for (const char* made :
         {"data", "data/corvane-speaker-tool", "data/corvane-speaker-tool/measurements"}) {
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(data_.path() / made).permissions()),
                  0700u)
            << made;
    }
    for (const char* file : {"summary.json", "recording.wav", "left.txt", "right.txt"})
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(dir) / file)) << file;
    const history::Contents contents = history::Read();
    ASSERT_EQ(contents.measurements.size(), 1u) << contents.status.reason;
    EXPECT_EQ(contents.measurements[0].record.directory, dir);
    EXPECT_EQ(contents.measurements[0].record.output, "room");
    EXPECT_EQ(contents.measurements[0].record.input, "corvane.monitor");

    // Phase and distortion in views of their own.
    EXPECT_NE(window_->PhasePlot->Series(QStringLiteral("Left phase")), nullptr);
    EXPECT_NE(window_->DistortionPlot->Series(QStringLiteral("Right H2")), nullptr);

    // An earlier measurement from the history, overlaid: here the same recording kept a
    // second time, whose curves must then lie on the new ones.
    const std::filesystem::path earlier = data_.path() / "earlier";
    std::filesystem::copy(dir, earlier);
    history::MeasurementRecord record = contents.measurements[0].record;
    record.directory = earlier;
    record.time -= std::chrono::hours(24);
    ASSERT_EQ(history::RecordMeasurement(record).access, history::Access::kWritable);
    window_->Refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Earlier->count() == 1; }, 30000));
    QListWidgetItem* item = window_->Earlier->item(0);
    EXPECT_TRUE(item->text().endsWith(QStringLiteral(" · before break-in")))
        << item->text().toStdString();
    EXPECT_TRUE(item->text().contains(QStringLiteral(" · corvane.monitor · ")))
        << item->text().toStdString();
    item->setCheckState(Qt::Checked);
    const QString name = QStringLiteral("Left · ") + item->data(Qt::UserRole + 1).toString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return window_->ResponsePlot->Series(name) != nullptr; }, 20000))
        << window_->Status->text().toStdString();
    const QList<QPointF> overlaid = window_->ResponsePlot->Series(name)->points;
    const QList<QPointF> now = window_->ResponsePlot->Series(QStringLiteral("Left"))->points;
    ASSERT_EQ(overlaid.size(), now.size());
    for (qsizetype i = 0; i < now.size(); i += 50) {
        if (std::isfinite(now[i].y())) {
            EXPECT_NEAR(overlaid[i].y(), now[i].y(), 1e-6) << now[i].x();
        }
    }
    Keep("measured");
}

// bralo runs under the user's locale: where it writes decimal commas, the measurement's
// history row must be there all the same, its numbers written with a point.
TEST_F(MeasureWindowInRoom, KeepsItsHistoryRowUnderADecimalCommaLocale) {
    static const testfx::DecimalCommaLocale comma;
    ASSERT_FALSE(comma.Name().empty()) << comma.Problem();
    const testfx::ScopedLocale scoped(comma.Name());
    QSignalSpy finished(window_.get(), &TMeasureWindow::measurementFinished);
    QTest::mouseClick(window_->Measure, Qt::LeftButton);
    ASSERT_TRUE(finished.wait(60000));
    ASSERT_TRUE(finished.at(0).at(0).toBool()) << window_->Status->text().toStdString();
    EXPECT_EQ(window_->Status->text().indexOf(QStringLiteral("history")), -1)
        << window_->Status->text().toStdString();

    const history::Contents contents = history::Read();
    ASSERT_EQ(contents.measurements.size(), 1u) << contents.status.reason;
    const history::MeasurementRecord& record = contents.measurements[0].record;
    EXPECT_EQ(record.directory, window_->CurrentDirectory().toStdString());
    // Whatever spacing the history keeps the JSON in.
    const auto packed = [](std::string json) {
        json.erase(std::remove(json.begin(), json.end(), ' '), json.end());
        return json;
    };
    const std::string settings = packed(record.settingsJson);
    for (const char* number : {"\"level_db\":-18,", "\"seconds\":3,", "\"rate\":48000,"})
        EXPECT_NE(settings.find(number), std::string::npos) << number << " in " << settings;
    EXPECT_NE(packed(record.verdictsJson).find("\"level_db\":-18,"), std::string::npos)
        << record.verdictsJson;
}

// Stop ends the sweep at once: the output falls silent, nothing is kept.
TEST_F(MeasureWindowInRoom, StopEndsTheSweepAndKeepsNothing) {
    QSignalSpy finished(window_.get(), &TMeasureWindow::measurementFinished);
    // What holds the main window's panels while the engine is the worker's.
    QSignalSpy measuring(window_.get(), &TMeasureWindow::measuring);
    QTest::mouseClick(window_->Measure, Qt::LeftButton);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return kalvren_output_state() == KALVREN_OUTPUT_PLAYING; }, 15000));
    // Measure gave Stop the focus, so that Space stops at once; Escape does it too.
    EXPECT_EQ(window_->focusWidget(), window_->Stop);
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    ASSERT_TRUE(finished.wait(5000));
    EXPECT_FALSE(finished.at(0).at(0).toBool());
    EXPECT_EQ(kalvren_output_state(), KALVREN_OUTPUT_IDLE);
    EXPECT_EQ(window_->Status->text(), QStringLiteral("Stopped; nothing was kept."));
    EXPECT_TRUE(window_->Measure->isEnabled());
    ASSERT_EQ(measuring.size(), 2);
    EXPECT_TRUE(measuring.at(0).at(0).toBool());
    EXPECT_FALSE(measuring.at(1).at(0).toBool());
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "data/corvane-speaker-tool/measurements"));
}

// The window and an earlier history, with no sound: a large history, or one another
// program holds, takes seconds to read, which the window does beside its event loop.
class MeasureWindowHistory : public ::testing::Test {
  protected:
    void SetUp() override { setenv("XDG_DATA_HOME", (data_.path() / "data").c_str(), 1); }

    testfx::TempDir data_;
    QWidget host_;
};

// Years of measurements: the window shows before the history is read, then lists the
// newest of them.
TEST_F(MeasureWindowHistory, ShowsAtOnceAndListsALargeHistoryWhenRead) {
    ASSERT_EQ(testfx::FillHistory(history::DefaultPath(), data_ / "m", 100000), "");
    TMeasureWindow window(&host_);
    QSignalSpy listed(&window, &TMeasureWindow::earlierListed);
    window.show();
    EXPECT_EQ(window.Earlier->count(), 0) << "the history was read before the window showed";
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed.size() == 1; }, 120000));
    ASSERT_EQ(window.Earlier->count(), static_cast<int>(measure_view::kEarlierListed));
    EXPECT_EQ(window.Earlier->item(0)->data(Qt::UserRole).toString().toStdString(), data_ / "m");
    EXPECT_EQ(window.Earlier->item(1)->data(Qt::UserRole).toString().toStdString(), data_ / "m-1");
}

// A folder's path from the history shows in the compare list's tooltip as it is, not as
// the markup it may look like.
TEST_F(MeasureWindowHistory, TheCompareListShowsAFoldersPathAsItIs) {
    const std::string directory = data_ / "<b>m</b> & <img src=\"/etc/passwd\">";
    ASSERT_EQ(testfx::FillHistory(history::DefaultPath(), directory, 1), "");
    TMeasureWindow window(&host_);
    window.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.Earlier->count() == 1; }, 30000));
    // As QToolTip shows it: rich text when it may be, else as written.
    const QString tip = window.Earlier->item(0)->toolTip();
    QString shown = tip;
    if (Qt::mightBeRichText(tip)) {
        QTextDocument document;
        document.setHtml(tip);
        shown = document.toPlainText();
    }
    EXPECT_EQ(shown.toStdString(), directory) << tip.toStdString();
}

// Another program holds the history: the window shows and answers meanwhile, and lists the
// history once it is let go, within the history's busy timeout.
TEST_F(MeasureWindowHistory, ShowsWhileTheHistoryIsHeldAndListsItOnceLetGo) {
    ASSERT_EQ(testfx::FillHistory(history::DefaultPath(), data_ / "m", 3), "");
    testfx::HistoryLock lock(history::DefaultPath());
    ASSERT_TRUE(lock.Held());
    // Let go only once the window's event loop has turned with the read under way: a
    // window that read on its interface thread would have given up on the held history by
    // then.
    std::atomic<bool> answered{false};
    std::thread letGo([&] {
        testfx::WaitFor([&] { return answered.load(); }, std::chrono::seconds(60));
        lock.Release();
    });
    TMeasureWindow window(&host_);
    window.show();
    QTimer::singleShot(0, &window, [&] { answered = true; });
    const bool listed = QTest::qWaitFor([&] { return window.Earlier->count() == 3; }, 60000);
    letGo.join();
    EXPECT_TRUE(listed) << window.Earlier->count();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    // A private X server with no window manager, and no session bus.
    testfx::XvfbServer server(1280, 900);
    testfx::TempDir dir;
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("XDG_RUNTIME_DIR", dir.PrivateDir("runtime").c_str(), 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (dir / "no-bus")).c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    CorvaneInitResources();
    return RUN_ALL_TESTS();
}
